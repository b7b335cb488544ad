// How a folder splits into the parts that decode on their own: a folder
// whose one coder is LZMA2 into the blocks its chunk headers show (each
// needing no more dictionary than its own size), any other folder (LZMA,
// BCJ2, LZMA2 behind a filter, whose state runs through the whole stream,
// or one only libarchive decodes) into one part of its own.
#pragma once

#include <cstddef>
#include <vector>

#include "sevenz/archive.h"

// The parts of folder `index` of an archive whose file is `source`.
std::vector<SevenZipPart> folder_parts(const ByteSource& source, const SevenZipFolderLayout& folder, std::size_t index);
