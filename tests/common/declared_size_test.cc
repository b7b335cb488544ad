/*
 * Feeds pieces to a DeclaredSize until it refuses one, then compares the pieces taken, the bytes
 * counted and whether the size was reached.
 */
#include "common/declared_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct PiecesCase {
  const char* label;
  std::uint64_t declared;
  std::vector<std::uint64_t> pieces;
  std::size_t refused_at;  // the first piece not taken; pieces.size() for none
  bool complete;
};

// In the last case a plain sum would wrap to UINT64_MAX - 3 and seem to fit.
const std::vector<PiecesCase> kPiecesCases = {
    {"exactly the size", 10, {4, 6}, 2, true},
    {"short of it", 10, {4, 5}, 2, false},
    {"one byte beyond", 10, {4, 7}, 1, false},
    {"a piece beyond after the whole size", 10, {10, 1}, 1, true},
    {"empty pieces of an empty member", 0, {0, 0}, 2, true},
    {"a byte of an empty member", 0, {1}, 0, true},
    {"beyond where a sum would wrap", UINT64_MAX - 1, {UINT64_MAX - 2, UINT64_MAX}, 1, false},
};

TEST(DeclaredSize, TakesPiecesUpToTheDeclaredSizeAndRefusesTheFirstBeyond) {
  for (const PiecesCase& c : kPiecesCases) {
    DeclaredSize size(c.declared);
    std::uint64_t taken = 0;
    std::size_t i = 0;
    // A refused piece must leave the count alone: after {10, 1} against 10, it stays 10 and
    // complete.
    for (; i < c.pieces.size() && size.take(c.pieces[i]); ++i) taken += c.pieces[i];
    EXPECT_EQ(i, c.refused_at) << c.label;
    EXPECT_EQ(size.counted(), taken) << c.label;
    EXPECT_EQ(size.complete(), c.complete) << c.label;
    EXPECT_EQ(size.declared(), c.declared) << c.label;
  }
}

}  // namespace
