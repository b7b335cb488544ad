// A libzip data source that reads through a ByteSource, so that libzip and
// the program's own directory parser share one file handle and one cache.
#pragma once

#include <zip.h>

#include "intake/byte_source.h"

// A new source over `source` (copied into it); nullptr with `error` set when
// libzip cannot make one. The caller owns the result until it hands it to
// zip_open_from_source.
zip_source_t* make_libzip_source(const ByteSource& source, zip_error_t* error);
