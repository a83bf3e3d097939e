// The reverb network on its own: delay layout, first arrivals, gains, freeze, clearing, the
// flush rule, the segment sum, and what non-finite values do to the loops.
#include "reverb_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "common/float_bits.h"
#include "reverb/reverb_test_signals.h"

namespace testing_support {
namespace {

// Drives a network through its public fields and its render, update and clearDelays calls, and
// mostly compares results exactly, since the network is expected to be reproducible sample for
// sample. Sound and filter memory persist between render calls, so many tests first fill the loops
// with noise and then change one thing. Changes to width, wet, roomSize, damp and freeze are
// followed by update(), which derives the gains that render uses, while dry works as soon as it is
// set. Each render also leaves a segment sum, from which isSegmentSilent() gives its answer.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Both channels start at zero, so a sample that render failed to write would read as silence.
struct Output {
  std::vector<float> left, right;
  explicit Output(int count) : left(static_cast<size_t>(count)), right(static_cast<size_t>(count)) {}
};

// The count comes from the left input alone, so the right one must be at least as long. The
// network keeps its state, so a second call continues the sound of the first.
Output render(ReverbNetwork& network, const std::vector<float>& left, const std::vector<float>& right) {
  Output out(static_cast<int>(left.size()));
  network.render(left.data(), right.data(), out.left.data(), out.right.data(), static_cast<int>(left.size()));
  return out;
}

// Returns copies, the eight left lines before the eight right ones, so a snapshot stays as it was
// while the network renders on. All-pass lines and lowpass states are not included.
std::vector<std::vector<float>> combContents(const ReverbNetwork& network) {
  std::vector<std::vector<float>> lines;
  for (const CombFilter* bank : {network.combLeft, network.combRight})
    for (int k = 0; k < ReverbNetwork::kCombs; ++k)
      lines.emplace_back(bank[k].buffer, bank[k].buffer + bank[k].length);
  return lines;
}

// Each right line is 23 samples longer than its left partner, for example 1116 and 1139. The left
// lines add up to 11024 + 1563 = 12587 floats, and the right ones to 12 * 23 = 276 more, 12863,
// which gives the total checked at the end.
TEST(ReverbNetwork, HoldsItsTwentyFourDelayLinesInsideItself) {
  const int32_t combs[8][2] = {{1116, 1139}, {1188, 1211}, {1277, 1300}, {1356, 1379},
                               {1422, 1445}, {1491, 1514}, {1557, 1580}, {1617, 1640}};
  const int32_t allpasses[4][2] = {{556, 579}, {441, 464}, {341, 364}, {225, 248}};
  auto network = std::make_unique<ReverbNetwork>();
  struct Line {
    const float* start;
    int32_t length;
  };
  std::vector<Line> lines;
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(network->combLeft[k].length, combs[k][0]) << "comb " << k + 1;
    EXPECT_EQ(network->combRight[k].length, combs[k][1]) << "comb " << k + 1;
    lines.push_back({network->combLeft[k].buffer, network->combLeft[k].length});
    lines.push_back({network->combRight[k].buffer, network->combRight[k].length});
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(network->allpassLeft[k].length, allpasses[k][0]) << "all-pass " << k + 1;
    EXPECT_EQ(network->allpassRight[k].length, allpasses[k][1]) << "all-pass " << k + 1;
    lines.push_back({network->allpassLeft[k].buffer, network->allpassLeft[k].length});
    lines.push_back({network->allpassRight[k].buffer, network->allpassRight[k].length});
  }

