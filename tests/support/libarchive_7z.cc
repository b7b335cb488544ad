/*
 * Reads a 7z archive from memory in one forward pass and copies names, sizes and contents into
 * plain structs that outlive the libarchive handle. read_with_libarchive walks the headers, and
 * entry_of reads each entry's data before the next header is asked for. Failed data is recorded in
 * its own entry and the walk goes on; a failed header ends it.
 */
#include "support/libarchive_7z.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "common/platform.h"
#include "common/utf8.h"

namespace {

struct ArchiveFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};

std::string error_of(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "";
}

// libarchive keeps 7z names as UTF-16 and converts them on request: where
// wchar_t is UTF-16 (Windows) its wide form is the name itself.
std::string name_of(archive_entry* entry) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (const wchar_t* wide = archive_entry_pathname_w(entry))
      return utf16_to_utf8(reinterpret_cast<const char16_t*>(wide));
  }
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  return {};
}

LibarchiveEntry entry_of(archive* handle, archive_entry* entry) {
  LibarchiveEntry read;
  read.name = name_of(entry);
  read.is_directory = archive_entry_filetype(entry) == AE_IFDIR;
  read.is_link = archive_entry_filetype(entry) == AE_IFLNK;
  // "data/" becomes "data", while a lone "/" stays, so the name is not emptied.
  if (read.is_directory && read.name.size() > 1 && read.name.back() == '/') read.name.pop_back();
  if (read.is_link) {
    const char* target = archive_entry_symlink(entry);
    read.content = target ? target : "";
    read.size = read.content->size();
    return read;
  }
  // The size comes from the header, not from the bytes read; an unset one counts as 0.
  read.size = archive_entry_size(entry) > 0 ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
  std::string data;
  char buffer[16384];
  for (la_ssize_t got; (got = archive_read_data(handle, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      read.error = error_of(handle);
      // Leaves content unset, so bytes read before the failure are dropped and not taken for the
      // whole entry.
      return read;
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
  read.content = std::move(data);
  return read;
}

}  // namespace

LibarchiveReading read_with_libarchive(std::string_view bytes) {
  // Declared before the handle, so it is still in place for every name conversion and until the
  // handle is freed.
  const platform::Utf8TextScope utf8_names;
  LibarchiveReading reading;
  const std::unique_ptr<archive, ArchiveFree> handle(archive_read_new());
  archive_read_support_format_7zip(handle.get());
  if (archive_read_open_memory(handle.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    reading.error = error_of(handle.get());
    return reading;
  }
  reading.opened = true;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle.get(), &entry);
    if (status == ARCHIVE_EOF) {
      reading.listed_all = true;
      return reading;
    }
    // After a warning the entry is still usable, so it is kept; other statuses end the pass with
    // listed_all false and the earlier entries retained.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      reading.error = error_of(handle.get());
      return reading;
    }
    reading.entries.push_back(entry_of(handle.get(), entry));
  }
}
