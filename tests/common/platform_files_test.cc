// Files opened through the platform layer: reads at offsets from several
// threads at once, writes that fail with the system's own cause. Folders
// through it: listed in the system's order, and paths of any length made,
// queried, moved and removed, their failures naming them as they were given.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <ios>
#include <system_error>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "common/platform.h"
#include "common/platform_files.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif

namespace {

namespace fs = std::filesystem;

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
        const std::size_t got = file.read_up_to(offset, piece.data(), piece.size());
        if (std::string_view(piece.data(), got) != std::string_view(bytes).substr(offset, got)) ++mismatches[t];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
  char tail[16];
  EXPECT_EQ(file.read_up_to(bytes.size() - 5, tail, sizeof tail), 5u);
  EXPECT_EQ(file.read_up_to(bytes.size() + 100, tail, sizeof tail), 0u);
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

// A stamp tells a file's versions apart: one file keeps its identity when
// it is moved, a new file beside it has another, and a write changes its
// size or time of last writing.
TEST(PlatformFiles, AStampTellsWhichFileAndWhichVersionOfIt) {
  TempDir dir;
  const fs::path path = dir.path() / "copy.bin";
  { platform::OutputFile(path).write("first"); }
  std::error_code error;
  const platform::FileStamp first = platform::file_stamp(path, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(first.size, 5u);
  EXPECT_EQ(platform::file_stamp(path, error), first);
  platform::rename(path, dir.path() / "moved.bin", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(platform::file_stamp(dir.path() / "moved.bin", error), first);
  { platform::OutputFile(path).write("other"); }
  const platform::FileStamp beside = platform::file_stamp(path, error);
  EXPECT_NE(beside.identity, first.identity);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's step for file times
  { platform::OutputFile(dir.path() / "moved.bin").write("first, longer"); }
  const platform::FileStamp rewritten = platform::file_stamp(dir.path() / "moved.bin", error);
  EXPECT_EQ(rewritten.identity, first.identity);
  EXPECT_EQ(rewritten.size, 13u);
  EXPECT_NE(rewritten.written, first.written);
  platform::file_stamp(dir.path() / "missing.bin", error);
  EXPECT_EQ(error, std::make_error_code(std::errc::no_such_file_or_directory));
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
  std::error_code cause;
  try {
    const LoweredFileSizeLimit limit(4096);
    out.write(std::string(8192, 'x'));
  } catch (const std::system_error& e) {
    cause = e.code();
  }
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

// A path below `top` of at least `length` characters, made of names of 100
// characters or fewer (no file system takes a longer single name). Nothing
// is made.
fs::path long_path_below(const fs::path& top, std::size_t length) {
  fs::path path = top;
  for (int level = 0; path_text(path).size() < length; ++level) {
    path /= "level " + std::to_string(level) + " " + std::string(90, 'x');
  }
  return path;
}

std::vector<std::string> as_texts(const std::vector<fs::path>& names) {
  std::vector<std::string> texts;
  for (const fs::path& name : names) texts.push_back(path_text(name));
  return texts;
}

// The names the C runtime's own listing (std::filesystem) gives, in its
// order: the system's at a short path, which the program always listed by.
std::vector<std::string> runtime_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(path_text(entry.path().filename()));
  return names;
}

// The names of `listed` that end with `ending`, in their order.
std::vector<std::string> ending_with(const std::vector<std::string>& listed, std::string_view ending) {
  std::vector<std::string> names;
  for (const std::string& name : listed) {
    if (name.ends_with(ending)) names.push_back(name);
  }
  return names;
}

// Files, folders and hidden entries whose order by name, by letter case and
// by creation all differ.
void fill_with_entries(const fs::path& folder) {
  for (const char* name : {"zeta.zip", "Alpha.zip", ".hidden.scr", "b c.7z", "caf\xC3\xA9.pak", "123", "_x",
                           "Mixed.scr", "alpha2.zip", "Z"}) {
    write_file(folder / utf8_path(name), name);
  }
  for (const char* name : {"sub folder", ".hidden folder", "m"}) fs::create_directory(folder / name);
  write_file(folder / "sub folder" / "inside.txt", "not an entry of the folder itself");
}

TEST(PlatformFolders, AListingHoldsEveryEntryOnceInTheSystemsOrder) {
  TempDir dir;
  fill_with_entries(dir.path());
  const std::vector<std::string> listed = as_texts(platform::list_folder(dir.path()));
  EXPECT_EQ(listed, runtime_listing(dir.path()));
  std::vector<std::string> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".hidden folder", ".hidden.scr", "123", "Alpha.zip", "Mixed.scr", "Z",
                                              "_x", "alpha2.zip", "b c.7z", "caf\xC3\xA9.pak", "m", "sub folder",
                                              "zeta.zip"}));
  EXPECT_TRUE(platform::list_folder(dir.path() / "m").empty());
  // The names with an ending, in the listing's order, the ending compared
  // exactly as UTF-8 text.
  for (const char* ending : {".scr", ".zip", "\xC3\xA9.pak", "older", ".SCR", "no such ending"}) {
    SCOPED_TRACE(ending);
    EXPECT_EQ(as_texts(platform::list_folder_ending_with(dir.path(), ending)), ending_with(listed, ending));
  }
}

