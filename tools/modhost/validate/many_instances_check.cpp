// Many instances of one module alive at once, each processed in turn block by block as a patch
// does, then closed first to last, last to first, or in a random order. One instance among them
// is fed the same noise as a lone instance was, and must render what the lone one rendered:
// instances share nothing but what the library keeps process-wide. When the two differ, further
// renderings tell apart a module that never renders the same twice (its own randomness), one
// whose instances share state that does not depend on the others' signals (a shared random
// generator, drawn as often as their controls say: a warning), and one whose instances hear
// each other's signals (a failure). For that the others get the same noise on their control
// inputs in every rendering, and other noise on their signal inputs in one of them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "checks.h"
#include "module_drive.h"
#include "module_session.h"
#include "signal_pins.h"

namespace validate {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int kBlockSize = 64;
constexpr int kBlocks = 48;

enum class CloseOrder { Forward, Backward, Random };

host::HostSettings quietHost() {
  host::HostSettings settings;
  settings.logCalls = false;
  return settings;
}

std::unique_ptr<host::ModuleInstance> openedInstance(const ModuleSession& session) {
  std::unique_ptr<host::ModuleInstance> instance = createInstance(session, quietHost());
  if (!instance) return nullptr;
  openAt(*instance, kSampleRate, kBlockSize);
  sendInputStatuses(*instance, PinStatus::Streaming);
  return instance;
}

// What one instance alone renders from the noise of inputSeed; empty with a failure when it
// cannot be created.
bool renderLone(const ModuleSession& session, uint32_t inputSeed, std::vector<float>& out) {
  std::unique_ptr<host::ModuleInstance> instance = openedInstance(session);
  if (!instance) return false;
  std::mt19937 random(inputSeed);
  out.clear();
  for (int b = 0; b < kBlocks; ++b) {
    fillInputsWithNoise(*instance, random);
    instance->renderBlock();
    appendOutputs(*instance, out);
  }
  instance->close();
  return true;
}

struct Crowd {
  int count = 0;
  int tested = 0;  // the instance fed inputSeed's noise
  uint32_t inputSeed = 0;
  uint32_t othersSeed = 0;  // the noise of every other instance
  CloseOrder order = CloseOrder::Forward;
};

// What the tested instance renders among the others; false when an instance cannot be created.
bool renderAmong(const ModuleSession& session, const Crowd& crowd, std::mt19937& orderRandom,
                 std::vector<float>& out, int& refused) {
  std::vector<std::unique_ptr<host::ModuleInstance>> instances(crowd.count);
  for (int k = 0; k < crowd.count; ++k) {
    instances[k] = openedInstance(session);
    if (!instances[k]) {
      refused = k;
      return false;
    }
  }
  std::mt19937 testedRandom(crowd.inputSeed), othersSignal(crowd.othersSeed),
      othersControls(crowd.inputSeed ^ 1u);
  const std::vector<int> signals = modhost::signalInputs(*instances[0]);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  out.clear();
  for (int b = 0; b < kBlocks; ++b) {
    for (int k = 0; k < crowd.count; ++k) {
      if (k == crowd.tested) {
        fillInputsWithNoise(*instances[k], testedRandom);
      } else {
        for (int j : audioInputs(*instances[k])) {
          const bool signal = std::find(signals.begin(), signals.end(), j) != signals.end();
          for (float& x : instances[k]->pin(j).buffer) x = noise(signal ? othersSignal : othersControls);
        }
      }
      instances[k]->renderBlock();
      if (k == crowd.tested) appendOutputs(*instances[k], out);
    }
  }
  std::vector<int> closing(crowd.count);
  for (int k = 0; k < crowd.count; ++k) closing[k] = k;
  if (crowd.order == CloseOrder::Backward) std::reverse(closing.begin(), closing.end());
  if (crowd.order == CloseOrder::Random) std::shuffle(closing.begin(), closing.end(), orderRandom);
  for (int k : closing) {
    instances[k]->close();
    instances[k].reset();
  }
  return true;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Where two renderings first differ, as pin, sample and process call.
std::string firstDifference(const CheckContext& context, host::ModuleInstance& shape,
                            const std::vector<float>& a, const std::vector<float>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && std::memcmp(&a[i], &b[i], sizeof(float)) == 0) ++i;
  const std::vector<int> outputs = audioOutputs(shape);
  const size_t perBlock = outputs.size() * kBlockSize;
  if (perBlock == 0) return whereText(context);
  const long long block = static_cast<long long>(i / perBlock);
  const int pin = outputs[(i % perBlock) / kBlockSize];
  return whereText(context, pin, label(shape, pin),
                   block * kBlockSize + static_cast<long long>(i % kBlockSize), block);
}

}  // namespace

