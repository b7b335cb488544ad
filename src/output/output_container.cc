#include "output/output_container.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/batcher.h"
#include "common/byte_progress.h"
#include "common/console.h"
#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/platform_files.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "output/member_name.h"
#include "output/merged_script.h"
#include "zip/writer.h"

namespace {

// The output folder holds nothing but the new data3.pak after a run, so
// whatever an earlier run or the player left in it goes first. It is made
// anew as a folder that must not exist: should another program make it again
// between the removal and the creation, its files would stand beside
// data3.pak, so that fails the run instead.
void recreate_output_folder() {
  if (std::filesystem::exists(platform::symlink_status(ARCHIVE_DIR))) {
    platform::remove_all(ARCHIVE_DIR);
  }
  if (!platform::create_directories(ARCHIVE_DIR)) {
    throw std::filesystem::filesystem_error("cannot create the output folder anew: it exists again", ARCHIVE_DIR,
                                            std::make_error_code(std::errc::file_exists));
  }
  print_line("Folder 'OUTPUT_Merged_Mod' has been cleared and is ready.");
}

// Output name -> the member path first stored under it. Two paths that come
// out as one name both go in; the player is told, since the game sees only
// one of them. A path is kept as its place among the chosen files, in a
// table of eight bytes a slot at most half full, and its output name made
// again only when a slot's hash matches: a mod of many members holds no
// name twice.
class UsedNames {
 public:
  // The merged script's place.
  static constexpr std::uint32_t SCRIPT = UINT32_MAX - 1;

  explicit UsedNames(const FinalOtherFiles& files) : files_(files) {}

  // The warning for path `number` of the chosen files (or SCRIPT) stored as
  // `output_name`, or nothing.
  std::string note(const std::string& output_name, std::uint32_t number) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(output_name));
    Slot& slot = slots_[probe(output_name, hash)];
    if (slot.number_plus_one == 0) {
      slot = {number + 1, hash};
      ++count_;
      return "";
    }
    return "Warning: '" + std::string(path_of(slot.number_plus_one - 1)) + "' and '" + std::string(path_of(number)) +
           "' are both stored as '" + output_name + "' in " + std::string(FINAL_ARCHIVE_NAME) + ".\n";
  }

 private:
  struct Slot {
    std::uint32_t number_plus_one = 0;  // 0: empty
    std::uint32_t hash = 0;             // of its output name; its place in the table
  };

  std::string_view path_of(std::uint32_t number) const {
    return number == SCRIPT ? FINAL_PLAYER_VARS_PATH : files_.path_at(number);
  }
  std::string output_name_of(std::uint32_t number) const {
    return number == SCRIPT ? std::string(FINAL_PLAYER_VARS_PATH) : normalise_member_name(path_of(number));
  }

  // The slot that holds `output_name`, or the empty one where it would go.
  std::size_t probe(const std::string& output_name, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t place = hash & mask;; place = (place + 1) & mask) {
      const Slot& slot = slots_[place];
      if (slot.number_plus_one == 0) return place;
      if (slot.hash == hash && output_name_of(slot.number_plus_one - 1) == output_name) return place;
    }
  }

  // The table doubles; a slot's place comes from its hash alone.
  void grow() {
    std::vector<Slot> grown(slots_.empty() ? 64 : 2 * slots_.size());
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.number_plus_one == 0) continue;
      std::size_t place = slot.hash & mask;
      while (grown[place].number_plus_one != 0) place = (place + 1) & mask;
      grown[place] = slot;
    }
    slots_ = std::move(grown);
  }

  const FinalOtherFiles& files_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// Working copies removed on the pool as soon as data3.pak holds them, a
// batch at a time, after every other task, so that the clean-up at the end
// of the run finds little left. Each chosen copy is written once, and
// nothing reads it after that; a removal that fails leaves the copy to the
// clean-up. Every removal asked for is done before this goes, those still
// queued by the thread that waits for them; after Ctrl+C those not begun
// are left to the clean-up.
class EarlyRemovals {
 public:
  explicit EarlyRemovals(WorkerPool& pool)
      : gathered_([this](std::vector<std::string> batch, std::uint64_t cost) {
          post(std::move(batch), cost);
        }),
        tasks_(pool) {}
  ~EarlyRemovals() {
    try {
      gathered_.flush();
    } catch (...) {
      // left to the clean-up
    }
    const auto all_done = [this] { return pending_.load() == 0; };
    while (!platform::interrupt_requested() &&
           !tasks_.pool().help_for(LAST_PRIORITY, INTERRUPT_CHECK_INTERVAL, all_done)) {
    }
    tasks_.end();
  }
  EarlyRemovals(const EarlyRemovals&) = delete;
  EarlyRemovals& operator=(const EarlyRemovals&) = delete;

