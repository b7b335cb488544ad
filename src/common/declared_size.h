// The size an archive declares for a member, as the bound of reading it:
// the member's bytes are counted against it on their way to the caller, so
// that no piece going beyond it is handed on and a member that ends short
// of it is told apart. So the declared size bounds the work whatever the
// data claims, and a working copy's size is known before it is written.
// The ZIP reader and the 7z reader count through it; each words its own
// failures.
#pragma once

#include <cstdint>

class DeclaredSize {
 public:
  explicit DeclaredSize(std::uint64_t declared) : declared_(declared) {}

  // Counts `length` more bytes; false, counting none of them, when they
  // would go beyond the declared size.
  bool take(std::uint64_t length) {
    if (length > declared_ - counted_) return false;
    counted_ += length;
    return true;
  }
  // True once every declared byte has been counted.
  bool complete() const { return counted_ == declared_; }

  std::uint64_t declared() const { return declared_; }
  std::uint64_t counted() const { return counted_; }

 private:
  std::uint64_t declared_;
  std::uint64_t counted_ = 0;  // never above declared_
};
