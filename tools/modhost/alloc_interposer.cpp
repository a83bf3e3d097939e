// The heap functions of the whole process, counted: malloc and its kin forward to the C
// library's own entry points (__libc_malloc and the rest), and the replaceable operator new and
// delete forward to the same, so that a module's `new` is seen with the module's address as its
// caller. Each call adds to process-wide counters (one atomic add or two) and, inside a
// real-time span, is recorded (call_watch.h). This file must be part of the executable itself:
// the modules bind to the definitions the executable exports (interposed_symbols.list).
//
// AddressSanitizer brings its own heap; in such a build this file defines only the watch's
// interface, which then reports itself unavailable.
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "validate/call_watch.h"

namespace watch {
namespace {

uint32_t allocationCount = 0;
uint32_t freeCount = 0;
int32_t liveByteCount = 0;

// Per thread, plain data only, so that reading it needs no initialisation and no allocation.
thread_local int spanDepth = 0;
thread_local int pauseDepth = 0;
thread_local int eventTotal = 0;
thread_local Event keptEvents[kKeptEvents];

}  // namespace

const char* kindText(Kind kind) {
  switch (kind) {
    case Kind::Allocation: return "allocation";
    case Kind::Free: return "free";
    case Kind::Lock: return "lock";
    case Kind::Wait: return "wait";
    case Kind::Sleep: return "sleep";
    case Kind::File: return "file or stream call";
  }
  return "call";
}

void beginRealTime() { ++spanDepth; }
void endRealTime() { --spanDepth; }
void pauseForHost() { ++pauseDepth; }
void resumeAfterHost() { --pauseDepth; }
int eventCount() { return eventTotal; }
const Event& event(int index) { return keptEvents[index]; }
void clearEvents() { eventTotal = 0; }

void noteCall(Kind kind, const char* function, const void* caller) {
  if (spanDepth <= 0 || pauseDepth > 0) return;
  if (eventTotal < kKeptEvents) keptEvents[eventTotal] = Event{kind, function, caller};
  ++eventTotal;
}

HeapCounts heapCounts() {
  HeapCounts counts;
  counts.allocations = __atomic_load_n(&allocationCount, __ATOMIC_RELAXED);
  counts.frees = __atomic_load_n(&freeCount, __ATOMIC_RELAXED);
  counts.liveBytes = __atomic_load_n(&liveByteCount, __ATOMIC_RELAXED);
  return counts;
}

}  // namespace watch

#if defined(__SANITIZE_ADDRESS__)

bool watch::available() { return false; }

#else

bool watch::available() { return true; }

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

void counted(void* pointer) {
  if (pointer == nullptr) return;
  __atomic_add_fetch(&watch::allocationCount, 1, __ATOMIC_RELAXED);
  __atomic_add_fetch(&watch::liveByteCount, static_cast<int32_t>(malloc_usable_size(pointer)),
                     __ATOMIC_RELAXED);
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  __atomic_add_fetch(&watch::freeCount, 1, __ATOMIC_RELAXED);
  __atomic_sub_fetch(&watch::liveByteCount, static_cast<int32_t>(malloc_usable_size(pointer)),
                     __ATOMIC_RELAXED);
  __libc_free(pointer);
}

void* allocate(size_t size, const char* function, const void* caller) {
  watch::noteCall(watch::Kind::Allocation, function, caller);
  void* pointer = __libc_malloc(size);
  counted(pointer);
  return pointer;
}

void* allocateAligned(size_t alignment, size_t size, const char* function, const void* caller) {
  watch::noteCall(watch::Kind::Allocation, function, caller);
  void* pointer = __libc_memalign(alignment, size);
  counted(pointer);
  return pointer;
}

void releaseNoted(void* pointer, const char* function, const void* caller) {
  if (pointer == nullptr) return;
  watch::noteCall(watch::Kind::Free, function, caller);
  release(pointer);
}

bool isPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept { return allocate(size, "malloc", __builtin_return_address(0)); }

void* calloc(size_t count, size_t size) noexcept {
  watch::noteCall(watch::Kind::Allocation, "calloc", __builtin_return_address(0));
  void* pointer = __libc_calloc(count, size);
  counted(pointer);
  return pointer;
}

// A move counts as one allocation and one free; growing in place changes only the live bytes.
void* realloc(void* pointer, size_t size) noexcept {
  watch::noteCall(watch::Kind::Allocation, "realloc", __builtin_return_address(0));
  const int32_t before = pointer != nullptr ? static_cast<int32_t>(malloc_usable_size(pointer)) : 0;
  void* moved = __libc_realloc(pointer, size);
  if (moved == nullptr && size != 0) return nullptr;  // the old block is still there
  if (pointer != nullptr) __atomic_add_fetch(&watch::freeCount, 1, __ATOMIC_RELAXED);
  __atomic_sub_fetch(&watch::liveByteCount, before, __ATOMIC_RELAXED);
  counted(moved);
  return moved;
}

void free(void* pointer) noexcept { releaseNoted(pointer, "free", __builtin_return_address(0)); }

void* memalign(size_t alignment, size_t size) noexcept {
  return allocateAligned(alignment, size, "memalign", __builtin_return_address(0));
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return allocateAligned(alignment, size, "aligned_alloc", __builtin_return_address(0));
}

void* valloc(size_t size) noexcept {
  return allocateAligned(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size, "valloc",
                         __builtin_return_address(0));
}

int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
  if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return 22;  // EINVAL
  void* pointer = allocateAligned(alignment, size, "posix_memalign", __builtin_return_address(0));
  if (pointer == nullptr) return 12;  // ENOMEM
  *result = pointer;
  return 0;
}

}  // extern "C"

// The replaceable global allocation functions a module's new and delete call.
void* operator new(size_t size) {
  void* pointer = allocate(size != 0 ? size : 1, "operator new", __builtin_return_address(0));
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}
void* operator new[](size_t size) {
  void* pointer = allocate(size != 0 ? size : 1, "operator new[]", __builtin_return_address(0));
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size != 0 ? size : 1, "operator new", __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size != 0 ? size : 1, "operator new[]", __builtin_return_address(0));
}
void operator delete(void* pointer) noexcept {
  releaseNoted(pointer, "operator delete", __builtin_return_address(0));
}
void operator delete[](void* pointer) noexcept {
  releaseNoted(pointer, "operator delete[]", __builtin_return_address(0));
}
void operator delete(void* pointer, size_t) noexcept {
  releaseNoted(pointer, "operator delete", __builtin_return_address(0));
}
void operator delete[](void* pointer, size_t) noexcept {
  releaseNoted(pointer, "operator delete[]", __builtin_return_address(0));
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  releaseNoted(pointer, "operator delete", __builtin_return_address(0));
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  releaseNoted(pointer, "operator delete[]", __builtin_return_address(0));
}

#endif
