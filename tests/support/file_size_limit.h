// A lower limit on the size of every file this process writes, while it
// lives: a write beyond it fails with EFBIG, as one on a full disk fails with
// ENOSPC, instead of killing the process (SIGXFSZ is ignored meanwhile).
// POSIX only.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <stdexcept>

class LoweredFileSizeLimit {
 public:
  explicit LoweredFileSizeLimit(std::uint64_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("cannot read the file-size limit");
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
      ::signal(SIGXFSZ, previous_);
      throw std::runtime_error("cannot lower the file-size limit");
    }
  }
  ~LoweredFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  LoweredFileSizeLimit(const LoweredFileSizeLimit&) = delete;
  LoweredFileSizeLimit& operator=(const LoweredFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};
