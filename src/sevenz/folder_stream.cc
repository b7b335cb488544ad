/*
 * Turns a folder's graph of coders into nested pull streams: the build starts at the main coder
 * and recurses through the bonds until each branch ends at a packed range of the archive.
 * decodes_folder() has to accept the folder first, because folder_memory() and coder_stream()
 * dereference the method they look up without a check. The streams refer to the archive rather
 * than hold it, so it must outlive them.
 */
#include "sevenz/folder_stream.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "common/failure_report.h"
#include "sevenz/failure.h"
#include "sevenz/methods.h"

namespace {

// The method of `coder` when the reader decodes it with the streams it has.
const SevenZipMethod* method_of(const SevenZipCoder& coder) {
  const SevenZipMethod* method = find_method(coder.method);
  // A known id with another count of in streams is turned down too, since the decoder gets as many
  // inputs as the coder declares.
  return method && method->in_streams == coder.in_streams ? method : nullptr;
}

struct FolderParts {
  const ByteSource& archive;
  const SevenZipFolder& folder;
  const std::vector<ByteRange>& packed;
  const StopCheck& stop;
};

ByteStream coder_stream(const FolderParts& parts, std::uint32_t coder);

// What feeds in stream `in_stream`: another coder's output, or a packed stream.
ByteStream input_stream(const FolderParts& parts, std::uint32_t in_stream) {
  for (const SevenZipBond& bond : parts.folder.bonds) {
    // The recursion ends because check_chain() has refused bonds that form a cycle.
    if (bond.in_stream == in_stream) return coder_stream(parts, bond.coder);
  }
  const auto& packed = parts.folder.packed;
  // With packed {2, 0}, in stream 0 is found at position 1 and so reads the second range.
  const auto index = static_cast<std::size_t>(std::find(packed.begin(), packed.end(), in_stream) - packed.begin());
  return packed_stream(parts.archive, parts.packed.at(index), parts.stop);
}

ByteStream coder_stream(const FolderParts& parts, std::uint32_t coder) {
  std::uint32_t first_in = 0;
  // With 1, 4 and 1 in streams, coder 2 starts at in stream 5.
  for (std::uint32_t c = 0; c < coder; ++c) first_in += parts.folder.coders[c].in_streams;
  const SevenZipCoder& description = parts.folder.coders[coder];
  std::vector<ByteStream> inputs;
  for (std::uint32_t i = 0; i < description.in_streams; ++i) inputs.push_back(input_stream(parts, first_in + i));
  const SevenZipMethod& method = *method_of(description);
  return method.decode(method, inputs, description.properties, parts.folder.unpack_sizes[coder]);
}

}  // namespace

ByteStream packed_stream(const ByteSource& archive, ByteRange range, const StopCheck& stop) {
  // Shared, so copies of the returned closure go on from one position.
  auto position = std::make_shared<std::uint64_t>(range.offset);
  const std::uint64_t end = range.offset + range.size;
  return [&archive, position, end, stop](char* buffer, std::size_t room) {
    stop();
    // A range of 10 bytes read with room for 8 gives 8, then 2, then 0.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(room, end - *position));
    try {
      archive.read_exactly(*position, buffer, length);
    } catch (const std::exception& e) {
      throw SevenZipError(describe_failure(e));
    }
    *position += length;
    return length;
  };
}

bool decodes_folder(const SevenZipFolder& folder) {
  return std::all_of(folder.coders.begin(), folder.coders.end(),
                     [](const SevenZipCoder& coder) { return method_of(coder) != nullptr; });
}

std::uint64_t folder_memory(const SevenZipFolder& folder) {
  std::uint64_t memory = 0;
  for (std::size_t i = 0; i < folder.coders.size(); ++i) {
    memory += method_of(folder.coders[i])->memory(folder.coders[i].properties, folder.unpack_sizes[i]);
  }
  return memory;
}

ByteStream folder_stream(const ByteSource& archive, const SevenZipFolder& folder, const std::vector<ByteRange>& packed,
                         const StopCheck& stop) {
  return coder_stream(FolderParts{archive, folder, packed, stop}, folder.main_coder);
}
