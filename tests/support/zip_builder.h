// Writes ZIP archives byte by byte, for fixtures that ordinary tools will not
// make: raw name bytes, odd flags, a wrong CRC, duplicate names, sizes and
// counts that differ from the truth, LZMA properties that claim another
// dictionary, local headers that differ from the directory, directory
// records in ZIP64 form or with extra fields of their own, and entries that
// share a local header or quote one inside another's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct ZipFixtureEntry {
  std::string name;               // the stored name bytes, as they are
  std::string data;               // the member's uncompressed content
  std::uint16_t method = 0;       // 0 stored, 8 Deflate, 12 bzip2, 14 LZMA; any other with `stored`
  std::uint16_t flags = 0;        // general-purpose flags; for LZMA bit 1 writes the end marker
  std::uint32_t external_attributes = 0;  // e.g. 0x10, the MS-DOS directory attribute
  std::optional<std::string> stored = std::nullopt;  // the compressed bytes, where the builder cannot make them
  std::optional<std::uint32_t> crc = std::nullopt;    // the stored CRC-32; that of `data` by default
  // The sizes written in both headers, instead of the true ones (beyond
  // 4 GiB only with `zip64_record`).
  std::optional<std::uint64_t> declared_size = std::nullopt;             // uncompressed
  std::optional<std::uint64_t> declared_compressed_size = std::nullopt;  // compressed
  // Method 14: the dictionary the encoder uses (8 MiB by default), and the
  // one the properties claim (the same by default).
  std::optional<std::uint32_t> lzma_dictionary_size = std::nullopt;
  std::optional<std::uint32_t> lzma_claimed_dictionary_size = std::nullopt;
  // The local header's own name (the directory's by default) and extra field.
  std::optional<std::string> local_name = std::nullopt;
  std::string local_extra = {};
  // The directory record keeps both sizes and the local header's offset in a
  // ZIP64 extended-information field, its classic fields (and the local
  // header's sizes) holding the mark.
  bool zip64_record = false;
  // The directory record's own extra field, after that ZIP64 field.
  std::string central_extra = {};
  // The local header's offset that the directory record gives, instead of
  // where the entry's own header is written (another entry's, say).
  std::optional<std::uint64_t> local_header_offset = std::nullopt;
  // Only the directory record is written: the entry has no local header and
  // data of its own, and gives `local_header_offset` (by default the offset
  // where the next entry's header goes).
  bool directory_only = false;
  // The same by index, for a caller that knows no offsets ahead: the
  // directory record gives the local header of the entry at this index
  // (before or after this one). The entry's own local header and data are
  // written all the same, with nothing pointing at them.
  std::optional<std::size_t> directory_offset_of = std::nullopt;
};

struct ZipLayout {
  // Ends the archive with a ZIP64 end record and locator, the classic end
  // record carrying only the 0xFFFF / 0xFFFFFFFF placeholders.
  bool zip64_end = false;
  std::string comment;  // the archive comment after the end record (another archive, say)
  // The entry count written in the end record (the ZIP64 one with
  // `zip64_end`), instead of the true one; the classic record keeps only
  // its low 16 bits, as writers without ZIP64 do.
  std::optional<std::uint64_t> entry_count = std::nullopt;
};

// The bytes of a ZIP archive holding `entries` in this order.
std::string build_zip(const std::vector<ZipFixtureEntry>& entries, const ZipLayout& layout = {});

// The same archive written to a stream member by member, for fixtures too
// large to hold in memory (classic records only: offsets below 4 GiB).
class ZipStreamBuilder {
 public:
  explicit ZipStreamBuilder(std::ostream& out);
  void add(const ZipFixtureEntry& entry);
  // Writes the central directory and the end record.
  void finish(const ZipLayout& layout = {});

 private:
  void lend_offsets();

  std::ostream& out_;
  std::string directory_;
  std::uint64_t offset_ = 0;
  std::uint64_t entries_ = 0;
  std::vector<std::uint64_t> local_header_offsets_;  // of each entry added, in order
  // Directory records whose offset is another entry's: where each record
  // starts in directory_, and the index of that entry.
  std::vector<std::pair<std::size_t, std::size_t>> borrowed_offsets_;
};

// The member data that build_zip stores for `entry` (its `stored` bytes or
// `data` compressed by `method`), for fixtures that damage it.
std::string zip_compressed_bytes(const ZipFixtureEntry& entry);

// Raw Deflate of `bytes` by a fresh stream at the default level, ending on a
// byte boundary (a sync flush) or, with `last`, with the final block. A fresh
// stream refers to nothing before its own bytes, so such pieces can follow one
// another as one stream.
std::string deflate_piece(const std::string& bytes, bool last);

// The records of a member whose data the caller writes apart (too large to
// hold, say), in classic form: its local header, its central-directory entry
// for a local header at `offset`, and the end record of a directory of
// `count` entries, `directory_size` bytes at `directory_offset`. `entry`
// gives name, method, flags and attributes (its `data` is not looked at),
// `figures` the true CRC and sizes; `entry`'s declared sizes stand for them
// where it has them.
struct ZipMemberFigures {
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
};
std::string zip_local_header(const ZipFixtureEntry& entry, const ZipMemberFigures& figures);
std::string zip_directory_entry(const ZipFixtureEntry& entry, const ZipMemberFigures& figures, std::uint64_t offset);
std::string zip_end_record(std::uint64_t count, std::uint64_t directory_size, std::uint64_t directory_offset,
                           const std::string& comment);

// Writes to `path` a ZIP archive of one stored member whose local header
// starts `offset` bytes into the file, the bytes before it being a hole (a
// sparse file where the file system allows), with the ZIP64 extra field and
// end records that an offset beyond 4 GiB needs.
void write_zip_with_far_member(const std::filesystem::path& path, std::uint64_t offset, const std::string& name,
                               const std::string& data);

// An archive of Deflate members named `names`, each local header but the
// first quoted inside the data of the member before it: member k's data is a
// stored block that holds member k+1's local header, followed by member
// k+1's data, and the last member's data is the Deflate of `kernel`. Every
// member reads whole and passes its CRC check: its content is the local
// headers after its own, then `kernel`, so the archive unpacks into about
// names.size() times kernel's size while it holds `kernel` compressed once.
std::string build_quoted_overlap_zip(const std::vector<std::string>& names, const std::string& kernel);

// Shorthand: stored members from (name, content) pairs.
std::string build_zip(std::initializer_list<std::pair<std::string, std::string>> files);
