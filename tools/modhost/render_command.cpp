/*
 * Turns the options into one render: it checks them and the files' rates and lengths, builds the
 * chain with its constants, signals and routes, then runs the block loop. Each pass fills the
 * outside signals, renders a block, interleaves the last module's outputs and hands them to the
 * writer. The set of assigned pins links the steps of the setup, as a pin set on the command line
 * is no longer free for the chain's input. Problems are reported by exceptions, so the writer's
 * commit is reached only when every block has been written.
 */
#include "render_command.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <utility>

#include "audio_files.h"
#include "chain.h"
#include "chain_syntax.h"
#include "errors.h"
#include "module_locator.h"
#include "output_stage.h"
#include "pin_values.h"
#include "progress.h"
#include "quiet_chain.h"
#include "render_details.h"
#include "routing.h"
#include "stage_names.h"
#include "wall_clock.h"

namespace modhost {

namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

// %g keeps the user's number short in messages: 0.5 stays "0.5", where std::to_string would give
// "0.500000".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Covers what the options alone can show; limits that depend on the input file are checked in
// render(). The isfinite tests keep NaN and infinity out of the frame arithmetic there.
void validate(const RenderOptions& o) {
  if (o.output.empty()) throw UsageError("no output file: give -o OUT.wav");
  if (o.block <= 0)
    throw UsageError("--block must be a positive number of samples, not " + std::to_string(o.block));
  if (o.block > kMaxBlock)
    throw UsageError("--block " + std::to_string(o.block) + " is too large (at most " +
                     std::to_string(kMaxBlock) + ")");
  if (o.secondsGiven && !(std::isfinite(o.seconds) && o.seconds > 0.0))
    throw UsageError("--seconds must be a positive length, not " + number(o.seconds));
  if (!(std::isfinite(o.tail) && o.tail >= 0.0))
    throw UsageError("--tail must be zero or a positive length, not " + number(o.tail));
  if (!(std::isfinite(o.tailMax) && o.tailMax >= 0.0))
    throw UsageError("--tail-max must be zero or a positive length, not " + number(o.tailMax));
  if (o.rateGiven && (o.rate < kMinRate || o.rate > kMaxRate))
    throw UsageError("--rate must be between " + std::to_string(kMinRate) + " and " +
                     std::to_string(kMaxRate) + " Hz, not " + std::to_string(o.rate));
  if (o.bits != 16 && o.bits != 24 && o.bits != 32)
    throw UsageError("--bits must be 16, 24 or 32, not " + std::to_string(o.bits));
}

// When --rate is absent the input file sets the rate and passes by definition, so then only a
// @FILE signal can fail here.
void requireRate(const SignalFile& file, int rate, bool rateGiven) {
  if (file.rate() == rate) return;
  throw UsageError(file.path() + " is sampled at " + std::to_string(file.rate()) +
                   " Hz but the render runs at " + std::to_string(rate) + " Hz" +
                   (rateGiven ? " (--rate)" : "") + "; resample the file, modhost does not");
}

// A file with more channels than the pins it feeds takes effect only in part; worth a word.
std::string unusedChannels(const SignalFile& file, size_t used, const std::string& fed) {
  if (static_cast<size_t>(file.channels()) <= used) return "";
  return file.path() + " has " + std::to_string(file.channels()) + " channels and feeds " +
         std::to_string(used) + " of them to " + fed + "; the rest are left out";
}

// A signal from a file on some of a module's audio inputs, one channel per pin, read block by
// block; once the file (or the length allowed to it) has run out, silence, or with holdLast
// each pin's last sample. Without a file it is silence from the start.
class OutsideSignal {
 public:
  // The initializers read the members pins_ and file_, not the parameters, which have been moved
  // from by then. This relies on both being declared before left_ and last_.
  OutsideSignal(int stage, std::vector<int> pins, std::unique_ptr<SignalFile> file, int64_t limit,
                int blockSize, bool holdLast = false)
      : stage_(stage),
        pins_(std::move(pins)),
        file_(std::move(file)),
        left_(file_ ? limit : 0),
        holdLast_(holdLast),
        last_(pins_.size(), 0.0f) {
    // Room for a block of all the file's channels, even those no pin takes, since the samples
    // arrive interleaved: 1024 frames of stereo need 2048 floats.
    if (file_) scratch_.resize(static_cast<size_t>(blockSize) * file_->channels());
  }

  void attach(Chain& chain) const {
    for (int pin : pins_) chain.feedFromOutside(stage_, pin);
  }

