/*
 * Walks the archive once from front to back, alternating between a header and that entry's data,
 * and keeps what was read before a failure.
 */
#include "sequential_7z.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

struct ArchiveFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};

// A failure partway discards the bytes gathered so far, so a partial entry is never returned as
// content.
std::optional<std::string> entry_data(archive* handle) {
  std::string data;
  char buffer[16384];
  for (;;) {
    const la_ssize_t got = archive_read_data(handle, buffer, sizeof buffer);
    if (got == 0) return data;
    if (got < 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::vector<std::optional<std::string>> read_7z_sequentially(std::string_view bytes) {
  std::vector<std::optional<std::string>> contents;
  const std::unique_ptr<archive, ArchiveFree> handle(archive_read_new());
  if (!handle) return contents;
  archive_read_support_format_7zip(handle.get());
  if (archive_read_open_memory(handle.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return contents;
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(handle.get(), &entry);
    // A warning still leaves an entry to read; end of archive and errors both end the list.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return contents;
    // Failed entries keep their slot, so positions still match the archive's order.
    contents.push_back(entry_data(handle.get()));
  }
}
