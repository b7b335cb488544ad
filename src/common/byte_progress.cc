/*
 * Formats progress as one status line and decides when it is drawn: BigWorkProgress drops reports
 * of small work and passes the others to a ByteProgress, which spaces redraws by time and clears
 * the line when destroyed.
 */
#include "common/byte_progress.h"

#include <cstdio>

#include "common/console.h"

namespace {

constexpr double MIB = 1024.0 * 1024.0;

}  // namespace

std::string byte_progress_text(std::uint64_t done, std::uint64_t total, double seconds) {
  // Work of zero bytes counts as complete, which also avoids dividing by zero.
  const double part = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const double rate = seconds > 0 ? static_cast<double>(done) / MIB / seconds : 0.0;
  char text[96];
  std::snprintf(text, sizeof text, "  %3d%%  %7.1f of %.1f MiB, %6.1f MiB/s", static_cast<int>(part * 100),
                static_cast<double>(done) / MIB, static_cast<double>(total) / MIB, rate);
  return text;
}

ByteProgress::ByteProgress(std::uint64_t total, Clock::time_point start)
    : total_(total), start_(start), drawn_(start) {}

// A line left for want of memory is only a line.
ByteProgress::~ByteProgress() {
  try {
    clear_status();
  } catch (...) {
  }
}

void ByteProgress::update(std::uint64_t done, Clock::time_point now) {
  // A skipped report leaves drawn_ alone and is not kept for later, so the line may never show
  // 100%.
  if (now - drawn_ < REDRAW_INTERVAL) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  show_status(byte_progress_text(done, total_, seconds));
}

void BigWorkProgress::update(std::uint64_t done, std::uint64_t total, Clock::time_point start, Clock::time_point now) {
  if (total < STATUS_LINE_FROM) return;
  if (!shown_) shown_.emplace(total, start);
  shown_->update(done, now);
}
