/*
 * Keeps samples as raw floats in a std::tmpfile stream, which is deleted when the destructor
 * closes it. The order is append, then one rewind, then read until it returns 0.
 */
#include "render_store.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "errors.h"

namespace modhost {

RenderStore::RenderStore() : file_(std::tmpfile()) {
  if (file_ == nullptr) throw Failure(std::string("cannot make a temporary file: ") + std::strerror(errno));
}

RenderStore::~RenderStore() { std::fclose(file_); }

void RenderStore::append(const float* samples, size_t count) {
  if (std::fwrite(samples, sizeof *samples, count, file_) != count)
    throw Failure(std::string("cannot keep the render in a temporary file: ") + std::strerror(errno));
}

void RenderStore::rewind() {
  // C allows a switch from writing to reading only after a flush or a seek; the flush also brings
  // out write errors of samples still buffered.
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
    throw Failure(std::string("cannot read back the temporary file: ") + std::strerror(errno));
}

size_t RenderStore::read(float* samples, size_t count) {
  const size_t got = std::fread(samples, sizeof *samples, count, file_);
  // A short count is normally just the end of the data, so only the stream's error flag makes it a
  // failure.
  if (got < count && std::ferror(file_))
    throw Failure(std::string("cannot read back the temporary file: ") + std::strerror(errno));
  return got;
}

}  // namespace modhost
