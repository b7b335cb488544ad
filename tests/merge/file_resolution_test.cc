/*
 * Tests how resolve_other_files turns a registry of paths, each with the copies that mods offer
 * for it, into one chosen copy per path. A path with a single copy is taken and reported without a
 * question; a path with several becomes a numbered question answered by the ScriptedConsole. The
 * console must exist before the call even when nothing is asked, because the tests also compare
 * the complete output.
 */
#include "merge/file_resolution.h"

#include <gtest/gtest.h>

#include <string>

#include "merge/scripted_console.h"
#include "support/console_texts.h"

namespace {

using namespace texts;

TEST(ResolveOtherFiles, EmptyRegistrySaysSo) {
  ScriptedConsole console;
  EXPECT_TRUE(resolve_other_files({}).empty());
  EXPECT_EQ(console.out, STEP3 + NO_FILES);
}

TEST(ResolveOtherFiles, SingleCopiesAreTakenInCodePointOrder) {
  // Paths that differ only in case are separate entries, not a conflict. "T" (0x54) sorts before
  // "t" (0x74), "a.dds" before the longer "a.dds.bak", and "a" (0x61) before U+00E4, so the report
  // order differs from the order written here.
  const OtherFilesMap registry = {
      {"textures/a.dds", {{"m1.zip", "m1.zip_a.dds"}}},
      {"Textures/a.dds", {{"m2.zip", "m2.zip_a.dds"}}},
      {"textures/a.dds.bak", {{"m3.zip", "m3.zip_a.dds.bak"}}},
      {"textures/\u00E4.dds", {{"m4.zip", "m4.zip_\u00E4.dds"}}},
  };
  // No replies are scripted, so an unexpected question would throw EndOfInput and fail the test.
  ScriptedConsole console;
  const FinalOtherFiles result = resolve_other_files(registry);
  EXPECT_EQ(console.out, STEP3 + auto_added("Textures/a.dds", "m2.zip") + auto_added("textures/a.dds", "m1.zip") +
                             auto_added("textures/a.dds.bak", "m3.zip") +
                             auto_added("textures/\u00E4.dds", "m4.zip"));
  const FinalOtherFiles expected = {{"Textures/a.dds", "m2.zip_a.dds"},
                                    {"textures/a.dds", "m1.zip_a.dds"},
                                    {"textures/a.dds.bak", "m3.zip_a.dds.bak"},
                                    {"textures/\u00E4.dds", "m4.zip_\u00E4.dds"}};
  EXPECT_EQ(result, expected);
}

TEST(ResolveOtherFiles, ThreeModsGiveThreeOptionsInRegistryOrder) {
  // The copies stand as c, a, b, an order that sorting would change; option 3 is b.7z only while
  // registry order is kept.
  const OtherFilesMap registry = {
      {"data/x.txt", {{"c.zip", "c.zip_x.txt"}, {"a.zip", "a.zip_x.txt"}, {"b.7z", "b.7z_x.txt"}}},
  };
  // "4" is one past the last option and costs a message and a new prompt; "3" then picks the third
  // copy.
  ScriptedConsole console({"4", "3"});
  const FinalOtherFiles result = resolve_other_files(registry);
  EXPECT_EQ(console.out, STEP3 + file_conflict("data/x.txt") + file_option(1, "c.zip") +
                             file_option(2, "a.zip") + file_option(3, "b.7z") + prompt(3) +
                             INVALID_NUMBER + prompt(3) + selected(3));
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(result, (FinalOtherFiles{{"data/x.txt", "b.7z_x.txt"}}));
}

TEST(ResolveOtherFiles, OptionsOfTheSameModStaySeparate) {
  // Both copies of x.txt come from m.zip and are shown with the same text, so only the number
  // tells them apart; reply 2 must give the second stored name. The question comes at the path's
  // place in the order, between the reports for a.txt and z.txt.
  const OtherFilesMap registry = {
      {"a.txt", {{"only.zip", "only.zip_a.txt"}}},
      {"x.txt", {{"m.zip", "m.zip_x.txt~2"}, {"m.zip", "m.zip_x.txt"}}},
      {"z.txt", {{"only.zip", "only.zip_z.txt"}}},
  };
  ScriptedConsole console({"2"});
  const FinalOtherFiles result = resolve_other_files(registry);
  EXPECT_EQ(console.out, STEP3 + auto_added("a.txt", "only.zip") + file_conflict("x.txt") +
                             file_option(1, "m.zip") + file_option(2, "m.zip") + prompt(2) +
                             selected(2) + auto_added("z.txt", "only.zip"));
  const FinalOtherFiles expected = {
      {"a.txt", "only.zip_a.txt"}, {"x.txt", "m.zip_x.txt"}, {"z.txt", "only.zip_z.txt"}};
  EXPECT_EQ(result, expected);
}

TEST(ResolveOtherFiles, EndOfInputAtTheQuestionPropagates) {
  const OtherFilesMap registry = {{"x.txt", {{"a.zip", "a"}, {"b.zip", "b"}}}};
  ScriptedConsole console;
  // Without an answer no copy is picked by default: the exception leaves the function and there is
  // no partial result.
  EXPECT_THROW(resolve_other_files(registry), EndOfInput);
  EXPECT_EQ(console.out, STEP3 + file_conflict("x.txt") + file_option(1, "a.zip") + file_option(2, "b.zip") +
                             prompt(2));
}

}  // namespace
