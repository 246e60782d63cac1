// The module bench: runs a small graph of module types on the real engine (WvAudioMaster) in a
// real root container (ug_container), without a document, and records what comes out.
//
// Building (the engine stopped):
// - modules by registered type id (Add(u"Float Adder2"), made by the container from the
//   bench's registry) or by C++ type (Add<MyModule>(args...)); a type whose pins come from its
//   design object (auto-duplicating pins) gets them with AddWithPins;
// - Drive(input): a Driver module wired to the input holds values, streams signals and changes
//   them at given sample times (audio and value pins), or sends MIDI at given times;
// - Record(output): a Recorder module wired to the output keeps every sample, every state
//   announcement (ST_RUN / ST_STATIC with its time), every value and every MIDI message;
// - At(time, action): runs an action on the audio thread at the start of the run holding that
//   sample time, before any module runs (a note-on through the container, say). The bench's
//   timeline, which runs the actions, joins the engine's run list with the first action: a bench
//   without actions runs its modules alone (the benchmarks' figures count nothing else).
// Run(n) builds the graph (SpliceIoPlugs, SortModules, BuildVoices) and starts the engine the
// first time, then runs n samples in host blocks of the bench's size (the last one may be
// shorter). Each block runs as a plug-in runs it: inside the floating-point guard, marked as the
// audio thread, after the engine's queue service (messages from the panel side are delivered),
// and under the allocation counter. After each block the bench takes what the engine sent to the
// panel ("mbox", "refr", "updt", ...) and, like a design object that has refreshed, clears the
// refresh mark of its own design objects.
//
// Every test of a module type runs at the host blocks of kHostBlocks: the sub-block the engine
// chooses then ranges over 1, 7, 64, 63 and 128 samples. A test of a module type:
//
//   class GainTest : public testing::TestWithParam<int> {};
//   TEST_P(GainTest, FollowsTheLevel) {
//     wvtest::ModuleBench bench(GetParam());
//     RegisterBuiltInModulesInto(bench.Registry(), {});
//     ug_base* gain = bench.Add(u"Gain");
//     bench.Drive(gain, u"Signal").Stream([](SampleTime t) { return 0.001f * t; });
//     bench.Drive(gain, u"Level").Hold(0.5).Hold(0.25, 100);
//     wvtest::Recorder& out = bench.Record(gain, u"Out");
//     bench.Run(1000);
//     EXPECT_FLOAT_EQ(out.samples[150], 0.15f * 0.25f);
//     bench.Run(1000);
//     EXPECT_EQ(bench.Allocations(), 0);  // the steady state allocates nothing
//   }
//   INSTANTIATE_TEST_SUITE_P(HostBlocks, GainTest, testing::ValuesIn(wvtest::kHostBlocks),
//                            wvtest::HostBlockName);
//
// Threads: the test's thread only; the audio-thread mark is set for each block.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/inter_thread_queue.h"
#include "engine/midi_buffer.h"
#include "engine/module_registry.h"
#include "engine/module_setup.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/test_modules.h"

namespace wvtest {

class BenchFiles;

inline constexpr int kHostBlocks[] = {1, 7, 64, 441, 4096};
// "HostBlock64": the name of a test instance parameterised over kHostBlocks.
std::string HostBlockName(const testing::TestParamInfo<int>& info);

struct StateChange {
  SampleTime time;
  state_type state;
  bool operator==(const StateChange&) const = default;
};
struct ValueChange {
  SampleTime time;
  double number;        // numeric pins (bool as 0 / 1)
  std::u16string text;  // text pins
};
struct MidiMessage {
  SampleTime time;
  std::vector<std::uint8_t> bytes;
};
struct GuiMessage {
  int handle;
  std::string id;
  std::string payload;  // the bytes after the length word
};

// Drives one input. Changes take effect at their sample time; several at one time apply in the
// order given. Changes may be added before the run or between runs (never from an At action).
class Driver : public ug_base {
 public:
  explicit Driver(int datatype);

