// An archive item's plan and the work behind it: the walk takes the steps
// in plan order whichever a worker finishes first, and ends the item at the
// first failure (a copy's failure told with its final name, a full disk
// ending the run); the tasks of a closed item are skipped, and in a task of
// several copies (a 7z archive's one task, a batch of a ZIP archive's tiny
// members) the members after a failed one too.
#include "intake/item_plan.h"

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/path_text.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "intake/archive_item_job.h"
#include "intake/collection_fixture.h"
#include "intake/item_commit.h"
#include "intake/member_extraction.h"
#include "intake/memory_budget.h"
#include "intake/working_copy_file.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif
#include "support/refused_threads.h"
#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PV_COPY = "m.zip" + std::string(PLAYER_VARS_MARKER);

// The walk's side: plans made by hand, their worker steps fulfilled by the
// test, committed as the archive item "m.zip".
class ItemCommitTest : public CollectionTest {
 protected:
  void SetUp() override {
    CollectionTest::SetUp();
    fs::create_directories(TEMP_DIR);
    fs::create_directories(staging);
  }

  // Commits `plan` as the walk does after the item's "Processing" line, on
  // `pool`; its lines are added to `transcript`, its placed copies to
  // `placed` and their sizes to `placed_sizes`.
  void commit(ItemPlan plan, WorkerPool& pool) {
    ScopedConsole console(ConsoleIo{[this](std::string_view text) { transcript += text; }, [](std::string_view) {},
                                    []() -> std::optional<std::string> { return std::nullopt; }});
    transcript += texts::processing("m.zip");
    WalkContext walk{pool, {}, [this](const fs::path& copy, std::uint64_t size) {
                       placed.push_back(path_text(copy.filename()));
                       placed_sizes.push_back(size);
                     }};
    commit_item(WalkItem{mods() / "m.zip", "m.zip", ItemKind::zip_archive, 0}, std::move(plan), walk);
  }
  void commit(ItemPlan plan) { commit(std::move(plan), pool); }

  // A copy made ahead at `staged` with `bytes`.
  static void finish_copy(const StepPromise<void>& step, const fs::path& staged, const std::string& bytes) {
    write_file(staged, bytes);
    step.done->set_value();
  }

  // A copy made ahead in memory with `bytes`, leased from `in_memory_budget`.
  void hold_copy(const StepPromise<void>& step, const std::string& bytes) {
    std::optional<MemoryBudget::Lease> lease = in_memory_budget.try_take(bytes.size() + 1);
    ASSERT_TRUE(lease.has_value());
    step.copy->in_memory.emplace(InMemoryCopy{bytes, std::move(*lease)});
    step.done->set_value();
  }

  std::vector<std::string> lines_after_processing(std::vector<std::string> lines) const {
    std::vector<std::string> expected = processing_lines("m.zip");
    append(expected, lines);
    return expected;
  }

  MemoryBudget in_memory_budget{64 << 20};  // outlives the plans, whose copies hold leases
  WorkerPool pool{2};
  std::vector<std::string> placed;
  std::vector<std::uint64_t> placed_sizes;
  const fs::path staging = base.path() / "ahead";
  const fs::path stem = staging / "item";  // the plans' staging stem
  fs::path staged(std::size_t number) const { return staged_copy(stem, number); }
};

// The walk may reach a copy's step before any worker has begun it: here the
// work is done while the walk waits. The copy is offered to compression
// ahead with the size its worker found, which is what decides whether a
// thread is worth starting for it.
TEST_F(ItemCommitTest, ACopyIsOfferedWithItsSizeThoughTheWalkReachedItFirst) {
  ItemPlan plan;
  plan.staged_stem = stem;
  const StepPromise<void> copy = add_worker_step(plan, StepKind::additional_copy, "ui/a.txt", 0);
  WorkerPool one(1);
  std::promise<void> gate;
  std::promise<void> holding;
  one.post([&holding, open = gate.get_future().share()] {
    holding.set_value();
    open.wait();
  });
  holding.get_future().wait();
  // Small work of the item, which the walk runs itself while it waits.
  one.post(
      [&] {
        copy.progress->begin(600000);
        finish_copy(copy, staged(0), std::string(600000, 'x'));
      },
      0, task_cost(100));
  commit(std::move(plan), one);
  gate.set_value();
  EXPECT_EQ(placed, std::vector<std::string>{"m.zip_a.txt"});
  EXPECT_EQ(placed_sizes, std::vector<std::uint64_t>{600000});
}

