// The name under which an additional file goes into data3.pak.
#pragma once

#include <string>
#include <string_view>

// Turns a member path (slash-separated) into a safe relative output name: a
// drive designation ("C:") or a network-share prefix ("//server/share") goes,
// empty and "." segments go, a ".." takes the segment before it with it and
// is dropped where there is none, so no output name climbs out of the folder
// it is unpacked into. Nothing left gives ".". No output name begins with a
// drive designation, however the path reaches one ("D:C:/x", "/C:/x",
// "../C:/x" and "./C:x" all lose it), so no extracting tool can take a member
// to another drive. An ordinary member path passes unchanged.
std::string normalise_member_name(std::string_view member_path);
