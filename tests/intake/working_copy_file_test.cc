// Writing working copies: what lands on disk, and which failures are the
// mod's (they fail its item) and which the disk's (StorageFailure, which
// ends the run).
#include "intake/working_copy_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Hands `text` to the sink in pieces of `piece` bytes.
auto pieces_of(const std::string& text, std::size_t piece) {
  return [text, piece](const ChunkSink& sink) {
    for (std::size_t at = 0; at < text.size(); at += piece) sink(std::string_view(text).substr(at, piece));
  };
}

TEST(WorkingCopyFile, WritesThePiecesOverAnythingThatStoodThere) {
  TempDir dir;
  write_file(dir.path() / "copy", std::string(1000, 'o'));
  write_working_copy(dir.path() / "copy", pieces_of("first, second, third", 7));
  EXPECT_EQ(read_file(dir.path() / "copy"), "first, second, third");
}

TEST(WorkingCopyFile, ASourceThatFailsLeavesTheCopyEmptyAndItsOwnFailure) {
  TempDir dir;
  EXPECT_THROW(write_working_copy(dir.path() / "copy",
                                  [](const ChunkSink& sink) {
                                    sink("some bytes before the damage");
                                    throw std::runtime_error("damaged member");
                                  }),
               std::runtime_error);
  ASSERT_TRUE(fs::exists(dir.path() / "copy"));
  EXPECT_EQ(fs::file_size(dir.path() / "copy"), 0u);
  try {
    write_working_copy(dir.path() / "copy", [](const ChunkSink&) { throw std::runtime_error("damaged member"); });
  } catch (const StorageFailure&) {
    ADD_FAILURE() << "a damaged source is taken for a failing disk";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "damaged member");
  }
}

// The system refuses the name (too long for any file system here): the
// item's own failure, naming the copy.
TEST(WorkingCopyFile, ACopyWhoseNameIsRefusedIsNoStorageFailure) {
  TempDir dir;
  const fs::path copy = dir.path() / (std::string(300, 'n') + ".txt");
  try {
    write_working_copy(copy, pieces_of("content", 3));
    ADD_FAILURE() << "a 300-character name was created";
  } catch (const StorageFailure& e) {
    ADD_FAILURE() << "a refused name is taken for a failing disk: " << e.what();
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("nnnn.txt"), std::string::npos) << e.what();
  }
}

// A device that is always full: every write fails with "no space left", as
// on a full disk.
TEST(WorkingCopyFile, AWriteTheDiskRefusesIsAStorageFailureNamingTheCopy) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no always-full device here";
  try {
    write_working_copy("/dev/full", pieces_of(std::string(100000, 'x'), 4096));
    ADD_FAILURE() << "a write to a full device succeeded";
  } catch (const StorageFailure& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("/dev/full"), std::string::npos) << what;
    EXPECT_NE(what.find(std::error_code(ENOSPC, std::generic_category()).message()), std::string::npos) << what;
  }
}

TEST(WorkingCopyFile, CopiesAFileOfManyChunks) {
  TempDir dir;
  std::string bytes(300 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
  write_file(dir.path() / "source.scr", bytes);
  copy_file_to_working_copy(dir.path() / "source.scr", dir.path() / "copy");
  EXPECT_EQ(read_file(dir.path() / "copy"), bytes);
}

TEST(WorkingCopyFile, ASourceThatCannotBeOpenedFailsNamingIt) {
  TempDir dir;
  try {
    copy_file_to_working_copy(dir.path() / "missing.scr", dir.path() / "copy");
    ADD_FAILURE() << "a missing file was copied";
  } catch (const StorageFailure& e) {
    ADD_FAILURE() << "a missing source is taken for a failing disk: " << e.what();
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.scr"), std::string::npos) << e.what();
  }
}

// A copy made ahead under another name is given its own in the end: it
// replaces what stood there, and a name the system refuses fails as
// creating the copy there fails.
TEST(WorkingCopyFile, APlacedCopyReplacesWhatStoodUnderItsName) {
  TempDir dir;
  write_file(dir.path() / "staged", "the member's bytes");
  write_file(dir.path() / "copy", "an earlier member's bytes, longer");
  place_working_copy(dir.path() / "staged", dir.path() / "copy");
  EXPECT_EQ(read_file(dir.path() / "copy"), "the member's bytes");
  EXPECT_FALSE(fs::exists(dir.path() / "staged"));
}

TEST(WorkingCopyFile, APlaceTheSystemRefusesFailsAsItsCreationWould) {
  TempDir dir;
  write_file(dir.path() / "staged", "bytes");
  const fs::path copy = dir.path() / (std::string(300, 'n') + ".txt");
  std::string created;
  try {
    write_working_copy(copy, pieces_of("bytes", 2));
  } catch (const std::system_error& e) {
    created = e.what();
  }
  ASSERT_FALSE(created.empty());
  try {
    place_working_copy(dir.path() / "staged", copy);
    ADD_FAILURE() << "a 300-character name was placed";
  } catch (const StorageFailure& e) {
    ADD_FAILURE() << "a refused name is taken for a failing disk: " << e.what();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.what(), created);
  }
}

// A failure met while making a copy ahead names the place it was made; it
// is told anew as if the copy had been made under its own name, of the same
// kind.
TEST(WorkingCopyFile, AFailureAheadIsToldWithTheCopysOwnName) {
  const fs::path staged = fs::path("work") / "staging" / "3-1";
  const fs::path copy = fs::path("work") / "mod.zip_a.txt";
  const auto told = [&](std::exception_ptr failure) -> std::exception_ptr {
    try {
      rethrow_as_made_at(failure, staged, copy);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  };
  const std::string copy_text = "'" + copy.string() + "'";
  const std::error_code full(ENOSPC, std::generic_category());
  try {
    const StorageFailure ahead(platform::FileError(full, "cannot write", staged));
    std::rethrow_exception(told(std::make_exception_ptr(ahead)));
  } catch (const StorageFailure& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + copy_text + ": " + full.message());
  }
  try {
    std::rethrow_exception(told(std::make_exception_ptr(platform::FileError(full, "cannot create", staged))));
  } catch (const StorageFailure&) {
    ADD_FAILURE() << "became a storage failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create " + copy_text + ": " + full.message());
  }
  try {
    std::rethrow_exception(told(std::make_exception_ptr(std::runtime_error("cannot read 'a.txt': CRC mismatch"))));
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot read 'a.txt': CRC mismatch");
  }
}

}  // namespace