// Moved, a folder keeps its entries and their order; beyond MAX_PATH it
// still lists them, not (as the C runtime did on Windows) those of the
// current folder.
TEST(PlatformFolders, AFolderBeyondMaxPathListsItsOwnEntriesInTheirOrder) {
  TempDir dir;
  fill_with_entries(dir.path() / "short");
  const std::vector<std::string> expected = runtime_listing(dir.path() / "short");
  for (const std::size_t length : {250u, 262u, 300u, 420u}) {
    SCOPED_TRACE(length);
    const fs::path deep = long_path_below(dir.path() / "long", length);
    platform::create_directories(deep.parent_path());
    std::error_code failed;
    platform::rename(dir.path() / "short", deep, failed);
    ASSERT_FALSE(failed) << failed.message();
    EXPECT_EQ(as_texts(platform::list_folder(deep)), expected);
    EXPECT_EQ(as_texts(platform::list_folder_ending_with(deep, ".zip")), ending_with(expected, ".zip"));
    platform::rename(deep, dir.path() / "short", failed);
    ASSERT_FALSE(failed) << failed.message();
    platform::remove_all(dir.path() / "long");
  }
}

TEST(PlatformFolders, PathsBeyondMaxPathAreMadeQueriedMovedCutAndRemoved) {
  TempDir dir;
  const fs::path deep = long_path_below(dir.path() / "tree", 420);
  EXPECT_TRUE(platform::create_directories(deep));
  EXPECT_FALSE(platform::create_directories(deep));
  EXPECT_FALSE(platform::create_directory(deep));
  EXPECT_TRUE(platform::create_directory(deep / "sub"));
  EXPECT_TRUE(fs::is_directory(platform::status(deep)));
  EXPECT_TRUE(fs::is_directory(platform::symlink_status(deep)));

  const fs::path file = deep / "file.txt";
  platform::OutputFile out(file);
  out.write("some bytes");
  out.close();
  EXPECT_TRUE(fs::is_regular_file(platform::status(file)));
  EXPECT_EQ(platform::InputFile(file).size(), 10u);
  std::error_code error;
  const auto written = std::chrono::file_clock::to_sys(platform::last_write_time(file, error));
  EXPECT_FALSE(error) << error.message();
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - written), std::chrono::hours(1));

  platform::resize_file(file, 4, error);
  EXPECT_FALSE(error) << error.message();
  char kept[8] = {};
  EXPECT_EQ(platform::InputFile(file).read_up_to(0, kept, sizeof kept), 4u);
  EXPECT_EQ(std::string(kept), "some");
  platform::rename(file, deep / "sub" / "moved.txt", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(platform::status(file).type(), fs::file_type::not_found);
  EXPECT_EQ(as_texts(platform::list_folder(deep / "sub")), std::vector<std::string>{"moved.txt"});
  EXPECT_TRUE(platform::remove(deep / "sub" / "moved.txt", error));
  EXPECT_FALSE(platform::remove(deep / "sub" / "moved.txt", error));
  EXPECT_FALSE(error) << error.message();

  platform::OutputFile(deep / "sub" / "left.txt").close();
  platform::remove_all(dir.path() / "tree");
  EXPECT_EQ(platform::status(dir.path() / "tree").type(), fs::file_type::not_found);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  platform::remove_all(dir.path() / "tree");  // nothing there is no failure
}

