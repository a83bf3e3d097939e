// The numbers exchanged with the host: pin statuses, directions, data types and flags, event
// types, the opcodes of both directions and the generations. Plain constants, with no record
// layout, so that code of any word size can use them.
#pragma once

namespace PinStatus {
enum : int { Static = 0, Changed = 1, Streaming = 2 };
}

namespace PinDirection {
enum : int { Input = 0, Output = 1, Parameter = 3 };
}

namespace PinDataType {
enum : int { Enum = 0, Bool = 4, AudioBuffer = 5, Float = 6, Word32 = 8 };
}

namespace PinFlags {
enum : int { AutoDuplicate = 0x8, SkipRuntime = 0x400, KeepRuntime = 0x8000 };
}

namespace EventType {
enum : int { pinStatus = 0, forwardedEvent = 2, methodCall = 21 };
}

namespace ModuleOpcode {
enum : int {
  open = 0,
  close = 1,
  setSampleRate = 2,
  setBlockSize = 3,
  getPinProperties = 6,
  resyncClock = 8,
  forwardRequest = 12,
  // The legacy dispatcher's own opcodes.
  legacyQuery4 = 4,
  legacyQuery5 = 5,
  queueEvent = 7,
  queryModuleProperties = 9,
  canSleep = 10,
  getInterfaceVersion = 11,
  getProcessFunctionInfo = 13,
};
}

namespace HostOpcode {
enum : int {
  setPinStatus = 0,
  isPinConnected = 1,
  forwardPinValue = 2,
  getSampleClock = 3,
  getPinBuffer = 7,
  getPinBufferClock = 8,
  requestSleep = 10,
  fillInfoBuffer = 11,
  getPinCount = 14,
  processFunctionChanged = 22,
};
}

// Generations of the framework, reported as sdkVersion.
namespace Generation {
enum : int { G2080 = 2080, G2120 = 2120, G2210 = 2210, G2230 = 2230 };
}
