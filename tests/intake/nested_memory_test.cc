// A nested container is never held whole in memory: mods whose nested .pak
// is 1 GiB, once stored (read where it lies in the mod) and once deflated
// (unpacked into the working folder), are collected by this process with a
// peak resident memory under 96 MiB, the bytes of the fixtures and of the
// test included. Its own executable, so that nothing else counts towards the
// peak.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// psapi.h needs what windows.h declares.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"
#include "folders.h"
#include "intake/collection_fixture.h"
#include "intake/large_zip_fixture.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint64_t NESTED_ZEROS = 1ull << 30;
constexpr std::uint64_t PEAK_LIMIT = 96ull << 20;

// The most memory this process has held resident so far.
std::uint64_t peak_resident_bytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
#endif
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_IS_MEASURED = false;  // the sanitizer's shadow memory counts too
#else
constexpr bool MEMORY_IS_MEASURED = true;
#endif

TEST_F(CollectionTest, A1GiBNestedContainerStoredOrDeflatedIsCollectedInBoundedMemory) {
  // The 1 GiB in the nested container is a member named like a container,
  // which the collection passes over: what is measured is the container.
  const ZeroRun nested = zip_ending_in_zeros({{PV_MEMBER, SCRIPT}, {"ui/a.txt", "A"}}, "filler.zip", NESTED_ZEROS);
  ASSERT_GT(nested.size(), NESTED_ZEROS);
  write_zero_run(mods() / "stored.zip", zip_storing("big.pak", nested));
  write_file(mods() / "deflated.zip", zip_deflating("big.pak", nested));

  EXPECT_TRUE(collect());
  std::vector<std::string> expected = STEP1_LINES;
  std::map<std::string, std::string> copies;
  for (const std::string& item : listing_order(mods())) {
    append(expected, processing_lines(item));
    append(expected, {found_pak("big.pak"), extracted(PV_MEMBER), additional("ui/a.txt")});
    copies.emplace(item + ".PLAYER_VARS.scr", SCRIPT);
    copies.emplace(item + "_a.txt", "A");
  }
  expect_lines(texts::as_lines(transcript), expected);
  EXPECT_EQ(working_copies(), copies);

  const std::uint64_t peak = peak_resident_bytes();
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(peak) / (1 << 20));
  if (!MEMORY_IS_MEASURED) GTEST_SKIP() << "memory is not measured under AddressSanitizer";
  ASSERT_GT(peak, 0u);
  EXPECT_LT(peak, PEAK_LIMIT);
}

}  // namespace