  // Audio: from `at` the output holds `value` (1.0 = 10 V) and announces ST_STATIC; it fills one
  // sub-block and sleeps. Value pins (float, int, enum, bool, double): the value is sent at `at`.
  Driver& Hold(double value, SampleTime at = 0);
  // Text pins: the text is sent at `at`.
  Driver& HoldText(std::u16string text, SampleTime at = 0);
  // Audio: from `at` the output streams signal(t) for every sample time t and announces ST_RUN.
  Driver& Stream(std::function<float(SampleTime)> signal, SampleTime at = 0);
  // Audio: streams the samples from `at`, then holds the last one.
  Driver& Stream(std::vector<float> samples, SampleTime at = 0);
  // MIDI: sends the message at `at`.
  Driver& Send(SampleTime at, std::vector<std::uint8_t> bytes);

  UPlug* Output() const { return GetPlug(0); }

  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override;
  void OnPlugsCreated() override;
  int Open() override;
  void HandleEvent(WavoricEvent* event) override;
  std::u16string GetTypeName() const override { return u"bench driver"; }

 private:
  enum class Kind { kHold, kText, kStream, kMidi };
  struct Change {
    Change(SampleTime at, Kind what) : time(at), kind(what) {}
    SampleTime time;
    Kind kind;
    double value = 0.0;
    std::u16string text;
    std::function<float(SampleTime)> signal;
    std::vector<std::uint8_t> bytes;
  };
  Driver& AddChange(Change change);
  void Post(int index);
  void HoldAudio(int buffer_offset, int sample_count);
  void StreamAudio(int buffer_offset, int sample_count);

  int datatype_;
  std::vector<Change> changes_;
  float hold_ = 0.0f;
  int stream_ = -1;  // the change whose signal streams
  midi_output midi_;
};

// Records one input: audio samples from time 0 (samples[t] is the sample at time t), the state
// announcements of audio pins, the values of value pins, MIDI messages. Never sleeps.
class Recorder : public ug_base {
 public:
  explicit Recorder(int datatype);

  UPlug* Input() const { return GetPlug(0); }
  bool RecordsSamples() const { return datatype_ == DT_AUDIO; }
  // The value of the last change (0 when none came).
  double LastValue() const { return values.empty() ? 0.0 : values.back().number; }

  std::vector<float> samples;
  std::vector<StateChange> states;
  std::vector<ValueChange> values;
  std::vector<MidiMessage> midi;

  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override;
  void OnPlugsCreated() override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void HandleEvent(WavoricEvent* event) override;
  std::u16string GetTypeName() const override { return u"bench recorder"; }
  void Record(int buffer_offset, int sample_count);

 private:
  int datatype_;
};

// The design object a bench gives a module: a title, a handle, the refresh mark.
class BenchDesignObject final : public IModuleDesignObject {
 public:
  BenchDesignObject(std::u16string title, int handle) : title_(std::move(title)), handle_(handle) {}
  std::u16string GetTitle() const override { return title_; }
  int GetHandle() const override { return handle_; }
  std::atomic<bool>& RefreshPending() override { return pending_; }

 private:
  std::u16string title_;
  int handle_;
  std::atomic<bool> pending_{false};
};

class ModuleBench final : public IAudioMasterHost {
 public:
  // The engine's sub-block follows from the host block (WvAudioMaster::SetBlockSize).
  explicit ModuleBench(int host_block = 64, float sample_rate = 44100.0f);
  ~ModuleBench() override;
  ModuleBench(const ModuleBench&) = delete;
  ModuleBench& operator=(const ModuleBench&) = delete;

  WvAudioMaster& Engine() { return engine_; }
  // Empty at first: a test registers the types it uses (RegisterBuiltInModulesInto, a folder's
  // registration function, its own Module_Info records). An unconnected input's default is
  // driven by the root's "IO Mod", as in a design: the bench registers that type itself the
  // first time the root needs one, so a test registers the voices folder only for the voice
  // types ("Voice Combiner", "Voice Monitor").
  ModuleDatabase& Registry() { return registry_; }
  // Unless "IO Mod" is registered, an unconnected input keeps its default itself, as outside a
  // container (for tests of a module's own pins before anything runs).
  void WithoutIoMod() { provide_io_mod_ = false; }
  ug_container& Root() { return *root_; }
  int HostBlock() const { return host_block_; }
  int SubBlock() const { return engine_.GetBlockSize(); }
  float SampleRate() const { return engine_.GetSampleRate(); }
  SampleTime Now() const { return engine_.GetNow(); }

