// Lines held back for a pipe or a file: written many at once and in order,
// and always before a prompt, an error text or a wait for work, by the
// thread that printed them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/worker_pool.h"

namespace {

// A pipe that holds lines back, recording each write to either stream.
struct RecordedPipe {
  std::vector<std::string> writes;  // "out:..." or "err:..."
  ScopedConsole scope;
  RecordedPipe()
      : scope(ConsoleIo{[this](std::string_view text) { writes.push_back("out:" + std::string(text)); },
                        [this](std::string_view text) { writes.push_back("err:" + std::string(text)); },
                        [] { return std::optional<std::string>("typed"); }, false, true}) {}
  std::string out() const {
    std::string joined;
    for (const std::string& write : writes) {
      if (write.starts_with("out:")) joined += write.substr(4);
    }
    return joined;
  }
};

TEST(HeldLines, GoOutTogetherBeforeAnErrorTextOrAPrompt) {
  RecordedPipe pipe;
  print_line("one");
  print_line("two");
  print_error("oops\n");
  print_line("three");
  EXPECT_EQ(prompt_line("answer? "), "typed");
  EXPECT_EQ(pipe.writes, (std::vector<std::string>{"out:one\ntwo\n", "err:oops\n", "out:three\n", "out:answer? "}));
}

TEST(HeldLines, GoOutOnceTheyFillTheirRoomAndAllArriveInOrder) {
  RecordedPipe pipe;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "line " + std::to_string(i) + " of a mod of many members";
    print_line(line);
    expected += line + "\n";
  }
  EXPECT_GE(pipe.writes.size(), 4u);  // about 120 KiB in all
  for (const std::string& write : pipe.writes) EXPECT_LE(write.size(), 4 + (17u << 10));
  flush_output();
  EXPECT_EQ(pipe.out(), expected);
}

TEST(HeldLines, OnlyTheThreadThatPrintedThemWritesThem) {
  RecordedPipe pipe;
  print_line("mine");
  std::thread([] { flush_output(); }).join();
  EXPECT_TRUE(pipe.writes.empty());
  flush_output();
  EXPECT_EQ(pipe.writes, (std::vector<std::string>{"out:mine\n"}));
}

TEST(HeldLines, AWaitForWorkWritesThemFirst) {
  RecordedPipe pipe;
  print_line("before the wait");
  wait_checking_interrupt([&](std::chrono::milliseconds) { return !pipe.writes.empty(); });
  EXPECT_EQ(pipe.writes, (std::vector<std::string>{"out:before the wait\n"}));
}

}  // namespace