// A worker fulfils the steps in the reverse of their order, the nested
// container's plan first; the walk still takes them front to back, the
// nested plan's steps in its place, and ends with the failure that stopped
// the looking.
TEST_F(ItemCommitTest, StepsAreTakenInPlanOrderWhicheverIsDoneFirstAndThePlanEndsWithItsFailure) {
  ItemPlan plan;
  plan.staged_stem = stem;
  add_line(plan, "  a line");
  const StepPromise<void> first = add_worker_step(plan, StepKind::additional_copy, "ui/a.txt", 0);
  const StepPromise<void> script = add_worker_step(plan, StepKind::player_vars_copy, PV_MEMBER, 1);
  const StepPromise<std::unique_ptr<ItemPlan>> nested = add_nested_plan(plan);
  std::thread worker([&] {
    ItemPlan later;
    later.staged_stem = stem;
    const StepPromise<void> last = add_worker_step(later, StepKind::additional_copy, "ui/c.txt", 2);
    later.failure = std::make_exception_ptr(std::runtime_error("cannot open 'inner.pak'"));
    nested.done->set_value(std::make_unique<ItemPlan>(std::move(later)));
    finish_copy(last, staged(2), "C");
    finish_copy(script, staged(1), SCRIPT);
    std::this_thread::sleep_for(100ms);  // the walk waits for the first step meanwhile
    finish_copy(first, staged(0), "A");
  });
  commit(std::move(plan));
  worker.join();

  expect_lines(texts::as_lines(transcript),
               lines_after_processing({"  a line", additional("ui/a.txt"), extracted(PV_MEMBER), additional("ui/c.txt"),
                                       error_of("m.zip")}));
  EXPECT_NE(transcript.find("cannot open 'inner.pak'"), std::string::npos);
  EXPECT_EQ(working_copies(),
            (std::map<std::string, std::string>{{"m.zip_a.txt", "A"}, {"m.zip_c.txt", "C"}, {PV_COPY, SCRIPT}}));
  EXPECT_EQ(registry(), (Registry{{"ui/a.txt", {{"m.zip", "m.zip_a.txt"}}}, {"ui/c.txt", {{"m.zip", "m.zip_c.txt"}}}}));
}

struct FailedStepCase {
  const char* label;
  StepKind kind;  // of the failing step
  bool disk;      // a full disk rather than a fault of the mod
};

void PrintTo(const FailedStepCase& c, std::ostream* out) { *out << c.label; }

class FailedStep : public ItemCommitTest, public testing::WithParamInterface<FailedStepCase> {};

