// A container stored in an outer archive and read where it lies
// (zip::Reader::open_range), against the same bytes read on their own
// (zip::Reader::open_bytes): both open, or both fail with the same message;
// they list the same names; every member reads the same bytes, or fails
// with the same message, whole and in pieces; member_info says the same.
// The outer archive is read from memory and from a file, and the first
// stored ".pak" in the container is compared the same way again, a window
// inside a window.
//
// The input: one byte that lays out the outer archive (see outer_archive),
// then the container's bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "input_file.h"
#include "member_reads.h"
#include "property.h"
#include "support/zip_builder.h"
#include "zip/reader.h"

namespace {

constexpr std::string_view CONTAINER_NAME = "mods/inner.pak";

// The outer archive around `container`: a Deflate member before it and a
// stored one after it or not, classic or ZIP64 end records, a comment or
// none, as the bits of `layout` say.
std::string outer_archive(std::uint8_t layout, const std::string& container) {
  std::vector<ZipFixtureEntry> entries;
  if ((layout & 0x01) != 0) entries.push_back({"before.txt", std::string(17u * (layout >> 4), 'b'), 8});
  entries.push_back({std::string(CONTAINER_NAME), container});
  if ((layout & 0x02) != 0) entries.push_back({"after.txt", "after"});
  ZipLayout records;
  records.zip64_end = (layout & 0x04) != 0;
  if ((layout & 0x08) != 0) records.comment = "outer comment";
  return build_zip(entries, records);
}

template <typename Open>
std::optional<zip::Reader> opened(Open open, std::string& failure) {
  try {
    return open();
  } catch (const std::exception& e) {
    failure = e.what();
    return std::nullopt;
  }
}

// The name open_bytes gives its archive in messages, learnt from the
// failure both readers give for no bytes at all, so that the in-place
// reader can be given the same name and their messages compared whole.
const std::string& memory_label() {
  static const std::string label = [] {
    const zip::Reader outer = zip::Reader::open_bytes(build_zip({{"a", "a"}}));
    std::string alone, in_place;
    opened([] { return zip::Reader::open_bytes(""); }, alone);
    opened([&] { return outer.open_range({0, 0}, "\x01"); }, in_place);
    const std::size_t marker = in_place.find('\x01');
    const std::size_t suffix = in_place.size() - marker - 1;
    require(marker != std::string::npos && alone.size() >= marker + suffix &&
                alone.compare(0, marker, in_place, 0, marker) == 0 &&
                alone.compare(alone.size() - suffix, suffix, in_place, marker + 1) == 0,
            "both readers refuse no bytes alike", [&] { return alone + " / " + in_place; });
    return alone.substr(marker, alone.size() - marker - suffix);
  }();
  return label;
}

// What member_info says, or how it fails, as one text.
std::string info_text(const zip::Reader& reader, const std::string& name) {
  try {
    const zip::MemberInfo info = reader.member_info(name);
    std::string text = std::to_string(info.uncompressed_size) + " memory " + std::to_string(info.decoding_memory);
    if (info.stored_data) text += " at " + std::to_string(info.stored_data->offset) + "+" +
                                  std::to_string(info.stored_data->size);
    return text;
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
}

void require_same(const ReadOutcome& in_place, const ReadOutcome& alone, std::string_view property,
                  const std::string& name) {
  require(in_place.ok == alone.ok && in_place.bytes_or_error == alone.bytes_or_error, property, [&] {
    const auto text = [](const ReadOutcome& o) { return o.ok ? "read " + std::to_string(o.bytes_or_error.size()) +
                                                                   " bytes" : "failed: " + o.bytes_or_error; };
    return shown(name) + ": in place " + text(in_place) + ", alone " + text(alone);
  });
}

void compare_members(const zip::Reader& in_place, const zip::Reader& alone) {
  const std::vector<std::string>& names = alone.names();
  require(in_place.names() == names, "a container lists the same in place");
  for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
    require_same(read_whole(in_place, name), read_whole(alone, name), "a member reads the same in place", name);
    require_same(read_in_pieces(in_place, name), read_in_pieces(alone, name),
                 "a member reads the same in place in pieces", name);
    require(info_text(in_place, name) == info_text(alone, name), "member_info says the same in place",
            [&] { return shown(name) + ": " + info_text(in_place, name) + " / " + info_text(alone, name); });
  }
}

// The first stored ".pak" that `reader` lists, with where its data lies.
std::optional<std::pair<std::string, ByteRange>> first_stored_pak(const zip::Reader& reader) {
  for (const std::string& name : reader.names()) {
    if (!ends_with_ignoring_case(name, ".pak")) continue;
    std::optional<zip::MemberInfo> info;
    try {
      info = reader.member_info(name);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (!info->stored_data) return std::nullopt;
    return std::make_pair(name, *info->stored_data);
  }
  return std::nullopt;
}

// `container` read in `range` of `outer`, and alone; then, while `depth`
// allows, its first stored ".pak" the same way.
void compare_container(const zip::Reader& outer, ByteRange range, const std::string& container, int depth) {
  std::string in_place_failure, alone_failure;
  const std::optional<zip::Reader> in_place =
      opened([&] { return outer.open_range(range, memory_label()); }, in_place_failure);
  const std::optional<zip::Reader> alone = opened([&] { return zip::Reader::open_bytes(container); }, alone_failure);
  require(in_place.has_value() == alone.has_value() && in_place_failure == alone_failure,
          "a container opens in place as alone", [&] { return in_place_failure + " / " + alone_failure; });
  if (!alone) return;
  compare_members(*in_place, *alone);
  if (depth == 0) return;
  const auto pak = first_stored_pak(*alone);
  if (!pak) return;
  const ByteRange inner = pak->second;
  compare_container(*in_place, inner, container.substr(inner.offset, inner.size), depth - 1);
}

// The container's range in `outer`, which stores it whole.
ByteRange container_range(const zip::Reader& outer, std::size_t size) {
  const std::optional<ByteRange> range = outer.member_info(std::string(CONTAINER_NAME)).stored_data;
  require(range.has_value() && range->size == size, "the outer archive stores the container as it is");
  return *range;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string container(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string outer = outer_archive(data[0], container);
  static const InputFile file(".zip");
  file.write(outer);
  for (const zip::Reader& reader : {zip::Reader::open_bytes(outer), zip::Reader::open_file(file.path())}) {
    compare_container(reader, container_range(reader, container.size()), container, 1);
  }
  return 0;
}
