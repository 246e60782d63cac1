// The parameters of a hosted plug-in as the panel reaches them through IGuiHost (the design object
// Ctl_VST_Plugin is the host): one parameter_vst proxy per plug-in parameter below index 10000
// (handle = index) and five VstHostParameter objects (handles 10000-10004) that show the plug-in's
// programs as the patch manager's host controls show a design's. VstParameterIterator walks both.
//
// Fields are read and written as raw bytes (patch/gui_host.h): int and float 4 bytes, text UTF-16
// without terminator. A write shorter than the field's type is refused; a value written to field
// 15 or given as text is clamped to 0..1, and NaN is ignored.
//
// Threads: every IGuiHost and field call runs on the GUI thread. The MIDI side of a proxy
// (`midiValue`, `changed`, `controllerId`) is also read and written by the run-time module on the
// audio thread, so those are atomics: a change racing a refresh is told at the next one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "hosting/vst/vst_parameter_proxy.h"
#include "patch/gui_host.h"

class Ctl_VST_Plugin;

class parameter_vst final : public IGuiHostParameter, public IVstParameterProxy {
 public:
  parameter_vst(Ctl_VST_Plugin* owner, int index) : owner_(owner), index_(index) {}

  // IGuiHostParameter.
  int Reserved0() override { return 0; }
  int GetAutomatable(bool* automatable) override;
  int GetPolyphonic(bool* polyphonic) override;
  int GetAlwaysReported(bool* always) override;
  int GetPrivate(bool* is_private) override;
  int GetHandle(int* handle) override;
  int GetFieldType(int field, int* datatype) override;
  int SetFieldRaw(int field, int voice, const void* data, int bytes) override;
  int GetFieldSize(int field, int voice, int* bytes) override;
  int GetFieldRaw(int field, int voice, RawField* data) override;

  // IVstParameterProxy (audio thread as well).
  int GetControllerId() const override { return controllerId_.load(std::memory_order_relaxed); }
  int GetParameterIndex() const override { return index_; }
  int GetMidiValue() const override { return midiValue_.load(std::memory_order_relaxed); }
  void SetMidiValue(int value) override {
    midiValue_.store(static_cast<std::uint16_t>(value), std::memory_order_relaxed);
  }
  void MarkChanged() override { changed_.store(true, std::memory_order_release); }

  // Clears the changed mark; true when it was set (GUI thread).
  bool TakeChanged() { return changed_.exchange(false, std::memory_order_acq_rel); }

  bool CanBeAutomated();
  int GetSpare() const { return spare_; }
  void SetSpare(int spare) { spare_ = spare; }
  // Stores the assignment and tells the run-time module (notification 8) to map it again.
  void SetControllerId(int id);
  std::u16string GetDisplayText();
  float GetValue();
  // The plug-in's setParameter; a value outside 0..1 is clamped, NaN ignored.
  void SetValue(float value);
  // The text read as a number, then SetValue.
  void SetValueFromText(const std::u16string& text);
  std::u16string GetName();
  // Tells the clients field 15 (the value) and then field 0 (the display text).
  void NotifyValue();

 private:
  std::atomic<std::uint16_t> midiValue_{0};
  std::atomic<bool> changed_{false};
  std::atomic<int> controllerId_{-1};
  int spare_ = 0;
  Ctl_VST_Plugin* const owner_;
  const int index_;
};

// Handles 10000 Program, 10001 ProgramName, 10002 ProgramNamesList, 10003 MidiChannelIn,
// 10004 PatchCommands.
class VstHostParameter final : public IGuiHostParameter {
 public:
  static constexpr int kFirst = 10000;
  static constexpr int kProgram = 10000;
  static constexpr int kProgramName = 10001;
  static constexpr int kProgramNamesList = 10002;
  static constexpr int kMidiChannelIn = 10003;
  static constexpr int kPatchCommands = 10004;
  static constexpr int kCount = 5;

  VstHostParameter(Ctl_VST_Plugin* owner, int id) : owner_(owner), id_(id) {}

  int Reserved0() override { return 0; }
  int GetAutomatable(bool* automatable) override;
  int GetPolyphonic(bool* polyphonic) override;
  int GetAlwaysReported(bool* always) override;
  int GetPrivate(bool* is_private) override;
  int GetHandle(int* handle) override;
  int GetFieldType(int field, int* datatype) override;
  int SetFieldRaw(int field, int voice, const void* data, int bytes) override;
  int GetFieldSize(int field, int voice, int* bytes) override;
  int GetFieldRaw(int field, int voice, RawField* data) override;

  std::u16string GetName() const;

 private:
  Ctl_VST_Plugin* const owner_;
  const int id_;
};

// Walks handles 0..count-1 of the proxies, then 10000..10004.
class VstParameterIterator final : public IGuiHostParameterIterator {
 public:
  explicit VstParameterIterator(Ctl_VST_Plugin* owner) : owner_(owner) {}
  int First() override;
  int Next() override;
  int IsDone(bool* done) override;
  int GetParameter(IGuiHostParameter** parameter) override;
  int Handle() const { return handle_; }

 private:
  Ctl_VST_Plugin* const owner_;
  int handle_ = -1;
};
