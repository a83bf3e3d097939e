// Records and codes exchanged with the host. Every record is a row of 32-bit little-endian
// words with an exact layout the host relies on; every function the host calls, and the host
// callback, uses the cdecl convention of 32-bit x86.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/host_codes.h"

#if !defined(__i386__)
#error "the host interface is 32-bit x86 only: build with -m32 or the i686 cross compiler"
#endif

#define HOST_CDECL __attribute__((cdecl))

class ModuleBase;
struct ModuleRecord;
struct LegacyModuleRecord;
struct EventRecord;

// int callback(record, opcode, index, value, data, opt)
using HostCallback = int(HOST_CDECL*)(ModuleRecord* record, int opcode, int index, int value, void* data,
                                      float opt);
using DispatcherEntry = int(HOST_CDECL*)(ModuleRecord* record, int opcode, int index, int value, void* data,
                                         float opt);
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

// Every field at the byte offset the host reads it from.
static_assert(offsetof(ModuleProperties, name) == 0 && offsetof(ModuleProperties, id) == 4 &&
                  offsetof(ModuleProperties, about) == 8 && offsetof(ModuleProperties, flags) == 12 &&
                  offsetof(ModuleProperties, reserved) == 16 && offsetof(ModuleProperties, sdkVersion) == 20,
              "ModuleProperties fields");
static_assert(offsetof(ModuleRecord, magic) == 0 && offsetof(ModuleRecord, version) == 4 &&
                  offsetof(ModuleRecord, hostHandle) == 8 && offsetof(ModuleRecord, module) == 12 &&
                  offsetof(ModuleRecord, reserved0) == 16 && offsetof(ModuleRecord, dispatcher) == 20 &&
                  offsetof(ModuleRecord, process) == 24 && offsetof(ModuleRecord, event) == 28 &&
                  offsetof(ModuleRecord, reserved1) == 32,
              "ModuleRecord fields");
static_assert(offsetof(LegacyModuleRecord, magic) == 0 && offsetof(LegacyModuleRecord, dispatcher) == 4 &&
                  offsetof(LegacyModuleRecord, reserved0) == 8 &&
                  offsetof(LegacyModuleRecord, module) == 32 &&
                  offsetof(LegacyModuleRecord, reserved1) == 36 &&
                  offsetof(LegacyModuleRecord, version) == 40 &&
                  offsetof(LegacyModuleRecord, process) == 44 &&
                  offsetof(LegacyModuleRecord, reserved2) == 48,
              "LegacyModuleRecord fields");
static_assert(offsetof(ProcessFunction, entry) == 0 && offsetof(ProcessFunction, word1) == 4 &&
                  offsetof(ProcessFunction, word2) == 8 && offsetof(ProcessFunction, word3) == 12,
              "ProcessFunction fields");
static_assert(offsetof(ProcessFunctionInfo, kind) == 0 && offsetof(ProcessFunctionInfo, size) == 4 &&
                  offsetof(ProcessFunctionInfo, descriptor) == 8 &&
                  offsetof(ProcessFunctionInfo, reserved) == 12,
              "ProcessFunctionInfo fields");
static_assert(offsetof(PinProperties, variable) == 0 && offsetof(PinProperties, direction) == 4 &&
                  offsetof(PinProperties, dataType) == 8 && offsetof(PinProperties, name) == 12 &&
                  offsetof(PinProperties, defaultText) == 16 && offsetof(PinProperties, listText) == 20 &&
                  offsetof(PinProperties, flags) == 24 && offsetof(PinProperties, reserved) == 28,
              "PinProperties fields");
static_assert(offsetof(EventRecord, time) == 0 && offsetof(EventRecord, type) == 4 &&
                  offsetof(EventRecord, valueA) == 8 && offsetof(EventRecord, valueB) == 12 &&
                  offsetof(EventRecord, target) == 16,
              "EventRecord fields");

// The entry points a deliverable exports.
using GetModulePropertiesFn = int(HOST_CDECL*)(int moduleIndex, ModuleProperties* properties);
using MakeModuleFn = ModuleRecord*(HOST_CDECL*)(int moduleIndex, int recordKind, HostCallback hostCallback,
                                                void* hostHandle);
// The one entry point of a legacy library, exported as "main".
using LegacyMainFn = LegacyModuleRecord*(HOST_CDECL*)(HostCallback hostCallback);
