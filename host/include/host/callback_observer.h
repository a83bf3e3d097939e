// A process-wide observer of the host's callback: told when a module's call into the host
// begins, with its opcode, and when the host's answer is done. A tool that watches what a module
// does (allocation, locks) uses it to tell the module's own work from the host's on its behalf.
// Both hooks run on the module's thread, inside the module's call; they must not call the module.
#pragma once

namespace host {

struct CallbackObserver {
  void (*enter)(int opcode) = nullptr;  // before the host does anything for the call
  void (*leave)() = nullptr;            // after the host's answer, just before it returns
};

// Replaces the observer for every instance; a default-constructed one observes nothing.
void setCallbackObserver(CallbackObserver observer);

// The host's two callback entries open one of these first thing.
class ObservedCallback {
 public:
  explicit ObservedCallback(int opcode);
  ~ObservedCallback();
  ObservedCallback(const ObservedCallback&) = delete;
  ObservedCallback& operator=(const ObservedCallback&) = delete;

 private:
  void (*leave_)();
};

}  // namespace host
