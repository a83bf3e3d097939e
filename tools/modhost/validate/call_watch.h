// What the process asks of the C library while a module runs: heap counters kept process-wide,
// and, while a real-time span is open on this thread, a record of every allocation, free, lock,
// wait, sleep and file or stream call, with the address it was called from.
//
// The modhost executable defines malloc and its kin, the replaceable operator new and delete,
// and a set of blocking calls (alloc_interposer.cpp, blocking_interposer.cpp); the modules it
// loads bind to those. In a sanitizer build the interposers are left out: available() is false,
// the counters stay 0 and nothing is recorded.
#pragma once

#include <cstdint>

namespace watch {

bool available();

struct HeapCounts {
  uint32_t allocations = 0;  // malloc, calloc, realloc, the aligned forms, operator new
  uint32_t frees = 0;        // free of a non-null pointer, realloc of one, operator delete
  int32_t liveBytes = 0;     // usable bytes allocated and not yet freed
};
HeapCounts heapCounts();

enum class Kind { Allocation, Free, Lock, Wait, Sleep, File };
const char* kindText(Kind kind);

struct Event {
  Kind kind;
  const char* function;  // "malloc", "pthread_mutex_lock", ...
  const void* caller;    // the return address into whoever called it
};

// A real-time span: from begin to end, on this thread, every watched call is recorded. While
// the host answers a module's callback the recording is paused, so that only what the module
// does itself is recorded.
void beginRealTime();
void endRealTime();
void pauseForHost();
void resumeAfterHost();

class RealTimeSpan {
 public:
  RealTimeSpan() { beginRealTime(); }
  ~RealTimeSpan() { endRealTime(); }
  RealTimeSpan(const RealTimeSpan&) = delete;
  RealTimeSpan& operator=(const RealTimeSpan&) = delete;
};

constexpr int kKeptEvents = 16;
int eventCount();               // events recorded since clearEvents, kept or not
const Event& event(int index);  // the first kKeptEvents of them
void clearEvents();

// Called by the interposers: records the call when a span is open and not paused.
void noteCall(Kind kind, const char* function, const void* caller);

}  // namespace watch
