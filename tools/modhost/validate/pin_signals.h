// What the pin table says about the values a pin takes, and the signals the signal checks feed:
// the range an audio input declares, the numbers a list stores, noise within a pin's range, and
// process calls that split a block the way a host may split it.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "host/module_instance.h"

namespace validate {

// The range of an audio input in the signal unit (volts / 10): the one its list text declares
// ("200,0,200,0": 0 to 200 V), or -1..+1 (-10..+10 V) when it declares none.
struct SignalRange {
  float low = -1.0f;
  float high = 1.0f;
  bool declared = false;
};
SignalRange signalRange(const PinProperties& p);

// The numbers a list pin stores, in list order: positions for "off,on", the numbers after '='
// for "Small=225,Medium=450".
std::vector<int> listValues(const char* listText);

// The most a control can be set to: the largest stored number of a list, 1 for a switch, the
// declared top of an audio input's range (+1.0 without one), and the default of a number
// setting, which declares no range.
double controlMaximum(host::ModuleInstance& instance, int pin);
double defaultValue(const PinProperties& p);

// Noise a module should take on that input: uniform over the declared range, else within
// ±0.5 (±5 V). Written over samples [start, start + count) of the pin's buffer.
void fillNoise(host::ModuleInstance& instance, int pin, std::mt19937& random, int start, int count);
// Noise on every audio input over the whole buffer.
void fillInputsWithNoise(host::ModuleInstance& instance, std::mt19937& random);
// What a host sends before the first block of a patch that feeds noise: Streaming on every
// audio input, Static on every other input.
void sendStartStatuses(host::ModuleInstance& instance);
// Sets a control through its binding and tells the module with a Changed status (a legacy
// module takes the value from that event).
void setControl(host::ModuleInstance& instance, int pin, double value);

struct CallSpan {
  int start;
  int count;
};
// A block cut into up to maxCalls consecutive calls at random points (some may be empty).
std::vector<CallSpan> splitBlock(int blockSize, int maxCalls, std::mt19937& random);

int countNonFinite(const float* samples, int count);
// The first non-finite element of [0, count), -1 when there is none.
int firstNonFinite(const float* samples, int count);
// "nan", "+inf", "-inf" or the number.
std::string valueText(float x);

}  // namespace validate
