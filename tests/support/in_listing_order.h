// Expectations that follow the order in which a folder lists its entries,
// which Linux leaves open: a conflict's options, say, stand in the order the
// mods folder lists the mods.
#pragma once

#include <map>
#include <string>
#include <vector>

// The values `by_name` gives the names of `listing` (from listing_order()),
// in the listing's order. Names it does not hold are passed over (other
// files in the folder); a name it holds that the listing lacks throws
// std::logic_error, which fails the test.
std::vector<std::string> in_listing_order(const std::vector<std::string>& listing,
                                          const std::map<std::string, std::string>& by_name);
