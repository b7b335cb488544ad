// ZIP archives too large to hold in memory, for tests of the memory a
// collection needs: most of their bytes are one run of zeros, which is
// written as a hole (a sparse file where the file system allows) and
// deflated by repeating one compressed block, so that making a 1 GiB
// archive takes moments. The records come from the raw ZIP builder, which is
// independent of the program's own ZIP code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The bytes `head`, then `zeros` zero bytes, then `tail`.
struct ZeroRun {
  std::string head;
  std::uint64_t zeros = 0;
  std::string tail;

  std::uint64_t size() const { return head.size() + zeros + tail.size(); }
};

// A ZIP archive of the stored members `small`, then one stored member
// `big_name` of `zeros` zero bytes.
ZeroRun zip_ending_in_zeros(const std::vector<std::pair<std::string, std::string>>& small, const std::string& big_name,
                            std::uint64_t zeros);

// A ZIP archive of one member `name` holding `content`, stored.
ZeroRun zip_storing(const std::string& name, const ZeroRun& content);

// A ZIP archive of one member `name` holding `content`, deflated.
std::string zip_deflating(const std::string& name, const ZeroRun& content);

// Writes `bytes` to `path`, the zeros as a hole.
void write_zero_run(const std::filesystem::path& path, const ZeroRun& bytes);
