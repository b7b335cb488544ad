#include "intake/mod_collection.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform_files.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "intake/item_commit.h"
#include "intake/item_kind.h"
#include "intake/item_planning.h"
#include "intake/memory_budget.h"
#include "intake/staging_folder.h"

OtherFilesMap other_files_map;

namespace {

// Items looked into ahead of the one being walked, per worker: enough that
// no worker waits for the walk, few enough that the staged copies and open
// archives ahead stay few.
constexpr std::size_t ITEMS_AHEAD_PER_WORKER = 2;

// What the decoders with large dictionaries (7z, LZMA, bzip2) may hold at
// once. With the rest of the program's memory it keeps the peak under
// 96 MiB; a single 7z archive whose dictionary is larger than this still
// needs its own.
constexpr std::uint64_t DECODING_BUDGET = 48ull << 20;

struct StartedItem {
  std::filesystem::path path;
  std::string name;
  ItemKind kind;
  std::shared_ptr<ItemWork> work;  // for an archive
};

// The walk over the mods folder's items. Whatever way it is left, the items
// still started are closed, the workers stopped and the staging folder
// removed before it is gone.
class ItemWalk {
 public:
  ItemWalk(const std::vector<std::filesystem::path>& items, std::size_t workers)
      : items_(items),
        staging_(TEMP_DIR),
        decoding_budget_(DECODING_BUDGET),
        pool_(std::in_place, workers),
        ahead_(ITEMS_AHEAD_PER_WORKER * pool_->size()) {}
  ~ItemWalk() { stop_workers(); }
  ItemWalk(const ItemWalk&) = delete;
  ItemWalk& operator=(const ItemWalk&) = delete;

  // Walks every item, then removes the staging folder, throwing when it
  // cannot.
  void run() {
    WorkingCopyNames names;
    for (std::size_t walked = 0; walked < items_.size(); ++walked) {
      throw_if_interrupted();
      start_ahead(walked);
      const StartedItem& item = started_.front();
      commit_item(item.path, item.name, item.kind, item.work.get(), names);
      if (item.work) item.work->close();
      started_.pop_front();
    }
    stop_workers();
    staging_.remove();
  }

 private:
  void start_ahead(std::size_t walked) {
    for (; next_ < items_.size() && next_ < walked + ahead_; ++next_) started_.push_back(start(next_));
  }

  StartedItem start(std::size_t number) {
    StartedItem item{
        MODS_DIR / items_[number], path_text(items_[number]), classify_item(path_text(items_[number])), {}};
    if (item.kind == ItemKind::zip_archive || item.kind == ItemKind::seven_zip_archive) {
      item.work = std::make_shared<ItemWork>();
      const ArchiveType type = item.kind == ItemKind::zip_archive ? ArchiveType::zip : ArchiveType::seven_zip;
      start_archive_item(*pool_, decoding_budget_, item.work, item.path, type, staging_.item_stem(number));
    }
    return item;
  }

  // Running tasks stop at their next piece once their item is closed; the
  // pool then drops what is queued and joins its threads, which releases
  // every open archive and unpacked container.
  void stop_workers() {
    for (const StartedItem& item : started_) {
      if (item.work) item.work->close();
    }
    pool_.reset();
  }

  const std::vector<std::filesystem::path>& items_;
  StagingFolder staging_;
  MemoryBudget decoding_budget_;  // outlives the pool, whose tasks hold leases
  std::optional<WorkerPool> pool_;
  std::size_t ahead_;
  std::deque<StartedItem> started_;
  std::size_t next_ = 0;  // the first item not started yet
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

bool extract_mods(std::size_t workers) {
  print_line("\n--- Step 1: Extracting and Preparing Mods ---");
  recreate_working_folder();
  const std::vector<std::filesystem::path> items = list_mods_folder();
  if (items.empty()) {
    print_line("Folder '02_Put_Mods_Here' is empty.");
    return false;
  }
  ItemWalk(items, workers).run();
  if (!list_player_vars_copies(TEMP_DIR).empty()) return true;
  print_line("\nCould not find any 'player_variables.scr' files to process.");
  return false;
}
