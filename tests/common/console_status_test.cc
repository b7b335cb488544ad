// The transient status line: shown only on a console and only for big work,
// erased before every regular line, and redrawn at most ten times a second.
#include <gtest/gtest.h>

#include "common/byte_progress.h"
#include "common/console.h"

namespace {

// A console that records what is written to it, claiming to be a terminal
// or not.
struct RecordedConsole {
  std::string out, err;
  ScopedConsole scope;
  explicit RecordedConsole(bool is_console)
      : scope(ConsoleIo{[this](std::string_view text) { out += text; }, [this](std::string_view text) { err += text; },
                        [] { return std::optional<std::string>("typed"); }, is_console}) {}
};

TEST(StatusLine, NeverReachesAPipeOrAFile) {
  RecordedConsole console(false);
  show_status("  50% done");
  print_line("line");
  clear_status();
  EXPECT_EQ(console.out, "line\n");
}

TEST(StatusLine, IsErasedBeforeTheNextLinePromptOrErrorText) {
  RecordedConsole console(true);
  show_status("abcd");
  print_line("one");
  show_status("xy");
  EXPECT_EQ(prompt_line("answer? "), "typed");
  show_status("z");
  print_error("oops\n");
  EXPECT_EQ(console.out, "\rabcd\r    \rone\n\rxy\r  \ranswer? \rz\r \r");
  EXPECT_EQ(console.err, "oops\n");
}

TEST(StatusLine, AShorterTextCoversTheLongerOneBeforeIt) {
  RecordedConsole console(true);
  show_status("long text");
  show_status("short");
  clear_status();
  clear_status();  // nothing left to erase
  EXPECT_EQ(console.out, "\rlong text\rshort    \r         \r");
}

TEST(ByteProgress, TextGivesPercentBytesAndRate) {
  EXPECT_EQ(byte_progress_text(64ull << 20, 256ull << 20, 2.0), "   25%     64.0 of 256.0 MiB,   32.0 MiB/s");
  EXPECT_EQ(byte_progress_text(0, 0, 0.0), "  100%      0.0 of 0.0 MiB,    0.0 MiB/s");
}

TEST(ByteProgress, RedrawsAtMostTenTimesASecondAndErasesItsLineAtTheEnd) {
  RecordedConsole console(true);
  using namespace std::chrono_literals;
  const ByteProgress::Clock::time_point start{};
  std::string expected;
  {
    ByteProgress progress(100ull << 20, start);
    progress.update(1ull << 20, start + 50ms);  // too soon after the start
    progress.update(10ull << 20, start + 100ms);
    expected += "\r" + byte_progress_text(10ull << 20, 100ull << 20, 0.1);
    progress.update(20ull << 20, start + 150ms);  // too soon after the last redraw
    progress.update(30ull << 20, start + 250ms);
    expected += "\r" + byte_progress_text(30ull << 20, 100ull << 20, 0.25);
    EXPECT_EQ(console.out, expected);
  }
  const std::size_t width = byte_progress_text(30ull << 20, 100ull << 20, 0.25).size();
  EXPECT_EQ(console.out, expected + "\r" + std::string(width, ' ') + "\r");
}

TEST(BigWorkProgress, ShowsNothingForSmallWork) {
  RecordedConsole console(true);
  using namespace std::chrono_literals;
  const BigWorkProgress::Clock::time_point start{};
  {
    BigWorkProgress progress;
    progress.update(1ull << 20, STATUS_LINE_FROM - 1, start, start + 1s);
    progress.update(2ull << 20, STATUS_LINE_FROM - 1, start, start + 2s);
  }
  EXPECT_EQ(console.out, "");
}

TEST(BigWorkProgress, ShowsBigWorkFromItsFirstReportAndErasesItsLineAtTheEnd) {
  RecordedConsole console(true);
  using namespace std::chrono_literals;
  const BigWorkProgress::Clock::time_point start{};
  std::string expected;
  {
    BigWorkProgress progress;
    progress.update(1ull << 20, STATUS_LINE_FROM - 1, start, start + 1s);
    progress.update(8ull << 20, STATUS_LINE_FROM, start, start + 1s);
    expected += "\r" + byte_progress_text(8ull << 20, STATUS_LINE_FROM, 1.0);
    // Later reports redraw the line with the total and start it was made with.
    progress.update(16ull << 20, 2 * STATUS_LINE_FROM, start + 1s, start + 2s);
    expected += "\r" + byte_progress_text(16ull << 20, STATUS_LINE_FROM, 2.0);
    EXPECT_EQ(console.out, expected);
  }
  const std::size_t width = byte_progress_text(16ull << 20, STATUS_LINE_FROM, 2.0).size();
  EXPECT_EQ(console.out, expected + "\r" + std::string(width, ' ') + "\r");
}

}  // namespace
