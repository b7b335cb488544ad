// The structures of a 7z archive's header, read from its bytes as 7-Zip
// lays them out: where the packed streams lie, the folders that decode them
// (coders, the bonds between coders, the unpacked sizes and CRCs), how each
// folder's output splits into streams, and the files with their names and
// flags. What the header holds is checked as it is read: counts that
// disagree (names, empty-stream and empty-file bits, streams, sizes, CRCs),
// bonds that do not make one chain, or bytes left over in a property fail
// it as damaged, before anything is decoded. Properties the program has no
// use for (times, attributes beyond the file type, kDummy, kStartPos,
// comments, unknown ones) are stepped over. Every count is bounded by the
// bytes its items need before anything is allocated for it, so what the
// structures hold is at most a small multiple of the header's own size,
// and the files are at most a million.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SevenZipCoder {
  std::uint64_t method = 0;  // 7-Zip's method id
  std::string properties;
  std::uint32_t in_streams = 1;  // its packed side; every coder has one unpacked stream
};

// An input of a coder that another coder's output feeds.
struct SevenZipBond {
  std::uint32_t in_stream = 0;  // counted over the folder's coders in order
  std::uint32_t coder = 0;      // whose output feeds it
};

struct SevenZipFolder {
  std::vector<SevenZipCoder> coders;
  std::vector<SevenZipBond> bonds;
  std::vector<std::uint32_t> packed;        // the in stream each of its packed streams feeds, in order
  std::vector<std::uint64_t> unpack_sizes;  // each coder's output
  std::uint32_t main_coder = 0;             // whose output is the folder's
  std::optional<std::uint32_t> crc;

  std::uint64_t unpack_size() const { return unpack_sizes[main_coder]; }
};

// The packed streams, the folders, and the streams the folders' outputs
// are split into (a file's data each).
struct SevenZipStreams {
  std::uint64_t pack_position = 0;  // of the first packed stream, after the 32-byte start header
  std::vector<std::uint64_t> pack_sizes;
  std::vector<SevenZipFolder> folders;
  std::vector<std::size_t> folder_streams;  // how many streams each folder's output holds
  std::vector<std::uint64_t> stream_sizes;  // every folder's streams, in order
  std::vector<std::optional<std::uint32_t>> stream_crcs;
};

struct SevenZipFileRecord {
  std::string name;  // as UTF-8; a lone UTF-16 surrogate reads as U+FFFD
  bool has_stream = true;
  bool is_empty_file = false;    // for one without a stream: a file rather than a folder
  std::uint32_t attributes = 0;  // Windows attributes, a Unix mode in the top half; 0 where none is stored
};

struct SevenZipHeader {
  SevenZipStreams streams;
  std::vector<SevenZipFileRecord> files;
};

// Whether the header `bytes` is packed (kEncodedHeader: its streams say
// where the real header lies, packed) rather than plain (kHeader).
bool is_encoded_header(std::string_view bytes);

// Reads a plain header. Throws SevenZipError when it is damaged.
SevenZipHeader parse_header(std::string_view bytes);

// Reads a packed header's streams: folders whose output is the real header.
// Throws SevenZipError when it is damaged.
SevenZipStreams parse_encoded_header(std::string_view bytes);
