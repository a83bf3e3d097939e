/*
 * Runs a row of module instances block by block, each stage taking audio and statuses from the one
 * before it. Stages are appended first, then their feeds are set, then connect, start and the
 * repeated renderBlock calls follow in that order. A pin's Source keeps both what feeds it and the
 * status last sent or queued, which lets repeats be dropped. Reports pass through collectReports,
 * which records them and queues them on the next stage; since stages render in ascending order, a
 * report made while rendering reaches the next stage within the same block.
 */
#include "chain.h"

#include <algorithm>
#include <cstring>

#include "errors.h"
#include "signal_pins.h"

namespace modhost {

// The stage joins the row only after its module has opened, so a refused module leaves the chain
// as it was. The per-pin vectors are sized from the pin count after open and are indexed by pin
// from then on.
host::ModuleInstance& Chain::append(const std::string& name, std::unique_ptr<host::ModuleLibrary> library) {
  auto stage = std::make_unique<Stage>();
  stage->name = name;
  host::HostSettings settings;
  settings.logCalls = false;  // a long render would pile up every callback
  stage->instance = host::ModuleInstance::create(*library, settings);
  if (!stage->instance) throw Failure(name + ": the module refused to be created");
  stage->library = std::move(library);
  host::ModuleInstance& instance = *stage->instance;
  instance.setSampleRate(static_cast<float>(sampleRate_));
  instance.setBlockSize(blockSize_);
  instance.open();
  stage->signalInputs = modhost::signalInputs(instance);
  stage->signalOutputs = modhost::signalOutputs(instance);
  stage->sources.assign(static_cast<size_t>(instance.pinCount()), Source());
  stage->reported.assign(static_cast<size_t>(instance.pinCount()), -1);
  stages_.push_back(std::move(stage));
  // The stage must already be in the row, because it is looked up by index. It has no successor
  // yet, so the reports are only recorded, for start() to read.
  collectReports(size() - 1);  // what it reported while opening
  return instance;
}

Chain::~Chain() {
  for (auto& stage : stages_)
    if (stage->instance->isOpen()) stage->instance->close();
}

void Chain::setConstant(int stage, int pin, double value) {
  Stage& s = *stages_.at(stage);
  // Audio buffers hold a tenth of the voltage, so 5 V fills the buffer with 0.5. renderBlock
  // copies only into wired pins, which is why one fill here is enough.
  if (s.instance->pin(pin).properties.dataType == PinDataType::AudioBuffer)
    s.instance->fill(pin, static_cast<float>(value * 0.1));  // volts / 10
  else
    s.instance->setValue(pin, value);
  s.sources.at(pin).feed = Feed::Constant;
}

void Chain::feedFromOutside(int stage, int pin) { stages_.at(stage)->sources.at(pin).feed = Feed::Outside; }

// The stage must be 1 or higher, since start() and renderBlock() look for the source in the stage
// before it.
void Chain::route(int stage, int input, int upstreamOutput) {
  Stage& s = *stages_.at(stage);
  Source& source = s.sources.at(input);
  source.feed = Feed::Wire;
  source.upstreamPin = upstreamOutput;
  s.routed = true;
}

int Chain::wiredFrom(int stage, int pin) const {
  const Source& source = stages_.at(stage)->sources.at(pin);
  return source.feed == Feed::Wire ? source.upstreamPin : -1;
}

void Chain::connect() {
  for (int k = 1; k < size(); ++k) {
    Stage& stage = *stages_[k];
    if (stage.routed) continue;
    const std::vector<int>& from = stages_[k - 1]->signalOutputs;
    // The shorter list decides: one output before two inputs gives one link, and the second input
    // stays Default and is marked unconnected below.
    const size_t links = std::min(from.size(), stage.signalInputs.size());
    for (size_t i = 0; i < links; ++i) {
      Source& source = stage.sources[stage.signalInputs[i]];
      // An input set otherwise keeps its feed, and the output paired with it is skipped rather
      // than moved on to the next input.
      if (source.feed != Feed::Default) continue;
      source.feed = Feed::Wire;
      source.upstreamPin = from[i];
    }
  }
  for (auto& stage : stages_)
    for (int j = 0; j < stage->instance->pinCount(); ++j) {
      const PinProperties& p = stage->instance->pin(j).properties;
      if (p.direction != PinDirection::Input || p.dataType != PinDataType::AudioBuffer) continue;
      const Feed feed = stage->sources[j].feed;
      stage->instance->pin(j).connected = feed == Feed::Wire || feed == Feed::Outside;
    }
}

void Chain::setOutsideStatus(int stage, int pin, int status) {
  Stage& s = *stages_.at(stage);
  if (!s.started) {
    s.sources.at(pin).sentStatus = status;  // start() sends it as the first status
    return;
  }
  queue(s, pin, status);
}

void Chain::queue(Stage& stage, int pin, int status) {
  Source& source = stage.sources.at(pin);
  // A value that changed once is news every time; a lasting status only when it differs.
  if (status == source.sentStatus && status != PinStatus::Changed) return;
  // Noted when queued, not when delivered, so a repeat arriving before the next block is dropped
  // too.
  source.sentStatus = status;
  stage.pendingStatuses.emplace_back(pin, status);
}

void Chain::send(int k, int pin, int status) {
  stages_[k]->instance->sendPinStatus(pin, status);
  // A module may report in answer to the event, so its log is read at once.
  collectReports(k);
}

void Chain::start() {
  // Ascending order matters: the statuses sent to one stage can make it report, and the next stage
  // reads those reports for its wired inputs.
  for (int k = 0; k < size(); ++k) {
    Stage& stage = *stages_[k];
    stage.started = true;
    for (int j = 0; j < stage.instance->pinCount(); ++j) {
      if (stage.instance->pin(j).properties.direction == PinDirection::Output) continue;
      Source& source = stage.sources[j];
      int status = PinStatus::Static;
      if (source.feed == Feed::Outside)
        status = source.sentStatus >= 0 ? source.sentStatus : PinStatus::Streaming;
      if (source.feed == Feed::Wire) {
        const int reported = stages_[k - 1]->reported[source.upstreamPin];
        status = reported >= 0 ? reported : PinStatus::Streaming;
      }
      source.sentStatus = status;
      send(k, j, status);
    }
  }
}

void Chain::renderBlock() {
  const size_t bytes = static_cast<size_t>(blockSize_) * sizeof(float);
  for (int k = 0; k < size(); ++k) {
    Stage& stage = *stages_[k];
    host::ModuleInstance& instance = *stage.instance;
    for (int j = 0; j < instance.pinCount(); ++j)
      if (stage.sources[j].feed == Feed::Wire)
        std::memcpy(instance.buffer(j), stages_[k - 1]->instance->buffer(stage.sources[j].upstreamPin),
                    bytes);
    std::vector<std::pair<int, int>> pending;
    // Taking the list out leaves it empty, so each queued status is sent once.
    pending.swap(stage.pendingStatuses);
    for (const auto& [pin, status] : pending) send(k, pin, status);
    const bool called = instance.renderBlock();
    collectReports(k);
    // The block in which a module asks to sleep is still its own output; only a block it is
    // not called for holds the last sample it rendered.
    if (called) {
      // A rendered block ends the hold, so the next sleep takes its value from the newest samples.
      stage.holding = false;
    } else if (!stage.holding) {
      holdOutputs(stage);
    }
  }
}

void Chain::holdOutputs(Stage& stage) {
  host::ModuleInstance& instance = *stage.instance;
  for (int j = 0; j < instance.pinCount(); ++j) {
    const PinProperties& p = instance.pin(j).properties;
    // With 64 samples per block, sample 63 is copied over the whole buffer.
    if (p.direction == PinDirection::Output && p.dataType == PinDataType::AudioBuffer)
      instance.fill(j, instance.buffer(j)[blockSize_ - 1]);
  }
  stage.holding = true;
}

void Chain::collectReports(int k) {
  Stage& stage = *stages_[k];
  host::ModuleInstance& instance = *stage.instance;
  Stage* next = k + 1 < size() ? stages_[k + 1].get() : nullptr;
  for (const host::StatusReport& report : instance.statusReports()) {
    if (report.pin < 0 || report.pin >= instance.pinCount()) continue;
    stage.reported[report.pin] = report.status;
    if (next == nullptr || !next->started) continue;  // start() reads the latest report
    // Routes may give one output to several inputs, so the search goes on after a match.
    for (int j = 0; j < next->instance->pinCount(); ++j)
      if (next->sources[j].feed == Feed::Wire && next->sources[j].upstreamPin == report.pin)
        queue(*next, j, report.status);
  }
  // Without this the next call would handle the same reports again.
  instance.clearLog();
}

}  // namespace modhost