  // Fills the pins' buffers for the next block and tells the chain whether they stream.
  void fill(Chain& chain) {
    const int block = chain.blockSize();
    int got = 0;
    if (left_ > 0) {
      // The smaller of block and remainder: with 300 frames left and a block of 1024, 300 are read
      // and the other 724 are filled below. A read that gives nothing sets left_ to 0, so the file
      // is not asked again.
      got = file_->read(scratch_.data(), static_cast<int>(std::min<int64_t>(block, left_)));
      left_ = got > 0 ? left_ - got : 0;
    }
    const int channels = file_ ? file_->channels() : 1;
    for (size_t c = 0; c < pins_.size(); ++c) {
      float* buffer = chain.module(stage_).buffer(pins_[c]);
      // Pin c takes channel c: in a stereo file, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
      // There must be no more pins than channels, which the caller sees to.
      for (int i = 0; i < got; ++i) buffer[i] = scratch_[static_cast<size_t>(i) * channels + c];
      // last_ outlives the call, so blocks after the file's end repeat the same value; without
      // holdLast_ it stays 0.
      if (got > 0 && holdLast_) last_[c] = buffer[got - 1];
      std::fill(buffer + got, buffer + block, last_[c]);
      // The block in which the file ends still counts as streaming; the status turns Static with
      // the first block that holds no file sample.
      chain.setOutsideStatus(stage_, pins_[c], got > 0 ? PinStatus::Streaming : PinStatus::Static);
    }
  }

 private:
  int stage_;
  std::vector<int> pins_;
  std::unique_ptr<SignalFile> file_;
  int64_t left_;  // frames still to take from the file
  bool holdLast_;
  std::vector<float> last_;  // what each pin gets after the file: 0 V unless holdLast
  std::vector<float> scratch_;
};

struct Patch {
  std::unique_ptr<Chain> chain;
  std::vector<OutsideSignal> signals;  // the chain's input first, then the @FILE signals
  std::vector<std::string> notes;      // printed once the render is sure to start

  // The note builders return an empty text when there is nothing to say, so their results can be
  // passed in unchecked.
  void note(const std::string& text) {
    if (!text.empty()) notes.push_back(text);
  }
};

// A @FILE signal that ends before the render does gets a word on what follows its end.
std::string shortSignalNote(const SignalFile& file, int64_t totalFrames, int rate, bool padZero) {
  // totalFrames includes the tail, at its longest when the tail is automatic, so a file as long as
  // the input alone can still be called short.
  if (file.frames() >= totalFrames) return "";
  char text[160];
  std::snprintf(text, sizeof text, " is %.3f s long and the render %.3f s; ",
                static_cast<double>(file.frames()) / rate, static_cast<double>(totalFrames) / rate);
  return file.path() + text +
         (padZero ? "0 V follows its end (--pad zero)"
                  : "its last sample holds to the end (--pad zero: 0 V)");
}

// Sets the pins a module's assignments name; the @FILE ones become signals.
void assign(Patch& patch, int stage, const ChainLink& link, int rate, bool rateGiven, std::set<int>& assigned,
            int64_t totalFrames, bool padZero) {
  Chain& chain = *patch.chain;
  host::ModuleInstance& instance = chain.module(stage);
  for (const PinAssignment& a : link.assignments) {
    const int pin = findPin(instance, chain.name(stage), a.pin);
    const PinValue value = parsePinValue(instance.pin(pin).properties, chain.name(stage), a.value);
    // The set holds runtime indices, so a pin named once by label and once by index is caught as
    // well: if "In Low" is pin 2, setting both "In Low" and "2" is refused.
    if (!assigned.insert(pin).second)
      throw UsageError(chain.name(stage) + ": \"" + instance.pin(pin).properties.name + "\" is set twice");
    if (!value.isSignalFile) {
      chain.setConstant(stage, pin, value.number);
      continue;
    }
    auto file = SignalFile::open(value.signalFile);
    requireRate(*file, rate, rateGiven);
    patch.note(
        unusedChannels(*file, 1, chain.name(stage) + " \"" + instance.pin(pin).properties.name + "\""));
    patch.note(shortSignalNote(*file, totalFrames, rate, padZero));
    // One pin, so only the file's first channel is heard. The limit leaves the whole file
    // available, so unlike the chain's input it can play on into the tail.
    patch.signals.emplace_back(stage, std::vector<int>{pin}, std::move(file), INT64_MAX, chain.blockSize(),
                               !padZero);
  }
}

std::string summaryLine(const RenderOptions& o, Chain& chain, int64_t frames, int rate, double elapsed,
                        int64_t tailFrames, bool capped, uint32_t seed) {
  const double seconds = static_cast<double>(frames) / rate;
  char head[256];
  // The speed is audio length over time spent: 10 s rendered in 0.5 s is 20.0x. The floor of 1e-6
  // keeps the division from meeting zero.
  std::snprintf(head, sizeof head, "%s: %.3f s at %d Hz in %.3f s (%.1fx real time); ", o.output.c_str(),
                seconds, rate, elapsed, seconds / std::max(elapsed, 1e-6));
  std::string line = head;
  if (o.tailAuto) {
    char tail[96];
    std::snprintf(tail, sizeof tail, "tail %.3f s (%s); ", static_cast<double>(tailFrames) / rate,
                  capped ? "capped by --tail-max" : "until every module was quiet");
    line += tail;
  }
  line += "seed " + std::to_string(seed) + "; blocks rendered/slept:";
  for (int k = 0; k < chain.size(); ++k)
    line += (k == 0 ? " " : ", ") + chain.name(k) + " " + std::to_string(chain.module(k).blocksRendered()) +
            "/" + std::to_string(chain.module(k).blocksSlept());
  return line;
}

std::string levelsLine(const RenderOptions& o, const OutputFormat& format, const LevelMeter& levels) {
  return (o.output == "-" ? std::string("stdout") : o.output) + ": " + format.typeName + ", " +
         (format.integer ? std::to_string(format.bits) + "-bit" : std::string("float")) + "; " +
         levels.summary();
}

}  // namespace

