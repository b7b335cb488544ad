// The walk over the mods folder is the same with one worker and with many:
// mods folders that mix slow items and fast ones, failures of whole items
// and of members in the middle of an archive, copy names that collide
// across items and nested containers give, run by one worker and by many,
// the transcript the walk item by item prescribes, and the same working
// folder and registry, whether a copy was made in memory or staged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/types.h"
#include "folders.h"
#include "intake/collection_fixture.h"
#include "intake/mod_collection.h"
#include "support/program_runner.h"
#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;

using Maker = std::function<void(const fs::path&)>;

// What one item holds and the lines it prints after its "Processing" line
// (which may depend on what was made, such as 7zz's own member order).
struct ItemRole {
  Maker make;
  std::function<std::vector<std::string>(const fs::path&)> lines;
};

struct FolderCase {
  const char* label;
  std::vector<std::string> names;
  // The role of the item `name`, listed at `position`.
  std::function<ItemRole(std::size_t position, const std::string& name)> role;
  // Roles follow the listing: the items (all files) are made empty first,
  // then filled by their place in the listing, so that a slow one can be put
  // first wherever the file system lists it.
  bool by_listing_place = false;
};

void PrintTo(const FolderCase& folder, std::ostream* out) { *out << folder.label; }

std::function<std::vector<std::string>(const fs::path&)> fixed(std::vector<std::string> lines) {
  return [lines](const fs::path&) { return lines; };
}

Maker file_with(std::string bytes) {
  return [bytes](const fs::path& path) { write_file(path, bytes); };
}

Maker seven_zip_with(Files files, std::string options = "") {
  return [files, options](const fs::path& path) { make_7z(path, files, options); };
}

// A folder (always made before the listing, since it cannot be a file first).
const Maker folder = [](const fs::path& path) {
  fs::create_directory(path);
  write_file(path / "inside.txt", "x");
};

std::string deflated_zip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ZipFixtureEntry> entries;
  for (const auto& [name, data] : files) entries.push_back({.name = name, .data = data, .method = 8});
  return build_zip(entries);
}

// ZIP mods listed in any order; the first listed starts with a big Deflate
// member that keeps its worker busy while the others are done, and one in
// the middle fails at a damaged member after its script.
FolderCase large_member_first() {
  return {"LargeMemberFirstAndADamagedOneAmongFastOnes",
          {"m1.zip", "m2.zip", "m3.zip", "m4.zip", "m5.zip", "m6.zip"},
          [](std::size_t position, const std::string& name) -> ItemRole {
            const std::string own = "ui/" + name + ".txt";
            if (position == 0) {
              return {file_with(
                          deflated_zip({{"big.bin", text_bytes(24u << 20)}, {PV_MEMBER, SCRIPT}, {"ui/a.txt", name}})),
                      fixed({FALLBACK, additional("big.bin"), extracted(PV_MEMBER), additional("ui/a.txt")})};
            }
            if (position == 3) {
              return {file_with(build_zip(std::vector<ZipFixtureEntry>{
                          {PV_MEMBER, SCRIPT}, {.name = "bad.txt", .data = "damaged", .crc = 1u}, {"ui/a.txt", name}})),
                      fixed({FALLBACK, extracted(PV_MEMBER), error_of(name)})};
            }
            return {file_with(deflated_zip(
                        {{PV_MEMBER, SCRIPT + name}, {"ui/a.txt", name}, {own, text_bytes(300000, position)}})),
                    fixed({FALLBACK, extracted(PV_MEMBER), additional("ui/a.txt"), additional(own)})};
          },
          true};
}

