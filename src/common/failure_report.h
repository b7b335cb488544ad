// The diagnostic report of a failure on standard error.
#pragma once

#include <exception>
#include <string>

// The failure's description: what() of a std::exception, "out of memory"
// for an allocation that failed, or a fixed text.
std::string describe_failure(const std::exception_ptr& failure);

// The same for a failure caught as `failure`.
std::string describe_failure(const std::exception& failure);

// Writes the report of `failure` to standard error: its kind (the exception's
// type) and its description.
void report_failure(const std::exception_ptr& failure);
