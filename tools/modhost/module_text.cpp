/*
 * Decides once for a whole text whether it is UTF-8: displayText returns it unchanged when isUtf8
 * accepts every sequence, and otherwise converts every byte as Windows-1252. One malformed byte
 * therefore sends the entire text through the conversion, including any valid sequences in it.
 */
#include "module_text.h"

#include <cstdint>

namespace modhost {

namespace {

// Windows-1252 0x80 to 0x9F; the five bytes the code page leaves undefined become U+FFFD.
constexpr char32_t kHighControls[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Length of the UTF-8 sequence at s[i], 0 when it is not a well-formed one.
size_t sequenceLength(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  char32_t code, lowest;
  // The lead byte's high bits give the length, and lowest is the smallest code that needs it. This
  // catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, lowest = 0x10000;
  } else {
    // A continuation byte (80 to BF) or F8 and above cannot start a sequence.
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < lowest || code > 0x10FFFF || surrogate ? 0 : length;
}

bool isUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t length = sequenceLength(s, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Three bytes are enough because the codes come from single bytes or kHighControls, none above
// 0xFFFD. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string displayText(const char* text) {
  if (text == nullptr) return "";
  const std::string raw = text;
  if (isUtf8(raw)) return raw;
  std::string shown;
  for (const char c : raw) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point: 0xBA is U+00BA, written as
    // C2 BA.
    appendUtf8(shown, byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte);
  }
  return shown;
}

}  // namespace modhost