FolderCase failures_between_good_items() {
  const std::string damaged_crc = build_zip(std::vector<ZipFixtureEntry>{
      {PV_MEMBER, SCRIPT}, {.name = "bad.txt", .data = "damaged", .crc = 0x12345678u}, {"after.txt", "never read"}});
  const std::map<std::string, ItemRole> roles = {
      {"good.zip",
       {file_with(zip_of({{PV_MEMBER, SCRIPT}, {"a.txt", "A"}})),
        fixed({FALLBACK, extracted(PV_MEMBER), additional("a.txt")})}},
      {"broken.7z", {file_with("not an archive"), fixed({error_of("broken.7z")})}},
      {"good.7z", {seven_zip_with({{PV_MEMBER, SCRIPT}}), fixed({FALLBACK, extracted(PV_MEMBER)})}},
      {"Extras", {folder, fixed({SKIPPED})}},
      {"Extras.zip", {folder, fixed({error_of("Extras.zip")})}},
      {"loose_player_variables.scr", {file_with(SCRIPT), fixed({})}},
      {"notes.txt", {file_with("hello"), fixed({SKIPPED})}},
      {"badpak.zip",
       {file_with(zip_of({{"inner.pak", "not a zip archive"}, {PV_MEMBER, SCRIPT}})),
        fixed({found_pak("inner.pak"), error_of("badpak.zip")})}},
      {"fails.zip", {file_with(damaged_crc), fixed({FALLBACK, extracted(PV_MEMBER), error_of("fails.zip")})}},
  };
  std::vector<std::string> names;
  for (const auto& [name, role] : roles) names.push_back(name);
  return {"FailingItemsBetweenGoodOnes", names,
          [roles](std::size_t, const std::string& name) { return roles.at(name); }};
}

// Forty members, the twenty-first damaged: the twenty before it are copied,
// its copy stays empty, and none after it is left, though workers may have
// copied them already. The same for a member whose copy name the system
// refuses.
FolderCase failing_members_in_the_middle() {
  std::vector<ZipFixtureEntry> many;
  std::vector<std::string> many_lines = {FALLBACK};
  for (int i = 0; i < 40; ++i) {
    const std::string name = "m" + std::to_string(10 + i) + ".txt";
    ZipFixtureEntry entry{.name = name, .data = text_bytes(200000, i), .method = 8};
    if (i == 20) {
      entry.crc = 7u;
      many_lines.push_back(error_of("many.zip"));
    } else if (i < 20) {
      many_lines.push_back(additional(name));
    }
    many.push_back(entry);
  }
  const std::string long_name = std::string(300, 'n') + ".txt";
  const std::map<std::string, ItemRole> roles = {
      {"many.zip", {file_with(build_zip(many)), fixed(many_lines)}},
      {"long.zip",
       {file_with(zip_of({{"a.txt", "A"}, {long_name, "refused"}, {"c.txt", text_bytes(500000)}})),
        fixed({FALLBACK, additional("a.txt"), error_of("long.zip")})}},
      {"tail.zip", {file_with(zip_of({{PV_MEMBER, SCRIPT}})), fixed({FALLBACK, extracted(PV_MEMBER)})}},
  };
  return {"FailingMembersInTheMiddleOfAnArchive",
          {"many.zip", "long.zip", "tail.zip"},
          [roles](std::size_t, const std::string& name) { return roles.at(name); }};
}

// Names the naming rule gives twice, across items: which copy gets the "~2"
// follows the listing.
FolderCase colliding_names_across_items() {
  const std::map<std::string, ItemRole> roles = {
      {"a.zip", {file_with(zip_of({{"x.zip_y.txt", "a: x.zip_y.txt"}})), fixed({FALLBACK, additional("x.zip_y.txt")})}},
      {"a.zip_x.zip", {file_with(zip_of({{"y.txt", "a.zip_x.zip: y.txt"}})), fixed({FALLBACK, additional("y.txt")})}},
      {"c.zip",
       {file_with(zip_of({{"d/logo.dds", "c: d"}, {"e/logo.dds", "c: e"}, {"logo.dds~2", "c: ~2"}})),
        fixed({FALLBACK, additional("d/logo.dds"), additional("e/logo.dds"), additional("logo.dds~2")})}},
      {"p.zip",
       {file_with(zip_of({{"q.zip.PLAYER_VARS.scr", "p: additional"}})),
        fixed({FALLBACK, additional("q.zip.PLAYER_VARS.scr")})}},
      {"p.zip_q.zip",
       {file_with(zip_of({{PV_MEMBER, SCRIPT}, {"sub/" + PV_MEMBER, "later"}})),
        fixed({FALLBACK, extracted(PV_MEMBER), extracted("sub/" + PV_MEMBER)})}},
  };
  std::vector<std::string> names;
  for (const auto& [name, role] : roles) names.push_back(name);
  return {"CollidingCopyNamesAcrossItems", names,
          [roles](std::size_t, const std::string& name) { return roles.at(name); }};
}

