// The whole render kept in an anonymous temporary file, for what needs all of it before the
// first sample is written (normalising to the peak). A file rather than memory, so that an
// hour of many channels fits.
#pragma once

#include <cstddef>
#include <cstdio>

namespace modhost {

class RenderStore {
 public:
  RenderStore();  // throws Failure when no temporary file can be made
  ~RenderStore();
  RenderStore(const RenderStore&) = delete;
  RenderStore& operator=(const RenderStore&) = delete;

  void append(const float* samples, size_t count);  // throws Failure when the disk is full
  void rewind();
  size_t read(float* samples, size_t count);  // the next samples stored; 0 at the end

 private:
  std::FILE* file_;
};

}  // namespace modhost
