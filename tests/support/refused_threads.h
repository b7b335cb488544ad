// A thread start for tests of what the program does when the system
// refuses threads (a limit on the user's processes, or a container's).
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "common/worker_pool.h"

// Starts threads as the system does until `allowed` have started, then
// refuses every further one as the system would. A pool calls it under its
// lock, so the count needs no lock of its own.
inline ThreadStart refusing_after(std::size_t allowed) {
  auto started = std::make_shared<std::size_t>(0);
  return [allowed, started](std::function<void()> body) {
    if (*started == allowed) throw std::system_error(EAGAIN, std::generic_category(), "thread refused");
    ++*started;
    return start_system_thread(std::move(body));
  };
}