FolderCase nested_containers() {
  const std::string pak_with_script = zip_of({{PV_MEMBER, SCRIPT}, {"ui/a.txt", "A"}, {"deeper.zip", "PK"}});
  const std::string pak_without_script =
      deflated_zip({{"shared/x.txt", "from pak"}, {"only_pak.txt", text_bytes(400000)}});
  const std::map<std::string, ItemRole> roles = {
      {"stored.zip",
       {file_with(zip_of({{"readme.txt", "outer"}, {"data/inner.pak", pak_with_script}, {"other.txt", "O"}})),
        fixed({found_pak("data/inner.pak"), extracted(PV_MEMBER), additional("ui/a.txt")})}},
      {"deflated.zip",
       {file_with(
            deflated_zip({{"inner.pak", pak_without_script}, {"shared\\x.txt", "from root"}, {PV_MEMBER, SCRIPT}})),
        fixed({found_pak("inner.pak"), additional("shared/x.txt"), additional("only_pak.txt"), FALLBACK,
               additional("shared/x.txt"), extracted(PV_MEMBER)})}},
      {"damaged.zip",
       {file_with(build_zip(std::vector<ZipFixtureEntry>{{.name = "inner.pak", .data = pak_with_script, .crc = 3u}})),
        fixed({found_pak("inner.pak"), error_of("damaged.zip")})}},
      {"nested.7z",
       {seven_zip_with({{"inner.pak", pak_with_script}, {"readme.txt", "outer"}}),
        fixed({found_pak("inner.pak"), extracted(PV_MEMBER), additional("ui/a.txt")})}},
      {"fallback.7z",
       {seven_zip_with({{"inner.pak", pak_without_script}, {PV_MEMBER, SCRIPT}}, "-ms=on"),
        fixed({found_pak("inner.pak"), additional("shared/x.txt"), additional("only_pak.txt"), FALLBACK,
               extracted(PV_MEMBER)})}},
      {"badpak.7z",
       {seven_zip_with({{"inner.pak", "not a zip archive"}, {PV_MEMBER, SCRIPT}}),
        fixed({found_pak("inner.pak"), error_of("badpak.7z")})}},
  };
  std::vector<std::string> names;
  for (const auto& [name, role] : roles) names.push_back(name);
  return {"NestedContainersInZipAnd7z", names,
          [roles](std::size_t, const std::string& name) { return roles.at(name); }};
}

