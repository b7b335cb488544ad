// Writes the seeds of the fuzz targets that need no host tool into
// DIR/<target>/: raw ZIP archives from the tests' ZIP builder (every method
// the reader knows, odd flags and names, duplicates, a nested ".pak", ZIP64
// end records), the same inside outer archives for the in-place target,
// descriptions of archives and of written members for the structure-aware
// targets (descriptions.h), and short texts for the text targets. The
// seeds made with zip and 7zz come from make_host_seeds.sh.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "descriptions.h"
#include "support/zip_builder.h"

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

// Mixes CRLF, LF and a lone CR as line ends, varies the spaces around the parenthesis and repeats
// one name, so a single text brings several cases to each seed that reuses it.
const std::string SCRIPT = "Param(\"speed\", 1.0);\r\n\tParam ( \"jump\" , 2)\n// a comment\rParam(\"speed\", 3)";

// Gives a whole ZIP as a string, with one deflated and one stored member, which the callers then
// store as the content of an outer archive's member.
std::string nested_pak() {
  return build_zip({{"scripts/player/player_variables.scr", SCRIPT, 8}, {"data/inner.txt", "inside", 0}});
}

// The braces fill the builder's entries by position: name, content, method, flags and so on. Flag
// 0x0800 marks a name as UTF-8, and 0x0002 goes with the LZMA stream that has an end marker. Names
// with a zero byte need an explicit length: "a.txt\0hidden" has 12 bytes, but as a plain literal
// it would end after 5.
Seeds zip_seeds() {
  return {
      {"stored.zip", build_zip({{"scripts/player/player_variables.scr", SCRIPT}, {"dir/", ""}, {"dir/b.txt", "b"}})},
      {"deflate.zip", build_zip({{"scripts/player/player_variables.scr", SCRIPT, 8}, {"empty.txt", "", 8}})},
      {"bzip2.zip", build_zip({{"a.txt", SCRIPT, 12}, {"b.txt", "bb", 12}})},
      {"lzma.zip", build_zip({{"a.txt", SCRIPT, 14}})},
      {"lzma_end_marker.zip", build_zip({{"a.txt", SCRIPT, 14, 0x0002}})},
      {"utf8_names.zip", build_zip({{"\xC3\xBC/\xC3\xA4.txt", "u", 0, 0x0800}, {"\xE6\x97\xA5.txt", "j", 8, 0x0800}})},
      {"cp437_names.zip", build_zip({{"\201ber.txt", "c"}, {"\x9A\xE1\\x.txt", "d"}})},
      {"bad_utf8_name.zip", build_zip({{"\xFF.txt", "x", 0, 0x0800}})},
      {"nul_in_name.zip", build_zip({{std::string("a.txt\0hidden", 12), "n"}})},
      {"backslashes.zip", build_zip({{"dir\\", ""}, {"dir\\sub\\a.txt", "s"}})},
      {"directory_attribute.zip", build_zip({{"folder", "", 0, 0, 0x10}})},
      {"duplicates.zip", build_zip({{"same.txt", "first"}, {"same.txt", "second", 8}, {"Same.txt", "third"}})},
      {"nested.zip", build_zip({{"readme.txt", "r"}, {"mod/inner.PAK", nested_pak()}, {"second.pak", "not read"}})},
      {"nested_deflate.zip", build_zip({{"inner.pak", nested_pak(), 8}})},
      {"zip64_end.zip", build_zip({{"a.txt", "z", 8}}, {.zip64_end = true})},
      {"comment.zip", build_zip({{"a.txt", "c"}}, {.comment = "an archive comment"})},
      {"wrong_crc.zip", build_zip({{"a.txt", "data", 8, 0, 0, std::nullopt, 0x12345678}})},
      {"encrypted.zip", build_zip({{"a.txt", "data", 0, 0x0001}})},
      {"unknown_method.zip", build_zip({{"a.txt", "data", 99, 0, 0, std::string("\x01\x02\x03")}})},
      {"empty.zip", build_zip(std::vector<ZipFixtureEntry>{})},
  };
}

