/*
 * Sorts a captured exception by rethrowing it, so the pointer must not be null. The critical line
 * goes to standard output and the report to standard error; print_error() flushes held lines
 * first, which keeps them in that order.
 */
#include "common/failure_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "common/console.h"

namespace {

std::string readable_type_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string failure_kind(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // typeid of the reference gives the thrown type, such as std::runtime_error, not
    // std::exception.
    return readable_type_name(typeid(e));
  } catch (...) {
    // Works only inside a handler; a thrown 42 gives "int".
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? readable_type_name(*type) : "unknown";
  }
}

}  // namespace

std::string describe_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return describe_failure(e);
  } catch (...) {
    return "unknown failure";
  }
}

// The words of std::bad_alloc's what() differ between libraries and say
// nothing to a player.
std::string describe_failure(const std::exception& failure) {
  // The cast also matches types derived from std::bad_alloc.
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "out of memory";
  return failure.what();
}

void report_failure(const std::exception_ptr& failure) {
  print_error("Diagnostic report:\n  kind: " + failure_kind(failure) +
              "\n  description: " + describe_failure(failure) + "\n");
}

void report_critical_error(const std::exception_ptr& failure) {
  print_line("\nA critical error occurred: " + describe_failure(failure));
  report_failure(failure);
}
