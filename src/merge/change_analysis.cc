#include "merge/change_analysis.h"

#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/path_text.h"
#include "folders.h"
#include "merge/choice_prompt.h"
#include "merge/param_line.h"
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

// Compares one copy's parameters with the base. The copy's lines are only
// compared, never kept, so they are looked at through views.
void collect_changes(ChangesMap& changes, const ParamMap& base, const std::filesystem::path& copy) {
  const std::string source = source_display_name(path_text(copy.filename()));
  const std::vector<std::string> lines = read_copy_lines(copy);
  const ParamViews params = parse_param_views(lines);
  for (const auto& [key, value] : params.entries) {
    const std::string* base_value = find_param(base, key);
    if (!base_value || *base_value != value) note_change(changes, key, value, source);
  }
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

FinalChanges analyze_and_resolve_player_vars(const ScriptLines& base_file_lines) {
  print_line("\n--- Step 2: Analyzing player_variables.scr and Resolving Conflicts ---");
  const ParamMap base = parse_params(base_file_lines);
  ChangesMap changes;
  for (const std::filesystem::path& copy : list_player_vars_copies(TEMP_DIR)) {
    collect_changes(changes, base, copy);
  }
  if (changes.empty()) {
    print_line("No parameter differences found in 'player_variables.scr' files compared to the base file.");
    return {};
  }
  return settle_changes(changes);
}
