// Code page 437, the character set of ZIP names stored without the UTF-8 flag.
#pragma once

#include <string>
#include <string_view>

namespace zip {

// Decodes every byte by code page 437 into UTF-8. Bytes 0x00 to 0x7F stand for
// U+0000 to U+007F (control characters included); 0x80 to 0xFF for the
// accented letters, box drawing and symbols of the upper half.
std::string decode_cp437(std::string_view bytes);

}  // namespace zip
