// Scoped ownership of a Windows kernel handle, for the Windows halves of the
// test support.
#pragma once

#include <windows.h>

struct OwnedHandle {
  HANDLE handle = nullptr;

  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      close();
      handle = other.handle;
      other.handle = nullptr;
    }
    return *this;
  }
  ~OwnedHandle() { close(); }

  void close() {
    if (handle) ::CloseHandle(handle);
    handle = nullptr;
  }
};