// Leaves size and seed at 0, since a literal's size is that of its bytes.
ContentDescription literal(std::string bytes) { return {ContentDescription::Kind::literal, std::move(bytes)}; }
// `size` is the content's total size, not a count of repeats, and the last snippet may be cut:
// "abc" at 70000 bytes is 23333 whole snippets and one more "a".
ContentDescription repeated(std::string snippet, std::uint32_t size) {
  return {ContentDescription::Kind::repeated, std::move(snippet), size};
}
// Here the size comes before the seed. Use odd seeds to get different contents, because content_of
// sets the lowest bit.
ContentDescription random_bytes(std::uint32_t size, std::uint32_t seed) {
  return {ContentDescription::Kind::random, "", size, seed};
}

// `method` must be 0, 8, 12 or 14, as the description stores only its position among these. An
// entry with an unknown method is made with EntryTwist::unknown_method instead.
EntryDescription entry(std::string name, std::uint16_t method, ContentDescription content) {
  EntryDescription described;
  described.name = std::move(name);
  described.method = method;
  described.content = std::move(content);
  return described;
}

// Takes and returns the entry by value, so calls can be wrapped around entry(). An entry holds one
// twist; wrapping it twice keeps the outer one. The meaning of `value` depends on the twist, such
// as a number of bytes or the index of another entry.
EntryDescription twisted(EntryDescription described, EntryTwist twist, std::uint16_t value) {
  described.twist = twist;
  described.twist_value = value;
  return described;
}

// Sets only the flag and does not look at the name, which lets the "bad_utf8_name" seed claim
// UTF-8 for an encoded surrogate.
EntryDescription flagged(EntryDescription described) {
  described.utf8_flag = true;
  return described;
}

// `earlier` must be below the entry's own position in the archive, because reading takes its
// remainder by that position. The name stays empty, as write_entry would not keep one.
EntryDescription same_name_as(std::size_t earlier, std::uint16_t method, ContentDescription content) {
  EntryDescription described = entry("", method, std::move(content));
  described.name_of = earlier;
  return described;
}

ArchiveDescription archive(std::vector<EntryDescription> entries) {
  ArchiveDescription described;
  described.entries = std::move(entries);
  return described;
}