int render(const RenderOptions& o) {
  validate(o);
  const OutputFormat format = checkOutputOptions(o);
  const std::vector<ChainLink> links = parseChain(o.chain);

  std::unique_ptr<SignalFile> input;
  if (!o.input.empty()) input = SignalFile::open(o.input);
  const int rate = o.rateGiven ? o.rate : input ? input->rate() : kDefaultRate;
  if (input) requireRate(*input, rate, o.rateGiven);
  // validate() saw only a rate given by --rate; this catches one taken from the input file.
  if (rate < kMinRate || rate > kMaxRate)
    throw UsageError(o.input + " is sampled at " + std::to_string(rate) +
                     " Hz, outside what modhost renders");

  if (input && !o.secondsGiven && !input->lengthKnown())
    throw UsageError(input->path() + " does not say how long it is; give the length with --seconds");
  // The last block is rendered in full even when only part of it is written, so the clock runs
  // past the final frame; two blocks are kept free for that. With blocks of 1024 at 44100 Hz the
  // limit is 2147481599 frames, or 48695 whole seconds.
  const int64_t maxFrames = INT_MAX - 2 * static_cast<int64_t>(o.block);  // the host's sample clock is 32-bit
  const double inputLength = o.secondsGiven ? o.seconds * rate
                             : input        ? static_cast<double>(input->frames())
                                            : kDefaultSeconds * rate;
  const double tailSeconds = o.tailAuto ? o.tailMax : o.tail;
  // Compared as doubles before any rounding to integers, so an enormous --seconds is refused here
  // instead of overflowing in llround.
  if (inputLength + tailSeconds * rate > static_cast<double>(maxFrames))
    throw UsageError("the render is too long: at most " + std::to_string(maxFrames / rate) + " s at " +
                     std::to_string(rate) + " Hz");
  const int64_t inputFrames = std::llround(inputLength);
  // A positive length can still round to nothing: 0.00001 s at 44100 Hz is 0.441 frames, which
  // becomes 0.
  if (inputFrames <= 0 && o.secondsGiven)
    throw UsageError("--seconds " + number(o.seconds) + " is shorter than one sample");
  if (inputFrames <= 0) throw UsageError(o.input + " holds no samples; give the length with --seconds");
  // With an automatic tail this is the upper bound, and the loop may stop sooner.
  const int64_t totalFrames = inputFrames + std::llround(tailSeconds * rate);

  // Before any module opens: one that seeds itself from the clock at open reads the seed.
  const uint32_t seed = o.seedGiven ? o.seed : pickSeed();
  stopWallClockAt(seed);
  std::vector<std::string> shortNames;
  for (const ChainLink& link : links) shortNames.push_back(moduleShortName(link.library));
  const std::vector<std::string> names = stageNames(shortNames);

  Patch patch;
  patch.chain = std::make_unique<Chain>(rate, o.block);
  Chain& chain = *patch.chain;
  std::vector<std::set<int>> assigned(links.size());
  // A module is appended before its pins are looked up, since assign() reaches it by its stage
  // number. Assignments come before routes, so applyRoutes() receives the complete set of pins
  // already set.
  for (size_t k = 0; k < links.size(); ++k) {
    chain.append(names[k], loadModuleLibrary(links[k].library));
    assign(patch, static_cast<int>(k), links[k], rate, o.rateGiven, assigned[k], totalFrames, o.padZero);
    applyRoutes(chain, static_cast<int>(k), links[k].routes, assigned[k]);
  }

  for (int k = 1; k < chain.size(); ++k)
    if (chain.signalInputs(k).empty() && links[k].routes.empty())
      throw UsageError(chain.name(k) + " takes no audio signal, so nothing of " + chain.name(k - 1) +
                       " reaches it; put it first in the chain");
  const int last = chain.size() - 1;
  if (chain.signalOutputs(last).empty() && o.outputs.empty())
    throw UsageError(chain.name(last) + " has no audio output to write");

  std::vector<int> chainInputs;
  for (int pin : chain.signalInputs(0))
    if (!assigned[0].count(pin)) chainInputs.push_back(pin);
  if (input && chainInputs.empty())
    throw UsageError(chain.signalInputs(0).empty()
                         ? chain.name(0) + " takes no audio signal from " + o.input + "; leave out -i"
                         : "every signal input of " + chain.name(0) + " is set on the command line, so " +
                               o.input + " has nowhere to go; leave out -i");
  // Keeps the channel index in fill() within the file: three free inputs fed by a stereo file
  // become two, and the third gets no outside signal.
  if (input && static_cast<int>(chainInputs.size()) > input->channels())
    chainInputs.resize(input->channels());
  if (input) patch.note(unusedChannels(*input, chainInputs.size(), chain.name(0)));
  // Moves the file away, so every use of input has to come before this. Limiting it to inputFrames
  // cuts a longer file at --seconds and leaves 0 V for the tail. Without -i the same object feeds
  // silence.
  patch.signals.emplace(patch.signals.begin(), 0, chainInputs, std::move(input), inputFrames, o.block);

  for (const OutsideSignal& signal : patch.signals) signal.attach(chain);
  chain.connect();

  const std::vector<int> outputs = fileOutputs(chain, o.outputs);
  for (const std::string& text : unusedOutputNotes(chain, outputs)) patch.note(text);
  const int channels = static_cast<int>(outputs.size());
  OutputStage writer(o, format, rate, channels);
  std::vector<float> interleaved(static_cast<size_t>(o.block) * channels);
  if (!o.quiet)
    for (const std::string& text : patch.notes) std::fprintf(stderr, "modhost: note: %s\n", text.c_str());
  // Created after the notes are printed, so they do not land on the bar's line.
  ProgressBar progress(totalFrames, !o.quiet);
  QuietChain quiet(chain, std::llround(kIdleSeconds * rate));
  float peak = 0.0f;
  bool everythingQuiet = false;

  const auto started = std::chrono::steady_clock::now();
  int64_t done = 0;
  // An automatic tail can end the render only once the input's length is done, so silence inside
  // the input does not stop it. The test falls between blocks: with 44100 input frames and blocks
  // of 1024, the earliest stop is at 45056.
  while (done < totalFrames && !(o.tailAuto && done >= inputFrames && everythingQuiet)) {
    for (OutsideSignal& signal : patch.signals) signal.fill(chain);
    // Comes after the first fill, so the input buffers and statuses are already set when the chain
    // starts.
    if (done == 0) chain.start();
    chain.renderBlock();
    // Only the writing is cut short: of 5000 frames in blocks of 1024, the fifth block is rendered
    // whole and gives 904.
    const int frames = static_cast<int>(std::min<int64_t>(o.block, totalFrames - done));
    for (int c = 0; c < channels; ++c) {
      const float* samples = chain.module(last).buffer(outputs[c]);
      for (int i = 0; i < frames; ++i) {
        interleaved[static_cast<size_t>(i) * channels + c] = samples[i];
        // Measured on the module's own samples, before the writer gets them. A NaN leaves the peak
        // as it was, because std::max keeps its first argument when the comparison fails.
        peak = std::max(peak, std::fabs(samples[i]));
      }
    }
    // Asked after every block, even while the input still runs, because the counts of still
    // samples build up from one block to the next.
    everythingQuiet = quiet.afterBlock();
    writer.write(interleaved.data(), frames);
    done += frames;
    progress.update(done, peak);
  }
  writer.commit();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The bar must be gone before the lines below are printed to the same terminal.
  progress.finish();
  if (!writer.note().empty() && !o.quiet) std::fprintf(stderr, "modhost: note: %s\n", writer.note().c_str());
  if (!o.quiet) {
    const int64_t tailFrames = std::max<int64_t>(done - inputFrames, 0);
    // everythingQuiet still holds the verdict on the last block, so a chain that falls quiet
    // exactly at the limit is not reported as capped.
    std::fprintf(stderr, "%s\n",
                 summaryLine(o, chain, done, rate, elapsed, tailFrames, !everythingQuiet, seed).c_str());
    std::fprintf(stderr, "%s\n", levelsLine(o, format, writer.levels()).c_str());
  }
  if (o.verbose && !o.quiet)
    for (int k = 0; k < chain.size(); ++k)
      std::fprintf(stderr, "%s\n", moduleDetails(chain, k, resolveModulePath(links[k].library)).c_str());
  // Printed even with the quiet option, unlike the notes and the summary.
  const std::string clipping = writer.clippingWarning();
  if (!clipping.empty()) std::fprintf(stderr, "modhost: warning: %s\n", clipping.c_str());
  return kExitOk;
}

}  // namespace modhost
