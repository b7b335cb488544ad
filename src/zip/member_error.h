// The failure of reading one ZIP member's data: a record that is missing or
// damaged, data that cannot be decoded or fails its checks, or a read of the
// archive's bytes that failed. It carries only the cause; the reader adds the
// member's and the archive's names. Failures of the receiver the bytes are
// handed to (a full disk, say) are not of this kind and pass unchanged.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "common/failure_report.h"

namespace zip {

struct MemberError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs `read`, a read of the archive's bytes, turning its failure into a
// MemberError that describes it (describe_failure()).
template <typename Read>
auto read_member_bytes(Read read) {
  try {
    return read();
  } catch (const std::exception& e) {
    throw MemberError(describe_failure(e));
  }
}

}  // namespace zip
