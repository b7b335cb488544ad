/*
 * Answers libzip's source commands from a ByteSource through one callback. Each source has its own
 * SourceState, which carries the read position and the last error from one command to the next.
 * libzip gets it as a raw pointer and gives it back with the free command, which destroys it.
 */
#include "intake/libzip_source.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace {

struct SourceState {
  ByteSource source;
  zip_uint64_t position = 0;
  zip_error_t error;

  explicit SourceState(const ByteSource& from) : source(from) { zip_error_init(&error); }
  SourceState(const SourceState&) = delete;
  SourceState& operator=(const SourceState&) = delete;
  ~SourceState() { zip_error_fini(&error); }
};

zip_int64_t read_into(SourceState& state, void* data, zip_uint64_t length) {
  // The inner min keeps the unsigned subtraction from wrapping when the position is past the end.
  // With size 100 and position 90, a request for 64 gives 10; at 100 it gives 0, which libzip
  // takes as the end of the data.
  const zip_uint64_t wanted = std::min(length, state.source.size - std::min(state.position, state.source.size));
  try {
    const std::string bytes = state.source.read_at(state.position, static_cast<std::size_t>(wanted));
    std::memcpy(data, bytes.data(), bytes.size());
  } catch (const std::exception&) {
    // Nothing may be thrown through libzip's C frames; it reports a read error.
    zip_error_set(&state.error, ZIP_ER_READ, EIO);
    // The position has not moved, as it advances only after a full read.
    return -1;
  }
  state.position += wanted;
  return static_cast<zip_int64_t>(wanted);
}

zip_int64_t describe(SourceState& state, void* data, zip_uint64_t length) {
  // The macro yields null and sets the error when libzip's buffer is too small for the struct.
  zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &state.error);
  if (stat == nullptr) return -1;
  zip_stat_init(stat);
  stat->size = state.source.size;
  // libzip heeds a field only when its valid bit is set.
  stat->valid |= ZIP_STAT_SIZE;
  return sizeof(zip_stat_t);
}

zip_int64_t answer(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& state = *static_cast<SourceState*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN: state.position = 0; return 0;
    case ZIP_SOURCE_READ: return read_into(state, data, length);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: return describe(state, data, length);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&state.error, data, length);
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(state.position);
    // Opening an archive needs a seekable source, because a ZIP's directory lies at its end.
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t target = zip_source_seek_compute_offset(state.position, state.source.size, data, length,
                                                                &state.error);
      if (target < 0) return -1;
      state.position = static_cast<zip_uint64_t>(target);
      return 0;
    }
    case ZIP_SOURCE_FREE:
      // `state` dangles after this, so nothing may use it before the return.
      std::unique_ptr<SourceState>(&state).reset();  // libzip is done with it
      return 0;
    default:
      zip_error_set(&state.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* make_libzip_source(const ByteSource& source, zip_error_t* error) {
  auto state = std::make_unique<SourceState>(source);
  zip_source_t* created = zip_source_function_create(answer, state.get(), error);
  // When creation fails, the unique_ptr still owns the state and frees it on return.
  if (created != nullptr) state.release();  // freed by ZIP_SOURCE_FREE from now on
  return created;
}