// Descriptions of archives (descriptions.h): each method, odd names, the
// twists one by one, the layouts, and overlapping members.
Seeds layout_seeds() {
  const ContentDescription script = literal(SCRIPT);
  EntryDescription own_local = entry("a.txt", 0, script);
  own_local.local_name = "other/local/name.txt";
  // The explicit length keeps the zero bytes; without it the string would end after three.
  own_local.local_extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
  EntryDescription lzma_marked = entry("marker.txt", 14, repeated("lzma ", 3000));
  lzma_marked.flag_bit_1 = true;
  lzma_marked.claims_large_dictionary = true;
  // The name has no slash at its end, so the attribute alone marks this entry as a directory.
  EntryDescription odd_flags = entry("folder", 0, literal(""));
  odd_flags.flag_bit_3 = true;
  odd_flags.directory_attribute = true;
  ArchiveDescription zip64 = archive({entry("a.txt", 8, script), entry("b.txt", 0, literal("b"))});
  zip64.zip64_end = true;
  zip64.comment = "a comment";
  ArchiveDescription fewer = archive({entry("a.txt", 0, literal("a")), entry("b.txt", 0, literal("b"))});
  // Two entries less two: the end record counts none, though both are there.
  fewer.count_difference = -2;
  ArchiveDescription more = fewer;
  // The copy keeps the two entries, and the end record now counts three.
  more.count_difference = 1;
  // Some literals are split, as in "\x81" "ber.txt", because a hex escape takes in every hex digit
  // after it and would swallow the b and the e. Keep each archive within MAX_ARCHIVE_ENTRIES and
  // each size within MAX_ENTRY_SIZE, since the remainders taken on reading would turn larger
  // values into quite different ones. In "twists" the last entry has no twist, so a plain member
  // follows the odd ones.
  const std::vector<std::pair<std::string, ArchiveDescription>> archives = {
      {"methods", archive({entry("stored.txt", 0, script), entry("deflate.txt", 8, script),
                           entry("bzip2.txt", 12, script), entry("lzma.txt", 14, script)})},
      {"empty_members", archive({entry("0", 0, literal("")), entry("8", 8, literal("")), entry("12", 12, literal("")),
                                 entry("14", 14, literal(""))})},
      {"large_members", archive({entry("random.bin", 0, random_bytes(200000, 7)),
                                 entry("random.z", 8, random_bytes(150000, 9)),
                                 entry("repeated.lzma", 14, repeated("0123456789", MAX_ENTRY_SIZE)),
                                 entry("repeated.bz2", 12, repeated("abc", 70000))})},
      {"utf8_names", archive({flagged(entry("\xC3\xBC/\xC3\xA4.txt", 0, literal("u"))),
                              flagged(entry("\xE6\x97\xA5\xF0\x9F\x98\x80", 8, literal("j")))})},
      {"cp437_names", archive({entry("\x81" "ber.txt", 0, literal("c")), entry("\x9A\xE1\xFF\xB0.txt", 0, literal("d"))})},
      {"bad_utf8_name", archive({flagged(entry("\xED\xA0\x80.txt", 0, literal("x")))})},
      {"nul_and_backslashes", archive({entry(std::string("a.txt\0hidden", 12), 0, literal("n")),
                                       entry("dir\\sub\\b.txt", 8, literal("s"))})},
      {"duplicates", archive({entry("same.txt", 0, literal("first")), same_name_as(0, 8, literal("second")),
                              entry("Same.txt", 0, literal("third")), entry("dir/x", 0, literal("slash")),
                              entry("dir\\x", 12, literal("backslash")), entry(std::string("x\0a", 3), 0, literal("nul")),
                              entry("x", 0, literal("plain"))})},
      {"utf8_and_cp437_alike", archive({flagged(entry("\xC3\x87", 0, literal("utf-8"))),
                                        entry("\x80", 0, literal("cp437"))})},
      {"local_header_differs", archive({own_local, entry("b.txt", 0, literal("b"))})},
      {"flags", archive({lzma_marked, odd_flags})},
      {"zip64_end_and_comment", zip64},
      {"count_fewer", fewer},
      {"count_more", more},
      {"empty", archive({})},
      {"twists", archive({twisted(entry("encrypted", 0, script), EntryTwist::encrypted, 0),
                          twisted(entry("crc", 8, script), EntryTwist::wrong_crc, 1),
                          twisted(entry("size", 12, script), EntryTwist::wrong_size, 0xFFFF),
                          twisted(entry("shorter", 14, script), EntryTwist::shorter_compressed_size, 3),
                          twisted(entry("stored_shorter", 0, script), EntryTwist::shorter_compressed_size, 1),
                          twisted(entry("method", 0, script), EntryTwist::unknown_method, 98),
                          twisted(entry("longer", 8, script), EntryTwist::longer_compressed_size, 2),
                          entry("last", 0, literal("end"))})},
      {"shared_header", archive({entry("a.txt", 8, script), twisted(entry("b.txt", 8, script), EntryTwist::shared_header, 0)})},
      {"reaching_into_next", archive({twisted(entry("a.txt", 0, script), EntryTwist::longer_compressed_size, 200),
                                      entry("b.txt", 0, literal("b"))})},
      // Without a name, an entry's local header and data are all of its
      // extent: the next entry starts right at its end, or one byte before.
      {"touching_next", archive({entry("", 0, literal("abc")), entry("b", 0, literal("b"))})},
      {"one_byte_into_next", archive({twisted(entry("", 8, literal("abc")), EntryTwist::longer_compressed_size, 1),
                                      entry("b", 0, literal("b"))})},
  };
  // These seeds are descriptions, not ZIP files; read_archive has to turn them back into archives
  // first.
  Seeds seeds;
  for (const auto& [name, described] : archives) seeds.push_back({name, written_archive(described)});
  return seeds;
}

// The fixed time stamp gives the same seeds on every run. MS-DOS times go in steps of two seconds,
// so an odd second cannot be held exactly.
WriterMemberDescription member(std::string name, ContentDescription content, bool from_file = false) {
  // 2001-09-09 01:46:40 UTC, an odd second.
  return {std::move(name), from_file, 1000000001, std::move(content)};
}

// `workers` must be 2 to MAX_WRITER_WORKERS: the description stores it less 2, and reading would
// turn 9 back into 2.
WriterDescription writer(std::size_t workers, std::vector<WriterMemberDescription> members) {
  return {workers, std::move(members)};
}

