// The packed set of texts against std::set as its oracle: each text is
// copied in (the caller's buffer is reused), an empty text and texts
// longer than a block are kept like any other, and the table keeps every
// text through its growth.
#include "common/text_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(TextSet, HoldsWhatAStdSetHolds) {
  std::vector<std::string> texts = {"", "a", "ab", "abc", "A", std::string(100 << 10, 'x'), "after the long one",
                                    std::string(200 << 10, 'y'), ""};
  for (int i = 0; i < 30000; ++i) texts.push_back("Tiny_Files.zip_file" + std::to_string(i % 20000) + ".txt");
  TextSet set;
  std::set<std::string> oracle;
  std::string buffer;  // each text goes in through it, overwritten by the next
  for (const std::string& text : texts) {
    buffer = text;
    EXPECT_EQ(set.insert(buffer), oracle.insert(text).second) << text.substr(0, 40);
    buffer.assign(buffer.size(), '?');
  }
  EXPECT_EQ(set.size(), oracle.size());
  std::vector<std::string> probes = {"b", "abcd", "Tiny_Files.zip_file20000.txt", "?", std::string(100 << 10, '?'),
                                     std::string(100 << 10, 'x') + "x"};
  probes.insert(probes.end(), texts.begin(), texts.end());
  for (const std::string& probe : probes) {
    EXPECT_EQ(set.contains(probe), oracle.contains(probe)) << probe.substr(0, 40);
  }
}

}  // namespace
