/*
 * Runs the mod collection in a temporary program folder and turns what it leaves behind into plain
 * values for comparison. A test puts its mods into the folder made by SetUp, calls collect, then
 * looks at the transcript, the working copies and the registry. The registry, other_files_map, is
 * a global, so it is cleared before and after each test to keep one test's entries out of the
 * next.
 */
#include "intake/collection_fixture.h"

#include <optional>

#include "common/console.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/types.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "intake/mod_collection.h"
#include "support/zip_builder.h"

void CollectionTest::SetUp() {
  init_folders(base.path());
  std::filesystem::create_directories(MODS_DIR);
  other_files_map.clear();
}

void CollectionTest::TearDown() { other_files_map.clear(); }

bool CollectionTest::collect() { return collect(platform::usable_cpu_count()); }

// Text is appended to the transcript, so a second call in one test adds to the first. The pool is
// declared after the console and so is destroyed before it.
bool CollectionTest::collect(std::size_t workers) {
  ScopedConsole console(ConsoleIo{[this](std::string_view text) { transcript += text; },
                                  [](std::string_view) {},
                                  []() -> std::optional<std::string> { return std::nullopt; }});
  WorkerPool pool(workers);
  return extract_mods(pool);
}

// Call this after the working folder exists, since directory_iterator throws on a missing one. It
// does not descend, and a subfolder fails the check.
std::map<std::string, std::string> CollectionTest::working_copies() const {
  std::map<std::string, std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(TEMP_DIR)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    copies[path_text(entry.path().filename())] = read_file(entry.path());
  }
  return copies;
}

// A member path with an empty source list does not appear in the result, because its key is
// created only when a source is added.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> CollectionTest::registry() const {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> result;
  for (const auto& [member_path, sources] : other_files_map) {
    for (const FileSource& source : sources) {
      EXPECT_EQ(source.copy_name, source.copy_name.filename());  // one name, directly in the working folder
      result[member_path].emplace_back(source.source, path_text(source.copy_name));
    }
  }
  return result;
}

std::filesystem::path CollectionTest::mods() const { return MODS_DIR; }

std::string zip_of(const Files& files) {
  std::vector<ZipFixtureEntry> entries;
  for (const auto& [name, data] : files) entries.push_back({name, data});
  return build_zip(entries);
}

// The size check returns early, so the loop never indexes past the end of the actual lines.
void expect_lines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!expected[i].empty() && expected[i].back() == '*') {
      const std::string start = expected[i].substr(0, expected[i].size() - 1);
      // The cause must have at least one character before the period: "abc*" accepts "abcd." but
      // not "abc.".
      EXPECT_TRUE(actual[i].starts_with(start) && actual[i].size() > start.size() + 1 && actual[i].back() == '.')
          << actual[i];
    } else {
      EXPECT_EQ(actual[i], expected[i]);
    }
  }
}
