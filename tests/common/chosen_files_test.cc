#include "common/chosen_files.h"

#include <gtest/gtest.h>

#include "common/path_text.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Listing = std::vector<std::pair<std::string, std::string>>;

Listing listing_of(const FinalOtherFiles& files) {
  Listing listing;
  for (const auto& [path, copy] : files) listing.emplace_back(path, copy);
  return listing;
}

// Paths set in any order read back ascending by byte, a path set again
// keeps its place with its new copy, and views stay good as more come.
TEST(ChosenFiles, ReadAscendingByPathWhateverTheOrderTheyWereSetIn) {
  FinalOtherFiles files;
  files.set("b", "m.zip_b");
  files.set("a/x", "m.zip_x");
  const std::string_view first = files.at(1).first;
  files["\xC3\xA9"] = utf8_path("n.zip_\xC3\xA9");  // a narrow text would be the ANSI code page on Windows
  files.set("B", "n.zip_B");
  files["a/x"] = "n.zip_x";
  for (int i = 0; i < 2000; ++i) files.set("c" + std::to_string(i), "copy" + std::to_string(i));
  EXPECT_EQ(first, "b");
  const Listing listing = listing_of(files);
  ASSERT_EQ(listing.size(), 2004u);
  EXPECT_EQ(listing[0], (std::pair<std::string, std::string>("B", "n.zip_B")));
  EXPECT_EQ(listing[1], (std::pair<std::string, std::string>("a/x", "n.zip_x")));
  EXPECT_EQ(listing[2], (std::pair<std::string, std::string>("b", "m.zip_b")));
  EXPECT_EQ(listing.back(), (std::pair<std::string, std::string>("\xC3\xA9", "n.zip_\xC3\xA9")));
  for (std::size_t i = 1; i < listing.size(); ++i) EXPECT_LT(listing[i - 1].first, listing[i].first);
}

// A copy chosen with its source reads back under its own name, whether the
// naming rule gave it or not.
TEST(ChosenFiles, ACopyChosenWithItsSourceKeepsItsName) {
  FinalOtherFiles files;
  files.set("ui/a.txt", FileSource{"m.zip", "m.zip_a.txt"});
  files.set("ui/b.txt", FileSource{"m.zip", "m.zip_b.txt~2"});
  files.set("x/b.txt", FileSource{"n.zip", "n.zip_b.txt"});
  files.set("y/c.txt", FileSource{"m.zip", "m.zip_c.txt"});
  EXPECT_EQ(listing_of(files),
            (Listing{{"ui/a.txt", "m.zip_a.txt"}, {"ui/b.txt", "m.zip_b.txt~2"}, {"x/b.txt", "n.zip_b.txt"},
                     {"y/c.txt", "m.zip_c.txt"}}));
  EXPECT_TRUE(files == (FinalOtherFiles{{"ui/a.txt", "m.zip_a.txt"}, {"ui/b.txt", "m.zip_b.txt~2"},
                                        {"x/b.txt", "n.zip_b.txt"}, {"y/c.txt", "m.zip_c.txt"}}));
}

TEST(ChosenFiles, EqualOnlyWithTheSamePathsAndCopies) {
  const FinalOtherFiles one{{"a", "x"}, {"b", "y"}};
  EXPECT_TRUE(one == (FinalOtherFiles{{"b", "y"}, {"a", "x"}}));
  EXPECT_FALSE(one == (FinalOtherFiles{{"a", "x"}, {"b", "z"}}));
  EXPECT_FALSE(one == (FinalOtherFiles{{"a", "x"}}));
  EXPECT_TRUE(FinalOtherFiles{}.empty());
}

}  // namespace
