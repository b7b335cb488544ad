#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DecodeCase {
  std::string bytes;
  std::string text;
};

// Each ill-formed piece is dropped and the character after it survives.
const std::vector<DecodeCase> kDecodeCases = {
    {"", ""},
    {"plain ASCII\n", "plain ASCII\n"},
    {"\xE2\x41", "A"},                           // truncated sequence, then A
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // été kept
    {"\xC0\xAF", ""},                            // overlong slash
    {"\xE0\x80\xAF", ""},                        // overlong, three bytes
    {"\xED\xA0\x80", ""},                        // surrogate U+D800
    {"\xF4\x90\x80\x80", ""},                    // above U+10FFFF
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // U+1F600 kept
    {"\xF0\x9F\x98" "x", "x"},                   // truncated four-byte sequence
    {"\xEF\xBB\xBFParam", "\xEF\xBB\xBFParam"},  // UTF-8 BOM stays as U+FEFF
    {"\xFF\xFEP", "P"},                          // UTF-16 BOM is not UTF-8
    {"a\x85" "b", "ab"},                         // lone continuation byte
    {"\xC2\x85", "\xC2\x85"},                    // U+0085 kept
    {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL stays
    {"\xE2\x80", ""},                            // cut at the end of input
};

// Each case also amid runs of ASCII of every length up to two words, which
// the decoder passes eight bytes at a time, and handed over as a string of
// its own, which the decoder keeps when it is well-formed.
TEST(DecodeUtf8Lossy, DropsIllFormedSequencesOnly) {
  for (const DecodeCase& c : kDecodeCases) {
    for (std::size_t before = 0; before <= 16; before += 3) {
      const std::string pad_before(before, 'a'), pad_after(16 - before, 'z');
      const std::string bytes = pad_before + c.bytes + pad_after, text = pad_before + c.text + pad_after;
      EXPECT_EQ(decode_utf8_lossy(bytes), text) << "input bytes: " << testing::PrintToString(bytes);
      EXPECT_EQ(decode_utf8_lossy(std::string(bytes)), text) << "input bytes: " << testing::PrintToString(bytes);
      EXPECT_EQ(is_valid_utf8(bytes), c.bytes == c.text) << "input bytes: " << testing::PrintToString(bytes);
    }
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << "input bytes: " << testing::PrintToString(c.bytes);
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.bytes)));
  }
}

TEST(Utf8, WalksAndEncodesCodePoints) {
  const std::string text = "a\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  std::vector<char32_t> points;
  while (pos < text.size()) points.push_back(next_code_point(text, pos));
  EXPECT_EQ(points, (std::vector<char32_t>{U'a', U'\u00E9', U'\u2028', U'\U0001F600'}));
  std::string encoded;
  for (char32_t cp : points) append_utf8(encoded, cp);
  EXPECT_EQ(encoded, text);
}

// UTF-16 as 7z names are stored: pairs become one character, a surrogate
// without its partner U+FFFD.
TEST(Utf8, FromUtf16) {
  struct Case {
    std::u16string units;
    std::string text;
  };
  for (const Case& c : {Case{u"plain", "plain"}, Case{u"Gr\u00FC\u00DFe \u65E5", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5"},
                        Case{u"\U0001F600!", "\xF0\x9F\x98\x80!"},
                        Case{std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\xEF\xBF\xBD" "b"},
                        Case{std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
                        Case{u"", ""}}) {
    EXPECT_EQ(utf16_to_utf8(c.units), c.text);
  }
}

}  // namespace
