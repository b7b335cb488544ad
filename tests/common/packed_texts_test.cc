#include "common/packed_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Texts of every length class a handle and a length prefix must cover,
// across many blocks: each reads back as it went in.
TEST(PackedTexts, EveryTextReadsBackAsItWasAddedAcrossBlocks) {
  PackedTexts texts;
  std::vector<std::string> added;
  std::vector<PackedTexts::Handle> handles;
  const std::vector<std::size_t> lengths = {0, 1, 127, 128, 16383, 16384, 65535, 65536, 200000, 5};
  for (int round = 0; round < 40; ++round) {
    for (const std::size_t length : lengths) {
      std::string text(length, static_cast<char>('a' + round % 26));
      if (!text.empty()) text.front() = '\0';
      handles.push_back(texts.add(text));
      added.push_back(std::move(text));
    }
  }
  for (std::size_t i = 0; i < added.size(); ++i) ASSERT_EQ(texts.at(handles[i]), added[i]) << i;
}

TEST(PackedTexts, ClearForgetsEverything) {
  PackedTexts texts;
  texts.add("one");
  texts.clear();
  const PackedTexts::Handle handle = texts.add("two");
  EXPECT_EQ(texts.at(handle), "two");
}

}  // namespace
