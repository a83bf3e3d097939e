/*
 * Calls the process-wide observer's hooks around a callback's scope; the leave hook is captured at
 * entry, so replacing the observer midway keeps the pair matched.
 */
#include "host/callback_observer.h"

namespace host {
namespace {

CallbackObserver observer;

}  // namespace

void setCallbackObserver(CallbackObserver next) { observer = next; }

ObservedCallback::ObservedCallback(int opcode) : leave_(observer.leave) {
  if (observer.enter != nullptr) observer.enter(opcode);
}

ObservedCallback::~ObservedCallback() {
  if (leave_ != nullptr) leave_();
}

}  // namespace host
