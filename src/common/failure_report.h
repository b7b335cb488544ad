// How a failure that ends a run is told: the critical-error line on the
// console and the diagnostic report on standard error.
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

// Tells `failure` as the run's failure handler does: the line "A critical
// error occurred: ..." with its description, then its report.
void report_critical_error(const std::exception_ptr& failure);
