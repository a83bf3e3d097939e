// The network's sixteen combs rendered with one comb per lane, W lanes to a vector.
#pragma once

#include <cstdint>

#include "reverb_lanes.h"

// A delay line with a one-pole lowpass in its feedback path. The owner points buffer at memory
// of length samples and keeps dampingComplement equal to 1 - damping. Each sample the comb reads
// out = flush(buffer[position]), sets lowpassState = flush(lowpassState * damping + out *
// dampingComplement), writes lowpassState * feedback + x back in place of out and moves on by
// one, where flush is the network's loop read rule.
struct CombFilter {
  float feedback;
  float lowpassState;
  float damping;
  float dampingComplement;
  float* buffer;
  int32_t length;
  int32_t position;
};

namespace reverb_lanes {

// Works on copies of the combs' states taken by load and returned by save; between the two the
// combs must not be touched otherwise. Every line must be longer than four samples.
//
// The combs go in groups of four samples. Within a group no comb reads a sample the group
// writes (the lines are longer), so a group first reads all its samples: four consecutive
// samples of each line, one quad per comb. Those give the comb sums directly, added sample by
// sample in the order comb 1 to comb 8. Transposing each quad's 4 x 4 block turns them into one
// vector per sample with the combs in its lanes, which carries the lowpass recursions, one step
// per sample; transposing back gives each comb's four new lowpass states in one quad, from which
// the values written back follow.
//
// The lanes hold the combs by quads of four: with four lanes to a vector the quads are left
// combs 1-4, left 5-8, right 1-4 and right 5-8, one per vector; with eight, left 1-4 beside
// right 1-4, then left 5-8 beside right 5-8, so that one vector's additions build both
// channels' sums.
template <int W>
struct CombLanes {
  static constexpr int kCombsPerChannel = 8;
  static constexpr int kLanes = 2 * kCombsPerChannel;
  static constexpr int kBanks = kLanes / W;  // vectors of lanes: bank b holds lanes b W to b W + W - 1
  static constexpr int kQuads = W / 4;
  static constexpr int kGroup = 4;

  // The comb in a lane: 0 to 7 the left ones, 8 to 15 the right ones.
  static constexpr int combOfLane(int lane) {
    return W == 4 ? lane : lane % 8 / 4 * 8 + lane / 8 * 4 + lane % 4;
  }

  Float<W> lowpass[kBanks], damping[kBanks], complement[kBanks];
  // Per bank and block row k: lane 4h + j holds the feedback of comb b W + 4h + k.
  Float<W> feedback[kBanks][4];
  float* line[kLanes];
  int32_t length[kLanes];
  int32_t position[kLanes];
  // Where a line's samples are copied when a group would run past its end or past the segment.
  float staged[kLanes][kGroup];

  REVERB_LANES_INLINE void load(const CombFilter* left, const CombFilter* right) {
    // Gathered lane by lane into plain arrays first, then loaded a vector at a time.
    float lanes[4][kLanes];
    for (int k = 0; k < kLanes; ++k) {
      const int comb = combOfLane(k);
      const CombFilter& c = comb < kCombsPerChannel ? left[comb] : right[comb - kCombsPerChannel];
      lanes[0][k] = c.lowpassState;
      lanes[1][k] = c.damping;
      lanes[2][k] = c.dampingComplement;
      lanes[3][k] = c.feedback;
      line[k] = c.buffer;
      length[k] = c.length;
      position[k] = c.position;
    }
    for (int b = 0; b < kBanks; ++b) {
      reverb_lanes::load<W>(lowpass[b], &lanes[0][b * W]);
      reverb_lanes::load<W>(damping[b], &lanes[1][b * W]);
      reverb_lanes::load<W>(complement[b], &lanes[2][b * W]);
      for (int k = 0; k < 4; ++k) {
        Quad quads[kQuads];
        for (int h = 0; h < kQuads; ++h) broadcast<4>(quads[h], lanes[3][b * W + 4 * h + k]);
        joinQuads<W>(feedback[b][k], quads);
      }
    }
  }

  REVERB_LANES_INLINE void save(CombFilter* left, CombFilter* right) const {
    float lanes[kLanes];
    for (int b = 0; b < kBanks; ++b) store<W>(&lanes[b * W], lowpass[b]);
    for (int k = 0; k < kLanes; ++k) {
      const int comb = combOfLane(k);
      CombFilter& c = comb < kCombsPerChannel ? left[comb] : right[comb - kCombsPerChannel];
      c.lowpassState = lanes[k];
      c.position = position[k];
    }
  }

