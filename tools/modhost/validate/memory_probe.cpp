#include "memory_probe.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace validate {

TextRead readText(const void* address, size_t maxLength, std::string& out) {
  out.clear();
  // The kernel copies through a pipe and answers EFAULT for memory that is not readable, where
  // reading it directly would kill the check. One byte at a time, so that nothing past the
  // terminator is read: a text that ends just before unreadable memory is still read whole,
  // and a sanitizer that watches the module's memory sees no read beyond it.
  int fds[2];
  if (pipe(fds) != 0) return TextRead::Unreadable;
  const char* at = static_cast<const char*>(address);
  TextRead result = TextRead::TooLong;
  while (out.size() <= maxLength) {
    ssize_t written;
    do written = write(fds[1], at + out.size(), 1);
    while (written < 0 && errno == EINTR);
    char c = 0;
    if (written != 1 || read(fds[0], &c, 1) != 1) {
      result = TextRead::Unreadable;
      break;
    }
    if (c == '\0') {
      result = TextRead::Terminated;
      break;
    }
    out += c;
  }
  close(fds[0]);
  close(fds[1]);
  if (result == TextRead::TooLong) out.resize(maxLength < out.size() ? maxLength : out.size());
  return result;
}

bool readMemory(const void* address, void* out, size_t size) {
  int fds[2];
  if (size > 4096 || pipe(fds) != 0) return false;
  const bool ok = write(fds[1], address, size) == static_cast<ssize_t>(size) &&
                  read(fds[0], out, size) == static_cast<ssize_t>(size);
  close(fds[0]);
  close(fds[1]);
  return ok;
}

bool isExecutable(const void* address) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(address);
  char line[512];
  bool executable = false;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long start = 0, end = 0;
    char permissions[8] = {};
    if (std::sscanf(line, "%llx-%llx %7s", &start, &end, permissions) == 3 && at >= start && at < end) {
      executable = permissions[2] == 'x';
      break;
    }
  }
  std::fclose(maps);
  return executable;
}

}  // namespace validate
