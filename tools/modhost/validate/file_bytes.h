// A library file's bytes with bounds-checked little-endian reads, for the readers that look at a
// library without loading it. Every read past the end answers false (or an empty text), so a
// truncated or malformed file is reported, never read outside its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace validate {

class FileBytes {
 public:
  // Reads the whole file; false with a message when it cannot be read.
  bool load(const std::string& path, std::string* error);
  explicit FileBytes(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}

  uint64_t size() const { return bytes_.size(); }
  bool has(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  bool u8(uint64_t offset, uint8_t& out) const;
  bool u16(uint64_t offset, uint16_t& out) const;
  bool u32(uint64_t offset, uint32_t& out) const;
  // The zero-terminated text at offset; false when it runs past the file or past maxLength.
  bool text(uint64_t offset, std::string& out, size_t maxLength = 4096) const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace validate
