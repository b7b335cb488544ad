// The lossy UTF-8 decoding: against a decoder written apart from it, and by
// its properties: the result is valid, decoding it again changes nothing,
// valid input stays as it is, and a valid text before or after any bytes
// comes through untouched (a stray byte never swallows the character after
// it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "property.h"
#include "reference_utf8.h"

namespace {

void check_decoding(std::string_view bytes) {
  const std::string text = decode_utf8_lossy(bytes);
  require(text == reference_decode_lossy(bytes), "decoding drops exactly the ill-formed pieces",
          [&] { return shown(bytes) + " gave " + shown(text) + ", expected " + shown(reference_decode_lossy(bytes)); });
  require(is_valid_utf8(bytes) == reference_is_utf8(bytes), "the validity test agrees with the reference",
          [&] { return shown(bytes); });
  require(is_valid_utf8(text), "decoding gives valid UTF-8", [&] { return shown(text); });
  require(decode_utf8_lossy(text) == text, "decoding is idempotent", [&] { return shown(text); });
  if (is_valid_utf8(bytes))
    require(text == bytes, "decoding leaves valid input unchanged", [&] { return shown(bytes); });
}

// `bytes` cut in two at a place the first byte chooses; the second part,
// decoded, is a valid text to put before or after the first.
void check_valid_neighbours(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t cut = static_cast<unsigned char>(bytes[0]) % bytes.size();
  const std::string_view raw = bytes.substr(1, cut);
  const std::string valid = decode_utf8_lossy(bytes.substr(1 + raw.size()));
  const std::string raw_text = decode_utf8_lossy(raw);
  require(decode_utf8_lossy(std::string(raw) + valid) == raw_text + valid, "valid text after ill-formed bytes survives",
          [&] { return shown(raw) + " then " + shown(valid); });
  require(decode_utf8_lossy(valid + std::string(raw)) == valid + raw_text,
          "valid text before ill-formed bytes survives", [&] { return shown(valid) + " then " + shown(raw); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_decoding(bytes);
  check_valid_neighbours(bytes);
  return 0;
}