  // Building. A type that is not registered adds a test failure and answers null.
  ug_base* Add(std::u16string_view type_id);
  template <typename T>
  T* AddAs(std::u16string_view type_id) {
    auto* typed = dynamic_cast<T*>(Add(type_id));
    if (typed == nullptr) ADD_FAILURE() << "the module made is not of the type asked for";
    return typed;
  }
  template <typename T, typename... Args>
  T* Add(Args&&... args) {
    return AddModule(*root_, std::make_unique<T>(std::forward<Args>(args)...));
  }
  // The pins a design object gives a type (auto-duplicating pins), in order, each with the
  // module's own index; the module also gets a design object titled with the type id. A pin
  // marked `declared` is the type's declared pin of that id (its position, or `id` when given),
  // bound as declared. A group pin (flag 0x40), which the design object repeats, is given once
  // per repeat with the group's declared id.
  struct DesignPin {
    int direction;
    int datatype;
    bool declared = false;
    int id = -1;
  };
  ug_base* AddWithPins(std::u16string_view type_id, const std::vector<DesignPin>& pins);
  // A run-time module a real design object made (its CreateDspObject: the object holds it and
  // pointed it at its own design link), of type `info`: added to the root, set up from the type
  // like Add's, and registered under its design object's handle. The design object must outlive
  // the bench's runs.
  ug_base* AddMade(std::unique_ptr<ug_base> made, const Module_Info* info);
  // Gives the module a design object (for refreshes and panel messages) under a new handle.
  BenchDesignObject* AttachDesignObject(ug_base* module, std::u16string title);
  // Gives the module a design object of the test's own (a fake of a panel-side class), made
  // with a new handle as its first argument. The bench keeps it until after the modules are gone.
  template <typename T, typename... Args>
  T* AttachDesignObject(ug_base* module, Args&&... args) {
    auto object = std::make_unique<T>(next_design_handle_++, std::forward<Args>(args)...);
    T* typed = object.get();
    AttachOwnDesignObject(module, std::move(object));
    return typed;
  }
  // Gives the module a design object of the test's own (which outlives the bench's runs), under
  // that object's handle; the bench clears its refresh mark at each "refr" as for its own.
  void AttachDesignObject(ug_base* module, IModuleDesignObject* object);
  // The pin of that declared name (ListInterface); a test failure and null when there is none.
  UPlug* Pin(ug_base* module, std::u16string_view name);
  connector* Connect(UPlug* from, UPlug* to) { return ug_base::ConnectPlugs(from, to); }
  Driver& Drive(UPlug* input);
  Driver& Drive(ug_base* module, std::u16string_view pin) { return Drive(Pin(module, pin)); }
  Recorder& Record(UPlug* output);
  Recorder& Record(ug_base* module, std::u16string_view pin) { return Record(Pin(module, pin)); }
  // A recorder with nothing wired to it (its input takes defaults: UPlug::SetDefault).
  Recorder& AddRecorder(int datatype);
  void At(SampleTime time, std::function<void()> action);

  // The engine's file service: a temporary data folder and embedded files in memory, made on
  // first use (before Run).
  BenchFiles& Files();

  // Running. Build and Start run once; Run calls them when needed.
  void Build();
  void Start();
  void Run(int samples);
  // Stops the engine as the application does: every module is closed (files are completed).
  // Nothing runs after it.
  void Stop();
  // One host block of `samples`, exactly as Run's blocks run, without building or starting
  // anything (for graphs a test puts on the run list by hand).
  void Process(int samples);
  // The engine's queue service on the audio thread, then the panel's messages are taken.
  void Service();

