#include "zip/reader.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/packed_texts.h"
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

namespace zip {

namespace {

// What a whole read sets aside ahead for the member, at most.
constexpr std::uint64_t READ_RESERVE_MOST = 16 << 20;

}  // namespace

struct Reader::State {
  std::string label;  // names the archive in messages
  ByteSource source;
  // Its name bytes go once the names are decoded (under names_mutex): the
  // decoded names say the same, and an archive may list a million.
  mutable Directory directory;

  // Decoded on demand: reading one member of a large archive (the game's
  // base container) needs neither the full listing nor an index, and
  // decoding and indexing tens of thousands of names costs more than
  // finding one name in the stored records. Built once, whichever thread
  // asks first; never changed after.
  // Packed, as an archive may list a million names: a string each took
  // twice their bytes.
  struct Names {
    PackedTexts texts;
    std::vector<PackedTexts::Handle> listed;  // in `texts`, in directory order
    NameIndex index;
    std::string_view at(std::size_t entry) const { return texts.at(listed[entry]); }
  };
  // A lock, not std::call_once: MinGW's call_once stays locked for ever
  // after its function throws, as a failed allocation may.
  mutable std::mutex names_mutex;
  mutable std::unique_ptr<Names> names;
  mutable std::unique_ptr<std::vector<std::string>> names_as_strings;  // names(), made when first asked for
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
void refuse_overlaps(const Reader::State& state, std::vector<MemberSpan>& spans) {
  const auto overlap = find_overlapping_members(spans);
  if (!overlap) return;
  const auto name = [&state](std::size_t entry) {
    const NameBytes bytes = state.directory.name_of(state.directory.entries[entry]);
    return "'" + decode_name(bytes.bytes, bytes.utf8) + "'";
  };
  state.fail_open("the members " + name(overlap->first) + " and " + name(overlap->second) + " overlap");
}

// Keeps every entry, or with `only` those of that one name.
void read_directory(Reader::State& state, MemberOverlap overlap, const NameMatcher* only = nullptr) {
  std::vector<MemberSpan> spans;  // only for the check, then gone
  try {
    state.directory = read_directory(state.source, overlap == MemberOverlap::refused ? &spans : nullptr, only);
  } catch (const std::runtime_error& e) {
    state.fail_open(e.what());
  }
  if (const std::optional<std::string>& name = state.directory.invalid_utf8_name) {
    state.fail_open("the entry name '" + decode_utf8_lossy(*name) + "' is marked as UTF-8 but is not valid UTF-8");
  }
  refuse_overlaps(state, spans);
}

void decode_names(const Reader::State& state) {
  auto names = std::make_unique<Reader::State::Names>();
  names->listed.reserve(state.directory.entries.size());
  for (const DirectoryEntry& entry : state.directory.entries) {
    const NameBytes name = state.directory.name_of(entry);
    names->listed.push_back(names->texts.add(decode_name(name.bytes, name.utf8)));
  }
  const Reader::State::Names& built = *names;  // stays where it is: the index may call on it
  names->index = NameIndex(built.listed.size(), [&built](std::size_t entry) { return built.at(entry); });
  state.names = std::move(names);
  std::string().swap(state.directory.name_bytes);  // an assignment would keep the room
  state.names_ready.store(true, std::memory_order_release);
}

const Reader::State::Names& decoded_names(const Reader::State& state) {
  if (state.names_ready.load(std::memory_order_acquire)) return *state.names;
  const std::lock_guard lock(state.names_mutex);
  if (!state.names) decode_names(state);
  return *state.names;
}

// The last entry called `name`. The first lookup walks the stored records
// from the end, holding the names' lock so that their bytes stay; later
// ones, which come when a caller reads many members, use the index.
std::optional<std::size_t> find_entry(const Reader::State& state, std::string_view name) {
  if (state.names_ready.load(std::memory_order_acquire) || state.looked_up.exchange(true)) {
    return decoded_names(state).index.find(name);
  }
  const std::lock_guard lock(state.names_mutex);
  if (state.names) return state.names->index.find(name);
  const std::vector<DirectoryEntry>& entries = state.directory.entries;
  const NameMatcher matcher(name);
  for (std::size_t i = entries.size(); i-- > 0;) {
    const NameBytes bytes = state.directory.name_of(entries[i]);
    if (matcher.matches(bytes.bytes, bytes.utf8)) return i;
  }
  return std::nullopt;
}

const DirectoryEntry& entry_named(const Reader::State& state, std::string_view name) {
  const std::optional<std::size_t> found = find_entry(state, name);
  if (!found) throw std::runtime_error("there is no member '" + std::string(name) + "' in " + state.label);
  return state.directory.entries[*found];
}

// The member of `entry`, listed as `name`, handed to `sink`.
void copy_entry(const Reader::State& state, const DirectoryEntry& entry, std::string_view name,
                const ChunkSink& sink) {
  try {
    decode_member(state.source, read_entry_header(state.source, entry), sink);
  } catch (const MemberError& e) {
    state.fail_member(name, e.what());
  }
}

MemberInfo describe_member(const ByteSource& source, const EntryHeader& header) {
  MemberInfo info;
  info.uncompressed_size = header.uncompressed_size;
  info.decoding_memory = decoding_memory(header);
  const bool encrypted = (header.flags & FLAG_ENCRYPTED) != 0;
  if (header.method == METHOD_STORED && !encrypted && header.compressed_size == header.uncompressed_size) {
    info.stored_data = member_data(source, header);
  }
  return info;
}

std::unique_ptr<Reader::State> open_state(const std::filesystem::path& path, std::string label,
                                             MemberOverlap overlap, const NameMatcher* only = nullptr) {
  auto state = std::make_unique<Reader::State>();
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

Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Reader Reader::open_file(const std::filesystem::path& path, MemberOverlap overlap) {
  return Reader(open_state(path, "'" + path_text(path) + "'", overlap));
}

Reader Reader::open_file(const std::filesystem::path& path, std::string label) {
  return Reader(open_state(path, std::move(label), MemberOverlap::refused));
}

std::string Reader::read_one(const std::filesystem::path& path, std::string_view name) {
  const NameMatcher only(name);
  return Reader(open_state(path, "'" + path_text(path) + "'", MemberOverlap::allowed, &only)).read(name);
}

Reader Reader::open_bytes(std::string bytes) {
  auto state = std::make_unique<State>();
  state->label = "the archive in memory";
  state->source = memory_byte_source(std::move(bytes));
  read_directory(*state, MemberOverlap::refused);
  return Reader(std::move(state));
}

Reader Reader::open_range(ByteRange range, std::string label) const {
  auto state = std::make_unique<State>();
  state->label = std::move(label);
  try {
    state->source = state_->source.window(range);
  } catch (const std::out_of_range& e) {
    state->fail_open(e.what());
  }
  read_directory(*state, MemberOverlap::refused);
  return Reader(std::move(state));
}

const std::vector<std::string>& Reader::names() const {
  const Reader::State::Names& names = decoded_names(*state_);
  const std::lock_guard lock(state_->names_mutex);
  if (!state_->names_as_strings) {
    auto listed = std::make_unique<std::vector<std::string>>();
    listed->reserve(names.listed.size());
    for (std::size_t entry = 0; entry < names.listed.size(); ++entry) listed->emplace_back(names.at(entry));
    state_->names_as_strings = std::move(listed);
  }
  return *state_->names_as_strings;
}

std::size_t Reader::name_count() const { return state_->directory.entries.size(); }

std::string_view Reader::name_at(std::size_t index) const {
  const Reader::State::Names& names = decoded_names(*state_);
  if (index >= names.listed.size()) throw std::out_of_range("no entry " + std::to_string(index));
  return names.at(index);
}

std::string Reader::read(std::string_view name) const {
  const DirectoryEntry& entry = entry_named(*state_, name);
  std::string content;
  // Room for what the directory declares, up to a bound: a false size may
  // not make the reader set aside more than that.
  if (entry.declared_size_known) {
    content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.declared_size, READ_RESERVE_MOST)));
  }
  copy_entry(*state_, entry, name, [&content](std::string_view piece) { content.append(piece); });
  return content;
}

void Reader::copy_to(std::string_view name, const ChunkSink& sink) const {
  copy_entry(*state_, entry_named(*state_, name), name, sink);
}

std::optional<std::uint64_t> Reader::declared_size(std::string_view name) const {
  const std::optional<std::size_t> found = find_entry(*state_, name);
  if (!found) return std::nullopt;
  const DirectoryEntry& entry = state_->directory.entries[*found];
  if (!entry.declared_size_known) return std::nullopt;
  return entry.declared_size;
}

MemberInfo Reader::member_info(std::string_view name) const {
  const DirectoryEntry& entry = entry_named(*state_, name);
  try {
    return describe_member(state_->source, read_entry_header(state_->source, entry));
  } catch (const MemberError& e) {
    state_->fail_member(name, e.what());
  }
}

}  // namespace zip
