/*
 * Sends each request on an open archive to the ZIP or 7z reader held in its variant, chosen by the
 * tag the caller passes. The archive does not record the tag, so callers must hand back the type
 * they opened it with; reader_of() checks the two against each other wherever a reader is used.
 * Listings are built from a count and an access by index, while member contents go straight from
 * the reader to the caller's sink. Failures of the archive itself are runtime errors, and a wrong
 * tag is a logic error, so that a handler for damaged input does not hide it.
 */
#include "intake/archive.h"

#include <stdexcept>
#include <utility>

namespace {

// The reader that `type` names; a tag that does not match the open archive is
// a programming error, reported rather than guessed around.
template <typename Reader, typename Variant>
auto& reader_of(Variant& reader, ArchiveType type) {
  // `Variant` is deduced with its constness, so a const archive yields a const reader and one
  // template serves both.
  if (auto* held = std::get_if<Reader>(&reader)) return *held;
  throw std::logic_error("the archive is not of type " + std::string(archive_type_name(type)));
}

}  // namespace

std::string_view archive_type_name(ArchiveType type) { return type == ArchiveType::zip ? "zip" : "7z"; }

Archive open_archive(const std::filesystem::path& path, ArchiveType type) {
  if (type == ArchiveType::seven_zip) return Archive{SevenZipReader::open_file(path)};
  return Archive{zip::Reader::open_file(path)};
}

Archive open_zip_file(const std::filesystem::path& path, std::string label) {
  return Archive{zip::Reader::open_file(path, std::move(label))};
}

std::optional<ByteRange> member_in_place(const Archive& archive_obj, ArchiveType archive_type,
                                         std::string_view filename) {
  // A 7z tag is answered before the reader is looked at, so callers may ask about either kind.
  if (archive_type != ArchiveType::zip) return std::nullopt;
  return reader_of<zip::Reader>(archive_obj.reader, archive_type).member_info(filename).stored_data;
}

Archive open_zip_in_place(const Archive& archive_obj, ByteRange range, std::string label) {
  // The tag is fixed because only a ZIP archive can be opened this way; a 7z archive passed here
  // ends in reader_of()'s logic error.
  return Archive{reader_of<zip::Reader>(archive_obj.reader, ArchiveType::zip).open_range(range, std::move(label))};
}

std::vector<std::string> get_archive_filenames(const Archive& archive_obj, ArchiveType archive_type) {
  switch (archive_type) {
    case ArchiveType::zip:
      return reader_of<zip::Reader>(archive_obj.reader, archive_type).names();
    case ArchiveType::seven_zip: {
      std::vector<std::string> names;
      for (const SevenZipEntry& entry : reader_of<SevenZipReader>(archive_obj.reader, archive_type).entries()) {
        names.push_back(entry.name);
      }
      return names;
    }
  }
  // Reached only by a value that is neither enumerator, since both cases return.
  return {};
}

std::vector<ArchiveMember> get_archive_members(const Archive& archive_obj, ArchiveType archive_type) {
  std::vector<ArchiveMember> members;
  const std::size_t count = archive_member_count(archive_obj, archive_type);
  members.reserve(count);
  for (std::size_t index = 0; index < count; ++index) members.push_back(archive_member_at(archive_obj, archive_type, index));
  return members;
}

std::size_t archive_member_count(const Archive& archive_obj, ArchiveType archive_type) {
  if (archive_type == ArchiveType::seven_zip) return reader_of<SevenZipReader>(archive_obj.reader, archive_type).entries().size();
  return reader_of<zip::Reader>(archive_obj.reader, archive_type).name_count();
}

ArchiveMember archive_member_at(const Archive& archive_obj, ArchiveType archive_type, std::size_t index) {
  if (archive_type == ArchiveType::seven_zip) {
    const SevenZipEntry& entry = reader_of<SevenZipReader>(archive_obj.reader, archive_type).entries().at(index);
    return {entry.name, entry.is_directory};
  }
  const std::string_view name = reader_of<zip::Reader>(archive_obj.reader, archive_type).name_at(index);
  // The directory flag comes from the name alone: "scripts/" is a directory, "scripts/a.scr" is
  // not. The slash stays in the name, which must match the listing exactly when the member is read
  // back.
  return {std::string(name), name.ends_with('/')};
}

void copy_file_from_archive(Archive& archive_obj, ArchiveType archive_type, std::string_view filename,
                            const ChunkSink& sink) {
  if (archive_type == ArchiveType::seven_zip) {
    reader_of<SevenZipReader>(archive_obj.reader, archive_type).copy_to(filename, sink);
    return;
  }
  reader_of<zip::Reader>(archive_obj.reader, archive_type).copy_to(filename, sink);
}

MemberReadCost member_read_cost(const Archive& archive_obj, ArchiveType archive_type, std::string_view filename) {
  if (archive_type == ArchiveType::seven_zip) {
    // The memory is 0 because a 7z archive's decoding memory is counted once for the whole
    // archive, by archive_decoding_memory(); adding it to each member would count it repeatedly.
    return {reader_of<SevenZipReader>(archive_obj.reader, archive_type).declared_size(filename), 0};
  }
  const zip::MemberInfo info = reader_of<zip::Reader>(archive_obj.reader, archive_type).member_info(filename);
  return {info.uncompressed_size, info.decoding_memory};
}

std::optional<std::uint64_t> declared_member_size(const Archive& archive_obj, ArchiveType archive_type,
                                                  std::string_view filename) {
  if (archive_type != ArchiveType::seven_zip) {
    return reader_of<zip::Reader>(archive_obj.reader, archive_type).declared_size(filename);
  }
  // Only runtime errors become "not known". A tag that does not match the archive throws
  // std::logic_error, which passes through this handler.
  try {
    return reader_of<SevenZipReader>(archive_obj.reader, archive_type).declared_size(filename);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

std::uint64_t archive_decoding_memory(const Archive& archive_obj, ArchiveType archive_type) {
  // For a ZIP archive the figure comes member by member from member_read_cost(), so a budget needs
  // both functions.
  if (archive_type != ArchiveType::seven_zip) return 0;
  return reader_of<SevenZipReader>(archive_obj.reader, archive_type).decoding_memory();
}