// The second step fails; the third, done already, is never taken. A failed
// copy is left empty under its name, which the failure names in place of
// the staging file; a full disk ends the run instead of the item.
TEST_P(FailedStep, EndsTheItemThereWithTheFailureToldAsOfTheCopysOwnName) {
  const FailedStepCase& c = GetParam();
  ItemPlan plan;
  plan.staged_stem = stem;
  const StepPromise<void> before = add_worker_step(plan, StepKind::additional_copy, "a.txt", 0);
  const StepPromise<void> failing = add_worker_step(plan, c.kind, "b.txt", 1);
  add_line(plan, "  never shown");
  const StepPromise<void> after = add_worker_step(plan, StepKind::additional_copy, "c.txt", 2);
  finish_copy(before, staged(0), "A");
  finish_copy(after, staged(2), "C");
  // As the platform reports a failed write of the staged copy.
  const platform::FileError cause(std::make_error_code(std::errc::no_space_on_device), "cannot write", staged(1));
  failing.done->set_exception(c.disk ? std::make_exception_ptr(StorageFailure(cause)) : std::make_exception_ptr(cause));

  std::string ended_run;
  try {
    commit(std::move(plan));
  } catch (const StorageFailure& e) {
    ended_run = e.what();
  }

  std::map<std::string, std::string> copies = {{"m.zip_a.txt", "A"}};
  const std::string copy = c.kind == StepKind::player_vars_copy ? PV_COPY : "m.zip_b.txt";
  if (c.kind != StepKind::nested_read_through) copies[copy] = "";
  EXPECT_EQ(working_copies(), copies);
  EXPECT_EQ(registry(), (Registry{{"a.txt", {{"m.zip", "m.zip_a.txt"}}}}));
  EXPECT_TRUE(fs::exists(staged(2)));  // left for the staging folder's removal
  const std::string& told_where = c.disk ? ended_run : transcript;
  if (c.kind == StepKind::nested_read_through) {
    EXPECT_NE(told_where.find(cause.what()), std::string::npos) << told_where;
  } else {
    EXPECT_NE(told_where.find("'" + path_text(TEMP_DIR / copy) + "'"), std::string::npos) << told_where;
    EXPECT_EQ(told_where.find(path_text(staging)), std::string::npos) << told_where;
  }
  std::vector<std::string> lines = {additional("a.txt")};
  if (!c.disk) lines.push_back(error_of("m.zip"));
  expect_lines(texts::as_lines(transcript), lines_after_processing(lines));
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedStep,
                         testing::Values(FailedStepCase{"Copy", StepKind::additional_copy, false},
                                         FailedStepCase{"ScriptCopy", StepKind::player_vars_copy, false},
                                         FailedStepCase{"Check", StepKind::nested_read_through, false},
                                         FailedStepCase{"CopyOnAFullDisk", StepKind::additional_copy, true}),
                         [](const testing::TestParamInfo<FailedStepCase>& info) { return info.param.label; });

struct WritersCase {
  const char* label;
  std::size_t workers;  // none: the system gives no thread, and the walk's thread writes each held copy
};

void PrintTo(const WritersCase& c, std::ostream* out) { *out << c.label; }

// Copies held in memory, written by the walk itself or by workers while it
// goes on: what the walk shows and leaves is the same.
class HeldCopyWrites : public ItemCommitTest, public testing::WithParamInterface<WritersCase> {
 protected:

  // Appends copies in memory of "ui/<prefix><i>.txt" for i in [0, count).
  void add_held(ItemPlan& plan, const std::string& prefix, std::size_t count, std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string member = "ui/" + prefix + std::to_string(i) + ".txt";
      hold_copy(add_worker_step(plan, StepKind::additional_copy, member, next_number++), prefix + std::to_string(i));
      lines.push_back(additional(member));
    }
  }

  std::size_t next_number = 0;
  WorkerPool writers = GetParam().workers == 0 ? WorkerPool(1, refusing_after(0)) : WorkerPool(GetParam().workers);
};