  // Results.
  bool OnRunList(const EventProcessor* processor) const;
  // While held, the panel side takes nothing: messages wait in the queue (its ring, then its
  // bounded overflow) as they would for a panel that does not drain.
  void HoldGuiMessages(bool hold) { hold_gui_messages_ = hold; }
  // Messages the DSP-to-GUI queue dropped whole at its overflow limit.
  std::int64_t DroppedGuiMessages() const { return dsp_to_gui_.DroppedMessages(); }
  // Allocations on the audio thread during the last Run or Process.
  std::int64_t Allocations() const { return allocations_; }
  // Frees on the audio thread during the last Run or Process.
  std::int64_t Frees() const { return frees_; }
  const std::vector<GuiMessage>& GuiMessages() const { return gui_messages_; }
  std::vector<GuiMessage> GuiMessages(std::string_view id) const;
  // The texts of the message boxes shown so far, from the panel queue ("mbox") and from the
  // process-wide notifier (boxes shown while the graph is built). Services the queues first.
  std::vector<std::u16string> MessageBoxes();
  bool StopRequested() const { return engine_.IsStopRequested(); }
  // Every module of the tree whose dynamic type is exactly T, in ListModules order.
  template <typename T>
  std::vector<T*> ModulesOf() const {
    std::vector<T*> found;
    for (ug_base* m : root_->ListModules()) {
      if (typeid(*m) == typeid(T)) found.push_back(static_cast<T*>(m));
    }
    return found;
  }

  // IAudioMasterHost.
  interThreadQue* DspToGuiQueue() override { return &dsp_to_gui_; }
  // The real host's callback: 0 unless a test gives one (SetHostCallback).
  std::intptr_t CallHostCallback(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) override {
    return host_callback_ ? host_callback_(opcode, index, value, ptr, opt) : 0;
  }
  using HostCallback =
      std::function<std::intptr_t(std::int32_t, std::int32_t, std::intptr_t, void*, float)>;
  void SetHostCallback(HostCallback callback) { host_callback_ = std::move(callback); }
  // The design's vendor text the engine reads at start: none unless a test gives one.
  std::u16string GetVendorText() override { return vendor_text_; }
  void SetVendorText(std::u16string text) { vendor_text_ = std::move(text); }
  // The plug-in's program state the engine reads: none unless a test gives one (before Add).
  IPluginProgramState* GetProgramState() override { return program_state_; }
  void SetProgramState(IPluginProgramState* state) { program_state_ = state; }
  // The plug-in folder the engine reports (GetPluginFolder): the library's folder unless a test
  // gives one (before Run).
  std::string PluginFolderUtf8() override {
    return plugin_folder_.empty() ? IAudioMasterHost::PluginFolderUtf8() : plugin_folder_;
  }
  void SetPluginFolder(std::string folder) { plugin_folder_ = std::move(folder); }
  // The effect's side of the host audio modules: none unless a test gives one (before Run).
  IVstIoBridge* GetVstIoBridge() override { return vst_io_; }
  void SetVstIoBridge(IVstIoBridge* bridge) { vst_io_ = bridge; }

 private:
  class Timeline;
  // Puts the timeline on the run list once the engine has started and an action is due.
  void RunTimeline();
  void TakeGuiMessages();
  void AttachOwnDesignObject(ug_base* module, std::unique_ptr<IModuleDesignObject> object);

  int host_block_;
  CaptureNotifier notifier_;
  ModuleDatabase registry_;
  interThreadQue dsp_to_gui_;
  WvAudioMaster engine_;
  std::vector<std::unique_ptr<IModuleDesignObject>> design_objects_;
  std::vector<IModuleDesignObject*> test_design_objects_;
  bool hold_gui_messages_ = false;
  std::unique_ptr<Timeline> timeline_;
  bool timeline_running_ = false;  // on the engine's run list
  bool provide_io_mod_ = true;
  std::unique_ptr<ug_container> root_;
  std::vector<Recorder*> recorders_;
  std::vector<GuiMessage> gui_messages_;
  std::int64_t allocations_ = 0;
  std::int64_t frees_ = 0;
  int next_design_handle_ = 1000;
  bool built_ = false;
  bool started_ = false;
  bool stopped_ = false;
  IPluginProgramState* program_state_ = nullptr;
  std::string plugin_folder_;
  std::unique_ptr<BenchFiles> files_;
  IVstIoBridge* vst_io_ = nullptr;
  HostCallback host_callback_;
  std::u16string vendor_text_;
};

}  // namespace wvtest