// Descriptions of members for the writer: sizes around its blocks, names
// beyond ASCII, files, duplicates, and time stamps it cannot hold.
Seeds writer_seeds() {
  // An eighth of MAX_MEMBER_SIZE without its last 3 bytes, and so one of the writer's blocks. It
  // has to follow the writer's block size, or the sizes 131071, 131072 and 131073 below no longer
  // lie around a block's edge.
  constexpr std::uint32_t BLOCK = 128 * 1024;
  WriterMemberDescription early = member("early.txt", literal("1979"));
  early.when = 300000000;  // 1979
  WriterMemberDescription late = member("late.txt", literal("2108"), true);
  // Above 2^32, so it needs the fifth byte of the stored time, yet below the limit of 4500000000
  // that reading applies, so it comes back unchanged.
  late.when = 4358000000;  // 2108
  // The name with "bad" in it has an explicit length of 6 to keep its final zero byte.
  // "duplicates" gives one name to a member added as bytes and to one added as a file.
  const std::vector<std::pair<std::string, WriterDescription>> writers = {
      {"one", writer(2, {member("scripts/player/player_variables.scr", literal(SCRIPT))})},
      {"block_sizes", writer(3, {member("empty", literal("")), member("one", literal("1")),
                                 member("below", repeated("below ", BLOCK - 1)), member("block", random_bytes(BLOCK, 5)),
                                 member("above", repeated("above", BLOCK + 1), true)})},
      {"files", writer(4, {member("a/file.bin", random_bytes(300000, 3), true), member("b.txt", literal("bytes")),
                           member("c/file.txt", repeated("file ", 5000), true)})},
      {"names", writer(2, {member("\xC3\xA9t\xC3\xA9/caf\xC3\xA9.txt", literal("e")),
                           member("\xE6\x97\xA5\xE6\x9C\xAC", literal("j")), member(std::string("\xFF\\bad\0", 6), literal("b"))})},
      {"duplicates", writer(2, {member("same", literal("first")), member("same", literal("second"), true)})},
      {"time_stamps", writer(3, {early, member("between", literal("ok")), late})},
      {"large", writer(MAX_WRITER_WORKERS, {member("large", repeated("0123456789abcdef", MAX_MEMBER_SIZE)),
                                            member("random", random_bytes(MAX_MEMBER_SIZE, 11), true)})},
  };
  // Descriptions keep big members small on disk: "large" stands for two members of 1048579 bytes
  // each and takes 56 bytes.
  Seeds seeds;
  for (const auto& [name, described] : writers) seeds.push_back({name, written_writer_input(described)});
  return seeds;
}

// The ZIP seeds as containers for the in-place target, after a byte that
// lays out the outer archive around them.
Seeds in_place_seeds() {
  Seeds seeds;
  // The cast is needed because 0xF6 does not fit a signed char, and braces do not allow narrowing.
  const char layouts[] = {0x00, 0x0F, 0x31, static_cast<char>(0xF6)};
  for (const auto& [name, bytes] : zip_seeds()) {
    // The plus turns the char into an int, so that the name gets a number, and the mask undoes the
    // sign: 0xF6 may be -10 as a char, but the name ends in ".246". The sum `layout + bytes` puts
    // the one layout byte in front of the ZIP.
    for (const char layout : layouts) seeds.push_back({name + "." + std::to_string(+layout & 0xFF), layout + bytes});
  }
  return seeds;
}

// Texts with every kind of line end, byte-order marks and broken bytes.
Seeds text_seeds() {
  return {
      {"script.txt", SCRIPT},
      {"line_ends.txt", "a\r\nb\nc\rd\n\re\vf\fg\034h\035i\036j\037k"},
      {"unicode_line_ends.txt", "a\u0085b\u2028c\u2029d\205e"},
      {"byte_order_marks.txt", "\xEF\xBB\xBFParam(\"a\", 1)\n\xFF\xFEParam(\"b\")"},
      {"broken.txt", "\xE2\x41\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98x\xF0\x9F\x98\x80\xE2\x80"},
      {"nul.txt", std::string("a\0b\r\n", 5)},
  };
}