  // Renders count samples: x holds the comb input of each, wetLeft and wetRight receive the
  // channels' comb sums. All three arrays have room for three samples beyond count.
  REVERB_LANES_INLINE void render(const float* x, float* wetLeft, float* wetRight, int count) {
    int i = 0;
    while (i < count) {
      // Whole groups straight from the lines, up to the first line's end.
      int run = count - i;
      for (int k = 0; k < kLanes; ++k) run = run < length[k] - position[k] ? run : length[k] - position[k];
      run -= run % kGroup;
      if (run > 0) {
        float* start[kLanes];
        for (int k = 0; k < kLanes; ++k) start[k] = line[k] + position[k];
        for (int g = 0; g < run; g += kGroup)
          group(start, g, x + i + g, wetLeft + i + g, wetRight + i + g, kGroup);
        advance(run);
        i += run;
      }
      if (i < count) {
        const int rows = count - i < kGroup ? count - i : kGroup;
        stagedGroup(x + i, wetLeft + i, wetRight + i, rows);
        i += rows;
      }
    }
  }

 private:
  REVERB_LANES_INLINE int32_t wrap(int k, int32_t p) const { return p < length[k] ? p : p - length[k]; }

  REVERB_LANES_INLINE void advance(int samples) {
    for (int k = 0; k < kLanes; ++k) position[k] = wrap(k, position[k] + samples);
  }

  // A group that reaches a line's end or has fewer than four samples: the lines it would overrun
  // are copied out, rendered from the copies and copied back, so that nothing outside the
  // group's samples is read or written.
  REVERB_LANES_INLINE void stagedGroup(const float* x, float* wetLeft, float* wetRight, int rows) {
    float* start[kLanes];
    bool copied[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      copied[k] = rows < kGroup || position[k] + kGroup > length[k];
      start[k] = copied[k] ? staged[k] : line[k] + position[k];
      if (!copied[k]) continue;
      for (int j = 0; j < kGroup; ++j) staged[k][j] = j < rows ? line[k][wrap(k, position[k] + j)] : 0.0f;
    }
    group(start, 0, x, wetLeft, wetRight, rows);
    for (int k = 0; k < kLanes; ++k)
      if (copied[k])
        for (int j = 0; j < rows; ++j) line[k][wrap(k, position[k] + j)] = staged[k][j];
    advance(rows);
  }

  // Renders rows (1 to 4) samples; comb k reads and writes start[k][offset] onwards. Samples
  // from rows onwards are computed on whatever the vectors hold and never kept. One bank is
  // done before the next, which keeps few vectors live at once.
  REVERB_LANES_INLINE void group(float* const* start, int offset, const float* x, float* wetLeft,
                                 float* wetRight, int rows) {
    Quad xQuads[kQuads];
    for (Quad& q : xQuads) reverb_lanes::load<4>(q, x);
    Float<W> input;
    joinQuads<W>(input, xQuads);
    // The comb sums, bank by bank: two consecutive banks hold combs 1-4 and 5-8 of the same
    // channel in each quad.
    Float<W> sum = {};
#pragma GCC unroll 4
    for (int b = 0; b < kBanks; ++b) {
      float* const* combs = start + b * W;
      Float<W> v[4];
      readBank(v, combs, offset);

      if (b % 2 == 0) sum = Float<W>{};
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) sum += v[k];
      if (b % 2 == 1)
#pragma GCC unroll 2
        for (int h = 0; h < kQuads; ++h)
          store<4>(combOfLane(b * W + 4 * h) < kCombsPerChannel ? wetLeft : wetRight, quadOf<W>(sum, h));

      // The recursions run first without flushing their results, which is then the same
      // arithmetic as long as flush would have changed none of them; when it would have, the
      // bank's recursions are run again from the group's start with every result flushed.
      transposeQuads<W>(v);
      const Float<W> before = lowpass[b];
      typename Lanes<W>::Bits changed = {};
      recurse<false>(b, v, rows, changed);
      if (__builtin_expect(anyBitSet<W>(changed), 0)) {
        lowpass[b] = before;
        readBank(v, combs, offset);
        transposeQuads<W>(v);
        recurse<true>(b, v, rows, changed);
      }
      transposeQuads<W>(v);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) storeQuads<W>(combs + k, offset, v[k] * feedback[b][k] + input);
    }
  }

  // The four block rows of a bank as read from its lines, flushed: v[k] holds comb k of each
  // quad.
  REVERB_LANES_INLINE void readBank(Float<W> (&v)[4], float* const* combs, int offset) const {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      loadQuads<W>(v[k], combs + k, offset);
      flushLoopLanes<W>(v[k]);
    }
  }

  // The lowpass recursions of bank b over rows samples, v[r] holding sample r of its combs in
  // and their new lowpass states out. With kFlushed each state is flushed; without, the bits
  // flush would have cleared are gathered in changed.
  template <bool kFlushed>
  REVERB_LANES_INLINE void recurse(int b, Float<W> (&v)[4], int rows, typename Lanes<W>::Bits& changed) {
    Float<W> lp = lowpass[b];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      if (r == rows) break;
      lp = lp * damping[b] + v[r] * complement[b];
      if (kFlushed)
        flushLoopLanes<W>(lp);
      else
        noteFlushChanges<W>(changed, lp);
      v[r] = lp;
    }
    lowpass[b] = lp;
  }
};

}  // namespace reverb_lanes
