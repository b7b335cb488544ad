/*
 * Puts mods of many shapes into a mods folder, runs the collection over it and compares three
 * results: the printed transcript, the files left in the working folder with their bytes, and the
 * registry that ties a member path to its source item and copy name. The two parameterized suites
 * describe one item per case as data, and a single test body turns that into the expected results.
 * The other tests write their own mods, where the order of items, clashing copy names or an
 * interrupt matter. Where order is not the test's to choose, it is taken from the folder listing
 * or from 7zz instead of being assumed.
 */
#include "intake/mod_collection.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>

#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "folders.h"
#include "intake/collection_fixture.h"
#include "support/ctrl_c.h"
#include "support/program_runner.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

#ifdef _WIN32
// A constant rather than an #ifdef at each use, so that both platforms' expectations are compiled
// everywhere and chosen with a plain if or conditional.
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

// Differs from SCRIPT so that the bytes of a copy tell which of two script members it came from:
// twopaks.zip must end with SCRIPT, as its second pak stays closed, but two.zip with this one, as
// its later member replaces the earlier.
const std::string LATER_SCRIPT = "Param(\"Speed\", \"3\");\n";

// Every item kind on its own in the mods folder.
struct ItemCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits.
  const char* label;
  std::string item_name;
  std::function<void(const std::filesystem::path&)> make;  // makes the item at this path
  std::vector<std::string> lines;                           // printed after "Processing"
  // What collect() returns with this as the only item. It is not the same as the item succeeding:
  // fails.zip prints an error and still gives true, because its script was copied before the
  // damaged member was met.
  bool result;
  std::map<std::string, std::string> copies;  // the working folder afterwards
  // Member path, written with '/', to its {item, copy name} pairs in the order they were made.
  // Script copies are absent from it, and so is a member whose reading failed, even where its
  // empty copy stays in the working folder.
  Registry registry;
};

// GoogleTest finds this by argument type and prints the label where it would otherwise dump the
// struct's raw bytes.
void PrintTo(const ItemCase& item, std::ostream* out) { *out << item.label; }

// The bytes are captured by value because the returned function runs long after this call has
// ended, when the case's test starts.
std::function<void(const std::filesystem::path&)> file_with(std::string bytes) {
  return [bytes](const std::filesystem::path& path) { write_file(path, bytes); };
}

// Captures by value for the same reason as file_with. The 7zz tool runs only when the case itself
// runs, not while the table is being built.
std::function<void(const std::filesystem::path&)> seven_zip_with(Files files, std::string options = "") {
  return [files, options](const std::filesystem::path& path) { make_7z(path, files, options); };
}

// The file inside makes this a folder with content, so the cases using it also show that nothing
// in it is collected.
const std::function<void(const std::filesystem::path&)> folder = [](const std::filesystem::path& path) {
  std::filesystem::create_directory(path);
  write_file(path / "inside.txt", "x");
};

// Member names that would place a copy outside the working folder. On
// Windows the last one's copy name "evil.zip_.." would lose its dots, so
// that member fails the item there.
ItemCase names_that_try_to_leave() {
  // A copy's name is the item name, '_' and the last part of the member path, with '\\' counted as
  // a separator: "..\\..\\evil2.txt" is registered as "../../evil2.txt" and copied to
  // "evil.zip_evil2.txt". The folders in front, a drive letter or a leading '/' therefore never
  // reach the copy's name.
  ItemCase item{"NamesThatTryToLeave", "evil.zip",
                file_with(zip_of({{"../../evil.txt", "E1"}, {"..\\..\\evil2.txt", "E2"}, {"C:\\evil3.txt", "E3"},
                                  {"/abs/evil4.txt", "E4"}, {"x/..", "E5"}})),
                {FALLBACK, additional("../../evil.txt"), additional("../../evil2.txt"), additional("C:/evil3.txt"),
                 additional("/abs/evil4.txt")},
                false,
                {{"evil.zip_evil.txt", "E1"}, {"evil.zip_evil2.txt", "E2"}, {"evil.zip_evil3.txt", "E3"},
                 {"evil.zip_evil4.txt", "E4"}},
                {{"../../evil.txt", {{"evil.zip", "evil.zip_evil.txt"}}},
                 {"../../evil2.txt", {{"evil.zip", "evil.zip_evil2.txt"}}},
                 {"C:/evil3.txt", {{"evil.zip", "evil.zip_evil3.txt"}}},
                 {"/abs/evil4.txt", {{"evil.zip", "evil.zip_evil4.txt"}}}}};
  // Only the fifth member differs between platforms. The four before it keep their copies and
  // registry entries even where the item then fails.
  if (ON_WINDOWS) {
    item.lines.push_back(error_of("evil.zip"));
  } else {
    item.lines.push_back(additional("x/.."));
    // Behind the item's name and '_', the last part ".." is just the end of an ordinary file name
    // and no longer a step upwards.
    item.copies.emplace("evil.zip_..", "E5");
    // The mapped type is spelt out because emplace cannot deduce a type from a bare braced list.
    item.registry.emplace("x/..", Registry::mapped_type{{"evil.zip", "evil.zip_.."}});
  }
  return item;
}

