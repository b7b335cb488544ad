// A big member, or a big nested container being unpacked, shows the status
// line while the walk waits for it, on a console only, and the line leaves
// the transcript as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "intake/collection_fixture.h"
#include "intake/mod_collection.h"
#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/zip_builder.h"

namespace {

// What reached a console, write by write.
std::vector<std::string> collect_on_console(std::size_t workers) {
  std::vector<std::string> writes;
  ScopedConsole console(ConsoleIo{[&writes](std::string_view text) { writes.emplace_back(text); },
                                  [](std::string_view) {}, []() -> std::optional<std::string> { return std::nullopt; },
                                  true});
  WorkerPool pool(workers);
  extract_mods(pool);
  return writes;
}

// The regular lines among the writes: a status line, or its eraser, is a
// write without a line break; a line may start with the eraser of the status
// line before it.
std::string regular_text(const std::vector<std::string>& writes) {
  std::string text;
  for (const std::string& write : writes) {
    if (write.find('\n') == std::string::npos) continue;
    const std::size_t erased = write.rfind('\r');
    text += erased == std::string::npos ? write : write.substr(erased + 1);
  }
  return text;
}

// 80 MiB of text in a 7z archive take LZMA2 a good part of a second to
// decode, many times the tenth of a second before a status line is drawn.
TEST_F(CollectionTest, ABigMemberShowsTheStatusLineOnAConsoleAndNeverInTheLines) {
  make_7z(mods() / "big.7z", {{"textures/big.dds", text_bytes(80u << 20)}, {PV_MEMBER, SCRIPT}}, "-mx=1");
  write_file(mods() / "small.zip", build_zip({{"ui/small.txt", text_bytes(1000)}}));
  ASSERT_TRUE(collect(1));

  const std::vector<std::string> writes = collect_on_console(1);
  EXPECT_EQ(regular_text(writes), transcript);
  std::size_t status_lines = 0;
  for (const std::string& write : writes) {
    if (write.starts_with("\r") && write.find(" of 80.0 MiB, ") != std::string::npos) ++status_lines;
  }
  EXPECT_GE(status_lines, 1u);
}

// A nested container in a 7z archive is unpacked before its members can be
// listed; its status line comes after the line that announces it, never
// between the item's first line and that one. Its members are too small to
// show one of their own.
TEST_F(CollectionTest, ANestedContainerBeingUnpackedShowsItsStatusLineAfterTheLineThatAnnouncesIt) {
  const std::string pak = zip_of(
      {{"textures/a.dds", text_bytes(40u << 20)}, {"textures/b.dds", text_bytes(40u << 20, 2)}, {PV_MEMBER, SCRIPT}});
  make_7z(mods() / "nested.7z", {{"inner.pak", pak}}, "-mx=1");
  const std::vector<std::string> writes = collect_on_console(1);
  const auto is_status = [](const std::string& write) {
    return write.starts_with("\r") && write.find(" of 80.0 MiB, ") != std::string::npos;
  };
  const auto announced = std::find_if(writes.begin(), writes.end(), [](const std::string& write) {
    return write.find(texts::bare(texts::found_pak("inner.pak"))) != std::string::npos;
  });
  ASSERT_NE(announced, writes.end());
  EXPECT_EQ(std::find_if(writes.begin(), announced, is_status), announced);
  EXPECT_NE(std::find_if(announced, writes.end(), is_status), writes.end());
}

TEST_F(CollectionTest, SmallMembersShowNoStatusLine) {
  write_file(mods() / "small.zip", build_zip({{PV_MEMBER, SCRIPT}, {"ui/small.txt", text_bytes(1u << 20)}}));
  const std::vector<std::string> writes = collect_on_console(1);
  for (const std::string& write : writes) EXPECT_NE(write.find('\n'), std::string::npos) << write;
}

}  // namespace
