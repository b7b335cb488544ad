#include "output/merged_script.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "merge/param_line.h"

namespace {

// Key -> position of the last base line that carries it.
std::unordered_map<std::string_view, std::size_t> last_line_of_each_key(const ScriptLines& lines) {
  std::unordered_map<std::string_view, std::size_t> positions;
  positions.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const std::optional<std::string_view> key = param_key_view(lines[i])) positions[*key] = i;
  }
  return positions;
}

void append_line(std::string& text, const std::string& line) {
  text += line;
  text += '\n';
}

// Where each chosen line goes: in place of a base line, or after the base.
struct Placed {
  std::vector<const std::string*> replacing;  // per base line; null where it stays
  std::vector<const std::string*> appended;   // in ascending key order
  std::size_t bytes = 0;                       // of the chosen lines with their LFs
};

Placed place_changes(const ScriptLines& base_file_lines, const FinalChanges& final_changes) {
  const auto last_lines = last_line_of_each_key(base_file_lines);
  Placed placed{std::vector<const std::string*>(base_file_lines.size(), nullptr), {}, 0};
  for (const auto& [key, line] : final_changes) {
    const auto found = last_lines.find(key);
    if (found != last_lines.end()) {
      placed.replacing[found->second] = &line;
    } else {
      placed.appended.push_back(&line);
    }
    placed.bytes += line.size() + 1;
  }
  return placed;
}

}  // namespace

// The text is written once, line by line, rather than the base's lines
// copied and then joined: the base script has thousands of lines.
std::string build_merged_script(const ScriptLines& base_file_lines, const FinalChanges& final_changes) {
  const Placed placed = place_changes(base_file_lines, final_changes);
  std::string text;
  std::size_t size = placed.bytes + 1;
  for (const std::string& line : base_file_lines) size += line.size();
  text.reserve(size);
  for (std::size_t i = 0; i < base_file_lines.size(); ++i) {
    if (placed.replacing[i]) {
      append_line(text, *placed.replacing[i]);
    } else {
      text += base_file_lines[i];
    }
  }
  if (!placed.appended.empty() && !text.empty() && !ends_with_line_terminator(text)) text += '\n';
  for (const std::string* line : placed.appended) append_line(text, *line);
  return text;
}
