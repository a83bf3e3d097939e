/*
 * Loads a whole file into memory and assembles little-endian numbers from it byte by byte, so
 * results depend on neither the machine's byte order nor alignment. The numeric reads leave their
 * output untouched on failure.
 */
#include "file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace validate {

bool FileBytes::load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool FileBytes::u8(uint64_t offset, uint8_t& out) const {
  if (!has(offset, 1)) return false;
  out = bytes_[offset];
  return true;
}

bool FileBytes::u16(uint64_t offset, uint16_t& out) const {
  if (!has(offset, 2)) return false;
  out = static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  return true;
}

bool FileBytes::u32(uint64_t offset, uint32_t& out) const {
  if (!has(offset, 4)) return false;
  // Widened before shifting, as a byte of 0x80 or more moved up 24 bits would reach an int's sign
  // bit.
  out = static_cast<uint32_t>(bytes_[offset]) | static_cast<uint32_t>(bytes_[offset + 1]) << 8 |
        static_cast<uint32_t>(bytes_[offset + 2]) << 16 | static_cast<uint32_t>(bytes_[offset + 3]) << 24;
  return true;
}

bool FileBytes::text(uint64_t offset, std::string& out, size_t maxLength) const {
  out.clear();
  // Exactly maxLength characters are accepted if a zero follows; on failure out keeps the part
  // read.
  for (uint64_t i = offset; i < bytes_.size() && out.size() <= maxLength; ++i) {
    if (bytes_[i] == 0) return true;
    out += static_cast<char>(bytes_[i]);
  }
  return false;
}

}  // namespace validate
