// The folders whose coders only libarchive decodes (PPMd, Deflate64, ...),
// read through libarchive as every 7z archive once was: libarchive lists
// the archive again, which must list what the reader's own header reading
// lists, and a folder's stream is its members' data read one after another
// by their place in that listing.
#pragma once

#include <cstddef>

#include "sevenz/archive.h"
#include "sevenz/byte_stream.h"

// Opens `archive` with libarchive and checks that it lists the same
// entries (names, folder flags, sizes, order). Throws SevenZipError with
// libarchive's cause when it cannot open or list it, and as damaged when
// its listing differs.
void check_libarchive_listing(const SevenZipArchive& archive);

// The unpacked stream of folder `folder` of `archive`, decoded by a
// libarchive reader of its own, with `stop` called before each piece.
ByteStream libarchive_folder_stream(const SevenZipArchive& archive, std::size_t folder, const StopCheck& stop);
