// A 7z archive's copies made by decoding its parts side by side: every copy
// holds its member's bytes (7-Zip's own extraction is the oracle), made in
// memory or staged, however many decoders the memory allows, and no more
// run at once than it allows; a closed item stops every part and ends
// every copy's step.
#include "intake/seven_zip_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "intake/archive.h"
#include "intake/archive_item_job.h"
#include "intake/item_plan.h"
#include "intake/memory_budget.h"
#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t MiB = 1 << 20;

// An archive of `blocks` LZMA2 blocks of 1 MiB, each needing a dictionary
// of 1 MiB, in members of many sizes: some across blocks' ends, small ones
// that fit the budget for copies in memory, an empty one.
std::vector<std::pair<std::string, std::string>> member_files(int blocks) {
  std::vector<std::pair<std::string, std::string>> files{{"empty.txt", ""}};
  std::uint64_t total = 0;
  for (int i = 0; total < static_cast<std::uint64_t>(blocks) * MiB; ++i) {
    const std::size_t size = i % 3 == 0 ? 1000 + 97 * i : 300000 + 7919 * i;
    files.push_back({"m" + std::to_string(i) + ".txt", text_bytes(size, i)});
    total += size;
  }
  return files;
}

class SevenZipParts : public testing::Test {
 protected:
  // Copies of every file of `archive`, made by decoding its parts, with the
  // further decoders sharing an eighth of `usable` memory.
  void copy(const fs::path& archive, std::uint64_t usable) {
    further.emplace(usable);
    work.emplace(WalkWork{tasks, decoding_budget, &in_memory_budget, &*further});
    job = std::make_shared<ArchiveItemJob>(*work, closed, 0, archive, ArchiveType::seven_zip, dir.path() / "0");
    job->outer.emplace(open_archive(archive, ArchiveType::seven_zip));
    std::vector<MemberCopy> copies;
    for (const ArchiveMember& member : get_archive_members(*job->outer, ArchiveType::seven_zip)) {
      names.push_back(member.filename);
      copies.push_back({member.filename, add_worker_step(plan, StepKind::additional_copy, member.filename,
                                                         job->next_staged_copy())});
    }
    copy_by_parts(job, *job->outer, copies);
  }

  // How step `index` ended: "done", "skipped" or the failure's text.
  std::string outcome(std::size_t index) {
    ItemStep& step = plan.steps[index];
    if (step.done.wait_for(120s) != std::future_status::ready) return "never ended";
    try {
      step.done.get();
      return "done";
    } catch (const StepSkipped&) {
      return "skipped";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  // The bytes of copy `index`, once done: in memory, or in its staging file.
  std::string made(std::size_t index) {
    CopyAhead& copy = *plan.steps[index].copy;
    if (copy.in_memory) return copy.in_memory->bytes;
    return read_file(staged_copy(job->stem, copy.staged_number));
  }

  TempDir dir;
  std::atomic<bool> closed{false};
  MemoryBudget decoding_budget{48 * MiB};
  MemoryBudget in_memory_budget{8 * MiB};
  std::optional<FurtherDecoders> further;
  WorkerPool pool{8};  // after what its tasks use, so it goes first
  TaskGroup tasks{pool};
  std::optional<WalkWork> work;
  std::shared_ptr<ArchiveItemJob> job;
  ItemPlan plan;
  std::vector<std::string> names;
};

struct MemoryCase {
  const char* label;
  std::uint64_t usable;
  std::size_t most_at_once;  // the decoders that may run at once: the first, and the further ones the budget holds
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.label; }

class DecodersByMemory : public SevenZipParts, public testing::WithParamInterface<MemoryCase> {};

TEST_P(DecodersByMemory, CopyEveryMemberWithNoMoreAtOnceThanTheMemoryAllows) {
  const fs::path archive = dir.path() / "blocks.7z";
  make_7z(archive, member_files(10), "-m0=lzma2:d=1m:c=1m");
  copy(archive, GetParam().usable);
  ASSERT_GE(std::get<SevenZipReader>(job->outer->reader).archive().parts.size(), 10u);
  const std::map<std::string, std::string> expected = extracted_by_7zz(archive);
  bool some_in_memory = false, some_staged = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(outcome(i), "done") << names[i];
    EXPECT_TRUE(made(i) == expected.at(names[i])) << names[i];
    EXPECT_EQ(plan.steps[i].progress->done.load(), expected.at(names[i]).size()) << names[i];
    (plan.steps[i].copy->in_memory ? some_in_memory : some_staged) = true;
  }
  EXPECT_TRUE(some_in_memory && some_staged);
  tasks.end();
  EXPECT_LE(further->most_at_once.load(), GetParam().most_at_once);
  EXPECT_GE(further->most_at_once.load(), 1u);
  EXPECT_EQ(further->decoding.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, DecodersByMemory,
    testing::Values(MemoryCase{"NoRoomForFurtherDecodersDecodesOneAtATime", 8 * MiB - 1, 1},
                    MemoryCase{"RoomForTwoFurtherOnes", 16 * MiB, 3},
                    // More than there are workers: one per worker.
                    MemoryCase{"ABigMachine", 16ull << 30, 8}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.label); });

// The archive's first decoder waits for memory that another item holds when
// the walk closes the item: the wait ends, no part is decoded, and every
// copy's step ends, the empty member's done at once, the others skipped.
TEST_F(SevenZipParts, AClosedItemEndsEveryCopyThatNeedsAPart) {
  const fs::path archive = dir.path() / "blocks.7z";
  make_7z(archive, member_files(4), "-m0=lzma2:d=1m:c=1m");
  const MemoryBudget::Lease all = decoding_budget.take(48 * MiB, [] {});
  copy(archive, 16ull << 30);
  ASSERT_EQ(names.front(), "empty.txt");
  EXPECT_EQ(outcome(0), "done");
  closed = true;
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(outcome(i), "skipped") << names[i];
  tasks.end();
  EXPECT_EQ(further->most_at_once.load(), 0u);
}

}  // namespace