  // Every line lies inside the object, and no two overlap: 25,450 floats in all.
  const auto* begin = reinterpret_cast<const char*>(network.get());
  const char* end = begin + sizeof(ReverbNetwork);
  int32_t total = 0;
  for (size_t a = 0; a < lines.size(); ++a) {
    total += lines[a].length;
    const auto* first = reinterpret_cast<const char*>(lines[a].start);
    EXPECT_TRUE(first >= begin && first + lines[a].length * sizeof(float) <= end) << "line " << a;
    // Starting at a + 1 compares each pair once. Two lines are apart when one ends at or before
    // the start of the other, so lines that touch are allowed.
    for (size_t b = a + 1; b < lines.size(); ++b)
      EXPECT_TRUE(lines[a].start + lines[a].length <= lines[b].start ||
                  lines[b].start + lines[b].length <= lines[a].start)
          << "lines " << a << " and " << b;
  }
  EXPECT_EQ(total, 25450);
}

TEST(ReverbNetwork, StartsWithTheDefaultGainsAndSilentMemory) {
  auto network = std::make_unique<ReverbNetwork>();
  EXPECT_EQ(network->inputGain, 0.015f);
  EXPECT_EQ(network->activeFeedback, 0.84f);
  EXPECT_EQ(network->activeDamp, 0.2f);
  EXPECT_EQ(network->wetDirect, 1.0f);
  EXPECT_EQ(network->wetCross, 0.0f);
  EXPECT_EQ(network->dry, 0.0f);
  EXPECT_EQ(network->segmentSum, 0.0f);
  for (const CombFilter& comb : network->combRight) {
    EXPECT_EQ(comb.feedback, 0.84f);
    EXPECT_EQ(comb.damping, 0.2f);
    EXPECT_EQ(comb.dampingComplement, 1.0f - 0.2f);
  }
  for (const AllpassFilter& allpass : network->allpassLeft) EXPECT_EQ(allpass.feedback, 0.5f);
  for (const auto& line : combContents(*network))
    for (float s : line) ASSERT_EQ(s, 0.0f);
}

TEST(ReverbNetwork, AnImpulseFirstArrivesAfterTheFirstCombOfEachChannel) {
  constexpr int kLength = 1300;
  std::vector<float> impulse(kLength, 0.0f);
  impulse[0] = 1.0f;
  auto network = std::make_unique<ReverbNetwork>();
  const Output out = render(*network, impulse, impulse);

  // Both channels carry 1, their sum is 2, and the input gain scales it to 0.03. Only the shortest
  // comb of a channel has answered at this point; the next left one follows at sample 1188.
  const float arrival = 2.0f * 0.015f;
  for (int i = 0; i < 1116; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
  EXPECT_EQ(out.left[1116], arrival);
  for (int i = 0; i < 1139; ++i) ASSERT_EQ(out.right[i], 0.0f) << i;
  EXPECT_EQ(out.right[1139], arrival);

  // The same input rendered in uneven segments gives the same samples.
  auto pieces = std::make_unique<ReverbNetwork>();
  Output split(kLength);
  // The sizes run 1, 4, 13, 40, 24, 73 and so on, within 1 to 97, so the segments begin at 0, 1,
  // 5, 18, 58, 82. The start has to advance by the old size before the next is computed, and the
  // last segment is cut to what remains.
  for (int start = 0, size = 1; start < kLength; start += size, size = size * 3 % 97 + 1) {
    const int count = std::min(size, kLength - start);
    pieces->render(&impulse[start], &impulse[start], &split.left[start], &split.right[start], count);
  }
  EXPECT_EQ(split.left, out.left);
  EXPECT_EQ(split.right, out.right);
}

TEST(ReverbNetwork, WidthSetsHowMuchOfEachChannelReachesTheOther) {
  const std::vector<float> left = noise(4000, 1);
  const std::vector<float> right = noise(4000, 2);

  // With dry at 0 and both wet gains at 1, each output is the plain sum of the two reverberations,
  // which is why the channels can be compared exactly.
  auto narrow = std::make_unique<ReverbNetwork>();
  narrow->width = 0.0f;
  narrow->wet = 2.0f;
  narrow->update();
  EXPECT_EQ(narrow->wetDirect, 1.0f);
  EXPECT_EQ(narrow->wetCross, 1.0f);
  const Output mono = render(*narrow, left, right);
  EXPECT_EQ(mono.left, mono.right) << "at width 0 both outputs carry the same wet mix";

  // At width 1 identical inputs still give two different reverberations.
  auto wide = std::make_unique<ReverbNetwork>();
  const Output stereo = render(*wide, left, left);
  EXPECT_NE(stereo.left, stereo.right);
}

// Freezing sets feedback to 1 and damping to 0, so each comb writes back just what it read. The
// content then stays in place however many samples pass, and whole lines can be compared.
TEST(ReverbNetwork, FrozenCombsHoldTheirContentWhateverArrives) {
  auto network = std::make_unique<ReverbNetwork>();
  render(*network, noise(3000, 3), noise(3000, 4));
  network->freeze = 0.5f;
  network->update();
  EXPECT_EQ(network->inputGain, 0.0f);
  EXPECT_EQ(network->activeFeedback, 1.0f);
  EXPECT_EQ(network->activeDamp, 0.0f);
  const auto held = combContents(*network);

  // An input gain of 0 would not stop these values by itself, because NaN or infinity times 0 is
  // NaN. The 3e38 arrives on both channels, so even its sum overflows to infinity.
  std::vector<float> loud = noise(5000, 5, 8.0f);
  loud[100] = kNaN;
  loud[200] = kInf;
  loud[300] = 3e38f;
  const Output out = render(*network, loud, loud);
  // While frozen this must change nothing; the comparison below would otherwise find zeros.
  network->clearDelays();
  EXPECT_EQ(combContents(*network), held);
  EXPECT_TRUE(anyNonZero(&out.left[4000], 1000)) << "the held sound keeps sounding";

  // Unfrozen again, the input enters and clearing works.
  network->freeze = 0.0f;
  network->update();
  network->clearDelays();
  for (const auto& line : combContents(*network))
    for (float s : line) ASSERT_EQ(s, 0.0f);
}

// Clearing empties the delay lines only. A comb that then reads zeros still keeps 0.2 of its old
// lowpass state and feeds back 0.84 of that, about 0.168, which sounds once it has travelled
// through the line.
TEST(ReverbNetwork, ClearingLeavesTheLowpassStatesToDecay) {
  auto network = std::make_unique<ReverbNetwork>();
  render(*network, noise(4000, 6), noise(4000, 7));
  network->clearDelays();
  for (const AllpassFilter* bank : {network->allpassLeft, network->allpassRight})
    for (int k = 0; k < ReverbNetwork::kAllpasses; ++k)
      for (int i = 0; i < bank[k].length; ++i) ASSERT_EQ(bank[k].buffer[i], 0.0f);
  const std::vector<float> silence(3000, 0.0f);
  const Output out = render(*network, silence, silence);
  EXPECT_TRUE(anyNonZero(out.left.data(), 3000)) << "the lowpass states are written back into the lines";
  EXPECT_FALSE(network->isSegmentSilent());
}

// Where a value is planted in a fresh network before one silent sample is rendered.
enum class Plant { CombLine, LowpassState, AllpassLine };

struct FlushCase {
  const char* what;
  Plant where;
  float value;
};

// Values of 1e-40 lie below the smallest normal float, about 1.18e-38. The lowpass state of 5e-38
// is still normal, but 0.2 of it is 1e-38, so the flush has to act on the new state and not just
// on what is read from a line.
TEST(ReverbNetwork, ReadsZerosSubnormalsAndNonFiniteValuesInTheLoopsAsPositiveZero) {
  const FlushCase cases[] = {
      {"subnormal in a comb line", Plant::CombLine, 1e-40f},
      {"negative subnormal in a comb line", Plant::CombLine, -1e-40f},
      {"NaN in a comb line", Plant::CombLine, kNaN},
      {"infinity in a comb line", Plant::CombLine, -kInf},
      {"subnormal new lowpass state", Plant::LowpassState, 5e-38f},
      {"subnormal in an all-pass line", Plant::AllpassLine, 1e-40f},
      {"NaN in an all-pass line", Plant::AllpassLine, kNaN},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto network = std::make_unique<ReverbNetwork>();
    CombFilter& comb = network->combLeft[0];
    switch (c.where) {
      case Plant::CombLine: comb.buffer[0] = c.value; break;
      case Plant::LowpassState: comb.lowpassState = c.value; break;  // times 0.2 it becomes subnormal
      case Plant::AllpassLine: network->allpassLeft[0].buffer[0] = c.value; break;
    }
    const float in = 0.0f;
    // Starting at 1 shows that render really wrote the outputs.
    float left = 1.0f, right = 1.0f;
    network->render(&in, &in, &left, &right, 1);
    // Bits are compared because -0.0f equals 0.0f as a number, and only positive zero has all bits
    // clear.
    EXPECT_EQ(bitsOf(left), 0u) << "left output " << left;
    EXPECT_EQ(bitsOf(comb.lowpassState), 0u);
    EXPECT_EQ(bitsOf(comb.buffer[0]), 0u) << "what the comb wrote back";
  }
}

struct NonFiniteInputCase {
  const char* what;
  float left, right;
};

TEST(ReverbNetwork, ANonFiniteInputSampleEntersTheLoopsAsSilence) {
  const NonFiniteInputCase cases[] = {
      {"NaN on the left", kNaN, 0.25f},
      {"infinity on the right", 0.1f, kInf},
      {"opposite infinities", kInf, -kInf},
      {"a sum too large for a float", 3e38f, 3e38f},
  };
  constexpr int kLength = 8000;
  constexpr int kBad = 2500;  // once every loop carries sound
  for (const NonFiniteInputCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> left = noise(kLength, 8), right = noise(kLength, 9);
    std::vector<float> quietLeft = left, quietRight = right;
    left[kBad] = c.left;
    right[kBad] = c.right;
    // Both channels are silenced here, since the loops take in the sum of the two: one bad channel
    // costs the finite one its sample as well.
    quietLeft[kBad] = quietRight[kBad] = 0.0f;

    auto network = std::make_unique<ReverbNetwork>();
    network->dry = 0.5f;
    auto reference = std::make_unique<ReverbNetwork>();
    reference->dry = 0.5f;
    const Output out = render(*network, left, right);
    const Output expected = render(*reference, quietLeft, quietRight);
    // Only the dry path carries the bad sample, and only at its own position.
    for (int i = 0; i < kLength; ++i) {
      if (i == kBad) continue;
      ASSERT_EQ(out.left[i], expected.left[i]) << i;
      ASSERT_EQ(out.right[i], expected.right[i]) << i;
    }
    // Equality alone would accept the same infinity in both networks. The 5499 samples left are
    // more than three passes of the longest comb line, 1640, so a bad value in a loop would have
    // come round.
    EXPECT_TRUE(allFinite(&out.left[kBad + 1], kLength - kBad - 1));
  }
}

TEST(ReverbNetwork, ANonFiniteFeedbackPassesWithoutPoisoningTheMemory) {
  auto network = std::make_unique<ReverbNetwork>();
  render(*network, noise(2000, 10), noise(2000, 11));
  network->roomSize = kNaN;
  network->damp = kNaN;
  network->update();
  // These 500 samples are fewer than the shortest comb line holds, so what the combs write under a
  // NaN feedback is first heard in the next render.
  const Output during = render(*network, noise(500, 12), noise(500, 13));
  network->roomSize = 0.84f;
  network->damp = 0.2f;
  network->update();
  const Output after = render(*network, noise(8000, 14), noise(8000, 15));
  EXPECT_TRUE(allFinite(during.left.data(), 500));
  EXPECT_TRUE(allFinite(after.left.data(), 8000));
  EXPECT_TRUE(allFinite(after.right.data(), 8000));
  for (const auto& line : combContents(*network))
    for (float s : line) ASSERT_TRUE(std::isfinite(s));
  EXPECT_TRUE(anyNonZero(&after.left[6000], 2000));
}

TEST(ReverbNetwork, TheSegmentSumAddsTheScaledInputAndBothOutputs) {
  const std::vector<float> left = noise(2500, 16), right = noise(2500, 17);
  auto network = std::make_unique<ReverbNetwork>();
  network->dry = 0.7f;
  const Output out = render(*network, left, right);
  float sum = 0.0f;
  for (size_t i = 0; i < left.size(); ++i) {
    // The additions follow this order in single precision because each one rounds; another
    // grouping could end in a different last bit.
    sum += (left[i] + right[i]) * 0.015f;
    sum += out.left[i];
    sum += out.right[i];
  }
  EXPECT_EQ(network->segmentSum, sum);

  // Opposite inputs cancel in the mono sum and in the dry outputs: silent, although not quiet.
  auto fresh = std::make_unique<ReverbNetwork>();
  // Each sample adds 0, then 0.3, then -0.3. The 256 samples also end before the first comb
  // answers, so the outputs hold the dry signal alone.
  fresh->dry = 1.0f;
  const std::vector<float> up(256, 0.3f), down(256, -0.3f);
  const Output cancelling = render(*fresh, up, down);
  EXPECT_EQ(cancelling.left[255], 0.3f);
  EXPECT_TRUE(fresh->isSegmentSilent());
}

TEST(ReverbNetwork, AnEmptySegmentWritesNothingAndCountsAsSilent) {
  for (int count : {0, -3}) {
    SCOPED_TRACE(count);
    auto network = std::make_unique<ReverbNetwork>();
    // Leaves a sum that is not silent, so the checks below prove that an empty call resets it and
    // does not keep the old one.
    render(*network, noise(100, 18), noise(100, 19));
    ASSERT_FALSE(network->isSegmentSilent());
    const float in = 0.5f;
    float left = 7.0f, right = 7.0f;
    network->render(&in, &in, &left, &right, count);
    EXPECT_EQ(left, 7.0f);
    EXPECT_EQ(right, 7.0f);
    EXPECT_EQ(network->segmentSum, 0.0f);
    EXPECT_TRUE(network->isSegmentSilent());
  }
}

// The float 1e-8f lies slightly below the decimal 1e-8 and must still count as sound, so the limit
// is the float itself. NaN fails every ordered comparison and is therefore not silent.
TEST(ReverbNetwork, SilenceMeansASumStrictlyWithinOneHundredMillionth) {
  const struct {
    float sum;
    bool silent;
  } cases[] = {{0.0f, true},    {0.99e-8f, true}, {-0.99e-8f, true}, {1e-8f, false},
               {-1e-8f, false}, {1e-7f, false},   {kNaN, false},     {-kInf, false}};
  auto network = std::make_unique<ReverbNetwork>();
  for (const auto& c : cases) {
    network->segmentSum = c.sum;
    EXPECT_EQ(network->isSegmentSilent(), c.silent) << c.sum;
  }
}

}  // namespace
}  // namespace testing_support