// Copies in memory around a line, a staged copy and the script: lines, copies,
// registry entries and offers come in plan order.
TEST_P(HeldCopyWrites, ComeOutInPlanOrderAmongTheOtherSteps) {
  ItemPlan plan;
  plan.staged_stem = stem;
  std::vector<std::string> lines;
  add_held(plan, "a", 100, lines);
  add_line(plan, "  a line");
  lines.push_back("  a line");
  finish_copy(add_worker_step(plan, StepKind::additional_copy, "big.bin", next_number), staged(next_number), "BIG");
  ++next_number;
  lines.push_back(additional("big.bin"));
  add_held(plan, "b", 50, lines);
  hold_copy(add_worker_step(plan, StepKind::player_vars_copy, PV_MEMBER, next_number++), SCRIPT);
  lines.push_back(extracted(PV_MEMBER));
  commit(std::move(plan), writers);

  expect_lines(texts::as_lines(transcript), lines_after_processing(lines));
  std::map<std::string, std::string> copies = {{"m.zip_big.bin", "BIG"}, {PV_COPY, SCRIPT}};
  Registry expected_registry = {{"big.bin", {{"m.zip", "m.zip_big.bin"}}}};
  std::vector<std::string> expected_placed;
  for (const auto& [prefix, count] : {std::pair{"a", 100}, std::pair{"b", 50}}) {
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i) + ".txt";
      copies["m.zip_" + name] = prefix + std::to_string(i);
      expected_registry["ui/" + name] = {{"m.zip", "m.zip_" + name}};
    }
  }
  for (const std::string& line : lines) {
    const std::size_t at = line.find("ui/");
    if (at != std::string::npos) expected_placed.push_back("m.zip_" + line.substr(at + 3, line.rfind('\'') - at - 3));
    if (line == additional("big.bin")) expected_placed.push_back("m.zip_big.bin");
  }
  EXPECT_EQ(working_copies(), copies);
  EXPECT_EQ(registry(), expected_registry);
  EXPECT_EQ(placed, expected_placed);
}

// A 7z archive's task holds its end of every step until the whole archive
// is decoded: each copy written gives its bytes and its share of the budget
// back all the same, so the copies held stay within the budget.
TEST_P(HeldCopyWrites, AWrittenCopyGivesItsMemoryBackThoughItsWorkerStillHoldsIt) {
  ItemPlan plan;
  plan.staged_stem = stem;
  std::vector<StepPromise<void>> workers_ends;
  for (std::size_t i = 0; i < 40; ++i) {
    workers_ends.push_back(add_worker_step(plan, StepKind::additional_copy, "m" + std::to_string(i) + ".bin", i));
    hold_copy(workers_ends.back(), std::string(1000 + i, 'x'));
  }
  commit(std::move(plan), writers);
  EXPECT_EQ(working_copies().size(), 40u);
  for (const StepPromise<void>& end : workers_ends) {
    EXPECT_FALSE(end.copy->in_memory.has_value());
  }
}

// Two player-variables scripts of one mod share its one copy: the later,
// shorter one's bytes are all it holds, none of the earlier's after them.
TEST_P(HeldCopyWrites, TheLaterScriptOfAModIsAllItsCopyHolds) {
  ItemPlan plan;
  plan.staged_stem = stem;
  std::vector<std::string> lines;
  hold_copy(add_worker_step(plan, StepKind::player_vars_copy, PV_MEMBER, next_number++), SCRIPT + SCRIPT + SCRIPT);
  add_held(plan, "a", 3, lines);
  hold_copy(add_worker_step(plan, StepKind::player_vars_copy, "sub/" + PV_MEMBER, next_number++), SCRIPT);
  commit(std::move(plan), writers);
  EXPECT_EQ(working_copies().at(PV_COPY), SCRIPT);
}

#ifndef _WIN32
// The disk fills up (a file-size limit here) while the 41st of 241 held
// copies is written: the run ends with the failure naming that copy, after
// the lines, entries and offers of the 40 before it and nothing of those
// after it, whichever thread wrote them. The failed copy is left empty.
TEST_P(HeldCopyWrites, AFullDiskEndsTheRunAfterWhatTheCopiesBeforeItShow) {
  ItemPlan plan;
  plan.staged_stem = stem;
  std::vector<std::string> lines;
  add_held(plan, "c", 40, lines);
  hold_copy(add_worker_step(plan, StepKind::additional_copy, "ui/full.txt", next_number++), std::string(8192, 'x'));
  std::vector<std::string> after;
  add_held(plan, "d", 200, after);  // batches enough that the walk meets the failure while it goes on

  std::string ended_run;
  try {
    const LoweredFileSizeLimit limit(4096);
    commit(std::move(plan), writers);
  } catch (const StorageFailure& e) {
    ended_run = e.what();
  }

  EXPECT_NE(ended_run.find("'" + path_text(TEMP_DIR / "m.zip_full.txt") + "'"), std::string::npos) << ended_run;
  expect_lines(texts::as_lines(transcript), lines_after_processing(lines));
  ASSERT_EQ(registry().size(), 40u);
  ASSERT_EQ(placed.size(), 40u);
  EXPECT_EQ(placed.back(), "m.zip_c39.txt");
  EXPECT_EQ(working_copies().at("m.zip_full.txt"), "");
}
#endif

