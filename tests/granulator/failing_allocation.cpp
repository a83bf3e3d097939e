#include "failing_allocation.h"

#include <new>

namespace {
int failAt = -1;  // -1: nothing fails
int seen = 0;

bool failsNow() { return seen++ == failAt; }
}  // namespace

// The nothrow forms are the only ones the module's classes use; they take their memory from
// the ordinary forms, so the ordinary deletes free it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failsNow()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failsNow()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace failing_allocation {

FailNth::FailNth(int n) {
  failAt = n;
  seen = 0;
}
FailNth::~FailNth() { failAt = -1; }
int FailNth::allocationsSeen() const { return seen; }

}  // namespace failing_allocation
