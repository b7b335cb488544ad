#include "merge/base_params.h"

#include <limits>
#include <span>
#include <unordered_set>

#include "merge/param_line.h"

namespace {

constexpr std::size_t NO_LINE = std::numeric_limits<std::size_t>::max();

// `line` without the LF, CR LF or CR that ends it, if one does.
std::string_view without_copy_terminator(std::string_view line) {
  if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
  if (line.ends_with('\n') || line.ends_with('\r')) return line.substr(0, line.size() - 1);
  return line;
}

using Changes = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// Copy lines [start, copy_end) and base lines [start, base_end) lie between
// the shared start and the shared end.
struct BaseParams::Span {
  std::size_t start = 0;
  std::size_t copy_end = 0;
  std::size_t base_end = 0;
};

BaseParams::BaseParams(const ScriptLines& base) {
  params_.entries.reserve(base.size());
  params_.index.reserve(base.size());
  lines_.reserve(base.size()), keys_.reserve(base.size()), earlier_.reserve(base.size());
  for (std::size_t i = 0; i < base.size(); ++i) add_line(i, base[i]);
}

// Line `i` of the base: its text, its key, and its place among the key's lines.
void BaseParams::add_line(std::size_t i, std::string_view line) {
  lines_.push_back(without_copy_terminator(line));
  const std::optional<std::string_view> key = param_key_view(line);
  keys_.push_back(key.value_or(std::string_view()));
  if (!key) return earlier_.push_back(NO_LINE);
  const std::size_t entry = store_param(params_, *key, trim_script_whitespace(line));
  if (entry == last_line_.size()) last_line_.push_back(NO_LINE);
  earlier_.push_back(last_line_[entry]);
  last_line_[entry] = i;
}

BaseParams::Span BaseParams::lines_between(const std::vector<std::string_view>& copy) const {
  std::size_t start = 0;
  while (start < copy.size() && start < lines_.size() && copy[start] == lines_[start]) ++start;
  std::size_t copy_end = copy.size(), base_end = lines_.size();
  while (copy_end > start && base_end > start && copy[copy_end - 1] == lines_[base_end - 1]) --copy_end, --base_end;
  return {start, copy_end, base_end};
}

// The copy's text for `key`, one of the keys named between the shared
// start and end: `own` holds what the copy's lines there say.
std::optional<std::string_view> BaseParams::copy_text(std::string_view key, const ParamViews& own,
                                                      const Span& span) const {
  const auto entry = params_.index.find(key);
  // Its last line lies in the shared end, in the copy as in the base.
  if (entry != params_.index.end() && last_line_[entry->second] >= span.base_end) {
    return params_.entries[entry->second].second;
  }
  if (const std::string_view* text = find_param(own, key)) return *text;
  if (entry == params_.index.end()) return std::nullopt;
  // Else its last line in the shared start, if it has one there.
  std::size_t line = last_line_[entry->second];
  while (line != NO_LINE && line >= span.start) line = earlier_[line];
  if (line == NO_LINE) return std::nullopt;
  return trim_script_whitespace(lines_[line]);
}

Changes BaseParams::changed_in(const std::vector<std::string_view>& copy) const {
  const Span span = lines_between(copy);
  const ParamViews own =
      parse_param_views(std::span<const std::string_view>(copy).subspan(span.start, span.copy_end - span.start));
  std::unordered_set<std::string_view> looked_at;
  Changes changed;
  const auto look_at = [&](std::string_view key) {
    if (!looked_at.insert(key).second) return;
    const std::optional<std::string_view> text = copy_text(key, own, span);
    if (!text) return;
    const std::string_view* base_text = find_param(params_, key);
    if (!base_text || *base_text != *text) changed.emplace_back(key, *text);
  };
  for (const auto& entry : own.entries) look_at(entry.first);
  for (std::size_t line = span.start; line < span.base_end; ++line) {
    if (!keys_[line].empty()) look_at(keys_[line]);
  }
  return changed;
}
