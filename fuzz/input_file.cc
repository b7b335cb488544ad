/*
 * Picks a path once, when the object is made, and rewrites the file there for each input until the
 * destructor removes it.
 */
#include "input_file.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "property.h"

InputFile::InputFile(std::string_view extension) {
  const std::filesystem::path shm = "/dev/shm";
  std::error_code unknown;
  const std::filesystem::path folder =
      std::filesystem::is_directory(shm, unknown) ? shm : std::filesystem::temp_directory_path();
  path_ = folder / ("mod_merger_fuzz_" + std::to_string(getpid()) + std::string(extension));
}

InputFile::~InputFile() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void InputFile::write(std::string_view bytes) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows only then still reaches the check.
  out.close();
  require(!out.fail(), "the fuzz input can be written to a file", [&] { return path_.string(); });
}