// Adds near misses to the general texts: other letter case, a longer word, curly and single
// quotes, a missing closing quote, and spaces beyond ASCII. The seeds carry no expected results,
// so a new line needs nothing else beside it.
Seeds param_seeds() {
  Seeds seeds = text_seeds();
  seeds.push_back({"param_lines.txt",
                   "Param(\"a\", 1);\n\t Param ( \"b\" , 2)\r\n// Param(\"c\")\nparam(\"d\")\nPARAM(\"d\")\n"
                   "Param(\"\")\nParam(\"e\nParam(\"f\"\"g\")\nParamX(\"h\")\nParam((\"i\")\n"
                   "\xC2\xA0Param\xE3\x80\x80(\x1C\"j\")\n Param(\" a\") \xEF\xBB\xBF\nParam(\"b\", 3)\n"
                   "Param(\u201Ck\u201D)\nParam('l')\n\u200BParam(\"m\")"});
  return seeds;
}

// Option count (two bytes, see reply_fuzz.cc) and reply.
Seeds reply_seeds() {
  const std::string two("\x01\x00", 2), ten("\x09\x00", 2), most("\xFF\x00", 2);
  return {
      {"two_spaces", two + " 2\t"},
      {"two_signed", two + "+02"},
      {"zero", two + "0"},
      {"negative", two + "-1"},
      {"above", two + "3"},
      {"empty", two},
      {"word", two + "two"},
      {"fraction", two + "2.0"},
      {"hex", two + "0x2"},
      {"underscore", ten + "1_0"},
      {"two_underscores", ten + "1__0"},
      {"arabic_indic", two + "\xD9\xA1"},
      {"fullwidth", two + "\xEF\xBC\x91"},
      {"no_break_space", two + "\u00A01"},
      {"ideographic_space", two + "\u30001"},
      {"separator", two + "\0341"},
      {"twenty_digits", two + "12345678901234567890"},
      {"largest", most + "18446744073709551615"},
      {"beyond_largest", most + "18446744073709551616"},
      {"superscript", two + "\xC2\xB9"},
  };
}

// The name is the whole input. "a//b/./c/../d/" goes up but stays inside its start, while
// "a/../../b" goes down one level and up two, ending outside. "wide_first" has a two-byte
// character where a drive letter would be.
Seeds member_name_seeds() {
  return {
      {"plain", "dir/sub/a.txt"},
      {"leading_slash", "/lead/x"},
      {"drive", "C:/x"},
      {"drive_relative", "c:x"},
      {"share", "//server/share/x"},
      {"server_only", "//server"},
      {"dots", "a//b/./c/../d/"},
      {"climbing", "../x"},
      {"too_far", "a/../../b"},
      {"wide_first", "\xC3\xA9:/x"},
      {"backslashes", "dir\\sub\\a.txt"},
      {"dot", "."},
      {"empty", ""},
      {"unc", "\\\\server\\share\\f"},
  };
}

// Files of the same name are replaced, but others already in the folder stay, so a renamed seed
// leaves its old file behind.
void write_seeds(const std::filesystem::path& folder, const Seeds& seeds) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : seeds) {
    // Binary mode keeps line ends as they are on systems that would translate them.
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
    // This also catches a file that could not be opened, as its stream has already failed before
    // the write.
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Each folder must get seeds in the form its target reads. An error while writing is not caught
  // here, so it ends the program and leaves the later folders unwritten.
  write_seeds(dir / "zip_reader_fuzz", zip_seeds());
  write_seeds(dir / "utf8_fuzz", text_seeds());
  write_seeds(dir / "line_split_fuzz", text_seeds());
  write_seeds(dir / "param_line_fuzz", param_seeds());
  write_seeds(dir / "reply_fuzz", reply_seeds());
  write_seeds(dir / "member_name_fuzz", member_name_seeds());
  // Raw ZIP files would be poor seeds here: read as a description, the "P" they usually start with
  // is 80, which just means two entries.
  write_seeds(dir / "zip_layout_fuzz", layout_seeds());
  write_seeds(dir / "zip_in_place_fuzz", in_place_seeds());
  write_seeds(dir / "zip_writer_fuzz", writer_seeds());
  return 0;
}
