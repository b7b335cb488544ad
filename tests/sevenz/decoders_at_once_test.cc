// How many parts of a 7z archive decode at once, by the memory the process
// may use and the parts' dictionaries.
#include "sevenz/decoders_at_once.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t GiB = 1 << 30;

struct CountCase {
  const char* label;
  std::uint64_t usable;
  std::vector<std::uint64_t> dictionaries;
  std::size_t decoders;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.label; }

const CountCase COUNT_CASES[] = {
    // Three blocks of one 32 MiB-dictionary stream on a big machine: all at once.
    {"ABigMachineDecodesEveryPart", 16 * GiB, {32 * MiB, 32 * MiB, 32 * MiB}, 3},
    // A container held to 160 MiB: an eighth is 20 MiB, no further dictionary fits.
    {"ACgroupOf160MiBDecodesOne", 160 * MiB, {32 * MiB, 32 * MiB, 32 * MiB}, 1},
    // 512 MiB: 64 MiB for further decoders, two of them.
    {"AnEighthHoldsTwoMore", 512 * MiB, std::vector<std::uint64_t>(10, 32 * MiB), 3},
    {"ExactlyTheBudget", 256 * MiB, {16 * MiB, 16 * MiB, 16 * MiB}, 3},
    {"OneByteShort", 256 * MiB - 1, {16 * MiB, 16 * MiB, 16 * MiB}, 2},
    // Whichever part runs first, the further ones may be the largest.
    {"TheLargestAreCountedAsFurther", 256 * MiB, {64 * MiB, 1 * MiB, 1 * MiB}, 1},
    {"SmallDictionariesAfterALargeOne", 1 * GiB, {100 * MiB, 1 * MiB, 1 * MiB, 1 * MiB}, 4},
    // Stored or Deflate parts hold next to nothing.
    {"PartsWithoutDictionaries", 64 * MiB, {0, 0, 0, 0}, 4},
    {"NoMemoryStillDecodesOne", 0, {4 * MiB, 4 * MiB}, 1},
    {"OnePart", 16 * GiB, {32 * MiB}, 1},
    {"NoParts", 16 * GiB, {}, 1},
};

class DecodersAtOnce : public testing::TestWithParam<CountCase> {};

TEST_P(DecodersAtOnce, FitTheFurtherDictionariesIntoAnEighthOfTheMemory) {
  EXPECT_EQ(decoders_at_once(GetParam().usable, GetParam().dictionaries), GetParam().decoders);
}

INSTANTIATE_TEST_SUITE_P(Machines, DecodersAtOnce, testing::ValuesIn(COUNT_CASES),
                         [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.label); });

}  // namespace