  // Removes the copy named `copy_name` in the working folder, or leaves it
  // to the clean-up when it cannot.
  void remove(std::string copy_name) noexcept {
    try {
      gathered_.add(std::move(copy_name), item_cost(0));
    } catch (...) {
      // left to the clean-up
    }
  }

 private:
  void post(std::vector<std::string> names, std::uint64_t cost) {
    const std::size_t count = names.size();
    pending_ += count;
    try {
      tasks_.post([this, names = std::move(names)] { remove_now(names); }, Priority(0, Lane::removal), cost);
    } catch (...) {
      pending_ -= count;
    }
  }

  void remove_now(const std::vector<std::string>& names) noexcept {
    for (const std::string& name : names) {
      try {
        std::error_code ignored;
        platform::remove(TEMP_DIR / utf8_path(name), ignored);
      } catch (...) {
        // left to the clean-up
      }
    }
    pending_ -= names.size();
  }

  std::atomic<std::size_t> pending_{0};  // posted and not done
  Batcher<std::string> gathered_;
  TaskGroup tasks_;  // last, so that its tasks end before the rest goes
};

// Members handed to the writer between two returns of the heap's free
// memory to the system, so that what compression ahead lets go of as they
// are written goes back while the writer's directory grows.
constexpr std::uint32_t MEMBERS_PER_MEMORY_RELEASE = 4096;

// The status line of one member, made when its first block is written.
std::function<void(std::uint64_t, std::uint64_t)> progress_display() {
  auto shown = std::make_shared<BigWorkProgress>();
  return [shown](std::uint64_t done, std::uint64_t total) {
    shown->update(done, total, BigWorkProgress::Clock::now());
  };
}

// Prints the member's line (after its warning, if any) once it is in the
// container, so that the lines follow the members as they are completed;
// then does `then`, if given.
zip::MemberNotices notices_for(const std::string& member_path, std::string warning,
                          std::function<void()> then = {}) {
  zip::MemberNotices notices;
  notices.written = [member_path, warning = std::move(warning), then = std::move(then)] {
    if (!warning.empty()) print_error(warning);
    print_line(" -> '" + member_path + "' added to archive.");
    if (then) then();
  };
  notices.progress = progress_display();
  return notices;
}

// How member `output_name` is made of the working copy named `copy_name`:
// with its blocks compressed ahead where they were. The copy's path is put
// together by the worker that makes it.
zip::SourceMaker member_maker(std::string output_name, const std::string& copy_name, CompressionAhead* ahead) {
  if (!ahead) {
    return [output_name, copy_name] { return zip::file_member_source(output_name, TEMP_DIR / utf8_path(copy_name)); };
  }
  return [output_name, copy_name, ahead] { return ahead->member_source(output_name, TEMP_DIR / utf8_path(copy_name)); };
}

void write_container(const std::filesystem::path& archive_path, const std::string& final_scr_content,
                     const FinalOtherFiles& final_other_files, WorkerPool& pool, CompressionAhead* ahead) {
  EarlyRemovals removals(pool);  // outlives the writer, whose notices post to it
  zip::Writer writer(archive_path, pool);
  UsedNames used(final_other_files);
  const std::string script_name(FINAL_PLAYER_VARS_PATH);
  writer.add_bytes(script_name, final_scr_content, std::time(nullptr),
                   notices_for(script_name, used.note(script_name, UsedNames::SCRIPT)));
  std::uint32_t next = 0;
  writer.add_sources([&]() -> std::optional<zip::MemberToAdd> {
    if (next == final_other_files.size()) return std::nullopt;
    if (next % MEMBERS_PER_MEMORY_RELEASE == 0) platform::release_free_memory();
    const auto [member_path, copy_name] = final_other_files.at(next);
    std::string output_name = normalise_member_name(member_path);
    zip::MemberNotices notices = notices_for(std::string(member_path), used.note(output_name, next++),
                                             [&removals, name = copy_name]() mutable { removals.remove(std::move(name)); });
    return zip::MemberToAdd{member_maker(std::move(output_name), copy_name, ahead), std::move(notices)};
  });
  writer.close();
}

}  // namespace

void apply_changes_and_archive(const ScriptLines& base_file_lines, const FinalChanges& final_changes,
                               const FinalOtherFiles& final_other_files, WorkerPool& pool, CompressionAhead* ahead) {
  print_line("\n--- Step 4: Building Final File and Archiving ---");
  if (ahead) ahead->stop();
  const std::string final_scr_content = build_merged_script(base_file_lines, final_changes);
  print_line("\nFinal 'player_variables.scr' successfully built in memory.");
  recreate_output_folder();
  const std::filesystem::path archive_path = ARCHIVE_DIR / FINAL_ARCHIVE_NAME;
  print_line("Creating archive: " + path_text(archive_path));
  write_container(archive_path, final_scr_content, final_other_files, pool, ahead);
  print_line("\nArchive created successfully!");
}
