#include "intake/mod_collection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/console.h"
#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform_files.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "intake/archive_item_job.h"
#include "intake/item_commit.h"
#include "intake/item_kind.h"
#include "intake/item_planning.h"
#include "intake/memory_budget.h"
#include "intake/seven_zip_parts.h"
#include "intake/staging_folder.h"

OtherFilesMap other_files_map;

namespace {

// What the decoders with large dictionaries (7z, LZMA, bzip2) may hold at
// once. With the rest of the program's memory it keeps the peak under
// 96 MiB; a single 7z archive whose dictionary is larger than this still
// needs its own.
constexpr std::uint64_t DECODING_BUDGET = 48ull << 20;

// What the small copies made in memory ahead of the walk may hold at once,
// beside the decoders' budget; once it is full, copies are staged as files.
constexpr std::uint64_t IN_MEMORY_COPIES_BUDGET = 8ull << 20;

// The reader of an archive item; nothing for the other kinds.
std::optional<ArchiveType> archive_type_of(ItemKind kind) {
  if (kind == ItemKind::zip_archive) return ArchiveType::zip;
  if (kind == ItemKind::seven_zip_archive) return ArchiveType::seven_zip;
  return std::nullopt;
}

// The walk over the mods folder's items. The archive items are planned
// ahead as ordered tasks, whose plans it takes in listing order. Whatever
// way it is left, every item is closed, the walk's tasks ended and the
// staging folder removed before it is gone.
class ItemWalk {
 public:
  ItemWalk(const std::vector<std::filesystem::path>& items, WorkerPool& pool, const CopyPlaced& placed,
           SevenZipDecoding seven_zip)
      : items_(items),
        closed_(items.size()),
        decoding_budget_(DECODING_BUDGET),
        in_memory_budget_(IN_MEMORY_COPIES_BUDGET),
        further_decoders_(further_decoders_for(seven_zip)),
        tasks_(pool),
        work_{tasks_, decoding_budget_, &in_memory_budget_, further_decoders_ ? &*further_decoders_ : nullptr},
        context_{pool, {}, placed},
        plans_(std::in_place, pool) {}
  ~ItemWalk() { end_tasks(); }
  ItemWalk(const ItemWalk&) = delete;
  ItemWalk& operator=(const ItemWalk&) = delete;

  // Walks every item, then removes the staging folder, throwing when it
  // cannot.
  void run() {
    for (std::size_t walked = 0; walked < items_.size(); ++walked) {
      throw_if_interrupted();
      plan_ahead();
      commit_next(walked);
      closed_[walked] = true;
    }
    end_tasks();
    // A task that threw left a fault behind, whose item may be wrong.
    if (const std::exception_ptr failure = tasks_.failure()) std::rethrow_exception(failure);
    staging_.remove();
  }

 private:
  // The memory the process may use is read once for the walk, from the
  // system's files.
  static std::optional<FurtherDecoders> further_decoders_for(SevenZipDecoding seven_zip) {
    if (seven_zip == SevenZipDecoding::members_in_turn) return std::nullopt;
    return std::optional<FurtherDecoders>(std::in_place, platform::usable_memory());
  }

  std::string name_of(std::size_t number) const { return path_text(items_[number]); }
  ItemKind kind_of(std::size_t number) const { return classify_item(name_of(number)); }

  // An archive's plan is taken once its "Processing" line is out.
  void commit_next(std::size_t number) {
    const WalkItem item{MODS_DIR / items_[number], name_of(number), kind_of(number), number};
    print_line("\nProcessing: " + item.name);
    std::optional<ItemPlan> plan;
    if (archive_type_of(item.kind)) plan.emplace(std::move(*plans_->take()));
    commit_item(item, std::move(plan), context_);
  }

  // Posts the plans of the archive items not yet planned while the
  // look-ahead allows. An archive item the walk is at is always posted by
  // then: were it not, every plan posted would have been taken already.
  void plan_ahead() {
    for (; next_ < items_.size() && !plans_->full(); ++next_) {
      const std::optional<ArchiveType> type = archive_type_of(kind_of(next_));
      if (!type) continue;
      auto job = std::make_shared<ArchiveItemJob>(work_, closed_[next_], next_, MODS_DIR / items_[next_], *type,
                                                  staging_.item_stem(next_));
      plans_->post([job = std::move(job)] { return std::make_unique<ItemPlan>(plan_archive_item(job)); }, next_,
                   plan_cost(next_));
    }
  }

  // What planning the item costs a worker, by the size of its file (the
  // directory it reads grows with it); one that cannot be told counts as big.
  std::uint64_t plan_cost(std::size_t number) const {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(MODS_DIR / items_[number], unknown);
    return unknown ? THREAD_WORTH : task_cost(size);
  }

  // Running tasks stop at their next piece once their item is closed; the
  // plans not taken are dropped and the walk's tasks ended, which releases
  // every open archive and unpacked container.
  void end_tasks() {
    for (std::atomic<bool>& closed : closed_) closed = true;
    plans_.reset();
    tasks_.end();
  }

  const std::vector<std::filesystem::path>& items_;
  std::vector<std::atomic<bool>> closed_;  // per item; read by the walk's tasks
  StagingFolder staging_;
  MemoryBudget decoding_budget_;   // leased by the walk's tasks
  MemoryBudget in_memory_budget_;  // leased by the plans' copies in memory
  std::optional<FurtherDecoders> further_decoders_;  // leased by the 7z archives' further decoders
  TaskGroup tasks_;
  const WalkWork work_;
  WalkContext context_;
  // Of the archive items in [walked, next_); by pointer, as a result's move
  // must not throw.
  std::optional<OrderedTasks<std::unique_ptr<ItemPlan>>> plans_;
  std::size_t next_ = 0;  // the first item not planned yet
};

void recreate_working_folder() {
  platform::remove_all(TEMP_DIR);
  platform::create_directory(TEMP_DIR);
}

// The mods folder's entries; none when it does not exist.
std::vector<std::filesystem::path> list_mods_folder() {
  std::error_code unknown;
  if (!std::filesystem::exists(platform::status(MODS_DIR, unknown))) return {};
  return platform::list_folder(MODS_DIR);
}

}  // namespace

bool extract_mods(WorkerPool& pool, const CopyPlaced& placed, SevenZipDecoding seven_zip) {
  print_line("\n--- Step 1: Extracting and Preparing Mods ---");
  recreate_working_folder();
  const std::vector<std::filesystem::path> items = list_mods_folder();
  if (items.empty()) {
    print_line("Folder '02_Put_Mods_Here' is empty.");
    return false;
  }
  ItemWalk(items, pool, placed, seven_zip).run();
  if (!list_player_vars_copies(TEMP_DIR).empty()) return true;
  print_line("\nCould not find any 'player_variables.scr' files to process.");
  return false;
}