std::vector<ItemCase> item_cases() {
  const Files script_and_logo = {{PV_MEMBER, SCRIPT}, {"textures/ui/logo.dds", "DDS"}};
  const std::vector<std::string> script_and_logo_lines = {FALLBACK, extracted(PV_MEMBER),
                                                          additional("textures/ui/logo.dds")};
  auto script_and_logo_copies = [&](const std::string& source) {
    return std::map<std::string, std::string>{{source + ".PLAYER_VARS.scr", SCRIPT}, {source + "_logo.dds", "DDS"}};
  };
  auto logo_registry = [](const std::string& source) {
    return Registry{{"textures/ui/logo.dds", {{source, source + "_logo.dds"}}}};
  };
  // A container with a container inside it: deeper.zip gets no line, no copy and no registry entry
  // in the cases that use this, since nesting is followed one level only.
  const std::string pak_with_script = zip_of({{PV_MEMBER, SCRIPT}, {"ui/a.txt", "A"}, {"deeper.zip", "PK"}});
  // In each case the result is true exactly when the expected copies include a name ending in
  // ".PLAYER_VARS.scr". The ending alone decides: the last case has no script, only an additional
  // member called readme.PLAYER_VARS.scr, and still gives true. A loose .scr without
  // player_variables in its name gives neither a line nor a copy, while a folder is reported as
  // skipped, or as an error when its name looks like a mod's.
  return {
      {"LoosePlayerVariables", "player_variables.scr", file_with(SCRIPT), {}, true,
       {{"player_variables.scr.PLAYER_VARS.scr", SCRIPT}}, {}},
      {"LooseScriptMixedCase", "Old_Player_Variables_v2.SCR", file_with(SCRIPT), {}, true,
       {{"Old_Player_Variables_v2.SCR.PLAYER_VARS.scr", SCRIPT}}, {}},
      {"LooseScriptWithoutTheWord", "playervars.scr", file_with(SCRIPT), {}, false, {}, {}},
      {"SubFolder", "Extras", folder,
       {SKIPPED}, false, {}, {}},
      {"SubFolderNamedLikeArchive", "Extras.zip", folder, {error_of("Extras.zip")}, false, {}, {}},
      {"SubFolderNamedLikeScript", "player_variables.scr", folder, {error_of("player_variables.scr")}, false, {}, {}},
      {"UpperCaseZip", "MOD.ZIP", file_with(zip_of(script_and_logo)), script_and_logo_lines, true,
       script_and_logo_copies("MOD.ZIP"), logo_registry("MOD.ZIP")},
      {"MixedCasePak", "Mod.Pak", file_with(zip_of(script_and_logo)), script_and_logo_lines, true,
       script_and_logo_copies("Mod.Pak"), logo_registry("Mod.Pak")},
      {"UpperCase7z", "MOD.7Z", seven_zip_with(script_and_logo), script_and_logo_lines, true,
       script_and_logo_copies("MOD.7Z"), logo_registry("MOD.7Z")},
      {"ZipWithNestedPakHoldingScript", "nested.zip",
       file_with(zip_of({{"readme.txt", "outer"}, {"data/inner.pak", pak_with_script}, {"other.txt", "O"}})),
       {found_pak("data/inner.pak"), extracted(PV_MEMBER), additional("ui/a.txt")}, true,
       {{"nested.zip.PLAYER_VARS.scr", SCRIPT}, {"nested.zip_a.txt", "A"}},
       {{"ui/a.txt", {{"nested.zip", "nested.zip_a.txt"}}}}},
      {"SevenZipWithNestedPakHoldingScript", "nested.7z",
       seven_zip_with({{"inner.pak", pak_with_script}, {"readme.txt", "outer"}}),
       {found_pak("inner.pak"), extracted(PV_MEMBER), additional("ui/a.txt")}, true,
       {{"nested.7z.PLAYER_VARS.scr", SCRIPT}, {"nested.7z_a.txt", "A"}},
       {{"ui/a.txt", {{"nested.7z", "nested.7z_a.txt"}}}}},
      {"NestedPakWithoutScript", "fallback.zip",
       file_with(zip_of({{"inner.pak", zip_of({{"shared/x.txt", "from pak"}, {"only_pak.txt", "P"}})},
                         {"shared\\x.txt", "from root"},
                         {PV_MEMBER, SCRIPT}})),
       {found_pak("inner.pak"), additional("shared/x.txt"), additional("only_pak.txt"), FALLBACK,
        additional("shared/x.txt"), extracted(PV_MEMBER)},
       true,
       {{"fallback.zip_x.txt", "from pak"}, {"fallback.zip_only_pak.txt", "P"}, {"fallback.zip_x.txt~2", "from root"},
        {"fallback.zip.PLAYER_VARS.scr", SCRIPT}},
       {{"shared/x.txt", {{"fallback.zip", "fallback.zip_x.txt"}, {"fallback.zip", "fallback.zip_x.txt~2"}}},
        {"only_pak.txt", {{"fallback.zip", "fallback.zip_only_pak.txt"}}}}},
      {"InvalidNestedPak", "badpak.zip", file_with(zip_of({{"inner.pak", "not a zip archive"}, {PV_MEMBER, SCRIPT}})),
       {found_pak("inner.pak"), error_of("badpak.zip")}, false, {}, {}},
      {"SevenZipFolderNamedPak", "folder.7z", seven_zip_with({{"assets.pak/a.txt", "A"}, {PV_MEMBER, SCRIPT}}),
       {found_pak("assets.pak"), error_of("folder.7z")}, false, {}, {}},
      {"OnlyFirstPakOpened", "twopaks.zip",
       file_with(zip_of({{"first.pak", zip_of({{PV_MEMBER, SCRIPT}})},
                         {"second.pak", zip_of({{PV_MEMBER, LATER_SCRIPT}, {"b.txt", "B"}})}})),
       {found_pak("first.pak"), extracted(PV_MEMBER)}, true, {{"twopaks.zip.PLAYER_VARS.scr", SCRIPT}}, {}},
      {"TwoPlayerVariablesMembers", "two.zip",
       file_with(zip_of({{"a/player_variables.scr", SCRIPT},
                         {"b/MY_PLAYER_VARIABLES.SCR", LATER_SCRIPT},
                         {"scripts/player/player_variables_v2.scr", "v2"},
                         {"player_variables.scr.bak", "bak"}})),
       {FALLBACK, extracted("a/player_variables.scr"), extracted("b/MY_PLAYER_VARIABLES.SCR"),
        additional("scripts/player/player_variables_v2.scr"), additional("player_variables.scr.bak")},
       true,
       {{"two.zip.PLAYER_VARS.scr", LATER_SCRIPT}, {"two.zip_player_variables_v2.scr", "v2"},
        {"two.zip_player_variables.scr.bak", "bak"}},
       {{"scripts/player/player_variables_v2.scr", {{"two.zip", "two.zip_player_variables_v2.scr"}}},
        {"player_variables.scr.bak", {{"two.zip", "two.zip_player_variables.scr.bak"}}}}},
      {"EmptyArchive", "empty.zip", file_with(build_zip(std::vector<ZipFixtureEntry>{})), {FALLBACK}, false, {}, {}},
      {"FailureAfterPlayerVariables", "fails.zip",
       file_with(build_zip(std::vector<ZipFixtureEntry>{{PV_MEMBER, SCRIPT},
                                                     {.name = "bad.txt", .data = "damaged", .crc = 0x12345678u},
                                                     {"after.txt", "never read"}})),
       {FALLBACK, extracted(PV_MEMBER), error_of("fails.zip")}, true,
       {{"fails.zip.PLAYER_VARS.scr", SCRIPT}, {"fails.zip_bad.txt", ""}}, {}},
      {"DamagedSevenZipMember", "damaged.7z",
       [](const std::filesystem::path& path) {
         // Stored without compression, the text stands in the archive as it is and can be found
         // and changed below.
         make_7z(path, {{"bad.txt", "these stored bytes get damaged"}}, "-m0=copy");
         std::string bytes = read_file(path);
         // Flipping the lowest bit turns the 's' of "stored" into 'r'. The archive's headers stay
         // intact, so it still opens and FALLBACK is printed; the error comes only when the
         // member's data is read, which leaves its copy empty.
         bytes[bytes.find("stored bytes")] ^= 0x01;
         write_file(path, bytes);
       },
       {FALLBACK, error_of("damaged.7z")}, false, {{"damaged.7z_bad.txt", ""}}, {}},
#ifndef _WIN32  // Windows has no named pipes inside a folder
      {"NamedPipe", "pipe.zip", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       {error_of("pipe.zip")}, false, {}, {}},
#endif
      names_that_try_to_leave(),
      {"AdditionalFileNamedLikeAPlayerVariablesCopy", "m.zip", file_with(zip_of({{"x/readme.PLAYER_VARS.scr", "R"}})),
       {FALLBACK, additional("x/readme.PLAYER_VARS.scr")}, true, {{"m.zip_readme.PLAYER_VARS.scr", "R"}},
       {{"x/readme.PLAYER_VARS.scr", {{"m.zip", "m.zip_readme.PLAYER_VARS.scr"}}}}},
  };
}

