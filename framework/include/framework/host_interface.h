// Records and codes exchanged with the host. Every record is a row of 32-bit little-endian
// words with an exact layout the host relies on; every function the host calls, and the host
// callback, uses the cdecl convention of 32-bit x86.
#pragma once

#include <cstdint>

#if !defined(__i386__)
#error "the host interface is 32-bit x86 only: build with -m32 or the i686 cross compiler"
#endif

#define HOST_CDECL __attribute__((cdecl))

class ModuleBase;
struct ModuleRecord;
struct LegacyModuleRecord;
struct EventRecord;

// int callback(record, opcode, index, value, data, opt)
using HostCallback = int(HOST_CDECL*)(ModuleRecord* record, int opcode, int index, int value,
                                      void* data, float opt);
using DispatcherEntry = int(HOST_CDECL*)(ModuleRecord* record, int opcode, int index, int value,
                                         void* data, float opt);
using ProcessEntry = void(HOST_CDECL*)(ModuleBase* module, int startOffset, int sampleCount);
using EventEntry = void(HOST_CDECL*)(ModuleBase* module, EventRecord* event);

// The module's descriptor, filled by getModuleProperties; the host owns the record.
struct ModuleProperties {
  const char* name;
  const char* id;
  const char* about;  // lines separated by a line feed
  int32_t flags;
  int32_t reserved;  // never written
  int32_t sdkVersion;
};

// The instance record embedded in every module object; makeModule returns its address.
struct ModuleRecord {
  uint32_t magic;
  int32_t version;
  void* hostHandle;
  ModuleBase* module;
  int32_t reserved0;
  DispatcherEntry dispatcher;
  ProcessEntry process;  // always equal to the module's processFunction.entry
  EventEntry event;
  int32_t reserved1[4];
};

using LegacyDispatcherEntry = int(HOST_CDECL*)(LegacyModuleRecord* record, int opcode, int index, int value,
                                               void* data, float opt);
using LegacyProcessEntry = void(HOST_CDECL*)(LegacyModuleRecord* record, int startOffset, int sampleCount);

// The instance record of a legacy module, embedded in the module object; main returns its
// address. Both entries take the record; the process entry stays the same for the module's life.
struct LegacyModuleRecord {
  uint32_t magic;
  LegacyDispatcherEntry dispatcher;
  int32_t reserved0[6];
  ModuleBase* module;
  int32_t reserved1;
  int32_t version;
  LegacyProcessEntry process;
  int32_t reserved2[15];
};

// Descriptor of the current process routine.
struct ProcessFunction {
  ProcessEntry entry;
  int32_t word1;
  int32_t word2;
  int32_t word3;
};

// Reply to dispatcher opcode 13; one instance per library.
struct ProcessFunctionInfo {
  int32_t kind;
  int32_t size;
  ProcessFunction* descriptor;
  int32_t reserved;
};

// A pin declaration, answered through getPinProperties.
struct PinProperties {
  void* variable;  // bound module member, or null for a pin with its own storage
  int32_t direction;
  int32_t dataType;
  const char* name;
  const char* defaultText;
  const char* listText;
  int32_t flags;
  int32_t reserved;  // never written
};

// A timed event delivered through the record's event entry; the host owns it.
struct EventRecord {
  int32_t time;
  int32_t type;
  int32_t valueA;
  int32_t valueB;
  intptr_t target;  // runtime pin index, or an entry address for methodCall
};

static_assert(sizeof(void*) == 4, "32-bit pointers are part of the record layout");
static_assert(sizeof(ModuleProperties) == 24, "ModuleProperties layout");
static_assert(sizeof(PinProperties) == 32, "PinProperties layout");
static_assert(sizeof(EventRecord) == 20, "EventRecord layout");
static_assert(sizeof(ModuleRecord) == 48, "ModuleRecord layout");
static_assert(sizeof(LegacyModuleRecord) == 108, "LegacyModuleRecord layout");
static_assert(sizeof(ProcessFunction) == 16, "ProcessFunction layout");
static_assert(sizeof(ProcessFunctionInfo) == 16, "ProcessFunctionInfo layout");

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

// The entry points a deliverable exports.
using GetModulePropertiesFn = int(HOST_CDECL*)(int moduleIndex, ModuleProperties* properties);
using MakeModuleFn = ModuleRecord*(HOST_CDECL*)(int moduleIndex, int recordKind,
                                                HostCallback hostCallback, void* hostHandle);
// The one entry point of a legacy library, exported as "main".
using LegacyMainFn = LegacyModuleRecord*(HOST_CDECL*)(HostCallback hostCallback);
