// The status line of long work counted in bytes (writing a big member into
// data3.pak, extracting a big file): percent, bytes done of the total, and
// the rate so far, redrawn at most ten times a second so the console does
// not slow the work down. Shown through show_status() (common/console.h),
// so only on a console.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The status text for `done` of `total` bytes after `seconds`, such as
// "  42%   537.6 of 1280.0 MiB,  85.3 MiB/s".
std::string byte_progress_text(std::uint64_t done, std::uint64_t total, double seconds);

// Work of this many bytes or more shows a status line while it lasts.
inline constexpr std::uint64_t STATUS_LINE_FROM = 64ull << 20;

class ByteProgress {
 public:
  using Clock = std::chrono::steady_clock;
  // Between two redraws at least this much time passes.
  static constexpr Clock::duration REDRAW_INTERVAL = std::chrono::milliseconds(100);

  // Work of `total` bytes that starts at `start`.
  explicit ByteProgress(std::uint64_t total, Clock::time_point start = Clock::now());
  // Erases the status line.
  ~ByteProgress();
  ByteProgress(const ByteProgress&) = delete;
  ByteProgress& operator=(const ByteProgress&) = delete;

  // `done` bytes are done at `now`: redraws the line if REDRAW_INTERVAL has
  // passed since the last redraw (or since the start, so that short work
  // never shows one).
  void update(std::uint64_t done, Clock::time_point now = Clock::now());

 private:
  std::uint64_t total_;
  Clock::time_point start_;
  Clock::time_point drawn_;
};

// The status line of work that gets one only when it is big: reports of
// work under STATUS_LINE_FROM bytes show nothing, and the first report of
// bigger work makes a ByteProgress, which later ones redraw and which is
// erased when this goes.
class BigWorkProgress {
 public:
  using Clock = ByteProgress::Clock;

  // `done` of `total` bytes of work that began at `start` are done at
  // `now`. The line's total and start stay those of the report that made
  // it.
  void update(std::uint64_t done, std::uint64_t total, Clock::time_point start, Clock::time_point now = Clock::now());

 private:
  std::optional<ByteProgress> shown_;
};
