// Makes chosen allocations through new (std::nothrow) fail inside this test program, so the
// module's classes can be driven through their out-of-memory paths.
#pragma once

namespace failing_allocation {

// While an instance lives, the nothrow allocation with the given number (0 for the first one
// after construction) returns null; all others succeed.
class FailNth {
 public:
  explicit FailNth(int n);
  ~FailNth();
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;
  int allocationsSeen() const;
};

}  // namespace failing_allocation
