// Small run-time modules for wiring tests: audio sources that stream a known signal or hold a
// value, an audio sink that records what it reads, MIDI sources and a MIDI recorder, and a
// fixture with a registry of the signal modules and a container.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/interface_object.h"
#include "engine/midi_buffer.h"
#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/sort_order.h"
#include "engine/ug_base.h"
#include "modules/signal/signal_modules.h"
#include "tests/support/test_audio_master.h"
#include "tests/support/test_container.h"

namespace wvtest {

// Streams sample(t) = base + t / 4096 on its output, announced at open; or, when `hold` is set,
// holds `base` as a static value.
class AudioSource : public ug_base {
 public:
  AudioSource(float base_value, bool hold_value) : base(base_value), hold(hold_value) {}
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    if (hold) {
      GetPlug(0)->GetSampleBlock()->SetAll(base);
      GetPlug(0)->SetState(0, ST_STATIC);
      SetProcess(&AudioSource::SleepProcess);
    } else {
      GetPlug(0)->SetState(0, ST_RUN);
      SetProcess(&AudioSource::Stream);
    }
    return 0;
  }
  static float Sample(float base_value, SampleTime t) {
    return base_value + static_cast<float>(t) / 4096.0f;
  }
  void Stream(int offset, int count) {
    for (int i = 0; i < count; ++i) out_[offset + i] = Sample(base, clock + i);
  }
  float base;
  bool hold;

 private:
  float* out_ = nullptr;
};

// Records its audio input, sample by sample, for every run.
class AudioSink : public ug_base {
 public:
  AudioSink() { SetProcess(&AudioSink::Record); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"In", DR_IN, DT_AUDIO, u"0", u"", 0, u"",
                                                     &in_));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&AudioSink::Record);
    return 0;
  }
  void Record(int offset, int count) {
    const float* in = GetPlug(0)->GetSamplePtr();
    for (int i = 0; i < count; ++i) samples.push_back(in != nullptr ? in[offset + i] : -999.0f);
  }
  std::vector<float> samples;

 private:
  float* in_ = nullptr;
};

// Sends the messages it is given at their times when it opens.
class MidiSource : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(&out, VariableType::MidiOutput, u"MIDI Out",
                                                     DR_OUT, DT_MIDI, u""));
  }
  midi_output out;
};

class MidiRecorder : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::MidiInput, u"MIDI In",
                                                     DR_IN, DT_MIDI, u""));
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType != UET_EVENT_MIDI) return ug_base::HandleEvent(e);
    std::vector<std::uint8_t> bytes(e->parm2);
    std::memcpy(bytes.data(),
                e->parm2 <= 4 ? reinterpret_cast<const std::uint8_t*>(&e->parm3) : e->ExtraData(),
                e->parm2);
    received.push_back({e->timeStamp, bytes});
  }
  struct Message {
    SampleTime time;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Message> received;
};

// A registry of the signal modules, a test engine and a container holding the modules made.
struct Graph {
  Graph() : engine(32), container(&engine, &registry) { RegisterSignalModules(registry); }

  template <typename T, typename... Args>
  T* Make(Args&&... args) {
    T* m = container.Add(std::make_unique<T>(std::forward<Args>(args)...));
    m->SetupFromModuleInfo(nullptr);
    return m;
  }
  // Sorts, opens and runs `samples` samples, as the engine does after building.
  void Run(int samples) {
    SortModules(container.List());
    container.OpenAll();
    engine.ProcessBlock(samples);
  }

  ModuleDatabase registry;
  TestAudioMaster engine;
  TestContainer container;
};

// Tests that need one graph; a test that needs a fresh one per case makes a Graph of its own.
class GraphFixture : public testing::Test, public Graph {
 protected:
  using Graph::Run;  // not testing::Test's own
};

}  // namespace wvtest