// A solid 7z archive of many members beside ZIP mods, and one whose stored
// member in the middle is damaged.
FolderCase solid_seven_zip() {
  Files members = {{PV_MEMBER, SCRIPT}};
  for (int i = 0; i < 150; ++i) members.emplace_back("data/f" + std::to_string(i) + ".txt", text_bytes(3000 + i, i));
  const auto lines_in_7zz_order = [](const fs::path& archive) {
    std::vector<std::string> lines = {FALLBACK};
    for (const std::string& name : names_listed_by_7zz(archive)) {
      if (name == PV_MEMBER)
        lines.push_back(extracted(name));
      else if (name.ends_with(".txt"))
        lines.push_back(additional(name));
    }
    return lines;
  };
  const auto damaged_lines = [](const fs::path& archive) {
    std::vector<std::string> lines = {FALLBACK};
    for (const std::string& name : names_listed_by_7zz(archive)) {
      if (name == "b.txt") break;
      lines.push_back(additional(name));
    }
    lines.push_back(error_of("damaged.7z"));
    return lines;
  };
  const Maker damaged = [](const fs::path& path) {
    make_7z(path, {{"a.txt", "A"}, {"b.txt", "these stored bytes get damaged"}, {"c.txt", "C"}}, "-m0=copy");
    std::string bytes = read_file(path);
    bytes[bytes.find("stored bytes")] ^= 0x01;
    write_file(path, bytes);
  };
  const std::map<std::string, ItemRole> roles = {
      {"solid.7z", {seven_zip_with(members, "-ms=on -m0=lzma2"), lines_in_7zz_order}},
      {"damaged.7z", {damaged, damaged_lines}},
      {"z1.zip", {file_with(zip_of({{"data/f1.txt", "from z1"}})), fixed({FALLBACK, additional("data/f1.txt")})}},
      {"z2.zip",
       {file_with(deflated_zip({{"data/f2.txt", text_bytes(900000)}})), fixed({FALLBACK, additional("data/f2.txt")})}},
  };
  std::vector<std::string> names;
  for (const auto& [name, role] : roles) names.push_back(name);
  return {"SolidSevenZipBesideZipMods", names,
          [roles](std::size_t, const std::string& name) { return roles.at(name); }};
}

// Many small members, made in memory ahead of the walk, more than are
// handed to the copy window at once while they are listed, with members of
// 60 kB among the first enough to fill what such copies may hold (so that
// the rest are staged as files), a large member among them, and a second
// mod whose members take the same names.
FolderCase many_small_members() {
  const auto members_and_lines = [](const std::string& tag, int count) {
    std::vector<std::pair<std::string, std::string>> members = {{PV_MEMBER, SCRIPT}};
    std::vector<std::string> lines = {FALLBACK, extracted(PV_MEMBER)};
    for (int i = 0; i < count; ++i) {
      const std::string name = "data/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
      const std::size_t size = i % 10 == 3 && i < 1500 ? 60000 + i : i == count / 2 ? (2u << 20) : 40 + i % 50;
      members.emplace_back(name, tag + text_bytes(size, i));
      lines.push_back(additional(name));
    }
    return std::make_pair(deflated_zip(members), lines);
  };
  const auto [wide, wide_lines] = members_and_lines("w", 4500);
  const auto [again, again_lines] = members_and_lines("a", 400);
  const std::map<std::string, ItemRole> roles = {
      {"wide.zip", {file_with(wide), fixed(wide_lines)}},
      {"wide_again.zip", {file_with(again), fixed(again_lines)}},
  };
  std::vector<std::string> names;
  for (const auto& [name, role] : roles) names.push_back(name);
  return {"ManySmallMembers", names, [roles](std::size_t, const std::string& name) { return roles.at(name); }};
}

