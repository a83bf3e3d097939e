#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {
int failAt = -1;  // -1: nothing fails
int seen = 0;

void* allocate(std::size_t size) {
  const int number = seen++;
  if (number == failAt) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// The nothrow forms are the only ones the module's classes use; the ordinary delete frees them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

namespace failing_allocation {

FailNth::FailNth(int n) {
  failAt = n;
  seen = 0;
}
FailNth::~FailNth() { failAt = -1; }
int FailNth::allocationsSeen() const { return seen; }

}  // namespace failing_allocation
