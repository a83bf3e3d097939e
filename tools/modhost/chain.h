// A row of module instances driven block by block the way the host drives a patch. Each
// module's signal outputs feed the next module's signal inputs in pin order; a status a module
// reports on such an output reaches the input it feeds, as a pinStatus event before that
// module's next block; a sleeping module is not called and its outputs hold their last value
// until a status event wakes it. Inputs fed from outside the chain (its input, signal files)
// are filled by the caller before each block, and their statuses come from the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_instance.h"

namespace modhost {

class Chain {
 public:
  Chain(int sampleRate, int blockSize) : sampleRate_(sampleRate), blockSize_(blockSize) {}
  ~Chain();  // closes every module, in chain order
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // Creates and opens an instance of the library's module at the end of the chain; throws
  // Failure when the module refuses to be created.
  host::ModuleInstance& append(const std::string& name, std::unique_ptr<host::ModuleLibrary> library);

  int size() const { return static_cast<int>(stages_.size()); }
  int blockSize() const { return blockSize_; }
  host::ModuleInstance& module(int stage) { return *stages_.at(stage)->instance; }
  const std::string& name(int stage) const { return stages_.at(stage)->name; }
  const std::vector<int>& signalInputs(int stage) const { return stages_.at(stage)->signalInputs; }
  const std::vector<int>& signalOutputs(int stage) const { return stages_.at(stage)->signalOutputs; }
  // The status the module last reported on the pin, -1 before any.
  int reportedStatus(int stage, int pin) const { return stages_.at(stage)->reported.at(pin); }

  // Before connect: an input or setting held at a value (volts on an audio input, else the
  // number the member receives), or an audio input the caller fills before each block.
  void setConstant(int stage, int pin, double value);
  void feedFromOutside(int stage, int pin);
  // Before connect: the previous module's output feeds this input. A module given any such
  // route takes nothing else from the previous one.
  void route(int stage, int input, int upstreamOutput);
  // Wires each module's signal outputs to the next one's signal inputs that were not set
  // otherwise (unless the module was routed), and tells the host's pins which audio inputs are
  // connected.
  void connect();
  // After connect: the previous module's output that feeds the pin, or -1.
  int wiredFrom(int stage, int pin) const;
  // The status of an input fed from outside; sent when it changes.
  void setOutsideStatus(int stage, int pin, int status);
  // Sends every input and setting its first status, module by module: Static for a value,
  // the caller's status for an outside input, and for a wired input the status its source
  // reported (Streaming while it has reported none).
  void start();
  // Renders one block through every module in order.
  void renderBlock();

 private:
  enum class Feed { Default, Constant, Outside, Wire };
  struct Source {
    Feed feed = Feed::Default;
    int upstreamPin = -1;  // for Wire: the previous module's output
    int sentStatus = -1;   // the status last sent to the pin, -1 before any
  };
  struct Stage {
    std::string name;
    std::unique_ptr<host::ModuleLibrary> library;  // outlives the instance
    std::unique_ptr<host::ModuleInstance> instance;
    std::vector<int> signalInputs, signalOutputs;
    std::vector<Source> sources;  // per pin
    std::vector<int> reported;    // per pin: the status the module last reported, -1 before any
    std::vector<std::pair<int, int>> pendingStatuses;  // (pin, status) to send before the next block
    bool started = false;
    bool routed = false;   // fed only by its routes, not in pin order
    bool holding = false;  // asleep with its outputs held
  };

  void send(int stage, int pin, int status);
  void queue(Stage& stage, int pin, int status);
  // Takes the statuses the module reported since the last look and passes them downstream.
  void collectReports(int stage);
  void holdOutputs(Stage& stage);

  int sampleRate_;
  int blockSize_;
  std::vector<std::unique_ptr<Stage>> stages_;
};

}  // namespace modhost
