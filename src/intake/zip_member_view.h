// What libzip is given to read one member: the container's bytes up to its
// central directory, followed by a directory that holds only that member's
// record and an end record. libzip then parses one record instead of the
// whole directory, which for tens of thousands of entries costs far more
// than reading the member; the member's data is read from the container.
#pragma once

#include <cstddef>

#include "intake/byte_source.h"
#include "intake/zip_directory.h"

// A view of `archive` in which `directory.entries[index]` is the only entry.
// It reads through a copy of `archive`, so the bytes behind that must outlive it.
ByteSource zip_member_view(const ByteSource& archive, const ZipDirectory& directory, std::size_t index);
