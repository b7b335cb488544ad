#include "output/merged_script.h"

#include <string_view>
#include <unordered_map>

#include "common/text.h"
#include "merge/param_line.h"

namespace {

// Key -> position of the last base line that carries it.
std::unordered_map<std::string, std::size_t> last_line_of_each_key(const ScriptLines& lines) {
  std::unordered_map<std::string, std::size_t> positions;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<std::string> key = get_param_key(lines[i])) positions[std::move(*key)] = i;
  }
  return positions;
}

std::string join(const ScriptLines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

}  // namespace

std::string build_merged_script(const ScriptLines& base_file_lines, const FinalChanges& final_changes) {
  ScriptLines output_lines = base_file_lines;
  const auto base_params_map = last_line_of_each_key(base_file_lines);
  const std::size_t base_count = output_lines.size();
  for (const auto& [key, line] : final_changes) {
    const auto found = base_params_map.find(key);
    if (found != base_params_map.end()) {
      output_lines[found->second] = line + '\n';
    } else {
      output_lines.push_back(line + '\n');
    }
  }
  if (base_count > 0 && output_lines.size() > base_count && !ends_with_line_terminator(output_lines[base_count - 1])) {
    output_lines[base_count - 1] += '\n';
  }
  return join(output_lines);
}
