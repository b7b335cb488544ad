/*
 * Exercises a registry that maps each path to the copies found for it, every copy being a source
 * and a copy name. The tests add entries, flatten the registry into plain vectors of strings with
 * listing_of() and compare those, so they check what a reader sees and not how it is stored. The
 * last test makes each allocation of an add fail in turn.
 */
#include "common/file_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "support/failing_allocation.h"

namespace {

using Listing = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// The registry as it reads, with every copy as its source and copy name.
Listing listing_of(const OtherFilesMap& registry) {
  Listing listing;
  for (const auto& [path, copies] : registry) {
    // This reference is good only until the next emplace_back on the listing, which may move the
    // entries; it is used up within the same turn.
    auto& entry = listing.emplace_back(path, std::vector<std::pair<std::string, std::string>>{});
    for (const FileSource& copy : copies) entry.second.emplace_back(copy.source, path_text(copy.copy_name));
  }
  return listing;
}

TEST(FileRegistry, ReadsPathsInAscendingByteOrderWithTheirCopiesInOrderOfDiscovery) {
  OtherFilesMap registry;
  registry.add("ui/b.txt", "one.zip", "one.zip_b.txt");
  registry.add("ui/a.txt", "one.zip", "one.zip_a.txt");
  registry.add("\xC3\xA9.txt", "two.zip", utf8_path("two.zip_\xC3\xA9.txt"));  // not ANSI on Windows
  registry.add("ui/b.txt", "two.zip", "two.zip_b.txt~2");
  registry.add("UI/b.txt", "two.zip", "two.zip_b.txt~3");
  registry.add("ui/b.txt", "three.zip", "other");
  // Bytes compare as unsigned: 'U' (0x55) comes before 'u' (0x75), and 0xC3 comes last, where a
  // signed char would put it first. Paths that differ only in case stay apart.
  const Listing expected = {
      {"UI/b.txt", {{"two.zip", "two.zip_b.txt~3"}}},
      {"ui/a.txt", {{"one.zip", "one.zip_a.txt"}}},
      {"ui/b.txt", {{"one.zip", "one.zip_b.txt"}, {"two.zip", "two.zip_b.txt~2"}, {"three.zip", "other"}}},
      {"\xC3\xA9.txt", {{"two.zip", "two.zip_\xC3\xA9.txt"}}},
  };
  EXPECT_EQ(listing_of(registry), expected);
}

TEST(FileRegistry, EmptyUntilAddedAndAfterClear) {
  OtherFilesMap registry;
  EXPECT_TRUE(registry.empty());
  EXPECT_TRUE(registry.begin() == registry.end());
  registry.add("a", "m.zip", "m.zip_a");
  EXPECT_FALSE(registry.empty());
  registry.clear();
  EXPECT_TRUE(registry.empty());
  EXPECT_TRUE(listing_of(registry).empty());
  // A cleared registry can be filled again, and nothing of the earlier path "a" may show up in it.
  registry.add("b", "n.zip", "n.zip_b");
  EXPECT_EQ(listing_of(registry), (Listing{{"b", {{"n.zip", "n.zip_b"}}}}));
}

// Names the rule gives and names it does not, told apart by the whole name.
TEST(FileRegistry, KeepsEveryCopyNameWhetherTheRuleGaveItOrNot) {
  // The rule joins the source, "_" and the last part of the path. The near misses differ from it
  // by a suffix, by the separator at the same length, by a source one letter short or by another
  // source; "dir/" has an empty last part.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dir/x.txt", "m.zip_x.txt"},  {"dir/x.txt", "m.zip_x.txt~2"}, {"dir/x.txt", "m.zip-x.txt"},
      {"dir/x.txt", "m.zi_x.txt"},   {"x.txt", "m.zip_x.txt"},       {"dir/", "m.zip_"},
      {"dir/x.txt", "n.zip_x.txt"},
  };
  for (const auto& [path, copy] : cases) {
    OtherFilesMap registry;
    registry.add(path, "m.zip", copy);
    EXPECT_EQ(listing_of(registry), (Listing{{path, {{"m.zip", copy}}}})) << path << " " << copy;
  }
  EXPECT_EQ(rule_copy_name("m.zip", "dir/x.txt"), "m.zip_x.txt");
}

// A failed allocation anywhere in an add leaves what the registry reads as
// it was; the next add goes in whole.
TEST(FileRegistry, AnAddWhoseAllocationFailsLeavesTheRegistryAsItWas) {
  // Allocation k of the add fails, with k counting up from 1, until an add finishes before
  // reaching its k-th allocation. By then each of its allocations has failed once.
  for (std::uint64_t k = 1;; ++k) {
    OtherFilesMap registry;
    // Full to its capacity, so that the add grows it.
    for (int i = 0; i < 64; ++i) registry.add("p" + std::to_string(i), "m.zip", "m.zip_p" + std::to_string(i));
    // Taken before the failing allocation is set up, so that the listing's own allocations are
    // neither counted nor made to fail.
    const Listing before = listing_of(registry);
    bool failed = false;
    {
      const FailingAllocation failing(k);
      try {
        // The texts are too long for a string's inner buffer, so they need allocations of their
        // own.
        registry.add(std::string(300, 'n'), "other source of a long name", "not the rule's name, and long too");
      } catch (const std::bad_alloc&) {
      }
      // Read before the block ends, as the object that knows the answer goes with it.
      failed = failing.failed();
    }
    if (!failed) {
      EXPECT_EQ(listing_of(registry).size(), before.size() + 1);
      break;
    }
    EXPECT_EQ(listing_of(registry), before) << "allocation " << k;
    registry.add("q", "m.zip", "m.zip_q");
    EXPECT_EQ(listing_of(registry).size(), before.size() + 1) << "allocation " << k;
  }
}

}  // namespace
