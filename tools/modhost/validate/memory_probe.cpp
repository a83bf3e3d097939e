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
  // reading it directly would kill the check. Chunks stay within one page, so a text that ends
  // just before an unmapped page is still read whole.
  int fds[2];
  if (pipe(fds) != 0) return TextRead::Unreadable;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto at = reinterpret_cast<uintptr_t>(address);
  TextRead result = TextRead::TooLong;
  while (out.size() <= maxLength) {
    const size_t chunk = page - at % page;
    char buffer[4096];
    const size_t wanted = chunk < sizeof buffer ? chunk : sizeof buffer;
    ssize_t written;
    do written = write(fds[1], reinterpret_cast<const void*>(at), wanted);
    while (written < 0 && errno == EINTR);
    if (written <= 0) {
      result = TextRead::Unreadable;
      break;
    }
    const ssize_t got = read(fds[0], buffer, static_cast<size_t>(written));
    if (got != written) {
      result = TextRead::Unreadable;
      break;
    }
    const void* end = std::memchr(buffer, 0, static_cast<size_t>(got));
    if (end != nullptr) {
      out.append(buffer, static_cast<const char*>(end) - buffer);
      result = out.size() <= maxLength ? TextRead::Terminated : TextRead::TooLong;
      break;
    }
    out.append(buffer, static_cast<size_t>(got));
    at += static_cast<uintptr_t>(got);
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
