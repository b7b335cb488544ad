// zlib's Deflate at level 6 for the blocks of a member, as the writer made
// them before libdeflate: each block compressed on its own with the 32 KiB
// before it as preset dictionary (so matches still reach back into the
// block before) and ended by a sync flush, the member's last block
// finishing the stream. The benchmarks' peer of the writer's encoder.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "zip/member_source.h"

// Deflate's window: no match reaches back further than this.
inline constexpr std::size_t ZLIB_WINDOW = 32u << 10;

// A raw zlib stream at level 6, reset for every block, so that one kept
// stream serves many.
class ZlibDeflater {
 public:
  ZlibDeflater();
  ~ZlibDeflater();
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;

  // `data`, which follows `dictionary` (at most ZLIB_WINDOW bytes) in the
  // member: sync-flushed, or, when `last`, finishing the stream.
  std::string compress(std::string_view dictionary, std::string_view data, bool last);

 private:
  z_stream z_{};
};

// `plain` with its blocks (member_blocks.h's cut) made by zlib, on the
// writer's workers, as the blocks compressed beforehand are handed to it.
zip::MemberSource with_zlib_blocks(zip::MemberSource plain);
