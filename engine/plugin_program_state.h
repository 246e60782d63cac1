// The plug-in's program state as the engine's side reads and writes it: the current program and
// the number of programs. The effect implements IPluginProgramState (or holds a
// PluginProgramState) and hands it to the engine through IAudioMasterHost.
//
// The current program is written on the audio thread (a program change that arrives as MIDI or
// from the host's queued program change) and read by the effect on the host's threads, so it is
// an atomic. The number of programs is fixed when the instance is built, so readers on any thread
// take it without a lock.
#pragma once

#include <atomic>

class IPluginProgramState {
 public:
  virtual ~IPluginProgramState() = default;
  // Any thread; lock-free.
  virtual int GetCurrentProgram() const = 0;
  virtual void SetCurrentProgram(int program) = 0;
  // Fixed for the instance's life. Any thread; lock-free.
  virtual int GetProgramCount() const = 0;
};

class PluginProgramState final : public IPluginProgramState {
 public:
  explicit PluginProgramState(int program_count) : count_(program_count) {}

  int GetCurrentProgram() const override { return current_.load(std::memory_order_acquire); }
  void SetCurrentProgram(int program) override {
    current_.store(program, std::memory_order_release);
  }
  int GetProgramCount() const override { return count_; }

 private:
  std::atomic<int> current_{0};
  const int count_;
};