INSTANTIATE_TEST_SUITE_P(Writers, HeldCopyWrites,
                         testing::Values(WritersCase{"OnTheWalk", 0}, WritersCase{"OnOneWorker", 1},
                                         WritersCase{"OnFourWorkers", 4}),
                         [](const testing::TestParamInfo<WritersCase>& info) { return info.param.label; });

// The workers' side: copies of a real archive's members queued for an item.
class ItemTasks : public testing::Test {
 protected:
  std::shared_ptr<ArchiveItemJob> job_for(const fs::path& archive, ArchiveType type) {
    auto job = std::make_shared<ArchiveItemJob>(work, closed, 0, archive, type, dir.path() / "0");
    job->outer.emplace(open_archive(archive, type));
    return job;
  }

  // Queues a copy of every member of the job's archive, in listing order.
  void queue_copies(const std::shared_ptr<ArchiveItemJob>& job) {
    std::vector<MemberCopy> copies;
    for (ArchiveMember& member : get_archive_members(*job->outer, job->type)) {
      names.push_back(member.filename);
      const std::size_t number = job->next_staged_copy();
      staged.push_back(staged_copy(job->stem, number));
      copies.push_back({member.filename, add_worker_step(plan, StepKind::additional_copy, member.filename, number)});
    }
    extract_members(job, *job->outer, job->type, std::move(copies), plan);
  }

