// The plug-in's side of the host audio modules ("VST Input" and "VST Output"): where each of them
// registers while it is open. The effect implements IVstIoBridge (holding a VstIoSlots) and hands
// it to the engine through IAudioMasterHost; tests give the module bench a VstIoSlots of their
// own. Whether "VST Output" overwrites the host's buffers or adds into them is the effect's word
// with each block's buffers (ug_vst_out::SetHostBuffers), as the host's entry says.
//
// Threads: the modules register and unregister on the thread that starts and stops the engine
// (or the audio thread); the effect reads the pointers on the audio thread and on the host's
// threads. The pointers are atomics, stored with release and loaded with acquire, so a reader
// that sees a module also sees it fully opened.
#pragma once

#include <atomic>

class ug_vst_in;
class ug_vst_out;

class IVstIoBridge {
 public:
  virtual ~IVstIoBridge() = default;
  // Open stores the module; Close and the module's destructor clear the entry, only while it
  // still names that module.
  virtual void SetVstInput(ug_vst_in* module) = 0;
  virtual void ClearVstInput(ug_vst_in* module) = 0;
  virtual void SetVstOutput(ug_vst_out* module) = 0;
  virtual void ClearVstOutput(ug_vst_out* module) = 0;
};

class VstIoSlots final : public IVstIoBridge {
 public:
  void SetVstInput(ug_vst_in* module) override { in_.store(module, std::memory_order_release); }
  void ClearVstInput(ug_vst_in* module) override {
    in_.compare_exchange_strong(module, nullptr, std::memory_order_acq_rel);
  }
  void SetVstOutput(ug_vst_out* module) override { out_.store(module, std::memory_order_release); }
  void ClearVstOutput(ug_vst_out* module) override {
    out_.compare_exchange_strong(module, nullptr, std::memory_order_acq_rel);
  }
  ug_vst_in* VstInput() const { return in_.load(std::memory_order_acquire); }
  ug_vst_out* VstOutput() const { return out_.load(std::memory_order_acquire); }

 private:
  std::atomic<ug_vst_in*> in_{nullptr};
  std::atomic<ug_vst_out*> out_{nullptr};
};