// A nested container of more members than are listed at once, without the
// script, so that the fallback line and the outer archive's members follow
// its last one; and an archive of as many whose damaged member comes after
// the first listing, and whose name the system refuses in a later one.
FolderCase members_listed_in_turns() {
  const auto members = [](const std::string& tag, int count) {
    std::vector<ZipFixtureEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back({.name = tag + "/f" + std::to_string(i) + ".txt", .data = tag});
    return entries;
  };
  std::vector<ZipFixtureEntry> inner = members("in", 5000);
  std::vector<std::string> nested_lines = {found_pak("inner.pak")};
  for (const ZipFixtureEntry& entry : inner) nested_lines.push_back(additional(entry.name));
  nested_lines.insert(nested_lines.end(), {FALLBACK, additional("root.txt"), extracted(PV_MEMBER)});
  std::vector<ZipFixtureEntry> damaged = members("d", 9000);
  damaged[6000].crc = 7u;
  std::vector<std::string> damaged_lines = {FALLBACK};
  for (int i = 0; i < 6000; ++i) damaged_lines.push_back(additional(damaged[i].name));
  damaged_lines.push_back(error_of("damaged.zip"));
  std::vector<ZipFixtureEntry> refused = members("r", 9000);
  refused[8500].name = "r/" + std::string(300, 'n') + ".txt";
  std::vector<std::string> refused_lines = {FALLBACK};
  for (int i = 0; i < 8500; ++i) refused_lines.push_back(additional(refused[i].name));
  refused_lines.push_back(error_of("refused.zip"));
  const std::map<std::string, ItemRole> roles = {
      {"nested.zip",
       {file_with(build_zip(std::vector<ZipFixtureEntry>{
            {"inner.pak", build_zip(inner)}, {"root.txt", "root"}, {PV_MEMBER, SCRIPT}})),
        fixed(nested_lines)}},
      {"damaged.zip", {file_with(build_zip(damaged)), fixed(damaged_lines)}},
      {"refused.zip", {file_with(build_zip(refused)), fixed(refused_lines)}},
  };
  std::vector<std::string> names;
  for (const auto& [name, role] : roles) names.push_back(name);
  return {"MembersListedInTurns", names, [roles](std::size_t, const std::string& name) { return roles.at(name); }};
}

// One run's outcome.
struct Walked {
  bool result = false;
  std::string transcript;
  std::map<std::string, std::string> copies;
  Registry registry;
};

class WalkWithWorkers : public CollectionTest, public testing::WithParamInterface<FolderCase> {
 protected:
  // Makes the folder, and returns the transcript the item-by-item walk
  // prescribes for it in the listing's order.
  std::vector<std::string> make_folder(const FolderCase& folder) {
    std::map<std::string, ItemRole> roles;
    if (folder.by_listing_place) {
      for (const std::string& name : folder.names) write_file(mods() / name, "");
      const std::vector<std::string> order = listing_order(mods());
      for (std::size_t position = 0; position < order.size(); ++position) {
        roles.emplace(order[position], folder.role(position, order[position]));
        roles.at(order[position]).make(mods() / order[position]);
      }
    } else {
      for (const std::string& name : folder.names) {
        roles.emplace(name, folder.role(0, name));
        roles.at(name).make(mods() / name);
      }
    }
    std::vector<std::string> expected = STEP1_LINES;
    for (const std::string& name : listing_order(mods())) {
      append(expected, processing_lines(name));
      append(expected, roles.at(name).lines(mods() / name));
    }
    return expected;
  }

  Walked walk(std::size_t workers) {
    transcript.clear();
    other_files_map.clear();
    Walked walked;
    walked.result = collect(workers);
    walked.transcript = transcript;
    walked.copies = working_copies();
    walked.registry = registry();
    return walked;
  }
};

TEST_P(WalkWithWorkers, OneWorkerAndManyGiveTheWalksTranscriptAndTheSameWorkingFolder) {
  const std::vector<std::string> expected = make_folder(GetParam());
  const Walked one = walk(1);
  const Walked many = walk(std::max<std::size_t>(8, platform::usable_cpu_count()));
  expect_lines(texts::as_lines(one.transcript), expected);
  EXPECT_EQ(many.transcript, one.transcript);
  EXPECT_TRUE(one.result);
  EXPECT_EQ(many.result, one.result);
  EXPECT_EQ(many.copies, one.copies);
  EXPECT_EQ(many.registry, one.registry);
  // Nothing of the work ahead is left beside the copies (working_copies()
  // fails on anything in the working folder that is no file).
  for (const auto& [member_path, sources] : other_files_map) {
    for (const FileSource& source : sources) EXPECT_TRUE(fs::is_regular_file(TEMP_DIR / source.copy_name)) << member_path;
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, WalkWithWorkers,
                         testing::Values(large_member_first(), failures_between_good_items(),
                                         failing_members_in_the_middle(), colliding_names_across_items(),
                                         nested_containers(), solid_seven_zip(), many_small_members(),
                                         members_listed_in_turns()),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.label); });

}  // namespace