  // How step `index` ended: "done", "skipped" or the failure's text. It is
  // waited for as the walk waits, running the item's queued work meanwhile.
  std::string outcome(std::size_t index) {
    const std::future<void>& done = plan.steps[index].done;
    while (!pool.help_for(0, 50ms, [&done] { return done.wait_for(0s) == std::future_status::ready; })) {
    }
    try {
      plan.steps[index].done.get();
      return "done";
    } catch (const StepSkipped&) {
      return "skipped";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  TempDir dir;
  std::atomic<bool> closed{false};
  MemoryBudget budget{1};
  WorkerPool pool{1};  // after what its tasks use, so it goes first
  TaskGroup tasks{pool};
  const WalkWork work{tasks, budget};
  ItemPlan plan;
  std::vector<std::string> names;
  std::vector<fs::path> staged;
};

// The one worker is busy with the first copy, which waits for memory, when
// the walk closes the item: that copy stops, the one queued never starts.
// The first member is big enough to be worth a thread of its own.
TEST_F(ItemTasks, AClosedItemsRunningCopyStopsAndItsQueuedOnesAreSkipped) {
  write_file(dir.path() / "m.zip", build_zip({{.name = "big.bin", .data = text_bytes(THREAD_WORTH), .method = 12},
                                              {.name = "small.txt", .data = "S"}}));
  std::optional<MemoryBudget::Lease> all(budget.take(1, [] {}));
  queue_copies(job_for(dir.path() / "m.zip", ArchiveType::zip));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (plan.steps[0].progress->total.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_NE(plan.steps[0].progress->total.load(), 0u) << "the first copy never started";
  closed = true;
  EXPECT_EQ(outcome(0), "skipped");
  EXPECT_EQ(outcome(1), "skipped");
  for (const fs::path& path : staged) EXPECT_FALSE(fs::exists(path)) << path;
}

struct DamagedCase {
  const char* label;
  ArchiveType type;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.label; }

class DamagedMember : public ItemTasks, public testing::WithParamInterface<DamagedCase> {
 protected:
  // An archive of a.txt, b.txt (damaged) and c.txt: for a 7z archive its one
  // task, for a ZIP archive of tiny members one batch.
  fs::path make_damaged() const {
    if (GetParam().type == ArchiveType::zip) {
      const fs::path archive = dir.path() / "damaged.zip";
      write_file(archive, build_zip({{.name = "a.txt", .data = "A"},
                                     {.name = "b.txt", .data = "these stored bytes fail their check", .crc = 1},
                                     {.name = "c.txt", .data = "C"}}));
      return archive;
    }
    const fs::path archive = dir.path() / "damaged.7z";
    make_7z(archive, {{"a.txt", "A"}, {"b.txt", "these stored bytes get damaged"}, {"c.txt", "C"}}, "-m0=copy");
    std::string bytes = read_file(archive);
    bytes[bytes.find("stored bytes")] ^= 0x01;
    write_file(archive, bytes);
    return archive;
  }
};

// The item ends at the damaged member, so a member after it in the same
// task, though readable, is not decoded.
TEST_P(DamagedMember, TheMembersAfterAFailedOneInItsTaskAreSkipped) {
  queue_copies(job_for(make_damaged(), GetParam().type));
  ASSERT_EQ(names.size(), 3u);
  bool after_failure = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string ended = outcome(i);
    if (after_failure) {
      EXPECT_EQ(ended, "skipped") << names[i];
      EXPECT_FALSE(fs::exists(staged[i])) << names[i];
    } else if (names[i] == "b.txt") {
      EXPECT_NE(ended, "done");
      EXPECT_NE(ended, "skipped");
      after_failure = true;
    } else {
      EXPECT_EQ(ended, "done") << names[i];
    }
  }
  EXPECT_TRUE(after_failure);
}

INSTANTIATE_TEST_SUITE_P(Archives, DamagedMember,
                         testing::Values(DamagedCase{"SevenZip", ArchiveType::seven_zip},
                                         DamagedCase{"ZipBatch", ArchiveType::zip}),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.label; });

// The one worker is busy, so the copies of a ZIP archive's tiny members
// stay queued: one round of the walk's wait runs one task, which makes a
// thread's worth of consecutive copies, the first the walk waits for, and
// no more; the worker then makes the rest.
TEST_F(ItemTasks, TinyZipMembersAreCopiedAThreadsWorthPerTask) {
  constexpr std::size_t SMALL = 100;
  const std::size_t batch = THREAD_WORTH / item_cost(SMALL);
  std::vector<ZipFixtureEntry> entries;
  for (std::size_t i = 0; i < 3 * batch; ++i) {
    entries.push_back({.name = "m" + std::to_string(i) + ".txt", .data = text_bytes(SMALL)});
  }
  write_file(dir.path() / "m.zip", build_zip(entries));
  std::promise<void> gate;
  std::promise<void> busy;
  pool.post([&busy, open = gate.get_future().share()] {
    busy.set_value();
    open.wait();
  });
  busy.get_future().wait();
  queue_copies(job_for(dir.path() / "m.zip", ArchiveType::zip));
  const auto ready = [this](std::size_t i) { return plan.steps[i].done.wait_for(0s) == std::future_status::ready; };
  EXPECT_TRUE(pool.help_for(0, 0ms, [&ready] { return ready(0); }));
  for (std::size_t i = 0; i < batch; ++i) EXPECT_TRUE(ready(i)) << i;
  EXPECT_FALSE(ready(batch));
  gate.set_value();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(outcome(i), "done") << i;
    EXPECT_EQ(read_file(staged[i]), entries[i].data) << i;
  }
}

// Two items' tasks queued while the one worker is busy: the earlier item's
// come first, whichever was queued first.
TEST_F(ItemTasks, TheEarlierItemsTasksAreServedFirst) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  pool.post([open] { open.wait(); });
  const ArchiveItemJob later(work, closed, 7, dir.path() / "later.zip", ArchiveType::zip, dir.path() / "7");
  const ArchiveItemJob earlier(work, closed, 2, dir.path() / "earlier.zip", ArchiveType::zip, dir.path() / "2");
  std::vector<std::string> ran;  // written by the one worker only
  std::promise<void> all_ran;
  later.post([&ran] { ran.push_back("later"); });
  earlier.post([&ran] { ran.push_back("earlier"); });
  later.post([&all_ran] { all_ran.set_value(); });
  gate.set_value();
  all_ran.get_future().wait();
  EXPECT_EQ(ran, (std::vector<std::string>{"earlier", "later"}));
}

