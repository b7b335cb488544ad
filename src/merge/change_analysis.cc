#include "merge/change_analysis.h"

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/path_text.h"
#include "common/platform_files.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "merge/base_params.h"
#include "merge/choice_prompt.h"
#include "merge/player_vars_copies.h"

namespace {

// Parameter key -> every distinct new line, in the order first met.
using ChangesMap = std::map<std::string, std::vector<ParamChange>, CodePointLess>;

void note_change(ChangesMap& changes, std::string_view key, std::string_view value, const std::string& source) {
  std::vector<ParamChange>& offers = changes[std::string(key)];
  for (const ParamChange& offer : offers) {
    if (offer.value == value) return;
  }
  offers.push_back({source, std::string(value)});
}

// One copy's parameters whose lines differ from the base, in the copy's
// order, and the mod they come from.
struct CopyChanges {
  std::string source;
  std::vector<std::pair<std::string, std::string>> changed;
};

// Compares one copy's parameters with the base; runs on a worker. The
// copy's lines are only compared, never kept, so they are looked at through
// views, and only what differs is copied out. A copy names each key once
// in what it changes, so their order there is not seen: the offers are
// kept by key.
CopyChanges compare_with_base(const BaseParams& base, const std::filesystem::path& copy) {
  const std::string text = read_copy_text(copy);
  return {source_display_name(path_text(copy.filename())), base.changed_in(split_copy_text(text))};
}

void note_changes(ChangesMap& changes, const CopyChanges& copy) {
  for (const auto& [key, value] : copy.changed) note_change(changes, key, value, copy.source);
}

// A small copy is compared by the thread that waits for it rather than by a
// thread started for it; one that cannot be looked at counts as big, and its
// read names the cause.
std::uint64_t comparison_cost(const std::filesystem::path& copy) {
  std::error_code error;
  const platform::FileStamp stamp = platform::file_stamp(copy, error);
  return error ? THREAD_WORTH : task_cost(stamp.size);
}

// Every copy compared on the workers, a few ahead of the one whose changes
// are noted, in the folder's order, so the offers and their order are what
// one thread comparing the copies one by one finds.
ChangesMap collect_changes(const BaseParams& base, WorkerPool& pool) {
  const std::vector<std::filesystem::path> copies = list_player_vars_copies(TEMP_DIR);
  OrderedTasks<CopyChanges> compared(pool);
  ChangesMap changes;
  for (const std::filesystem::path& copy : copies) {
    if (compared.full()) note_changes(changes, compared.take());
    compared.post([&base, copy] { return compare_with_base(base, copy); }, {}, comparison_cost(copy));
  }
  while (!compared.empty()) note_changes(changes, compared.take());
  return changes;
}

std::string ask_between(const std::string& key, const std::vector<ParamChange>& offers) {
  std::vector<std::string> options;
  for (const ParamChange& offer : offers) options.push_back("'" + offer.value + "' (from " + offer.source + ")");
  const std::string heading = "[CONFLICT] Multiple changes detected for parameter '" + key + "':";
  return offers[ask_conflict_dialogue(heading, options)].value;
}

// Settles every key in ascending order, each before the next is printed.
FinalChanges settle_changes(const ChangesMap& changes) {
  FinalChanges final_changes;
  for (const auto& [key, offers] : changes) {
    if (offers.size() == 1) {
      final_changes[key] = offers.front().value;
      print_line("[Auto] Applied change for '" + key + "' from '" + offers.front().source + "'.");
    } else {
      final_changes[key] = ask_between(key, offers);
    }
  }
  return final_changes;
}

}  // namespace

FinalChanges analyze_and_resolve_player_vars(const ScriptLines& base_file_lines, WorkerPool& pool) {
  print_line("\n--- Step 2: Analyzing player_variables.scr and Resolving Conflicts ---");
  const ChangesMap changes = collect_changes(BaseParams(base_file_lines), pool);
  if (changes.empty()) {
    print_line("No parameter differences found in 'player_variables.scr' files compared to the base file.");
    return {};
  }
  return settle_changes(changes);
}
