/*
 * These tests run real shell commands through run_host_command and compare status and output
 * exactly, covering quoting, status reporting and path translation in both directions.
 */
#include "support/host_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/path_text.h"
#include "support/temp_dir.h"

namespace {

TEST(HostCommand, QuotedWordsReachTheShellUnchanged) {
  const std::vector<std::string> words = {"plain",  "two  words", "it's",    "''",      "$HOME", "`echo no`", "$(echo no)",
                                          "\"dq\"", "back\\slash", "new\nline", "*", "ü文件", "",        "-n"};
  for (const std::string& word : words) {
    // printf '%s' adds no line break, so the output has to equal the word byte for byte; the empty
    // word passes only because it is quoted as ''.
    const HostCommandResult printed = run_host_command("printf '%s' " + shell_quoted(word));
    EXPECT_EQ(printed.status, 0) << word;
    EXPECT_EQ(printed.output, word);
  }
}

TEST(HostCommand, GivesTheStatusAndOnlyStandardOutput) {
  struct Case {
    std::string command;
    int status;
    std::string output;
  };
  // The `false` case pairs status 1 with output lacking a final line break, so a failing command
  // must keep its output, untrimmed.
  for (const Case& c : {Case{"exit 3", 3, ""}, Case{"echo out; echo err >&2", 0, "out\n"},
                        Case{"printf 'a\\nb'; false", 1, "a\nb"}, Case{"echo one && echo two", 0, "one\ntwo\n"}}) {
    const HostCommandResult ran = run_host_command(c.command);
    EXPECT_EQ(ran.status, c.status) << c.command;
    EXPECT_EQ(ran.output, c.output) << c.command;
  }
}

TEST(HostCommand, HostPathNamesTheSameFileBothWays) {
  TempDir dir;
  const std::filesystem::path existing = dir.path() / utf8_path("it's ü.txt");
  write_file(existing, "from the test");
  EXPECT_EQ(run_host_command("cat " + shell_quoted(host_path(existing))).output, "from the test");
  const std::filesystem::path made = dir.path() / utf8_path("sub dïr") / "made.txt";
  // The shell's redirection creates made.txt but not the folder it goes in.
  std::filesystem::create_directory(made.parent_path());
  ASSERT_EQ(run_host_command("printf made >" + shell_quoted(host_path(made))).status, 0);
  EXPECT_EQ(read_file(made), "made");
}

}  // namespace