struct WindowCase {
  const char* label;
  std::size_t threads;  // the system allows; with none, the posting thread runs every copy
  std::size_t workers;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.label; }

class CopyWindowTest : public testing::TestWithParam<WindowCase> {
 protected:
  TempDir dir;
  std::atomic<bool> closed{false};
  MemoryBudget decoding{1 << 20};
  MemoryBudget held{HELD};
  WorkerPool pool{GetParam().workers, refusing_after(GetParam().threads)};
  TaskGroup tasks{pool};
  const WalkWork work{tasks, decoding, &held};
  ItemPlan plan;

  static constexpr std::uint64_t HELD = 8 << 10;  // half of it for the window: 4 KiB
  static constexpr std::size_t SMALL = 200;       // with its allocation's share, 264 of the budget
  static constexpr std::size_t WINDOW = (HELD / 2) / (SMALL + 64);
};

// Many small members and one bigger than the window's room: the copies go
// to the workers a window at a time, in batches, as the walk takes them,
// the one the walk waits for always in a batch posted (the big one's cut to
// itself), so each is made in memory, none staged, whether the workers are
// many, one, or none (the walk's thread then runs them). Were every copy posted at once, the budget would be full long
// before the walk took the last ones, and those would be staged.
TEST_P(CopyWindowTest, CopiesGoAWindowAtATimeAndAreAllHeldInMemory) {
  std::vector<ZipFixtureEntry> entries;
  for (std::size_t i = 0; i < 5 * WINDOW; ++i) {
    const std::size_t size = i == 2 * WINDOW ? HELD / 2 + 1 : SMALL;
    entries.push_back({.name = "m" + std::to_string(i) + ".txt", .data = text_bytes(size)});
  }
  write_file(dir.path() / "m.zip", build_zip(entries));
  auto job = std::make_shared<ArchiveItemJob>(work, closed, 0, dir.path() / "m.zip", ArchiveType::zip,
                                              dir.path() / "0");
  job->outer.emplace(open_archive(dir.path() / "m.zip", ArchiveType::zip));
  std::vector<MemberCopy> copies;
  for (ArchiveMember& member : get_archive_members(*job->outer, ArchiveType::zip)) {
    copies.push_back({member.filename, add_worker_step(plan, StepKind::additional_copy, member.filename,
                                                       job->next_staged_copy())});
  }
  extract_members(job, *job->outer, ArchiveType::zip, std::move(copies), plan);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ASSERT_LE(plan.window->posted(), WINDOW) << i;
    ASSERT_GE(plan.window->posted(), 1u) << i;
    ItemStep& step = plan.steps[i];
    // A copy nobody was given would never be done.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pool.help_for(0, 50ms, [&step] { return step.done.wait_for(0s) == std::future_status::ready; })) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "copy " << i << " was never made";
    }
    step.done.get();
    ASSERT_TRUE(step.copy->in_memory.has_value()) << entries[i].name;
    EXPECT_EQ(step.copy->in_memory->bytes, entries[i].data) << entries[i].name;
    EXPECT_FALSE(fs::exists(staged_copy(job->stem, step.copy->staged_number))) << entries[i].name;
    const std::size_t number = step.copy->staged_number;
    step.copy->in_memory.reset();  // taken: its memory goes back, as once the walk has written it
    step = ItemStep{};
    plan.window->taken(number);
  }
  EXPECT_EQ(plan.window->posted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyWindowTest,
                         testing::Values(WindowCase{"Many", 4, 4}, WindowCase{"One", 1, 1},
                                         WindowCase{"NoThread", 0, 4}),
                         [](const testing::TestParamInfo<WindowCase>& info) { return info.param.label; });

}  // namespace