class EachItemKind : public CollectionTest, public testing::WithParamInterface<ItemCase> {};

TEST_P(EachItemKind, PrintsCopiesAndRegistersAsExpected) {
  const ItemCase& item = GetParam();
  // The item is made here and not in the table because the mods folder exists only once the
  // fixture has been set up.
  item.make(mods() / item.item_name);
  EXPECT_EQ(collect(), item.result);

  std::vector<std::string> expected = STEP1_LINES;
  append(expected, processing_lines(item.item_name));
  append(expected, item.lines);
  // The closing lines about a missing script depend on the result of the whole run, so they come
  // after the item's own lines, and a failed item that left a script copy does not get them.
  if (!item.result) append(expected, NO_SCRIPT_LINES);
  expect_lines(texts::as_lines(transcript), expected);
  EXPECT_EQ(working_copies(), item.copies);
  EXPECT_EQ(registry(), item.registry);
  // Nothing was written beside the working folder, whatever the names held.
  EXPECT_EQ(listing_order(base.path()).size(), 2u);
  // "../../evil.txt" climbs two levels, past the folder whose entries were just counted, so the
  // place it would reach is checked by name.
  EXPECT_FALSE(std::filesystem::exists(base.path().parent_path() / "evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(Items, EachItemKind, testing::ValuesIn(item_cases()),
                         [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.label); });

TEST_F(CollectionTest, EmptyOrMissingModsFolderGivesFalseAndAnEmptyWorkingFolder) {
  // The name carries the ending that marks a script copy. Were it not cleared before the result is
  // decided, the run would find a script where no mod supplied one.
  write_file(TEMP_DIR / "left_over.PLAYER_VARS.scr", "from a killed run");
  EXPECT_FALSE(collect());
  // remove() deletes a folder only when it is empty, which holds here as no mod was written. The
  // second run then meets a missing folder instead of an empty one.
  std::filesystem::remove(MODS_DIR);
  EXPECT_FALSE(collect());
  const std::string once = texts::STEP1 + texts::MODS_EMPTY;
  // The transcript gathers the output of both runs, so equal halves show that an empty and a
  // missing folder are reported alike.
  EXPECT_EQ(transcript, once + once);
  EXPECT_TRUE(working_copies().empty());
}

TEST_F(CollectionTest, ItemsFollowTheFolderListingAndAFailedItemDoesNotStopTheWalk) {
  write_file(mods() / "a.zip", zip_of({{PV_MEMBER, SCRIPT}}));
  write_file(mods() / "broken.7z", "not an archive");
  write_file(mods() / "notes.txt", "hello");
  std::map<std::string, std::vector<std::string>> lines_for = {
      {"a.zip", {FALLBACK, extracted(PV_MEMBER)}},
      {"broken.7z", {error_of("broken.7z")}},
      {"notes.txt", {SKIPPED}}};
  std::vector<std::string> expected = STEP1_LINES;
  // The order of a directory iteration is unspecified, so the expected lines are put together in
  // the order the folder really gives.
  for (const std::string& item : listing_order(mods())) {
    append(expected, processing_lines(item));
    expected.insert(expected.end(), lines_for[item].begin(), lines_for[item].end());
  }
  // One good item is enough for true, wherever the broken and the skipped one stand in the
  // listing.
  EXPECT_TRUE(collect());
  expect_lines(texts::as_lines(transcript), expected);
}

// The nested container lies somewhere in the solid stream; after it the
// outer members are read from the start, each with its own bytes.
TEST_F(CollectionTest, SevenZipFallbackAfterNestedPakReadsEveryOuterMember) {
  const std::filesystem::path archive = mods() / "m.7z";
  make_7z(archive, {{"inner.pak", zip_of({{"shared/x.txt", "from pak"}})},
                    {"shared/x.txt", "from root"},
                    {"a.txt", "A"},
                    {PV_MEMBER, SCRIPT}},
          "-ms=on");
  // Looked up by name because 7zz decides the order in the archive. Its listing also names folders
  // such as "shared" and the pak itself, which print no line in this pass; the contains() check
  // leaves them out.
  const std::map<std::string, std::string> outer_lines = {
      {"shared/x.txt", additional("shared/x.txt")}, {"a.txt", additional("a.txt")}, {PV_MEMBER, extracted(PV_MEMBER)}};
  std::vector<std::string> expected = STEP1_LINES;
  append(expected, processing_lines("m.7z"));
  append(expected, {found_pak("inner.pak"), additional("shared/x.txt"), FALLBACK});
  for (const std::string& name : names_listed_by_7zz(archive)) {
    if (outer_lines.contains(name)) expected.push_back(outer_lines.at(name));
  }
  EXPECT_TRUE(collect());
  expect_lines(texts::as_lines(transcript), expected);
  EXPECT_EQ(working_copies(), (std::map<std::string, std::string>{{"m.7z_x.txt", "from pak"},
                                                                  {"m.7z_x.txt~2", "from root"},
                                                                  {"m.7z_a.txt", "A"},
                                                                  {"m.7z.PLAYER_VARS.scr", SCRIPT}}));
}

// Names the naming rule gives twice: every registered copy still holds its
// own member's bytes, and the player-variables copy survives beside them.
TEST_F(CollectionTest, CollidingCopyNamesKeepEveryMembersOwnBytes) {
  // Item name, '_' and last path part give "a.zip_x.zip_y.txt" both for x.zip_y.txt in a.zip and
  // for y.txt in a.zip_x.zip, so two different mods want the same copy name.
  write_file(mods() / "a.zip", zip_of({{"x.zip_y.txt", "a: x.zip_y.txt"}}));
  write_file(mods() / "a.zip_x.zip", zip_of({{"y.txt", "a.zip_x.zip: y.txt"}}));
  // The second logo.dds would by rule become "c.zip_logo.dds~2", which is also the plain name of
  // the third member's copy. A suffix must therefore be checked against names already taken and
  // those still to come.
  write_file(mods() / "c.zip", zip_of({{"d/logo.dds", "c: d"}, {"e/logo.dds", "c: e"}, {"logo.dds~2", "c: ~2"}}));
  // This additional member's copy is "p.zip_q.zip.PLAYER_VARS.scr", the very name of the script
  // copy of p.zip_q.zip.
  write_file(mods() / "p.zip", zip_of({{"q.zip.PLAYER_VARS.scr", "p: additional"}}));
  write_file(mods() / "p.zip_q.zip", zip_of({{PV_MEMBER, SCRIPT}, {"sub/" + PV_MEMBER, LATER_SCRIPT}}));
  ASSERT_TRUE(collect());

  const std::map<std::pair<std::string, std::string>, std::string> expected_bytes = {
      {{"x.zip_y.txt", "a.zip"}, "a: x.zip_y.txt"}, {{"y.txt", "a.zip_x.zip"}, "a.zip_x.zip: y.txt"},
      {{"d/logo.dds", "c.zip"}, "c: d"},           {{"e/logo.dds", "c.zip"}, "c: e"},
      {{"logo.dds~2", "c.zip"}, "c: ~2"},          {{"q.zip.PLAYER_VARS.scr", "p.zip"}, "p: additional"}};
  std::size_t registered = 0;
  std::set<std::string> copy_names;
  for (const auto& [member_path, sources] : other_files_map) {
    for (const FileSource& source : sources) {
      ++registered;
      copy_names.insert(path_text(source.copy_name));
      // The bytes are looked up by member path and source together; a pair that is not expected
      // makes at() throw and fails the test.
      EXPECT_EQ(read_file(TEMP_DIR / source.copy_name), expected_bytes.at({member_path, source.source})) << member_path;
    }
  }
  EXPECT_EQ(registered, expected_bytes.size());
  // A set drops duplicates, so equal counts mean that no two registered members share a copy.
  EXPECT_EQ(copy_names.size(), registered);
  EXPECT_TRUE(copy_names.contains("c.zip_logo.dds"));  // the first keeps the rule's name

  // One unregistered copy ends with the marker: p.zip_q.zip's, with the
  // later member's bytes.
  std::vector<std::string> player_vars;
  for (const auto& [name, bytes] : working_copies()) {
    // The copy of p.zip's additional member may end with the marker too, so names known to the
    // registry are left out first.
    if (name.ends_with(".PLAYER_VARS.scr") && !copy_names.contains(name)) player_vars.push_back(bytes);
  }
  EXPECT_EQ(player_vars, std::vector<std::string>{LATER_SCRIPT});
}

// A second member whose copy name Windows would store otherwise than it is
// spelt: a ':' writes into a hidden stream of the file before it, a dot or
// space at the end is dropped so that the copy would land on the first one,
// and letter case alone does not tell two names apart. A copy is made under
// exactly its own name, or its item fails before anything lands elsewhere.
struct NameRuleCase {
  const char* label;
  std::string second;  // the second member; the first is "a/x.txt"
  std::string copy;    // its copy's name where it can have one
  bool refused;        // the item fails there instead
};

void PrintTo(const NameRuleCase& rule, std::ostream* out) { *out << rule.label; }

class CopyNameRules : public CollectionTest, public testing::WithParamInterface<NameRuleCase> {};

TEST_P(CopyNameRules, CopyCarriesExactlyItsNameOrItsItemFails) {
  const NameRuleCase& rule = GetParam();
  write_file(mods() / "m.zip", zip_of({{"a/x.txt", "first"}, {rule.second, "second"}}));
  // False in each case, refused or not, since neither member is a script.
  EXPECT_FALSE(collect());

  std::vector<std::string> expected = STEP1_LINES;
  append(expected, processing_lines("m.zip"));
  // The first member's line stays in front of the error: the item fails on reaching the second
  // member and takes back nothing it has already copied or registered.
  append(expected, {FALLBACK, additional("a/x.txt"), rule.refused ? error_of("m.zip") : additional(rule.second)});
  append(expected, NO_SCRIPT_LINES);
  expect_lines(texts::as_lines(transcript), expected);
  std::map<std::string, std::string> copies = {{"m.zip_x.txt", "first"}};
  Registry registered = {{"a/x.txt", {{"m.zip", "m.zip_x.txt"}}}};
  if (!rule.refused) {
    copies.emplace(rule.copy, "second");
    registered.emplace(rule.second, Registry::mapped_type{{"m.zip", rule.copy}});
  }
  EXPECT_EQ(working_copies(), copies);
  EXPECT_EQ(registry(), registered);
}

// Letter case is the one rule that refuses nothing: on Windows X.TXT and x.txt would be one file,
// so the second gets "~2", while elsewhere both names stand as they are.
INSTANTIATE_TEST_SUITE_P(
    Names, CopyNameRules,
    testing::Values(NameRuleCase{"Colon", "b/x.txt:hidden", "m.zip_x.txt:hidden", ON_WINDOWS},
                    NameRuleCase{"TrailingDot", "b/x.txt.", "m.zip_x.txt.", ON_WINDOWS},
                    NameRuleCase{"TrailingSpace", "b/x.txt ", "m.zip_x.txt ", ON_WINDOWS},
                    NameRuleCase{"OtherLetterCase", "b/X.TXT", ON_WINDOWS ? "m.zip_X.TXT~2" : "m.zip_X.TXT", false}),
    [](const testing::TestParamInfo<NameRuleCase>& info) { return std::string(info.param.label); });

// Runs in a child process: the Ctrl+C flag, once set, stays set.
TEST_F(CollectionTest, CtrlCStopsTheWalkInsteadOfCountingAsAFailedItem) {
  write_file(mods() / "a.zip", zip_of({{PV_MEMBER, SCRIPT}}));
  // The exit code tells the outcomes apart: 0 when Interrupted came out of collect() with no error
  // printed, 2 when an item was reported as failed first, 1 when collect() returned normally. The
  // empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        platform::init_console();
        press_ctrl_c();
        try {
          collect();
        } catch (const Interrupted&) {
          std::exit(transcript.find("ERROR") == std::string::npos ? 0 : 2);
        }
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