void checkManyInstances(const CheckContext& context, CheckReport& report) {
  ModuleSession session;
  if (!createSession(context, report, session, quietHost())) return;
  std::mt19937 random(context.seed);
  Crowd crowd;
  crowd.count = static_cast<int>(std::max<long long>(2, context.scaled(64)));
  crowd.tested = std::uniform_int_distribution<int>(0, crowd.count - 1)(random);
  crowd.inputSeed = random();
  const uint32_t otherNoise[2] = {random(), random()};

  std::vector<float> lone;
  if (!renderLone(session, crowd.inputSeed, lone))
    return report.fail("refuses to be created", whereText(context));

  // Forward and Random feed the others the same noise: the second repeats the first rendering.
  const CloseOrder orders[3] = {CloseOrder::Forward, CloseOrder::Backward, CloseOrder::Random};
  std::vector<float> among[3];
  for (int r = 0; r < 3; ++r) {
    crowd.order = orders[r];
    crowd.othersSeed = otherNoise[orders[r] == CloseOrder::Backward ? 1 : 0];
    int refused = -1;
    if (!renderAmong(session, crowd, random, among[r], refused))
      return report.fail("refuses to create instance " + std::to_string(refused) + " while " +
                             std::to_string(refused) + " are open",
                         whereText(context));
  }
  // A new instance after all of them have gone still works.
  std::vector<float> afterwards;
  if (!renderLone(session, crowd.inputSeed, afterwards))
    return report.fail("refuses to be created after " + std::to_string(crowd.count) + " instances closed",
                       whereText(context));

  report.figure("instances alive at once", crowd.count);
  report.figure("blocks rendered by each", kBlocks);
  host::ModuleInstance& shape = *session.instance;
  shape.setBlockSize(kBlockSize);
  shape.open();  // pins for the where-texts
  if (audioOutputs(shape).empty()) {
    report.note("no audio outputs: instances are created, rendered and closed, and nothing is compared");
    return;
  }
  int differing = -1;
  for (int r = 0; r < 3; ++r)
    if (differing < 0 && !sameBits(among[r], lone)) differing = r;
  if (differing < 0) {
    report.note("one instance among " + std::to_string(crowd.count) +
                " renders exactly what a lone instance renders");
    return;
  }
  std::vector<float> loneAgain;
  renderLone(session, crowd.inputSeed, loneAgain);
  if (!sameBits(loneAgain, lone) || !sameBits(among[0], among[2])) {
    report.note(
        "renders differently each time from the same input and settings (its own randomness): what an "
        "instance renders among others is not compared with what it renders alone");
    return;
  }
  const std::string where = firstDifference(context, shape, lone, among[differing]);
  if (sameBits(among[0], among[1])) {
    report.warn("instance " + std::to_string(crowd.tested) + " of " + std::to_string(crowd.count) +
                    " renders differently from a lone instance, whatever signals the others are fed: the "
                    "instances share "
                    "state that does not depend on their signals (a shared random generator, most likely)",
                where);
    return;
  }
  report.fail("instances interfere: what instance " + std::to_string(crowd.tested) + " of " +
                  std::to_string(crowd.count) + " renders depends on the signals the others are fed",
              firstDifference(context, shape, among[0], among[1]));
}

}  // namespace validate
