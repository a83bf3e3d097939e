// The watch that modhost's interposers feed: each watched call made inside a real-time span is
// recorded once, with its kind, its name and a caller in the code that made it; outside a span,
// or while the host answers, nothing is recorded; the heap counters follow every allocation.
#include "validate/call_watch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

void* volatile sink = nullptr;   // a live block between cases
void* volatile fresh = nullptr;  // what an allocating case allocated
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
sem_t semaphore;
FILE* devNull = nullptr;
int devNullFd = -1;

struct WatchedCase {
  const char* function;
  watch::Kind kind;
  void (*call)();  // makes exactly one watched call
  void (*undo)();  // puts back what the call took, outside the span
};

const WatchedCase kCases[] = {
    {"malloc", watch::Kind::Allocation, [] { fresh = std::malloc(40); }, [] { std::free(fresh); }},
    {"calloc", watch::Kind::Allocation, [] { fresh = std::calloc(4, 10); }, [] { std::free(fresh); }},
    {"free", watch::Kind::Free, [] { std::free(sink); }, [] { sink = std::malloc(40); }},
    {"operator new[]", watch::Kind::Allocation, [] { fresh = new (std::nothrow) char[1]; },
     [] { delete[] static_cast<char*>(fresh); }},
    {"pthread_mutex_lock", watch::Kind::Lock, [] { pthread_mutex_lock(&mutex); },
     [] { pthread_mutex_unlock(&mutex); }},
    {"sem_wait", watch::Kind::Wait, [] { sem_wait(&semaphore); }, [] { sem_post(&semaphore); }},
    {"usleep", watch::Kind::Sleep, [] { usleep(0); }, [] {}},
    {"write", watch::Kind::File, [] { (void)!write(devNullFd, "x", 1); }, [] {}},
    {"fprintf", watch::Kind::File, [] { std::fprintf(devNull, "%d", 1); }, [] {}},
};

bool inThisProgram(const void* address) {
  Dl_info mine = {}, theirs = {};
  return dladdr(reinterpret_cast<const void*>(&inThisProgram), &mine) != 0 && dladdr(address, &theirs) != 0 &&
         mine.dli_fbase == theirs.dli_fbase;
}

class CallWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!watch::available()) GTEST_SKIP() << "a sanitizer build brings its own heap: no interposers";
    sem_init(&semaphore, 0, 1);
    devNull = std::fopen("/dev/null", "w");
    std::fprintf(devNull, "%d", 0);  // the stream's buffer is allocated by its first use
    devNullFd = open("/dev/null", O_WRONLY);
    sink = std::malloc(40);
  }
  void TearDown() override {
    std::free(sink);
    std::fclose(devNull);
    close(devNullFd);
    sem_destroy(&semaphore);
  }
};

TEST_F(CallWatch, EachCallInsideASpanIsRecordedOnceWithItsCaller) {
  for (const WatchedCase& c : kCases) {
    watch::clearEvents();
    watch::beginRealTime();
    c.call();
    watch::endRealTime();
    c.undo();
    ASSERT_EQ(watch::eventCount(), 1) << c.function;
    EXPECT_EQ(watch::event(0).kind, c.kind) << c.function;
    EXPECT_STREQ(watch::event(0).function, c.function);
    EXPECT_TRUE(inThisProgram(watch::event(0).caller)) << c.function;
  }
}

TEST_F(CallWatch, NothingIsRecordedOutsideASpanOrWhileTheHostAnswers) {
  for (const WatchedCase& c : kCases) {
    watch::clearEvents();
    c.call();
    c.undo();
    watch::beginRealTime();
    watch::pauseForHost();
    c.call();
    watch::resumeAfterHost();
    watch::endRealTime();
    c.undo();
    EXPECT_EQ(watch::eventCount(), 0) << c.function;
  }
}

TEST_F(CallWatch, HeapCountersFollowAllocationsAndFrees) {
  const watch::HeapCounts before = watch::heapCounts();
  void* block = std::malloc(1000);
  fresh = block;
  const watch::HeapCounts held = watch::heapCounts();
  EXPECT_EQ(held.allocations - before.allocations, 1u);
  EXPECT_GE(held.liveBytes - before.liveBytes, 1000);
  block = std::realloc(block, 5000);
  fresh = block;
  EXPECT_GE(watch::heapCounts().liveBytes - before.liveBytes, 5000);
  std::free(block);
  const watch::HeapCounts after = watch::heapCounts();
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_EQ(after.frees - before.frees, after.allocations - before.allocations);
}

}  // namespace
