// Calls that may lock, wait, sleep or block on a file, as the whole process sees them: each is
// defined here in the executable, noted to the watch (call_watch.h) with its caller's address,
// and forwarded to the next definition, the C library's, found with dlsym(RTLD_NEXT).
//
// The set is what a module could plausibly call by mistake from its audio thread:
//   locks:  pthread_mutex_lock, _trylock, _timedlock, pthread_rwlock_rdlock, _wrlock,
//           pthread_spin_lock;
//   waits:  pthread_cond_wait, _timedwait, sem_wait, sem_timedwait, pthread_join;
//   sleeps: nanosleep, clock_nanosleep, usleep, sleep;
//   files and streams: open, open64, openat, read, write, fopen, fopen64, fread, fwrite,
//           fputs, puts, fputc, putchar, printf, fprintf, vprintf, vfprintf, the fortified
//           __printf_chk and __fprintf_chk, fflush, fclose.
// Formatting into a buffer (snprintf) and reading the clock neither lock nor block, and are
// left alone. Calls the C library makes inside itself do not pass through here, so modhost's
// own printing costs one extra call and nothing else.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>

#include "validate/call_watch.h"

#if !defined(__SANITIZE_ADDRESS__)

namespace {

using watch::Kind;

// The next definition of a function, looked up on its first call. No function-local statics:
// their guard may take a lock, which would come back here. The look-up itself may allocate,
// which is not the caller's doing, so it is not recorded.
template <typename Function>
Function next(Function& cached, const char* name) {
  if (cached == nullptr) {
    watch::pauseForHost();
    cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    watch::resumeAfterHost();
  }
  return cached;
}

}  // namespace

#define WATCHED(kind, result, name, parameters, arguments, ...) \
  namespace {                                                   \
  result(*next_##name) parameters = nullptr;                    \
  }                                                             \
  extern "C" result name parameters __VA_ARGS__ {               \
    watch::noteCall(kind, #name, __builtin_return_address(0));  \
    return next(next_##name, #name) arguments;                  \
  }

WATCHED(Kind::Lock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m), noexcept)
WATCHED(Kind::Lock, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m), noexcept)
WATCHED(Kind::Lock, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t),
        noexcept)
WATCHED(Kind::Lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l), noexcept)
WATCHED(Kind::Lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l), noexcept)
WATCHED(Kind::Lock, int, pthread_spin_lock, (pthread_spinlock_t * l), (l), noexcept)
WATCHED(Kind::Wait, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
WATCHED(Kind::Wait, int, pthread_cond_timedwait,
        (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
WATCHED(Kind::Wait, int, sem_wait, (sem_t * s), (s))
WATCHED(Kind::Wait, int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
WATCHED(Kind::Wait, int, pthread_join, (pthread_t thread, void** result), (thread, result))
WATCHED(Kind::Sleep, int, nanosleep, (const struct timespec* t, struct timespec* left), (t, left))
WATCHED(Kind::Sleep, int, clock_nanosleep,
        (clockid_t c, int f, const struct timespec* t, struct timespec* left), (c, f, t, left))
WATCHED(Kind::Sleep, int, usleep, (useconds_t us), (us))
WATCHED(Kind::Sleep, unsigned, sleep, (unsigned s), (s))
WATCHED(Kind::File, ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
WATCHED(Kind::File, ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
WATCHED(Kind::File, FILE*, fopen, (const char* path, const char* mode), (path, mode))
WATCHED(Kind::File, FILE*, fopen64, (const char* path, const char* mode), (path, mode))
WATCHED(Kind::File, size_t, fread, (void* data, size_t size, size_t n, FILE* f), (data, size, n, f))
WATCHED(Kind::File, size_t, fwrite, (const void* data, size_t size, size_t n, FILE* f), (data, size, n, f))
WATCHED(Kind::File, int, fputs, (const char* s, FILE* f), (s, f))
WATCHED(Kind::File, int, puts, (const char* s), (s))
WATCHED(Kind::File, int, fputc, (int c, FILE* f), (c, f))
WATCHED(Kind::File, int, putchar, (int c), (c))
WATCHED(Kind::File, int, vprintf, (const char* format, va_list list), (format, list))
WATCHED(Kind::File, int, vfprintf, (FILE * f, const char* format, va_list list), (f, format, list))
WATCHED(Kind::File, int, fflush, (FILE * f), (f))
WATCHED(Kind::File, int, fclose, (FILE * f), (f))

#undef WATCHED

namespace {

int (*next_vprintfForward)(const char*, va_list) = nullptr;
int (*next_vfprintfForward)(FILE*, const char*, va_list) = nullptr;
int (*next_vprintfChecked)(int, const char*, va_list) = nullptr;
int (*next_vfprintfChecked)(FILE*, int, const char*, va_list) = nullptr;
int (*next_open)(const char*, int, ...) = nullptr;
int (*next_open64)(const char*, int, ...) = nullptr;
int (*next_openat)(int, const char*, int, ...) = nullptr;

// open's third argument is there only when the flags create a file.
bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

extern "C" {

int printf(const char* format, ...) {
  watch::noteCall(Kind::File, "printf", __builtin_return_address(0));
  va_list list;
  va_start(list, format);
  const int n = next(next_vprintfForward, "vprintf")(format, list);
  va_end(list);
  return n;
}

int fprintf(FILE* f, const char* format, ...) {
  watch::noteCall(Kind::File, "fprintf", __builtin_return_address(0));
  va_list list;
  va_start(list, format);
  const int n = next(next_vfprintfForward, "vfprintf")(f, format, list);
  va_end(list);
  return n;
}

int __printf_chk(int flag, const char* format, ...) {
  watch::noteCall(Kind::File, "printf", __builtin_return_address(0));
  va_list list;
  va_start(list, format);
  const int n = next(next_vprintfChecked, "__vprintf_chk")(flag, format, list);
  va_end(list);
  return n;
}

int __fprintf_chk(FILE* f, int flag, const char* format, ...) {
  watch::noteCall(Kind::File, "fprintf", __builtin_return_address(0));
  va_list list;
  va_start(list, format);
  const int n = next(next_vfprintfChecked, "__vfprintf_chk")(f, flag, format, list);
  va_end(list);
  return n;
}

int open(const char* path, int flags, ...) {
  watch::noteCall(Kind::File, "open", __builtin_return_address(0));
  mode_t mode = 0;
  if (takesMode(flags)) {
    va_list list;
    va_start(list, flags);
    mode = va_arg(list, mode_t);
    va_end(list);
  }
  return next(next_open, "open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  watch::noteCall(Kind::File, "open64", __builtin_return_address(0));
  mode_t mode = 0;
  if (takesMode(flags)) {
    va_list list;
    va_start(list, flags);
    mode = va_arg(list, mode_t);
    va_end(list);
  }
  return next(next_open64, "open64")(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  watch::noteCall(Kind::File, "openat", __builtin_return_address(0));
  mode_t mode = 0;
  if (takesMode(flags)) {
    va_list list;
    va_start(list, flags);
    mode = va_arg(list, mode_t);
    va_end(list);
  }
  return next(next_openat, "openat")(directory, path, flags, mode);
}

}  // extern "C"

#endif
