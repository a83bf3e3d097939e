/*
 * Carries out a script's directives in order on one module instance at a time and appends what the
 * module gives back to a flat list of words. A Session directive creates the instance, Open finds
 * its outputs and sizes the signal tables, Process records a call, and Close records the last
 * statuses and frees the instance for the next session. The first directive that cannot be carried
 * out stops the run with an error. The word list can also be written to a file and read back.
 */
#include "script_run.h"

#include <xmmintrin.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/module_instance.h"
#include "script_signal.h"

namespace modscript {
namespace {

// Samples past the block in every pin buffer: a module that writes a little beyond its span
// scribbles there instead of on the host's heap, and the recording leaves those samples out.
constexpr int kSlackSamples = 64;

void applyFpuState(const FpuState& state) {
  _mm_setcsr(state.mxcsr);
  uint16_t word = state.x87;
  __asm__ volatile("fldcw %0" : : "m"(word));
}

uint32_t floatWord(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// One session's instance and the host-side state the script drives it with.
struct Session {
  std::unique_ptr<host::ModuleInstance> instance;
  std::vector<int> outputs;
  // Sized by the Open directive, one entry per pin, as is hasSignal.
  std::vector<SignalGenerator> signals;  // per pin; a pin without a signal keeps its buffer
  std::vector<bool> hasSignal;
  // How many of the instance's status reports are already in the recording; sleepRequestsSeen does
  // the same for sleep requests.
  size_t statusesSeen = 0;
  int sleepRequestsSeen = 0;
  int block = 0;
};

// The instance's report list keeps growing, so only the part past statusesSeen is written. With 5
// reports and 3 seen, it writes the count 2, then reports 3 and 4, and leaves statusesSeen at 5.
void recordStatuses(Session& s, std::vector<uint32_t>& words) {
  const std::vector<host::StatusReport>& reports = s.instance->statusReports();
  words.push_back(static_cast<uint32_t>(reports.size() - s.statusesSeen));
  for (; s.statusesSeen < reports.size(); ++s.statusesSeen) {
    const host::StatusReport& r = reports[s.statusesSeen];
    words.push_back(static_cast<uint32_t>(r.pin));
    words.push_back(static_cast<uint32_t>(r.status));
    words.push_back(static_cast<uint32_t>(r.clock));
  }
}

bool pinExists(const Session& s, int pin) { return s.instance && pin >= 0 && pin < s.instance->pinCount(); }

}  // namespace

// Only reads the state. The main program calls this before it loads the library, whose start-up
// code could change it.
FpuState currentFpuState() {
  FpuState state;
  state.mxcsr = _mm_getcsr();
  uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  state.x87 = word;
  return state;
}

Recording runScript(const host::ModuleLibrary& library, const Script& script, const FpuState& start) {
  Recording rec;
  Session s;
  long long callNumber = 0;
  // Raised before each directive is handled, so errors number the first directive 2.
  int line = 1;
  const auto fail = [&](const std::string& what) {
    rec.error = "directive " + std::to_string(line) + ": " + what;
    return rec;
  };
  for (const Directive& d : script.directives) {
    ++line;
    const bool needsInstance = d.kind != Directive::Session;
    if (needsInstance && !s.instance) return fail("no session is open");
    if ((d.kind == Directive::Connect || d.kind == Directive::Signal || d.kind == Directive::Value ||
         d.kind == Directive::Status) &&
        !pinExists(s, d.pin))
      return fail("the module has no pin " + std::to_string(d.pin));
    switch (d.kind) {
      case Directive::Session: {
        if (s.instance) return fail("a session is already open");
        if (d.block < 1) return fail("a block size below 1");
        // Set before the instance is created, so that the module's creation already runs in the
        // starting state.
        applyFpuState(start);
        host::HostSettings settings;
        settings.logCalls = false;
        // A block of 512 gives buffers of 576 samples.
        settings.bufferLength = d.block + kSlackSamples;
        // Clears the counters too: a statusesSeen left from the last session would exceed the new
        // instance's report count and make the subtraction in recordStatuses wrap.
        s = Session();
        s.instance = host::ModuleInstance::create(library, settings);
        if (!s.instance) return fail("the module refused to be created");
        s.block = d.block;
        s.instance->setSampleClock(d.clock);
        s.instance->setSampleRate(d.rate);
        s.instance->setBlockSize(d.block);
        break;
      }
      case Directive::Connect: s.instance->pin(d.pin).connected = d.status != 0; break;
      case Directive::Open: {
        s.instance->open();
        for (int j = 0; j < s.instance->pinCount(); ++j) {
          const PinProperties& p = s.instance->pin(j).properties;
          // Outputs are kept in rising pin order, and that order fixes the layout of the samples
          // in the call records.
          if (p.direction == PinDirection::Output && p.dataType == PinDataType::AudioBuffer)
            s.outputs.push_back(j);
        }
        s.signals.assign(static_cast<size_t>(s.instance->pinCount()), SignalGenerator());
        s.hasSignal.assign(static_cast<size_t>(s.instance->pinCount()), false);
        rec.words.push_back(kSessionTag);
        rec.words.push_back(static_cast<uint32_t>(s.outputs.size()));
        for (int j : s.outputs) rec.words.push_back(static_cast<uint32_t>(j));
        break;
      }
      case Directive::Signal:
        if (s.instance->pin(d.pin).properties.dataType != PinDataType::AudioBuffer)
          return fail("pin " + std::to_string(d.pin) + " has no sample buffer");
        // A new generator starts at its first sample, even if the pin already had a signal.
        s.signals[static_cast<size_t>(d.pin)] = SignalGenerator(d.signal);
        s.hasSignal[static_cast<size_t>(d.pin)] = true;
        break;
      case Directive::Fill:
        for (int j = 0; j < s.instance->pinCount(); ++j) {
          if (!s.hasSignal[static_cast<size_t>(j)]) continue;
          float* buffer = s.instance->buffer(j);
          // Generators run on from one Fill to the next: with a block of 64, the second Fill
          // starts at the signal's sample 64.
          for (int i = 0; i < s.block; ++i) buffer[i] = s.signals[static_cast<size_t>(j)].next();
        }
        break;
      case Directive::Value: s.instance->setValue(d.pin, d.value); break;
      case Directive::Status: s.instance->sendPinStatus(d.pin, d.status); break;
      case Directive::Process: {
        // Written as a subtraction because offset + count could overflow. With a block of 64 and a
        // count of 48, offsets up to 16 pass; a count above the block makes the right side
        // negative, so no offset passes.
        if (d.offset < 0 || d.count < 0 || d.offset > s.block - d.count)
          return fail("a call outside the block");
        const bool called = s.instance->process(d.offset, d.count);
        rec.words.push_back(kCallTag);
        // Counted over the whole script, not per session, and also when the module was asleep.
        rec.words.push_back(static_cast<uint32_t>(callNumber++));
        rec.words.push_back(static_cast<uint32_t>(d.offset));
        rec.words.push_back(static_cast<uint32_t>(d.count));
        rec.words.push_back(called ? 1u : 0u);
        recordStatuses(s, rec.words);
        // The instance keeps a running total, so the record takes the increase since the last
        // call.
        rec.words.push_back(static_cast<uint32_t>(s.instance->sleepRequests() - s.sleepRequestsSeen));
        s.sleepRequestsSeen = s.instance->sleepRequests();
        if (called) {
          for (int j : s.outputs) {
            const float* buffer = s.instance->buffer(j);
            // Storing bit patterns keeps -0 and NaN payloads distinct for the comparison.
            for (int i = d.offset; i < d.offset + d.count; ++i) rec.words.push_back(floatWord(buffer[i]));
          }
          rec.samples += static_cast<long long>(d.count) * static_cast<long long>(s.outputs.size());
        }
        ++rec.calls;
        break;
      }
      case Directive::Advance:  // the clock is a 32-bit count that wraps around
        // Added as unsigned because signed overflow is undefined: 2147483647 plus a block of 64
        // becomes -2147483585.
        s.instance->setSampleClock(static_cast<int>(static_cast<uint32_t>(s.instance->sampleClock()) +
                                                    static_cast<uint32_t>(s.block)));
        break;
      case Directive::Close:
        // Closing comes first so that statuses reported during it are recorded, and the instance
        // is released last because recordStatuses still reads it.
        s.instance->close();
        rec.words.push_back(kEndTag);
        recordStatuses(s, rec.words);
        s.instance.reset();
        break;
    }
  }
  if (s.instance) return fail("the last session is not closed");
  return rec;
}

bool writeRecording(const std::string& path, const Recording& recording) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const size_t written = std::fwrite(recording.words.data(), sizeof(uint32_t), recording.words.size(), file);
  // The file is closed first, whatever fwrite returned, because buffered words may fail to reach
  // the disk only then.
  return std::fclose(file) == 0 && written == recording.words.size();
}

// Replaces the words only; the recording's call and sample counts are left as they were.
bool readRecording(const std::string& path, Recording& recording, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  recording.words.clear();
  uint32_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, sizeof(uint32_t), 4096, file)) > 0)
    recording.words.insert(recording.words.end(), buffer, buffer + n);
  std::fclose(file);
  return true;
}

}  // namespace modscript
