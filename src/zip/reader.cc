#include "zip/reader.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/path_text.h"
#include "common/platform_files.h"
#include "common/utf8.h"
#include "zip/directory.h"
#include "zip/format.h"
#include "zip/member_decoder.h"
#include "zip/member_error.h"
#include "zip/member_record.h"
#include "zip/name.h"
#include "zip/name_index.h"

namespace zf = zip_format;

namespace {

// What a whole read sets aside ahead for the member, at most.
constexpr std::uint64_t READ_RESERVE_MOST = 16 << 20;

}  // namespace

struct ZipReader::State {
  std::string label;  // names the archive in messages
  ByteSource source;
  ZipDirectory directory;

  // Decoded on demand: reading one member of a large archive (the game's
  // base container) needs neither the full listing nor an index, and
  // decoding and indexing tens of thousands of names costs more than
  // finding one name in the stored records. Built once, whichever thread
  // asks first; never changed after.
  struct Names {
    std::vector<std::string> listed;      // as names() offers them
    std::vector<std::string_view> views;  // of `listed`, for the index
    NameIndex index;
  };
  mutable std::once_flag names_once;
  mutable std::unique_ptr<Names> names;
  mutable std::atomic<bool> names_ready{false};
  mutable std::atomic<bool> looked_up{false};  // set by the first lookup

  [[noreturn]] void fail_open(const std::string& cause) const {
    throw std::runtime_error("cannot open " + label + ": " + cause);
  }
  [[noreturn]] void fail_member(std::string_view name, const std::string& cause) const {
    throw std::runtime_error("cannot read '" + std::string(name) + "' from " + label + ": " + cause);
  }
};

