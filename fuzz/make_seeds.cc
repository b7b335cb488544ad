// Writes the seeds of the fuzz targets that need no host tool into
// DIR/<target>/: raw ZIP archives from the tests' ZIP builder (every method
// the reader knows, odd flags and names, duplicates, a nested ".pak", ZIP64
// end records) and short texts for the text targets. The seeds made with
// zip and 7zz come from make_host_seeds.sh.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "support/zip_builder.h"

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

const std::string SCRIPT = "Param(\"speed\", 1.0);\r\n\tParam ( \"jump\" , 2)\n// a comment\rParam(\"speed\", 3)";

std::string nested_pak() {
  return build_zip({{"scripts/player/player_variables.scr", SCRIPT, 8}, {"data/inner.txt", "inside", 0}});
}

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
      {"empty.zip", build_zip(std::vector<ZipEntrySpec>{})},
  };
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

void write_seeds(const std::filesystem::path& folder, const Seeds& seeds) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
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
  write_seeds(dir / "zip_reader_fuzz", zip_seeds());
  write_seeds(dir / "utf8_fuzz", text_seeds());
  write_seeds(dir / "line_split_fuzz", text_seeds());
  write_seeds(dir / "param_line_fuzz", param_seeds());
  write_seeds(dir / "reply_fuzz", reply_seeds());
  write_seeds(dir / "member_name_fuzz", member_name_seeds());
  return 0;
}
