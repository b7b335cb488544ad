/*
 * Streams members into an archive through minizip, one at a time. Each add call settles the
 * timestamp and attributes first, then holds an OpenMember while it feeds the data in chunks.
 * Leaving early through an exception closes that member in its destructor, and the ZipWriter
 * destructor can then still finish the archive. The running member count decides whether the end
 * of the file is rewritten with ZIP64 records, which can happen only after minizip has written its
 * own.
 */
#include "output/zip_writer.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/interrupt.h"
#include "common/types.h"
#include "output/zip64_end.h"
#include "output/zip_file_io.h"

namespace {

constexpr std::size_t CHUNK_SIZE = 256 * 1024;

// From this source size on a member gets the ZIP64 field. Deflate can grow
// incompressible data by a few bytes per 16 KiB block, so the limit keeps a
// margin below 4 GiB for the compressed size as well.
constexpr std::uintmax_t ZIP64_FROM = 0xFFFFFFFFull - 0xFFFFFFFFull / 1024;

// Made on Unix, version 2.0: the external attributes carry Unix mode bits.
constexpr uLong VERSION_MADE_BY = (3u << 8) | 20u;
constexpr uLong REGULAR_FILE_MODE = 0100000;
constexpr uLong UTF8_NAME_FLAG = 0x0800;

zipFile open_zip_for_writing(const std::filesystem::path& path) {
  zlib_filefunc64_def functions = path_file_functions();
  // The path pointer reaches open_file as its name argument and is used only during this call.
  return zipOpen2_64(&path, APPEND_STATUS_CREATE, nullptr, &functions);
}

std::string errno_text() { return std::strerror(errno); }

std::runtime_error write_error(const std::filesystem::path& archive) {
  return std::runtime_error("cannot write to '" + path_text(archive) + "': " + errno_text());
}

// Unix mode bits sit in the upper 16 bits. Permissions 0644 give 0100644, or 0x81A4, and so
// 0x81A40000.
uLong external_attributes(std::filesystem::perms perms) {
  return (REGULAR_FILE_MODE | (static_cast<uLong>(perms) & 07777)) << 16;
}

std::time_t to_time_t(std::filesystem::file_time_type when) {
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(when));
}

// One member open in the archive; closing it writes its CRC and sizes.
// Left by an exception, it is closed cut short at the point reached.
class OpenMember {
 public:
  OpenMember(zipFile zip, const std::filesystem::path& archive, std::string_view name,
             std::uint32_t dos_time, uLong attributes, bool zip64)
      : zip_(zip), archive_(archive) {
    zip_fileinfo info{};
    // minizip takes dosDate as it is when it is not zero, and dos_date_time never yields zero
    // since month and day start at 1.
    info.dosDate = dos_time;
    info.external_fa = attributes;
    // minizip needs a terminated string, which a string_view does not promise.
    const std::string name_text(name);
    const uLong flags = needs_utf8_flag(name) ? UTF8_NAME_FLAG : 0;
    // The negative window bits select raw Deflate without a zlib header, as ZIP requires. If this
    // fails the constructor throws, so the destructor never runs for a member that was not opened.
    if (zipOpenNewFileInZip4_64(zip_, name_text.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, VERSION_MADE_BY, flags,
                                zip64 ? 1 : 0) != ZIP_OK) {
      throw write_error(archive_);
    }
  }
  ~OpenMember() {
    if (zip_) zipCloseFileInZip(zip_);
  }
  OpenMember(const OpenMember&) = delete;
  OpenMember& operator=(const OpenMember&) = delete;

  void write(const char* data, std::size_t size) {
    if (zipWriteInFileInZip(zip_, data, static_cast<unsigned>(size)) != ZIP_OK) throw write_error(archive_);
  }

  void close() {
    // The handle is cleared before the result is checked, so the destructor does not close the
    // member a second time when this throws.
    const int result = zipCloseFileInZip(std::exchange(zip_, nullptr));
    if (result != ZIP_OK) throw write_error(archive_);
  }

 private:
  zipFile zip_;
  // Only a reference, so the path must outlive the member; ZipWriter passes its own path_.
  const std::filesystem::path& archive_;
};

std::uint32_t checked_dos_time(std::time_t when, const std::string& whose) {
  const std::optional<std::uint32_t> dos = dos_date_time(when);
  if (!dos) {
    throw std::runtime_error(whose + " lies outside the years 1980 to 2107, which a ZIP member cannot record");
  }
  return *dos;
}

// A working copy checked and opened, with what its member header needs.
struct SourceFile {
  std::ifstream in;
  std::uint32_t dos_time;
  uLong attributes;
  bool zip64;
};

