// Loads a module library through the host side and shows what the host sees: the descriptor,
// the pin table and a few samples rendered from a ramp on the first audio input.
#include <cstdio>
#include <string>

#include "host/module_instance.h"

namespace {

const char* directionName(int direction) {
  switch (direction) {
    case PinDirection::Input: return "input";
    case PinDirection::Output: return "output";
    case PinDirection::Parameter: return "parameter";
    default: return "?";
  }
}

const char* typeName(int type) {
  switch (type) {
    case PinDataType::Enum: return "list";
    case PinDataType::Bool: return "bool";
    case PinDataType::AudioBuffer: return "audio";
    case PinDataType::Float: return "float";
    case PinDataType::Word32: return "word";
    default: return "?";
  }
}

// Guards the descriptor and pin strings, since a null pointer may be given neither to %s nor to
// the std::string constructor.
const char* text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// Exit status 2 means a wrong command line, 1 a library or module that could not be used. The
// descriptor is printed before an instance is created, so it still appears when creation is
// refused.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_demo LIBRARY\n");
    return 2;
  }
  std::string error;
  auto library = host::ModuleLibrary::load(argv[1], &error);
  if (!library) {
    std::fprintf(stderr, "host_demo: %s\n", error.c_str());
    return 1;
  }
  ModuleProperties properties;
  if (!host::readModuleProperties(*library, properties)) {
    std::fprintf(stderr, "host_demo: %s has no module 0\n", argv[1]);
    return 1;
  }
  std::printf("%s\n  name: %s\n  id: %s\n  generation: %d\n  about:\n", argv[1], text(properties.name),
              text(properties.id), properties.sdkVersion);
  std::string about = text(properties.about);
  // Prints each line of the text behind its own margin. For "a\nb" (size 3) start goes 0, 2, 4 and
  // two lines come out. The test is <= so that an empty text still prints one bare margin; end + 1
  // passes the size after the last line and ends the loop.
  for (size_t start = 0; start <= about.size();) {
    size_t end = about.find('\n', start);
    if (end == std::string::npos) end = about.size();
    std::printf("    | %s\n", about.substr(start, end - start).c_str());
    start = end + 1;
  }

  constexpr int kBlock = 8;
  auto instance = host::ModuleInstance::create(*library);
  if (!instance) {
    std::fprintf(stderr, "host_demo: the module refused to be created\n");
    return 1;
  }
  instance->setSampleRate(44100.0f);
  instance->setBlockSize(kBlock);
  instance->open();
  std::printf("  pins:\n");
  // -1 stands for not found; the < 0 tests below keep the first match when a module has several
  // audio pins.
  int firstIn = -1, firstOut = -1;
  for (int j = 0; j < instance->pinCount(); ++j) {
    const PinProperties& p = instance->pin(j).properties;
    std::printf("    %2d %-20s %-9s %-5s default %-6s %s\n", j, text(p.name), directionName(p.direction),
                typeName(p.dataType), text(p.defaultText), text(p.listText));
    if (p.dataType == PinDataType::AudioBuffer && p.direction == PinDirection::Input && firstIn < 0) firstIn = j;
    if (p.dataType == PinDataType::AudioBuffer && p.direction == PinDirection::Output && firstOut < 0) firstOut = j;
  }
  // Without an audio pin on both sides there is nothing to render, yet the pin table has been
  // shown, so this counts as success.
  if (firstIn < 0 || firstOut < 0) return 0;
  float* in = instance->buffer(firstIn);
  // Dividing by kBlock - 1 = 7 makes the ramp reach both ends: i = 0 gives -0.5 and i = 7 gives
  // +0.5, in steps of about 0.143.
  for (int i = 0; i < kBlock; ++i) in[i] = -0.5f + i / float(kBlock - 1);  // -5 V to 5 V
  instance->sendPinStatus(firstIn, PinStatus::Streaming);
  instance->renderBlock();
  std::printf("  rendered with defaults, %s -> %s:\n", text(instance->pin(firstIn).properties.name),
              text(instance->pin(firstOut).properties.name));
  for (int i = 0; i < kBlock; ++i) std::printf("    %+.6f -> %+.6f\n", in[i], instance->buffer(firstOut)[i]);
  return 0;
}
