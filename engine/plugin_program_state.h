// The plug-in's program state as the engine's side reads and writes it: the current program and
// the number of programs. The effect implements IPluginProgramState (or holds a
// PluginProgramState) and hands it to the engine through IAudioMasterHost.
//
// The current program is written on the audio thread (a program change that arrives as MIDI or
// from the host's queued program change), by the panel side and by the host's calls, and read by
// the effect on the host's threads, so it is an atomic. The number of programs is fixed when the
// instance is built, so readers on any thread take it without a lock.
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

// A program the host gave off the GUI role waits for the panel side to take it; until then it is
// the current program whatever another road writes (a program the panel or the engine takes from
// an older word of the host's, an echo of one), so the host reads back its own newest program.
class PluginProgramState final : public IPluginProgramState {
 public:
  explicit PluginProgramState(int program_count) : count_(program_count) {}

  int GetCurrentProgram() const override {
    return current_.load(std::memory_order_acquire) & ~kHostWaits;
  }
  // Any road but the host's own: nothing while a program of the host's waits.
  void SetCurrentProgram(int program) override {
    int current = current_.load(std::memory_order_acquire);
    do {
      if ((current & kHostWaits) != 0) return;
    } while (!current_.compare_exchange_weak(current, program, std::memory_order_acq_rel,
                                             std::memory_order_acquire));
  }
  // The host's program change; `waits`: given off the GUI role, for the panel side to take.
  void SetHostProgram(int program, bool waits) {
    current_.store(program | (waits ? kHostWaits : 0), std::memory_order_release);
  }
  // The panel side took the host's `program`: the other roads write again, unless the host gave
  // a newer program since.
  void HostProgramTaken(int program) {
    int waiting = program | kHostWaits;
    current_.compare_exchange_strong(waiting, program, std::memory_order_acq_rel);
  }
  int GetProgramCount() const override { return count_; }

 private:
  static constexpr int kHostWaits = 1 << 16;
  std::atomic<int> current_{0};
  const int count_;
};
