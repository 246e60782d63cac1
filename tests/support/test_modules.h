// Small modules for voice graphs, shared by the tests and the benchmarks: a note source (streams
// key / 100 while its note is on), a per-voice shaper (squares its input, so it must run per
// voice), a sink (keeps the last sample and a running total, cheap enough for benchmarks;
// tests record with the module bench's Recorder), a per-voice saw source and a per-voice tap
// that keeps what passes through it. AddModule adds any module to a container.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/interface_object.h"
#include "engine/samp_block.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/wavoric_event.h"

namespace wvtest {

// A note source: streams key / 100 while its note is on, holds 0 otherwise.
class NoteSource : public ug_base {
 public:
  NoteSource() { flags |= UGF_POLY_SOURCE | UGF_POLYPHONIC | UGF_CLONED; }
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<NoteSource>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    GetPlug(0)->GetSampleBlock()->SetAll(0.0f);
    GetPlug(0)->SetState(0, ST_STATIC);
    SetProcess(&NoteSource::Stream);
    return 0;
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == UET_NOTE_ON) {
      value = static_cast<float>(e->parm1) / 100.0f;
      GetPlug(0)->SetState(e->timeStamp, ST_RUN);
    } else if (e->eventType == UET_NOTE_OFF && !ignore_note_off) {
      value = 0.0f;
      GetPlug(0)->SetState(e->timeStamp, ST_STATIC);
    } else {
      ug_base::HandleEvent(e);
    }
  }
  void Stream(int offset, int count) {
    for (int i = 0; i < count; ++i) out_[offset + i] = value;
  }
  float value = 0.0f;
  bool ignore_note_off = false;

 private:
  float* out_ = nullptr;
};

// Out = In squared: not linear, so it must run per voice.
class Shaper : public ug_base {
 public:
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<Shaper>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"In", DR_IN, DT_AUDIO, u"0", u"", 0, u"",
                                                     &in_));
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&Shaper::Square);
    return 0;
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type state) override {
    GetPlug(1)->SetState(time, state);
  }
  void Square(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) out_[i] = in_[i] * in_[i];
    last_ = out_[offset + count - 1];
  }
  // The last sample written.
  float Output() const { return last_; }

 protected:
  float* in_ = nullptr;
  float* out_ = nullptr;

 private:
  float last_ = 0.0f;
};

class Sink : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"In", DR_IN, DT_AUDIO, u"0", u"",
                                                     IO_LINEAR_INPUT, u"", &in_));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&Sink::Record);
    return 0;
  }
  void Record(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) total += in_[i];
    last = in_[offset + count - 1];
  }
  float last = -1.0f;
  float total = 0.0f;

 private:
  float* in_ = nullptr;
};

// Adds a module to a container and sets it up from its own declarations.
template <typename T>
T* AddModule(ug_container& container, std::unique_ptr<T> module) {
  T* raw = module.get();
  container.AddModule(std::move(module));
  raw->SetupFromModuleInfo(nullptr);
  return raw;
}

// A polyphonic source: from a note-on, a saw from -1 to 1 starting at 0.25 whose step is `rate`
// times 1 + key % 17 (each key its own); from a note-off, 0 held.
class VoiceSaw : public ug_base {
 public:
  explicit VoiceSaw(float rate = 0.003f) : rate_(rate) {
    flags |= UGF_POLY_SOURCE | UGF_POLYPHONIC | UGF_CLONED;
  }
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<VoiceSaw>(rate_); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    GetPlug(0)->GetSampleBlock()->SetAll(0.0f);
    GetPlug(0)->SetState(0, ST_STATIC);
    SetProcess(&VoiceSaw::Silence);
    return 0;
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == UET_NOTE_ON) {
      step_ = rate_ * static_cast<float>(1 + e->parm1 % 17);
      phase_ = 0.25f;
      SetProcess(&VoiceSaw::Saw);
      GetPlug(0)->SetState(e->timeStamp, ST_RUN);
    } else if (e->eventType == UET_NOTE_OFF) {
      SetProcess(&VoiceSaw::Silence);
      GetPlug(0)->SetState(e->timeStamp, ST_STATIC);
    } else {
      ug_base::HandleEvent(e);
    }
  }
  void Saw(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) {
      out_[i] = phase_;
      phase_ += step_;
      if (phase_ >= 1.0f) phase_ -= 2.0f;
    }
  }
  void Silence(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) out_[i] = 0.0f;
  }

 private:
  float rate_;
  float* out_ = nullptr;
  float phase_ = 0.0f;
  float step_ = 0.0f;
};

// Passes its input on and keeps every sample at its time below `length` (a clone per voice;
// while asleep its samples stay 0). The shaper's pins, another process function.
class Tap : public Shaper {
 public:
  explicit Tap(int length) : samples(static_cast<std::size_t>(length), 0.0f) {}
  std::unique_ptr<ug_base> Create() const override {
    return std::make_unique<Tap>(static_cast<int>(samples.size()));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&Tap::Pass);
    return 0;
  }
  // Copies whole spans: the tests' own code runs unoptimised, and a tap sits on every voice.
  void Pass(int offset, int count) {
    std::copy_n(in_ + offset, count, out_ + offset);
    const SampleTime kept =
        std::clamp<SampleTime>(static_cast<SampleTime>(samples.size()) - clock, 0, count);
    if (kept > 0) std::copy_n(in_ + offset, kept, samples.data() + clock);
  }
  std::vector<float> samples;
};

}  // namespace wvtest