// At a short path the C runtime's own answers are right; the platform
// layer gives the same: type, permission bits (which go into data3.pak),
// and the modification time to the second.
TEST(PlatformFolders, StatusAgreesWithTheRuntimesAtAShortPath) {
  TempDir dir;
  for (const char* name : {"plain.txt", "tool.EXE", "run.bat", "script.cmd"}) write_file(dir.path() / name, "x");
  write_file(dir.path() / "read-only.txt", "x");
  fs::permissions(dir.path() / "read-only.txt", fs::perms::owner_write | fs::perms::group_write |
                                                    fs::perms::others_write, fs::perm_options::remove);
  fs::create_directory(dir.path() / "folder");
  for (const std::string& name : runtime_listing(dir.path())) {
    SCOPED_TRACE(name);
    const fs::path path = dir.path() / utf8_path(name);
    std::error_code error;
    const fs::file_status status = platform::status(path, error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(status.type(), fs::status(path).type());
    EXPECT_EQ(status.permissions(), fs::status(path).permissions());
    const auto in_seconds = [](fs::file_time_type time) {
      return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(time));
    };
    EXPECT_EQ(in_seconds(platform::last_write_time(path, error)), in_seconds(fs::last_write_time(path)));
  }
  fs::permissions(dir.path() / "read-only.txt", fs::perms::owner_write, fs::perm_options::add);
}

// Whether `call` throws a std::filesystem::filesystem_error that names
// `path` as it was given (never in the system's extended form) and carries
// a cause.
void expect_failure_naming(const std::function<void()>& call, const fs::path& path) {
  try {
    call();
    ADD_FAILURE() << "no failure";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), path);
    EXPECT_NE(std::string(e.what()).find(path_text(path)), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("\\\\?\\"), std::string::npos) << e.what();
    EXPECT_NE(e.code().value(), 0);
  }
}

struct FailingCall {
  const char* name;
  fs::path path;  // the path the failure must name
  std::function<void(const fs::path&)> call;
};

TEST(PlatformFolders, FailuresBeyondMaxPathNameThePathAsGiven) {
  TempDir dir;
  const fs::path deep = long_path_below(dir.path(), 300);
  platform::create_directories(deep);
  platform::OutputFile(deep / "a file").close();
  const auto make_folder = [](const fs::path& p) { platform::create_directory(p); };
  const auto make_folders = [](const fs::path& p) { platform::create_directories(p); };
  const auto list = [](const fs::path& p) { platform::list_folder(p); };
  const FailingCall calls[] = {
      {"a folder in a missing one", deep / "missing" / "x", make_folder},
      {"a folder where a file stands", deep / "a file", make_folder},
      {"folders where a file stands", deep / "a file", make_folders},
      {"folders below a file", deep / "a file" / "x", make_folders},
      {"a missing folder listed", deep / "missing", list},
      {"a file listed", deep / "a file", list},
  };
  for (const FailingCall& c : calls) {
    SCOPED_TRACE(c.name);
    expect_failure_naming([&] { c.call(c.path); }, c.path);
  }
}

