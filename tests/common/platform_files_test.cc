// Files opened through the platform layer: reads at offsets from several
// threads at once, writes that fail with the system's own cause.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#endif

#include <string>
#include <ios>
#include <system_error>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "support/temp_dir.h"

namespace {

// Bytes whose value tells their offset apart from most others.
std::string numbered_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(PlatformFiles, ReadsAtOffsetsFromManyThreadsAtOnce) {
  TempDir dir;
  const std::string bytes = numbered_bytes(1 << 20);
  write_file(dir.path() / "data", bytes);
  const platform::InputFile file(dir.path() / "data");
  EXPECT_EQ(file.size(), bytes.size());
  std::vector<std::thread> readers;
  std::vector<int> mismatches(8, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    readers.emplace_back([&, t] {
      std::string piece(4093, '\0');
      for (std::size_t offset = t * 977; offset < bytes.size(); offset += 8 * 4093) {
        const std::size_t got = file.read_at(offset, piece.data(), piece.size());
        if (std::string_view(piece.data(), got) != std::string_view(bytes).substr(offset, got)) ++mismatches[t];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
  char tail[16];
  EXPECT_EQ(file.read_at(bytes.size() - 5, tail, sizeof tail), 5u);
  EXPECT_EQ(file.read_at(bytes.size() + 100, tail, sizeof tail), 0u);
}

TEST(PlatformFiles, WritesReplaceWhatStoodThere) {
  TempDir dir;
  write_file(dir.path() / "out", "an older and longer content");
  platform::OutputFile out(dir.path() / "out");
  out.write("new ");
  out.write("text");
  out.close();
  EXPECT_EQ(read_file(dir.path() / "out"), "new text");
}

TEST(PlatformFiles, WritesAtAnOffsetOverwriteAndCutsShortenWhileWritesStillAppend) {
  TempDir dir;
  platform::OutputFile out(dir.path() / "out");
  out.write("header:????|data");
  out.write_at(7, "1234");
  out.write("|more");
  out.truncate(11);
  out.write("|after the cut");
  out.close();
  EXPECT_EQ(read_file(dir.path() / "out"), "header:1234|after the cut");
}

TEST(PlatformFiles, FailuresNameTheFile) {
  TempDir dir;
  const auto expect_failure_naming = [](const auto& open, const std::string& name) {
    try {
      open();
      ADD_FAILURE() << "no failure for " << name;
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      EXPECT_NE(e.code().value(), 0);
    }
  };
  expect_failure_naming([&] { platform::InputFile(dir.path() / "missing.zip"); }, "missing.zip");
  std::filesystem::create_directory(dir.path() / "folder.zip");
  expect_failure_naming([&] { platform::InputFile(dir.path() / "folder.zip"); }, "folder.zip");
  expect_failure_naming([&] { platform::OutputFile(dir.path() / "no such folder" / "x"); }, "x");
}

#ifndef _WIN32
// A write beyond the file-size limit fails as a full disk does, with the
// system's cause, instead of killing the process (SIGXFSZ ignored).
TEST(PlatformFiles, AWriteBeyondTheFileSizeLimitThrowsItsCause) {
  TempDir dir;
  platform::OutputFile out(dir.path() / "big");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved;
  lowered.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  std::error_code cause;
  try {
    out.write(std::string(8192, 'x'));
  } catch (const std::system_error& e) {
    cause = e.code();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(cause, std::error_code(EFBIG, std::generic_category()));
}
#endif

// A full or broken disk is told apart from a refused name or place: the
// causes each system gives for either.
struct StorageCause {
  int code;
  bool storage;
};

TEST(PlatformFiles, StorageFailuresAreTheFullOrBrokenDiskOnly) {
#ifdef _WIN32
  const std::error_category& category = std::system_category();
  const StorageCause causes[] = {
      {ERROR_DISK_FULL, true},         {ERROR_HANDLE_DISK_FULL, true}, {1295, true} /* ERROR_DISK_QUOTA_EXCEEDED */,
      {ERROR_IO_DEVICE, true},         {ERROR_WRITE_FAULT, true},      {ERROR_CRC, true},
      {ERROR_INVALID_NAME, false},     {ERROR_FILENAME_EXCED_RANGE, false}, {ERROR_PATH_NOT_FOUND, false},
      {ERROR_ACCESS_DENIED, false},    {ERROR_FILE_EXISTS, false},     {ERROR_SHARING_VIOLATION, false},
  };
#else
  const std::error_category& category = std::generic_category();
  const StorageCause causes[] = {
      {ENOSPC, true},        {EDQUOT, true},  {EIO, true},     {ENAMETOOLONG, false}, {EILSEQ, false},
      {EINVAL, false},       {ENOENT, false}, {EACCES, false}, {EISDIR, false},       {EEXIST, false},
  };
#endif
  for (const StorageCause& cause : causes) {
    EXPECT_EQ(platform::is_storage_failure(std::error_code(cause.code, category)), cause.storage)
        << std::error_code(cause.code, category).message();
  }
  // Another library's code of the same number is not the system's.
  EXPECT_FALSE(platform::is_storage_failure(std::error_code(causes[0].code, std::iostream_category())));
}

}  // namespace
