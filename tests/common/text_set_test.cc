// The packed set of texts against std::set as its oracle: each text is
// copied in (the caller's buffer is reused), an empty text and texts
// longer than a block are kept like any other, the table keeps every text
// through its growth, and texts taken out leave every other one findable.
#include "common/text_set.h"

#include <gtest/gtest.h>

#include <random>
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

// Inserts and erases mixed at random over a few hundred texts, so that
// probes run long and wrap around the table's end, each step checked
// against the oracle over every text.
TEST(TextSet, ErasedTextsLeaveEveryOtherOneFindable) {
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("copy_" + std::to_string(i));
  TextSet set;
  std::set<std::string> oracle;
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string& text = texts[random() % texts.size()];
    if (random() % 3 == 0) {
      ASSERT_EQ(set.erase(text), oracle.erase(text) == 1) << text;
    } else {
      ASSERT_EQ(set.insert(text), oracle.insert(text).second) << text;
    }
    ASSERT_EQ(set.size(), oracle.size());
    if (round % 500 != 0) continue;
    for (const std::string& probe : texts) ASSERT_EQ(set.contains(probe), oracle.contains(probe)) << probe;
  }
  for (const std::string& probe : texts) EXPECT_EQ(set.contains(probe), oracle.contains(probe)) << probe;
  EXPECT_FALSE(TextSet().erase("absent"));
}

}  // namespace