// Nothing at a path is the same cause on every system, and no failure for
// the calls that take it as an answer.
TEST(PlatformFolders, NothingAtAPathIsOneCauseEverywhere) {
  TempDir dir;
  const fs::path missing = long_path_below(dir.path(), 300) / "missing";
  std::error_code error;
  EXPECT_EQ(platform::status(missing, error).type(), fs::file_type::not_found);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(platform::symlink_status(missing, error).type(), fs::file_type::not_found);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(platform::status(missing).type(), fs::file_type::not_found);
  platform::rename(missing, dir.path() / "x", error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  platform::last_write_time(missing, error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(platform::remove(missing, error));
  EXPECT_FALSE(error);
  platform::remove_all(missing, error);
  EXPECT_FALSE(error);
}

struct NamedCall {
  const char* name;
  std::function<void(const fs::path&)> call;
};

// A name longer than the file system holds (255 characters) is the same
// cause on every system, whatever the call and however far beyond the
// limit; Windows itself calls such a name invalid and Wine calls it not
// found. A name of 255 characters is held.
TEST(PlatformFolders, ANameTooLongIsOneCauseEverywhere) {
  TempDir dir;
  platform::OutputFile(dir.path() / "a file").close();
  const auto create = [](const fs::path& p) { platform::OutputFile(p).close(); };
  const auto open = [](const fs::path& p) { platform::InputFile{p}; };
  const auto make_folder = [](const fs::path& p) { platform::create_directory(p); };
  const auto move_into = [&](const fs::path& p) {
    std::error_code error;
    platform::rename(dir.path() / "a file", p, error);
    if (error) throw fs::filesystem_error("cannot move", p, error);
  };
  const auto read_status = [](const fs::path& p) {
    std::error_code error;
    platform::status(p, error);
    if (error) throw fs::filesystem_error("cannot read the status of", p, error);
  };
  const NamedCall calls[] = {{"create", create}, {"open", open}, {"make a folder", make_folder},
                             {"move into", move_into}, {"read the status", read_status}};
  for (const std::size_t length : {256, 300, 4000}) {
    const std::string name(length, 'n');
    for (const fs::path& path : {dir.path() / name, dir.path() / name / "below it.txt"}) {
      for (const NamedCall& c : calls) {
        SCOPED_TRACE(std::string(c.name) + " " + path_text(path.filename()).substr(0, 20) + ", a name of " +
                     std::to_string(length) + " characters");
        try {
          c.call(path);
          ADD_FAILURE() << "no failure";
        } catch (const std::system_error& e) {
          EXPECT_EQ(e.code(), std::errc::filename_too_long) << e.what();
          EXPECT_NE(std::string(e.what()).find(std::string(255, 'n')), std::string::npos) << e.what();
        }
      }
    }
  }
  EXPECT_NO_THROW(create(dir.path() / std::string(255, 'n')));
}

struct SystemForm {
  fs::path given;
  fs::path system;
};

// Windows: absolute and normalised as the system does it, then given the
// extended-length prefix of its kind; a path already extended, or a device
// path, is kept. Linux: the path itself.
TEST(PlatformPaths, TheSystemsFormIsExtendedLengthOnWindowsOnly) {
#ifdef _WIN32
  const SystemForm forms[] = {
      {L"C:\\a\\.\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
      {L"C:/a/b/file.txt", L"\\\\?\\C:\\a\\b\\file.txt"},
      {L"\\\\server\\share\\dir\\..\\f", L"\\\\?\\UNC\\server\\share\\f"},
      {L"//server/share/f", L"\\\\?\\UNC\\server\\share\\f"},
      {L"\\\\?\\C:\\kept\\..\\as is", L"\\\\?\\C:\\kept\\..\\as is"},
      {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
      {L"relative\\f", L"\\\\?\\" + (fs::current_path() / L"relative\\f").native()},
  };
#else
  const SystemForm forms[] = {
      {"/a/./b/../c", "/a/./b/../c"}, {"relative/f", "relative/f"}, {"//x//y", "//x//y"}, {"", ""}};
#endif
  for (const SystemForm& form : forms) EXPECT_EQ(platform::system_path(form.given).native(), form.system.native());
}

}  // namespace
