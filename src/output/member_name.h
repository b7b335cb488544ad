// The name under which an additional file goes into data3.pak.
#pragma once

#include <string>
#include <string_view>

// Turns a member path (slash-separated) into a safe relative output name. A
// drive designation ("C:") or a network-share prefix ("//server/share")
// goes, and so do empty and "." segments; a ".." takes the segment before it
// and is dropped where there is none, so no name climbs out of the folder it
// is unpacked into. Nothing left gives ".". No name begins with a drive
// designation, however the path reaches one ("D:C:/x", "/C:/x", "../C:/x"
// and "./C:x" all lose it). An ordinary member path passes unchanged.
std::string normalise_member_name(std::string_view member_path);
