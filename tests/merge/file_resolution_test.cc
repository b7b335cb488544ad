#include "merge/file_resolution.h"

#include <gtest/gtest.h>

#include <string>

#include "merge/scripted_console.h"

namespace {

const std::string HEADING = "\n--- Step 3: Processing Additional Files ---\n";
const std::string PROMPT2 = "Enter the number of the desired option (1-2): ";
const std::string PROMPT3 = "Enter the number of the desired option (1-3): ";

std::string auto_line(const std::string& path, const std::string& source) {
  return "[Auto] Added file '" + path + "' from mod '" + source + "'.\n";
}

std::string conflict_heading(const std::string& path) {
  return "\n[CONFLICT] The same file '" + path + "' was found in multiple mods:\n";
}

std::string option_line(std::size_t number, const std::string& source) {
  return "  " + std::to_string(number) + ". Use version from mod '" + source + "'\n";
}

TEST(ResolveOtherFiles, EmptyRegistrySaysSo) {
  ScriptedConsole console;
  EXPECT_TRUE(resolve_other_files({}).empty());
  EXPECT_EQ(console.out, HEADING + "No additional files found for processing.\n");
}

TEST(ResolveOtherFiles, SingleCopiesAreTakenInCodePointOrder) {
  const OtherFilesMap registry = {
      {"textures/a.dds", {{"m1.zip", "/w/m1.zip_a.dds"}}},
      {"Textures/a.dds", {{"m2.zip", "/w/m2.zip_a.dds"}}},
      {"textures/a.dds.bak", {{"m3.zip", "/w/m3.zip_a.dds.bak"}}},
      {"textures/\u00E4.dds", {{"m4.zip", "/w/m4.zip_\u00E4.dds"}}},
  };
  ScriptedConsole console;
  const FinalOtherFiles result = resolve_other_files(registry);
  EXPECT_EQ(console.out, HEADING + auto_line("Textures/a.dds", "m2.zip") + auto_line("textures/a.dds", "m1.zip") +
                             auto_line("textures/a.dds.bak", "m3.zip") +
                             auto_line("textures/\u00E4.dds", "m4.zip"));
  const FinalOtherFiles expected = {{"Textures/a.dds", "/w/m2.zip_a.dds"},
                                    {"textures/a.dds", "/w/m1.zip_a.dds"},
                                    {"textures/a.dds.bak", "/w/m3.zip_a.dds.bak"},
                                    {"textures/\u00E4.dds", "/w/m4.zip_\u00E4.dds"}};
  EXPECT_EQ(result, expected);
}

TEST(ResolveOtherFiles, ThreeModsGiveThreeOptionsInRegistryOrder) {
  const OtherFilesMap registry = {
      {"data/x.txt", {{"c.zip", "/w/c.zip_x.txt"}, {"a.zip", "/w/a.zip_x.txt"}, {"b.7z", "/w/b.7z_x.txt"}}},
  };
  ScriptedConsole console({"4", "3"});
  const FinalOtherFiles result = resolve_other_files(registry);
  EXPECT_EQ(console.out, HEADING + conflict_heading("data/x.txt") + option_line(1, "c.zip") +
                             option_line(2, "a.zip") + option_line(3, "b.7z") + PROMPT3 +
                             "Error: Invalid number.\n" + PROMPT3 + "Option 3 selected.\n");
  EXPECT_EQ(result, (FinalOtherFiles{{"data/x.txt", "/w/b.7z_x.txt"}}));
}

TEST(ResolveOtherFiles, OptionsOfTheSameModStaySeparate) {
  const OtherFilesMap registry = {
      {"a.txt", {{"only.zip", "/w/only.zip_a.txt"}}},
      {"x.txt", {{"m.zip", "/w/nested/m.zip_x.txt"}, {"m.zip", "/w/m.zip_x.txt"}}},
      {"z.txt", {{"only.zip", "/w/only.zip_z.txt"}}},
  };
  ScriptedConsole console({"2"});
  const FinalOtherFiles result = resolve_other_files(registry);
  EXPECT_EQ(console.out, HEADING + auto_line("a.txt", "only.zip") + conflict_heading("x.txt") +
                             option_line(1, "m.zip") + option_line(2, "m.zip") + PROMPT2 +
                             "Option 2 selected.\n" + auto_line("z.txt", "only.zip"));
  const FinalOtherFiles expected = {
      {"a.txt", "/w/only.zip_a.txt"}, {"x.txt", "/w/m.zip_x.txt"}, {"z.txt", "/w/only.zip_z.txt"}};
  EXPECT_EQ(result, expected);
}

TEST(ResolveOtherFiles, EndOfInputAtTheQuestionPropagates) {
  const OtherFilesMap registry = {{"x.txt", {{"a.zip", "/w/a"}, {"b.zip", "/w/b"}}}};
  ScriptedConsole console;
  EXPECT_THROW(resolve_other_files(registry), EndOfInput);
  EXPECT_EQ(console.out, HEADING + conflict_heading("x.txt") + option_line(1, "a.zip") + option_line(2, "b.zip") +
                             PROMPT2);
}

}  // namespace
