/*
 * Names are all checked against the listing first, then values are gathered by walking the
 * listing.
 */
#include "support/in_listing_order.h"

#include <algorithm>
#include <stdexcept>

std::vector<std::string> in_listing_order(const std::vector<std::string>& listing,
                                          const std::map<std::string, std::string>& by_name) {
  for (const auto& [name, value] : by_name) {
    if (std::find(listing.begin(), listing.end(), name) == listing.end()) {
      throw std::logic_error("'" + name + "' is not in the folder's listing");
    }
  }
  std::vector<std::string> values;
  // With listing {b, x, a} and by_name {a: 1, b: 2} this gives {2, 1}; x is skipped.
  for (const std::string& name : listing) {
    if (const auto found = by_name.find(name); found != by_name.end()) values.push_back(found->second);
  }
  return values;
}
