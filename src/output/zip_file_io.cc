/*
 * Adapts minizip's C-style callbacks to a std::filebuf. The open callback allocates an OpenFile
 * and hands it to minizip as an opaque stream, which the other callbacks cast back until the close
 * callback frees it. A short read or write sets a flag that is never cleared, so it also makes the
 * later close fail.
 */
#include "output/zip_file_io.h"

#include <fstream>
#include <ios>
#include <memory>

namespace {

// One open archive file; `failed` remembers an error for zerror_file.
struct OpenFile {
  std::filebuf buffer;
  bool failed = false;
};

OpenFile* file_of(voidpf stream) { return static_cast<OpenFile*>(stream); }

voidpf ZCALLBACK open_file(voidpf, const void* name, int mode) {
  std::ios::openmode how = std::ios::binary;
  // Creation is tested first and empties the file. An existing file is opened without trunc, so
  // its contents stay and a missing file fails.
  if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
    how |= std::ios::in | std::ios::out | std::ios::trunc;
  } else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
    how |= std::ios::in | std::ios::out;
  } else {
    how |= std::ios::in;
  }
  auto file = std::make_unique<OpenFile>();
  if (!file->buffer.open(*static_cast<const std::filesystem::path*>(name), how)) return nullptr;
  // From here minizip owns the object; a failed open above frees it and returns null.
  return file.release();
}

uLong ZCALLBACK read_file(voidpf, voidpf stream, void* data, uLong size) {
  const std::streamsize got = file_of(stream)->buffer.sgetn(static_cast<char*>(data), static_cast<std::streamsize>(size));
  if (got < static_cast<std::streamsize>(size)) file_of(stream)->failed = true;
  return static_cast<uLong>(got);
}

uLong ZCALLBACK write_file(voidpf, voidpf stream, const void* data, uLong size) {
  const std::streamsize put =
      file_of(stream)->buffer.sputn(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (put < static_cast<std::streamsize>(size)) file_of(stream)->failed = true;
  return static_cast<uLong>(put);
}

ZPOS64_T ZCALLBACK tell_file(voidpf, voidpf stream) {
  const std::streamoff at = file_of(stream)->buffer.pubseekoff(0, std::ios::cur);
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

// Returns 0 for success, not the new position. A failed seek is reported only here and does not
// set `failed`.
long ZCALLBACK seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  const std::ios::seekdir from = origin == ZLIB_FILEFUNC_SEEK_CUR   ? std::ios::cur
                                 : origin == ZLIB_FILEFUNC_SEEK_END ? std::ios::end
                                                                    : std::ios::beg;
  const std::streamoff at = file_of(stream)->buffer.pubseekoff(static_cast<std::streamoff>(offset), from);
  return at < 0 ? -1 : 0;
}

int ZCALLBACK close_file(voidpf, voidpf stream) {
  const std::unique_ptr<OpenFile> file(file_of(stream));
  // The buffer is closed before `failed` is looked at, so the file is closed even after an earlier
  // error. Closing also writes out what is still buffered, which can itself fail.
  return file->buffer.close() != nullptr && !file->failed ? 0 : -1;
}

int ZCALLBACK error_file(voidpf, voidpf stream) { return file_of(stream)->failed ? 1 : 0; }

}  // namespace

zlib_filefunc64_def path_file_functions() {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = open_file;
  functions.zread_file = read_file;
  functions.zwrite_file = write_file;
  functions.ztell64_file = tell_file;
  functions.zseek64_file = seek_file;
  functions.zclose_file = close_file;
  functions.zerror_file = error_file;
  return functions;
}
