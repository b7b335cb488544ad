#include "sevenz/reader.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/interrupt.h"
#include "common/path_text.h"
#include "sevenz/failure.h"
#include "sevenz/read_outcome.h"
#include "sevenz/windowed_decoding.h"
#include "zip/name_index.h"

struct SevenZipReader::State {
  explicit State(SevenZipArchive opened) : archive(std::move(opened)) {
    for (const SevenZipEntry& entry : archive.entries) names.push_back(entry.name);
    index = zip::NameIndex(names);
  }

  SevenZipArchive archive;
  std::vector<std::string_view> names;
  zip::NameIndex index;
  // copy_to()'s decoder: the part it decodes, and the window of the
  // folder's stream it stands in, whole even where two parts share it.
  std::size_t part = 0;
  std::optional<WindowedDecoding> decoding;
  std::uint64_t window_offset = 0;
  std::string window;
  std::optional<DecodingFailure> failure;  // where decoding ends, after the window
};

namespace {

std::size_t index_of(const SevenZipReader::State& state, std::string_view name) {
  const std::optional<std::size_t> found = state.index.find(name);
  if (!found) {
    throw std::runtime_error("there is no member '" + std::string(name) + "' in 7z archive '" +
                             path_text(state.archive.path) + "'");
  }
  return *found;
}

void start_decoding(SevenZipReader::State& state, std::size_t part) {
  state.part = part;
  state.decoding.emplace(state.archive, state.archive.parts[part], [] { throw_if_interrupted(); });
}

// Leaves the decoder where it can move forward to the first byte of member
// `entry`: where it stands, when that is not beyond it, or at the start of
// its part.
void move_before(SevenZipReader::State& state, std::size_t entry) {
  const SevenZipMember& member = state.archive.members[entry];
  const std::size_t part = parts_read(state.archive, entry).first;
  if (state.decoding && state.part == part && state.window_offset <= member.offset) return;
  start_decoding(state, part);
  state.window_offset = state.archive.parts[part].offset;
  state.window.clear();
  state.failure.reset();
}

// Whether the decoder stands at the end of a part that the next part of the
// folder continues inside the current window.
bool window_goes_on(const SevenZipReader::State& state) {
  const std::uint64_t end = state.window_offset + state.window.size();
  const auto& parts = state.archive.parts;
  return end % DECODING_WINDOW != 0 && state.decoding->done() && state.part + 1 < parts.size() &&
         parts[state.part + 1].folder == parts[state.part].folder;
}

// Decodes the next window of the folder's stream, going on into the
// folder's next part after one that is done: where a part ends inside a
// window, the next one's first bytes make it whole, as decoding the folder
// front to back decodes it, so that its damage fails the same member.
void next_window(SevenZipReader::State& state) {
  state.window_offset += state.window.size();
  state.window.clear();
  do {
    if (state.decoding->done()) start_decoding(state, state.part + 1);
    const DecodedWindow window = state.decoding->next();
    state.window.append(window.bytes);
    state.failure = window.failure;
  } while (!state.failure && window_goes_on(state));
  // Damage noticed in this window loses all of it, the first part's bytes too.
  if (state.failure && state.failure->offset <= state.window_offset) state.window.clear();
}

// Hands the bytes of member `entry` to `sink` and returns their CRC. A
// failure before the member's first byte came while moving forward to it,
// and is the archive's, as it was when libarchive skipped to the member.
std::uint32_t copy_member(SevenZipReader::State& state, std::size_t entry, const ChunkSink& sink) {
  const SevenZipMember& member = state.archive.members[entry];
  unsigned long crc = 0;
  const std::uint64_t end = member.offset + member.size;
  for (std::uint64_t at = member.offset; at < end;) {
    const std::uint64_t window_end = state.window_offset + state.window.size();
    if (at >= window_end) {
      if (state.failure) throw std::runtime_error(read_failure(state.archive, entry, *state.failure));
      next_window(state);
      continue;
    }
    const std::string_view bytes = std::string_view(state.window)
                                       .substr(static_cast<std::size_t>(at - state.window_offset),
                                               static_cast<std::size_t>(std::min(end, window_end) - at));
    sink(bytes);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    at += bytes.size();
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

SevenZipReader::SevenZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
SevenZipReader::SevenZipReader(SevenZipReader&&) noexcept = default;
SevenZipReader& SevenZipReader::operator=(SevenZipReader&&) noexcept = default;
SevenZipReader::~SevenZipReader() = default;

SevenZipReader SevenZipReader::open_file(const std::filesystem::path& path) {
  return SevenZipReader(std::make_unique<State>(open_seven_zip_archive(path)));
}

const std::vector<SevenZipEntry>& SevenZipReader::entries() const { return state_->archive.entries; }

std::uint64_t SevenZipReader::declared_size(std::string_view name) const {
  return state_->archive.entries[index_of(*state_, name)].size;
}

std::uint64_t SevenZipReader::decoding_memory() const {
  std::uint64_t most = 0;
  for (const SevenZipPart& part : state_->archive.parts) most = std::max(most, part.memory);
  return most;
}

std::size_t SevenZipReader::entry_to_read(std::string_view name) const {
  const std::size_t index = index_of(*state_, name);
  if (state_->archive.entries[index].is_directory) {
    throw std::runtime_error("'" + std::string(name) + "' is a folder in 7z archive '" +
                             path_text(state_->archive.path) + "', not a file");
  }
  return index;
}

void SevenZipReader::copy_to(std::string_view name, const ChunkSink& sink) {
  const std::size_t index = entry_to_read(name);
  const SevenZipArchive& archive = state_->archive;
  const SevenZipMember& member = archive.members[index];
  std::uint32_t crc = 0;
  if (member.size > 0) {
    try {
      move_before(*state_, index);
      crc = copy_member(*state_, index, sink);
    } catch (...) {
      // The decoder may stand anywhere inside a member now; start afresh next time.
      state_->decoding.reset();
      throw;
    }
  }
  if (member.crc && *member.crc != crc) {
    throw std::runtime_error(seven_zip_member_failure(archive.path, name, seven_zip_cause::bad_crc(crc, *member.crc)));
  }
}

const SevenZipArchive& SevenZipReader::archive() const { return state_->archive; }
