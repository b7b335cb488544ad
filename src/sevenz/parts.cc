/*
 * Reads the block layout of a folder whose only coder is LZMA2 and makes each block a part; when
 * no blocks come back, or for other folders, one part spans all the packed bytes.
 */
#include "sevenz/parts.h"

#include "sevenz/lzma2_blocks.h"
#include "sevenz/lzma_coder.h"
#include "sevenz/methods.h"

namespace {

bool is_lzma2_alone(const SevenZipFolderLayout& folder) {
  return folder.own_decoder && folder.coders.coders.size() == 1 && folder.coders.coders[0].method == METHOD_LZMA2 &&
         folder.packed.size() == 1;
}

// All the folder's packed bytes: from its first packed stream to its last.
ByteRange packed_span(const SevenZipFolderLayout& folder) {
  if (folder.packed.empty()) return {};
  const std::uint64_t begin = folder.packed.front().offset;
  // Gaps between the streams count too: 10 bytes at 32 and 5 at 50 give offset 32, size 23.
  return {begin, folder.packed.back().offset + folder.packed.back().size - begin};
}

}  // namespace

std::vector<SevenZipPart> folder_parts(const ByteSource& source, const SevenZipFolderLayout& folder,
                                       std::size_t index) {
  const std::uint64_t size = folder.coders.unpack_size();
  if (is_lzma2_alone(folder)) {
    if (const auto blocks = lzma2_blocks(source, folder.packed[0], size)) {
      const std::uint64_t dictionary = lzma2_dictionary_size(folder.coders.coders[0].properties).value_or(0);
      std::vector<SevenZipPart> parts;
      for (const Lzma2Block& block : *blocks) {
        // Block offsets count from the start of the packed stream: a block at 100 in a stream at
        // 32 lies at 132.
        const ByteRange packed{folder.packed[0].offset + block.packed.offset, block.packed.size};
        parts.push_back({index, packed, block.unpacked_offset, block.unpacked_size,
                         needed_dictionary(dictionary, block.unpacked_size), true});
      }
      return parts;
    }
  }
  return {{index, packed_span(folder), 0, size, folder.memory, false}};
}
