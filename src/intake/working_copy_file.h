// Writing one working copy piece by piece, so a member of any size needs
// little memory.
#pragma once

#include <filesystem>
#include <functional>

#include "intake/chunk_sink.h"

// Creates or empties the file at `path`, then lets `fill` deliver its bytes to
// the sink it is given. When anything fails on the way (the source's data
// turns out damaged only at its end, the disk fills up, Ctrl+C), the file is
// left empty rather than partly written, and the failure goes on.
void write_working_copy(const std::filesystem::path& path, const std::function<void(const ChunkSink&)>& fill);

// Copies the regular file at `source` into the working copy at `path`, the
// same way.
void copy_file_to_working_copy(const std::filesystem::path& source, const std::filesystem::path& path);
