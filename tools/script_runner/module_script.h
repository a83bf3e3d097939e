// A module script: a replayable sequence of the calls a host makes on a module (sessions at a
// sample rate and block size, input signals, control values, input statuses, process calls
// split anywhere in a block), as plain text that reads the same on every platform. The same
// script run on two builds of a module, or twice on one, must give the same recording.
//
// Text form, one directive per line after the header line "module-script 1"; floats are written
// as the hexadecimal bits of their 32-bit pattern (doubles as 64-bit patterns), so that no
// platform's number parsing is involved:
//   session RATE BLOCK CLOCK   a fresh instance: sample rate, block size, start of the sample clock
//   connect PIN 0|1            whether the host reports the input connected (after open)
//   open
//   signal PIN const A | noise CENTRE LEVEL SEED | ramp FROM TO SAMPLES | steps A B SAMPLES
//   fill                       writes the next block of every input signal into its buffer
//   value PIN BITS             writes a control value through the pin's binding
//   status PIN STATUS          sends a pinStatus event
//   process OFFSET COUNT       one process call
//   advance                    the block is done: the sample clock moves on by the block size
//   close
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modscript {

// A signal on an audio input, generated with float and integer arithmetic only, so that every
// build produces the same samples bit for bit.
struct SignalSpec {
  enum Kind { Const, Noise, Ramp, Steps };
  Kind kind = Const;
  float a = 0.0f;  // Const: the value; Noise: centre; Ramp: start; Steps: the first level
  float b = 0.0f;  // Noise: peak deviation; Ramp: end; Steps: the second level
  uint32_t n = 1;  // Noise: seed; Ramp: samples to reach the end; Steps: samples per level
};

struct Directive {
  enum Kind { Session, Connect, Open, Signal, Fill, Value, Status, Process, Advance, Close };
  Kind kind = Open;
  int pin = -1;           // Connect, Signal, Value, Status
  float rate = 44100.0f;  // Session
  int block = 0;          // Session
  int clock = 0;          // Session
  int offset = 0;         // Process
  int count = 0;          // Process
  int status = 0;         // Status; Connect: 1 connected, 0 not
  double value = 0.0;     // Value
  SignalSpec signal;      // Signal
  // Set by a script's author on directives that move a control away from where it stands at
  // the session's start, so that variants of a script can hold chosen controls still. Not part
  // of the text form.
  bool change = false;
};

struct Script {
  std::vector<Directive> directives;
};

std::string toText(const Script& script);
// False, with a message naming the line, when the text is not a script.
bool parseScript(const std::string& text, Script& script, std::string& error);

bool operator==(const SignalSpec& a, const SignalSpec& b);
bool operator==(const Directive& a, const Directive& b);  // ignores `change`

// The script without the directives marked `change` on the given pins: those controls stay where
// each session starts them.
Script holdingStill(const Script& script, const std::vector<int>& pins);

}  // namespace modscript