namespace {

// Names the two entries in a message; their names are valid by now.
void refuse_overlaps(const ZipReader::State& state, std::vector<ZipMemberSpan>& spans) {
  const auto overlap = find_overlapping_members(spans);
  if (!overlap) return;
  const auto name = [&state](std::size_t entry) {
    const ZipNameBytes bytes = state.directory.name_of(state.directory.entries[entry]);
    return "'" + decode_zip_name(bytes.bytes, bytes.utf8) + "'";
  };
  state.fail_open("the members " + name(overlap->first) + " and " + name(overlap->second) + " overlap");
}

// Keeps every entry, or with `only` those of that one name.
void read_directory(ZipReader::State& state, MemberOverlap overlap, const ZipNameMatcher* only = nullptr) {
  std::vector<ZipMemberSpan> spans;  // only for the check, then gone
  try {
    state.directory = read_zip_directory(state.source, overlap == MemberOverlap::refused ? &spans : nullptr, only);
  } catch (const std::runtime_error& e) {
    state.fail_open(e.what());
  }
  if (const std::optional<std::string>& name = state.directory.invalid_utf8_name) {
    state.fail_open("the entry name '" + decode_utf8_lossy(*name) + "' is marked as UTF-8 but is not valid UTF-8");
  }
  refuse_overlaps(state, spans);
}

void decode_names(const ZipReader::State& state) {
  auto names = std::make_unique<ZipReader::State::Names>();
  names->listed.reserve(state.directory.entries.size());
  for (const ZipDirectoryEntry& entry : state.directory.entries) {
    const ZipNameBytes name = state.directory.name_of(entry);
    names->listed.push_back(decode_zip_name(name.bytes, name.utf8));
  }
  names->views.assign(names->listed.begin(), names->listed.end());  // `listed` is complete: the views stay valid
  names->index = NameIndex(names->views);
  state.names = std::move(names);
  state.names_ready.store(true, std::memory_order_release);
}

const ZipReader::State::Names& decoded_names(const ZipReader::State& state) {
  std::call_once(state.names_once, [&state] { decode_names(state); });
  return *state.names;
}

// The last entry called `name`. The first lookup walks the stored records
// from the end; later ones, which come when a caller reads many members,
// use the index.
std::optional<std::size_t> find_entry(const ZipReader::State& state, std::string_view name) {
  if (state.names_ready.load(std::memory_order_acquire) || state.looked_up.exchange(true)) {
    return decoded_names(state).index.find(name);
  }
  const std::vector<ZipDirectoryEntry>& entries = state.directory.entries;
  const ZipNameMatcher matcher(name);
  for (std::size_t i = entries.size(); i-- > 0;) {
    const ZipNameBytes bytes = state.directory.name_of(entries[i]);
    if (matcher.matches(bytes.bytes, bytes.utf8)) return i;
  }
  return std::nullopt;
}

const ZipDirectoryEntry& entry_named(const ZipReader::State& state, std::string_view name) {
  const std::optional<std::size_t> found = find_entry(state, name);
  if (!found) throw std::runtime_error("there is no member '" + std::string(name) + "' in " + state.label);
  return state.directory.entries[*found];
}

// The member of `entry`, listed as `name`, handed to `sink`.
void copy_entry(const ZipReader::State& state, const ZipDirectoryEntry& entry, std::string_view name,
                const ChunkSink& sink) {
  try {
    decode_zip_member(state.source, read_zip_member_record(state.source, entry), sink);
  } catch (const ZipMemberError& e) {
    state.fail_member(name, e.what());
  }
}

ZipMemberInfo describe_member(const ByteSource& source, const ZipMemberRecord& record) {
  ZipMemberInfo info;
  info.uncompressed_size = record.uncompressed_size;
  info.decoding_memory = zip_decoding_memory(record);
  const bool encrypted = (record.flags & zf::FLAG_ENCRYPTED) != 0;
  if (record.method == zf::METHOD_STORED && !encrypted && record.compressed_size == record.uncompressed_size) {
    info.stored_data = zip_member_data(source, record);
  }
  return info;
}

std::unique_ptr<ZipReader::State> open_state(const std::filesystem::path& path, std::string label,
                                             MemberOverlap overlap, const ZipNameMatcher* only = nullptr) {
  auto state = std::make_unique<ZipReader::State>();
  state->label = std::move(label);
  // The file system's own word for a missing file, the same on every
  // system, rather than the text each system gives its open call's code.
  std::error_code cause;
  const std::filesystem::file_status status = platform::status(path, cause);
  if (status.type() == std::filesystem::file_type::not_found) state->fail_open(cause.message());
  if (status.type() == std::filesystem::file_type::directory) state->fail_open("it is a folder, not a file");
  try {
    state->source = file_byte_source(path);
  } catch (const std::system_error& e) {
    state->fail_open(e.code().message());  // the file's name is in the label already
  }
  read_directory(*state, overlap, only);
  return state;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::open_file(const std::filesystem::path& path, MemberOverlap overlap) {
  return ZipReader(open_state(path, "'" + path_text(path) + "'", overlap));
}

ZipReader ZipReader::open_file(const std::filesystem::path& path, std::string label) {
  return ZipReader(open_state(path, std::move(label), MemberOverlap::refused));
}

std::string ZipReader::read_one(const std::filesystem::path& path, std::string_view name) {
  const ZipNameMatcher only(name);
  return ZipReader(open_state(path, "'" + path_text(path) + "'", MemberOverlap::allowed, &only)).read(name);
}

ZipReader ZipReader::open_bytes(std::string bytes) {
  auto state = std::make_unique<State>();
  state->label = "the archive in memory";
  state->source = memory_byte_source(std::move(bytes));
  read_directory(*state, MemberOverlap::refused);
  return ZipReader(std::move(state));
}

ZipReader ZipReader::open_range(ByteRange range, std::string label) const {
  auto state = std::make_unique<State>();
  state->label = std::move(label);
  try {
    state->source = state_->source.window(range);
  } catch (const std::out_of_range& e) {
    state->fail_open(e.what());
  }
  read_directory(*state, MemberOverlap::refused);
  return ZipReader(std::move(state));
}

const std::vector<std::string>& ZipReader::names() const { return decoded_names(*state_).listed; }

std::string ZipReader::read(std::string_view name) const {
  const ZipDirectoryEntry& entry = entry_named(*state_, name);
  std::string content;
  // Room for what the directory declares, up to a bound: a false size may
  // not make the reader set aside more than that.
  if (entry.declared_size_known) {
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.declared_size, READ_RESERVE_MOST)));
  }
  copy_entry(*state_, entry, name, [&content](std::string_view piece) { content.append(piece); });
  return content;
}

void ZipReader::copy_to(std::string_view name, const ChunkSink& sink) const {
  copy_entry(*state_, entry_named(*state_, name), name, sink);
}

std::optional<std::uint64_t> ZipReader::declared_size(std::string_view name) const {
  const std::optional<std::size_t> found = find_entry(*state_, name);
  if (!found) return std::nullopt;
  const ZipDirectoryEntry& entry = state_->directory.entries[*found];
  if (!entry.declared_size_known) return std::nullopt;
  return entry.declared_size;
}

ZipMemberInfo ZipReader::member_info(std::string_view name) const {
  const ZipDirectoryEntry& entry = entry_named(*state_, name);
  try {
    return describe_member(state_->source, read_zip_member_record(state_->source, entry));
  } catch (const ZipMemberError& e) {
    state_->fail_member(name, e.what());
  }
}