// Every check that can reject the file happens here, before add_file opens a member. A symbolic
// link is followed, so one that leads to a regular file is accepted.
SourceFile open_source(const std::filesystem::path& source) {
  const std::filesystem::file_status status = std::filesystem::status(source);
  if (!std::filesystem::is_regular_file(status)) {
    throw std::filesystem::filesystem_error("the working copy is missing or not a regular file", source,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  }
  const std::uintmax_t size = std::filesystem::file_size(source);
  const std::time_t modified = to_time_t(std::filesystem::last_write_time(source));
  const std::uint32_t dos_time = checked_dos_time(modified, "the modification time of '" + path_text(source) + "'");
  SourceFile file{std::ifstream(source, std::ios::binary), dos_time, external_attributes(status.permissions()),
                  size >= ZIP64_FROM};
  if (!file.in) {
    throw std::filesystem::filesystem_error("cannot open the working copy", source,
                                            std::error_code(errno, std::generic_category()));
  }
  return file;
}

}  // namespace

// Packs year since 1980, month and day into 7, 4 and 5 bits, and hour, minute and half seconds
// into 5, 6 and 5. For 2024-03-15 13:45:31 the date is 0x586F and the time 0x6DAF, giving
// 0x586F6DAF; the odd second is lost, so it reads back as 30.
std::optional<std::uint32_t> dos_date_time(std::time_t when) {
  const std::tm* local = std::localtime(&when);
  if (local == nullptr) return std::nullopt;
  const int year = local->tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  const int seconds = local->tm_sec > 59 ? 59 : local->tm_sec;  // a leap second
  const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                             (static_cast<std::uint32_t>(local->tm_mon + 1) << 5) |
                             static_cast<std::uint32_t>(local->tm_mday);
  const std::uint32_t time = (static_cast<std::uint32_t>(local->tm_hour) << 11) |
                             (static_cast<std::uint32_t>(local->tm_min) << 5) |
                             static_cast<std::uint32_t>(seconds / 2);
  return (date << 16) | time;
}

bool needs_utf8_flag(std::string_view name) {
  for (const char c : name) {
    // Where char is signed, a byte such as 0xC3 is negative and would miss the comparison without
    // the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// zip_ is declared before path_ and so initialised first, which is why the file is opened from the
// parameter.
ZipWriter::ZipWriter(const std::filesystem::path& path) : zip_(open_zip_for_writing(path)), path_(path) {
  if (zip_ == nullptr) {
    throw std::runtime_error("cannot create the archive '" + path_text(path) + "': " + errno_text());
  }
}

ZipWriter::~ZipWriter() {
  if (!zip_) return;
  // After close() the handle is null and nothing is left to do here. Otherwise the count is mended
  // only if zipClose succeeded, since add_zip64_end_records needs a complete end record to work
  // from.
  if (zipClose(zip_, nullptr) != ZIP_OK || members_ < ZIP64_COUNT_FROM) return;
  try {
    add_zip64_end_records(path_, members_);
  } catch (const std::exception&) {
    // the failure already on its way is the one to report
  }
}

void ZipWriter::add_bytes(std::string_view name, std::string_view bytes, std::time_t when) {
  const std::uint32_t dos_time = checked_dos_time(when, "the current time");
  const auto perms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                     std::filesystem::perms::group_read | std::filesystem::perms::others_read;
  OpenMember member(zip_, path_, name, dos_time, external_attributes(perms), bytes.size() >= ZIP64_FROM);
  // Counted once the member is open, so a write that fails below still leaves the count matching
  // the central directory.
  ++members_;
  // 600000 bytes go in as 262144, 262144 and 75712. Empty input skips the loop and leaves an empty
  // member.
  for (std::size_t done = 0; done < bytes.size(); done += CHUNK_SIZE) {
    const std::size_t piece = std::min(CHUNK_SIZE, bytes.size() - done);
    member.write(bytes.data() + done, piece);
  }
  member.close();
}

void ZipWriter::add_file(std::string_view name, const std::filesystem::path& source) {
  SourceFile file = open_source(source);
  OpenMember member(zip_, path_, name, file.dos_time, file.attributes, file.zip64);
  ++members_;  // from here on it is in the central directory, finished or cut short
  std::vector<char> buffer(CHUNK_SIZE);
  // The last, partial read sets the stream's fail state, so gcount() is what lets its bytes
  // through. A file of 300000 bytes gives 262144, then 37856, then a read of 0 that ends the loop.
  while (file.in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.in.gcount() > 0) {
    member.write(buffer.data(), static_cast<std::size_t>(file.in.gcount()));
    throw_if_interrupted();
  }
  // The loop ends alike at the end of the file and on a read error; only bad() tells them apart.
  if (file.in.bad()) {
    throw std::filesystem::filesystem_error("cannot read the working copy", source,
                                            std::error_code(errno, std::generic_category()));
  }
  member.close();
}

void ZipWriter::close() {
  // The handle is cleared first, so the destructor does not finish the archive again if this
  // throws.
  const int result = zipClose(std::exchange(zip_, nullptr), nullptr);
  if (result != ZIP_OK) throw write_error(path_);
  // Runs after zipClose because it rewrites the end record in the closed file. A count of 65534
  // needs nothing more; 65535 does.
  if (members_ >= ZIP64_COUNT_FROM) add_zip64_end_records(path_, members_);
}
