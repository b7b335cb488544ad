// Checks shared by the archive targets: reading a member whole (the ZIP
// reader's `read(name)`) and piece by piece (`copy_to(name, sink)`, which
// the ZIP and the 7z reader have in common), and telling "no such member"
// apart from other failures.
#pragma once

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "property.h"

// What one read gave: the bytes, or the failure's text.
struct ReadOutcome {
  bool ok = false;
  std::string bytes_or_error;
};

template <typename Reader>
ReadOutcome read_whole(Reader& reader, std::string_view name) {
  try {
    return {true, reader.read(name)};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

// The pieces handed to the sink, joined; a failure after some pieces is a
// failure.
template <typename Reader>
ReadOutcome read_in_pieces(Reader& reader, std::string_view name) {
  std::string joined;
  try {
    reader.copy_to(name, [&joined](std::string_view piece) { joined.append(piece); });
    return {true, joined};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

// Two reads of one member agree: both give the same bytes, or both fail.
void require_same_outcome(const ReadOutcome& a, const ReadOutcome& b, std::string_view property, std::string_view name);

// The text a reader's failure has for a name it does not list, learnt once
// from a name that cannot be listed, so that a listed name's failure can be
// checked not to be that one.
struct MissingMemberText {
  std::string probe;    // the name asked for
  std::string message;  // the failure it gave
};

// Asks `reader` for a name that is not in `listed` and requires the read to
// fail.
template <typename Reader>
MissingMemberText learn_missing_member_text(Reader& reader, const std::vector<std::string>& listed) {
  MissingMemberText missing{"fuzz-probe", {}};
  while (std::find(listed.begin(), listed.end(), missing.probe) != listed.end()) missing.probe += '~';
  const ReadOutcome outcome = read_in_pieces(reader, missing.probe);
  require(!outcome.ok, "a name that is not listed cannot be read", [&] { return shown(missing.probe); });
  missing.message = outcome.bytes_or_error;
  return missing;
}

// Requires that `outcome`, a read of the listed name `name`, is not the
// failure the reader gives for a name it does not have.
void require_found(const MissingMemberText& missing, const ReadOutcome& outcome, std::string_view name);
