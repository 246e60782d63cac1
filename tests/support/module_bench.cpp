/*
 * Runs modules in a real engine inside a test, with the test standing in for both the host and the
 * panel. Drivers feed input pins by posting themselves timed events, recorders keep what reaches
 * them from output pins, and a timeline calls the test's own actions at set times. The first Run
 * starts the bench, which builds the graph once; each block then services the queues, processes
 * and flushes the panel queue as the audio thread, and the messages are taken afterwards on the
 * panel's side. Stop closes the modules and collects their last messages, and the destructor calls
 * it before the modules go.
 */
#include "tests/support/module_bench.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/fpu.h"
#include "engine/interface_object.h"
#include "engine/message_stream.h"
#include "engine/samp_block.h"
#include "engine/sample_time.h"
#include "engine/ug_container.h"
#include "kit/module_kit.h"
#include "modules/voices/ug_io_mod.h"
#include "platform/system/gui_lock.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/bench_files.h"

namespace wvtest {

namespace {

// The event a driver posts itself for each change; parm1 is the change's index.
constexpr int kDriverChange = 900;

// The panel side of a bench: 1 MiB, so that no test's traffic makes the audio thread allocate
// overflow.
constexpr int kPanelQueueBytes = 1 << 20;

// Unpacks a message id into its characters, highest byte first, leaving out zero bytes: 0x72656672
// becomes "refr". The unsigned cast keeps the sign bit out of the shift.
std::string IdText(int id) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
    if (c != 0) text.push_back(c);
  }
  return text;
}

// With a null `variable` the pin has no storage of its own yet; OnPlugsCreated makes it through
// CreateValueStorage.
std::unique_ptr<InterfaceObject> OnePin(const char16_t* name, int direction, int datatype,
                                        void* variable, VariableType type, int flags) {
  return std::make_unique<InterfaceObject>(variable, type, name, direction, datatype, u"", u"",
                                           flags);
}

// The bench's root container. An unconnected input's default is driven by the root's "IO Mod",
// as in a design: the first time the root needs one, the bench registers the type in its
// registry, unless the test has (the voices folder, every built-in type) or asked for none
// (ModuleBench::WithoutIoMod).
class BenchRoot final : public ug_container {
 public:
  BenchRoot(ModuleDatabase& registry, const bool& provide_io_mod)
      : ug_container(&registry), registry_(registry), provide_io_mod_(provide_io_mod) {}

  ug_base* ProvideDriverModule(bool parameter_pin) override {
    // FindModule comes last and makes this happen once: a type the test registered itself is kept,
    // and later calls find the one registered here. Parameter pins and calls on the audio thread
    // go straight to the base class.
    if (provide_io_mod_ && !parameter_pin && !wv::IsAudioThread() &&
        registry_.FindModule(kIoModName) == nullptr) {
      kit::RegisterType<ug_io_mod>(registry_);
    }
    return ug_container::ProvideDriverModule(parameter_pin);
  }

 private:
  ModuleDatabase& registry_;
  // A reference, not a copy: the flag is read when a driver module is asked for, so a change made
  // after the root was built still counts.
  const bool& provide_io_mod_;
};

}  // namespace

// The name for a parameterised case, such as HostBlock64. GoogleTest wants these names unique and
// free of punctuation.
std::string HostBlockName(const testing::TestParamInfo<int>& info) {
  return "HostBlock" + std::to_string(info.param);
}

// ---------------------------------------------------------------------------------------------
// Driver

Driver::Driver(int datatype) : datatype_(datatype) {}

// A MIDI pin is tied to midi_, through which HandleEvent sends the bytes; the other types are
// written through the plug's own variable or sample buffer.
void Driver::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  if (datatype_ == DT_MIDI) {
    pins.push_back(OnePin(u"Out", DR_OUT, DT_MIDI, &midi_, VariableType::MidiOutput, 0));
  } else {
    pins.push_back(OnePin(u"Out", DR_OUT, datatype_, nullptr, VariableType::Other, 0));
  }
}

void Driver::OnPlugsCreated() {
  for (auto& plug : plugs) plug->CreateValueStorage(BlockSize());
}

// Changes added before opening have only been stored, so they are posted here, after the base
// class has opened.
int Driver::Open() {
  ug_base::Open();
  for (int i = 0; i < static_cast<int>(changes_.size()); ++i) Post(i);
  return 0;
}

// The single way into changes_. Before the module is open the change waits for Open's loop;
// afterwards it is posted at once.
Driver& Driver::AddChange(Change change) {
  changes_.push_back(std::move(change));
  if (flags & UGF_OPEN) Post(static_cast<int>(changes_.size()) - 1);
  return *this;
}

// The event carries the change's index rather than its address, since changes_ may move its
// elements as it grows. Entries are therefore never removed or reordered.
void Driver::Post(int index) {
  PostEvent(changes_[index].time, kDriverChange, index, 0, 0, 0, true);
}

// The value stays a double until its event arrives, where HandleEvent converts it to the pin's
// type. A wrong pin type fails the test but still returns the driver, so a chain of calls goes on.
Driver& Driver::Hold(double value, SampleTime at) {
  if (datatype_ == DT_TEXT || datatype_ == DT_MIDI || datatype_ == DT_BLOB) {
    ADD_FAILURE() << "Hold drives numeric pins; use HoldText or Send";
    return *this;
  }
  Change change(at, Kind::kHold);
  change.value = value;
  return AddChange(std::move(change));
}

Driver& Driver::HoldText(std::u16string text, SampleTime at) {
  if (datatype_ != DT_TEXT) {
    ADD_FAILURE() << "HoldText drives text pins";
    return *this;
  }
  Change change(at, Kind::kText);
  change.text = std::move(text);
  return AddChange(std::move(change));
}

// The function is given the absolute sample time, not the time since `at`, and goes on being
// called until a later change replaces it.
Driver& Driver::Stream(std::function<float(SampleTime)> signal, SampleTime at) {
  if (datatype_ != DT_AUDIO) {
    ADD_FAILURE() << "only audio pins stream";
    return *this;
  }
  Change change(at, Kind::kStream);
  change.signal = std::move(signal);
  return AddChange(std::move(change));
}

Driver& Driver::Stream(std::vector<float> samples, SampleTime at) {
  if (samples.empty()) return *this;
  // The last value and the count are read before the move below empties the vector.
  const float last = samples.back();
  const auto count = static_cast<SampleTime>(samples.size());
  // Three samples at time 100 are read as data[0] to data[2] for times 100 to 102, and the hold
  // takes over at 103, just before the index would run past the end.
  Stream([data = std::move(samples), at](SampleTime t) { return data[t - at]; }, at);
  return Hold(last, at + count);
}

Driver& Driver::Send(SampleTime at, std::vector<std::uint8_t> bytes) {
  if (datatype_ != DT_MIDI) {
    ADD_FAILURE() << "Send drives MIDI pins";
    return *this;
  }
  Change change(at, Kind::kMidi);
  change.bytes = std::move(bytes);
  return AddChange(std::move(change));
}

// Carries out one stored change at its event's time. Audio pins switch the processing function and
// announce the new state; value pins have their variable written first and are sent afterwards,
// because SendPinValue is given only the time and the plug.
void Driver::HandleEvent(WavoricEvent* event) {
  if (event->eventType != kDriverChange) {
    ug_base::HandleEvent(event);
    return;
  }
  const Change& change = changes_[event->parm1];
  UPlug* out = Output();
  const SampleTime time = event->timeStamp;
  switch (change.kind) {
    case Kind::kHold:
      if (datatype_ == DT_AUDIO) {
        hold_ = static_cast<float>(change.value);
        StartStaticHold<&Driver::HoldAudio>();
        out->SetState(time, ST_STATIC);
        return;
      }
      switch (datatype_) {
        case DT_FLOAT:
          *out->VariableAs<float>() = static_cast<float>(change.value);
          break;
        case DT_INT:
          *out->VariableAs<std::int32_t>() = static_cast<std::int32_t>(change.value);
          break;
        case DT_ENUM:
          *out->VariableAs<std::int16_t>() = static_cast<std::int16_t>(change.value);
          break;
        // Anything but 0 is true, so 0.5 drives true here, while an int pin would truncate it to
        // 0.
        case DT_BOOL:
          *out->VariableAs<bool>() = change.value != 0.0;
          break;
        case DT_DOUBLE:
          *out->VariableAs<double>() = change.value;
          break;
        // A type with no case above sends nothing.
        default:
          return;
      }
      SendPinValue(time, out);
      return;
    case Kind::kText:
      *out->VariableAs<std::u16string>() = change.text;
      SendPinValue(time, out);
      return;
    case Kind::kStream:
      // StreamAudio finds its function through this index, so it is set before the process is
      // switched.
      stream_ = event->parm1;
      SetProcess(&Driver::StreamAudio);
      out->SetState(time, ST_RUN);
      return;
    case Kind::kMidi:
      midi_.SendBytes(time, change.bytes.data(), static_cast<int>(change.bytes.size()));
      return;
  }
}

// Fills only the span asked for, as a block may be processed in several pieces.
void Driver::HoldAudio(int buffer_offset, int sample_count) {
  std::fill_n(Output()->GetSamplePtr() + buffer_offset, sample_count, hold_);
}

// `clock` is the time of the span's first sample, so the signal runs on without a break when a
// block is split.
void Driver::StreamAudio(int buffer_offset, int sample_count) {
  float* out = Output()->GetSamplePtr() + buffer_offset;
  const auto& signal = changes_[stream_].signal;
  for (int i = 0; i < sample_count; ++i) out[i] = signal(clock + i);
}

// ---------------------------------------------------------------------------------------------
// Recorder

Recorder::Recorder(int datatype) : datatype_(datatype) {}

void Recorder::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  // A linear input: the recorder never makes a graph polyphonic by listening to it.
  pins.push_back(OnePin(u"In", DR_IN, datatype_, nullptr, VariableType::Other, IO_LINEAR_INPUT));
}

void Recorder::OnPlugsCreated() {
  for (auto& plug : plugs) plug->CreateValueStorage(BlockSize());
}

int Recorder::Open() {
  ug_base::Open();
  SetProcess(&Recorder::Record);
  return 0;
}

// Adds one entry for each sample processed, so an index into `samples` is also a time counted from
// the first recorded sample. Value and MIDI recorders return at once, as theirs arrive through the
// callbacks below.
void Recorder::Record(int buffer_offset, int sample_count) {
  if (datatype_ != DT_AUDIO) return;
  const float* in = Input()->GetSamplePtr();
  // Keeps the growth of the recording out of the allocation count, which is meant for the modules
  // under test. It acts until the end of the function.
  DoNotCountAllocations bench_storage;
  // Whole spans: the tests' own code runs unoptimised.
  if (in != nullptr) {
    samples.insert(samples.end(), in + buffer_offset, in + buffer_offset + sample_count);
  } else {
    // A pin without a buffer is recorded as silence, which keeps the samples lined up with time.
    samples.resize(samples.size() + static_cast<std::size_t>(sample_count), 0.0f);
  }
}

// An audio pin records only the state here, its samples being Record's business. For other types
// the value is copied at the moment of the call, so two changes at the same time are both kept.
void Recorder::OnPlugStateChange(SampleTime time, connector*, state_type state) {
  DoNotCountAllocations bench_storage;
  const UPlug* in = Input();
  if (datatype_ == DT_AUDIO) {
    states.push_back({time, state});
    return;
  }
  ValueChange change{time, 0.0, {}};
  switch (datatype_) {
    case DT_FLOAT:
      change.number = *in->VariableAs<float>();
      break;
    case DT_INT:
      change.number = *in->VariableAs<std::int32_t>();
      break;
    case DT_ENUM:
      change.number = *in->VariableAs<std::int16_t>();
      break;
    case DT_BOOL:
      change.number = *in->VariableAs<bool>() ? 1.0 : 0.0;
      break;
    case DT_DOUBLE:
      change.number = *in->VariableAs<double>();
      break;
    case DT_TEXT:
      change.text = *in->VariableAs<std::u16string>();
      break;
    // Other types still leave an entry, with its time, the number 0 and no text.
    default:
      break;
  }
  values.push_back(std::move(change));
}

void Recorder::HandleEvent(WavoricEvent* event) {
  if (event->eventType != UET_EVENT_MIDI) {
    ug_base::HandleEvent(event);
    return;
  }
  DoNotCountAllocations bench_storage;
  // A negative size counts as an empty message.
  const int size = std::max(event->parm2, 0);
  // Up to four bytes lie inside the event itself, in the storage of parm3; longer messages are in
  // its extra data. A three-byte note-on is thus read straight from parm3. Either way the bytes
  // are copied into the recording below.
  const auto* bytes =
      size <= 4 ? reinterpret_cast<const std::uint8_t*>(&event->parm3) : event->ExtraData();
  // Grown fourfold and built in place: a long recording (a clock every few ticks) otherwise
  // spends its time moving the messages from one buffer to the next in unoptimised code.
  if (midi.size() == midi.capacity()) midi.reserve(std::max<std::size_t>(256, 4 * midi.size()));
  MidiMessage& message = midi.emplace_back(MidiMessage{event->timeStamp, {}});
  if (bytes != nullptr) message.bytes.assign(bytes, bytes + size);
}

// ---------------------------------------------------------------------------------------------
// The bench

// Runs the bench's timed actions first in every run, at the start of the run holding their time.
class ModuleBench::Timeline final : public EventProcessor {
 public:
  // Its place at the head of the run list rests on this value.
  Timeline() { sortorder = INT_MAX; }
  // Only actions not yet run are searched, so one added with a time already past lands at the
  // front of them and runs in the next run rather than being lost. Equal times keep the order in
  // which they were added.
  void Add(SampleTime time, std::function<void()> action) {
    const auto first = actions_.begin() + static_cast<std::ptrdiff_t>(next_);
    const auto at = std::upper_bound(first, actions_.end(), time,
                                     [](SampleTime t, const Action& a) { return t < a.time; });
    actions_.insert(at, {time, std::move(action)});
  }
  bool Empty() const { return actions_.empty(); }
  void DoProcess(int, int sample_count) override {
    // The end is exclusive: from clock 0 with 64 samples, an action at 63 runs now and one at 64
    // in the next run.
    const SampleTime end = clock + sample_count;
    while (next_ < actions_.size() && actions_[next_].time < end) actions_[next_++].action();
    clock = end;
  }

 private:
  struct Action {
    SampleTime time;
    std::function<void()> action;
  };
  std::vector<Action> actions_;
  // The first action not yet run. Those before it are done but stay in the list, and those from it
  // on are sorted by time.
  std::size_t next_ = 0;
};

ModuleBench::ModuleBench(int host_block, float sample_rate)
    : host_block_(host_block),
      dsp_to_gui_(kPanelQueueBytes, kDspToGuiOverflowLimit),
      engine_(this),
      timeline_(std::make_unique<Timeline>()),
      root_(std::make_unique<BenchRoot>(registry_, provide_io_mod_)) {
  // A refused block size or sample rate fails the test but does not stop the constructor.
  EXPECT_TRUE(engine_.SetBlockSize(host_block)) << "host block " << host_block;
  EXPECT_TRUE(engine_.SetSampleRate(sample_rate)) << "sample rate " << sample_rate;
  // The root and the timeline need their engine before any module is added or run.
  root_->master = &engine_;
  timeline_->master = &engine_;
}

ModuleBench::~ModuleBench() {
  Stop();
  root_.reset();  // the modules go while the engine and the design objects still exist
}

// Acts once, and only on a bench that was started, so a test may call it to look at what closing
// did and the destructor's call then does nothing.
void ModuleBench::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  engine_.SetRunning(false);
  root_->Close();
  TakeGuiMessages();  // what the modules showed as they closed
}

// Made on first use: until a test asks for files, the bench gives the engine no file service.
BenchFiles& ModuleBench::Files() {
  if (files_ == nullptr) {
    files_ = std::make_unique<BenchFiles>();
    engine_.SetFileService(&files_->Service());
  }
  return *files_;
}

ug_base* ModuleBench::Add(std::u16string_view type_id) {
  ug_base* module = root_->CreateModule(type_id);
  if (module == nullptr) {
    ADD_FAILURE() << "no module type \"" << std::string(type_id.begin(), type_id.end())
                  << "\" is registered with the bench";
  }
  return module;
}

// Adds a module the test built itself. The design object it carries is held across
// SetupFromModuleInfo and put back, so the link survives whatever the setup does to that field.
// The object is only borrowed and must outlive the bench.
ug_base* ModuleBench::AddMade(std::unique_ptr<ug_base> made, const Module_Info* info) {
  if (made == nullptr || info == nullptr) {
    ADD_FAILURE() << "no run-time module, or no type";
    return nullptr;
  }
  ug_base* module = root_->AddModule(std::move(made));
  IModuleDesignObject* link = module->designObject;
  module->SetupFromModuleInfo(info);
  module->designObject = link;
  if (link != nullptr) {
    test_design_objects_.push_back(link);
    engine_.RegisterModule(module, link->GetHandle());
  }
  return module;
}

// Sets a module up as a design would, from a list of pins. Source lives on this function's stack
// and serves only during SetupFromDesign, while the design object it hands out is owned by the
// bench and stays.
ug_base* ModuleBench::AddWithPins(std::u16string_view type_id, const std::vector<DesignPin>& pins) {
  class Source final : public IDesignModuleSource {
   public:
    IModuleDesignObject* GetDesignObject() override { return object; }
    IWvAudioMaster* GetAudioMaster() override { return engine; }
    const Module_Info* GetModuleInfo() override { return info; }
    bool GetAppliedSelection() override { return false; }
    std::vector<DesignPinInfo> GetDesignPins() override { return design_pins; }
    IModuleDesignObject* object = nullptr;
    IWvAudioMaster* engine = nullptr;
    const Module_Info* info = nullptr;
    std::vector<DesignPinInfo> design_pins;
  };
  Module_Info* info = registry_.FindModule(type_id);
  std::unique_ptr<ug_base> made(info != nullptr ? info->CreateDspObject() : nullptr);
  if (made == nullptr) {
    ADD_FAILURE() << "no module type \"" << std::string(type_id.begin(), type_id.end())
                  << "\" is registered with the bench";
    return nullptr;
  }
  ug_base* module = root_->AddModule(std::move(made));
  design_objects_.push_back(
      std::make_unique<BenchDesignObject>(std::u16string(type_id), next_design_handle_++));
  Source source;
  source.object = design_objects_.back().get();
  source.engine = &engine_;
  source.info = info;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    DesignPinInfo pin;
    // A negative id stands for the pin's position in the list, so the third pin gets 2.
    pin.id = pins[i].id >= 0 ? pins[i].id : static_cast<int>(i);
    pin.direction = pins[i].direction;
    pin.datatype = pins[i].datatype;
    pin.auto_duplicate = !pins[i].declared;
    source.design_pins.push_back(pin);
  }
  module->SetupFromDesign(&source);
  return module;
}

BenchDesignObject* ModuleBench::AttachDesignObject(ug_base* module, std::u16string title) {
  if (module == nullptr) return nullptr;
  design_objects_.push_back(
      std::make_unique<BenchDesignObject>(std::move(title), next_design_handle_++));
  // The cast is sound because the element just added is a BenchDesignObject.
  auto* object = static_cast<BenchDesignObject*>(design_objects_.back().get());
  module->designObject = object;
  engine_.RegisterModule(module, object->GetHandle());
  return object;
}

void ModuleBench::AttachOwnDesignObject(ug_base* module,
                                        std::unique_ptr<IModuleDesignObject> object) {
  if (module == nullptr || object == nullptr) return;
  // The raw pointer is taken before the move below leaves `object` empty. From then on the bench
  // owns it.
  module->designObject = object.get();
  engine_.RegisterModule(module, object->GetHandle());
  design_objects_.push_back(std::move(object));
}

// The test keeps ownership. The object must live until the bench is gone, since TakeGuiMessages
// asks for its handle even during the destructor's Stop.
void ModuleBench::AttachDesignObject(ug_base* module, IModuleDesignObject* object) {
  if (module == nullptr || object == nullptr) return;
  test_design_objects_.push_back(object);
  module->designObject = object;
  engine_.RegisterModule(module, object->GetHandle());
}

// Plug ids are positions in the declared list, so the module is asked to list its pins again and
// the position of the matching name is looked up: the third pin is id 2. A null entry is passed
// over but still counts as a position.
UPlug* ModuleBench::Pin(ug_base* module, std::u16string_view name) {
  if (module == nullptr) {
    ADD_FAILURE() << "no module";
    return nullptr;
  }
  std::vector<std::unique_ptr<InterfaceObject>> declared;
  module->ListInterface(declared);
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (declared[i] == nullptr || declared[i]->GetNameRef() != name) continue;
    if (UPlug* plug = module->FindPlugById(static_cast<int>(i))) return plug;
  }
  ADD_FAILURE() << "no pin \"" << std::string(name.begin(), name.end()) << "\"";
  return nullptr;
}

// The driver takes the input's datatype, so the wire joins like with like. For an unusable pin the
// test fails, but an unconnected audio driver is still returned so that the reference is valid.
Driver& ModuleBench::Drive(UPlug* input) {
  const bool usable = input != nullptr && input->direction == DR_IN;
  if (!usable) ADD_FAILURE() << "a driver needs an input pin";
  auto* driver = Add<Driver>(usable ? input->datatype : DT_AUDIO);
  if (usable && Connect(driver->Output(), input) == nullptr) {
    ADD_FAILURE() << "the driver's wire was refused";
  }
  return *driver;
}

Recorder& ModuleBench::Record(UPlug* output) {
  const bool usable = output != nullptr && output->direction == DR_OUT;
  if (!usable) ADD_FAILURE() << "a recorder needs an output pin";
  Recorder& recorder = AddRecorder(usable ? output->datatype : DT_AUDIO);
  if (usable && Connect(output, recorder.Input()) == nullptr) {
    ADD_FAILURE() << "the recorder's wire was refused";
  }
  return recorder;
}

Recorder& ModuleBench::AddRecorder(int datatype) {
  auto* recorder = Add<Recorder>(datatype);
  // A plain pointer, kept so that Run can reserve room for samples; the bench does not own the
  // recorder through this list.
  recorders_.push_back(recorder);
  return *recorder;
}

void ModuleBench::At(SampleTime time, std::function<void()> action) {
  timeline_->Add(time, std::move(action));
  RunTimeline();
}

// Puts the timeline on the run list at most once, and only when the bench has started and has an
// action. Both At and Start call it, so actions may be added before or after starting.
void ModuleBench::RunTimeline() {
  if (!started_ || timeline_running_ || timeline_->Empty()) return;
  timeline_running_ = true;
  engine_.InsertInRunList(timeline_.get());
}

// Done once, so a test can build early to look at the graph and Start will not repeat it. Sorting
// works on the wires as SpliceIoPlugs leaves them, and the voices are built last, from the sorted
// graph.
void ModuleBench::Build() {
  if (built_) return;
  built_ = true;
  root_->SpliceIoPlugs();
  root_->SortModules();
  root_->BuildVoices();
}

void ModuleBench::Start() {
  if (started_) return;
  Build();
  // Set before RunTimeline, which does nothing on a bench that has not started.
  started_ = true;
  engine_.Start(root_.get());
  RunTimeline();
  engine_.SetRunning(true);
}

// Splits the run into host blocks with a shorter last one: 150 samples at a host block of 64 run
// as 64, 64 and 22. Run(0) only starts the bench.
void ModuleBench::Run(int samples) {
  Start();
  // Room for the run's samples before the blocks start (grown geometrically: many short runs
  // must not copy the recording each time). Only audio recorders keep samples.
  for (Recorder* recorder : recorders_) {
    if (!recorder->RecordsSamples()) continue;
    const std::size_t needed = recorder->samples.size() + static_cast<std::size_t>(samples);
    if (recorder->samples.capacity() < needed) {
      // At least doubles: with room for 1000 samples and 1064 needed, 2000 are reserved.
      recorder->samples.reserve(std::max(needed, 2 * recorder->samples.capacity()));
    }
  }
  // Process overwrites both counts for each block, so the totals are gathered here and stored back
  // at the end.
  std::int64_t allocations = 0;
  std::int64_t frees = 0;
  for (int done = 0; done < samples;) {
    const int n = std::min(host_block_, samples - done);
    Process(n);
    allocations += allocations_;
    frees += frees_;
    done += n;
  }
  allocations_ = allocations;
  frees_ = frees;
}

// One block as the audio thread sees it. Queued messages are taken in before the audio so that
// they can act on this block, and the panel queue is flushed after it. The inner scope ends before
// TakeGuiMessages, so the panel's work is neither counted as allocations nor marked as the audio
// thread's.
void ModuleBench::Process(int samples) {
  {
    ScopedFpuGuard fpu;
    CountAllocations count;
    wv::AudioThreadScope audio_thread;
    engine_.ServiceQueues();
    engine_.ProcessBlock(samples);
    dsp_to_gui_.Flush();
    allocations_ = count.Count();
    frees_ = count.Frees();
  }
  TakeGuiMessages();
}

// Delivers waiting messages both ways without processing audio, and leaves the allocation counts
// of the last run alone.
void ModuleBench::Service() {
  {
    wv::AudioThreadScope audio_thread;
    engine_.ServiceQueues();
  }
  TakeGuiMessages();
}

void ModuleBench::TakeGuiMessages() {
  // While held, messages stay in the queue, as with a panel that does not answer.
  if (hold_gui_messages_) return;
  class Taker final : public interThreadQueUser {
   public:
    explicit Taker(ModuleBench& bench) : bench_(bench) {}
    // Copies the whole payload, since the stream is only lent for the call. A refresh also clears
    // the pending mark of the object with that handle, whether the bench or the test owns it, and
    // is then recorded like any other message.
    void OnInterThreadMessage(int handle, int id, my_input_stream& in) override {
      std::string bytes(static_cast<std::size_t>(in.Remaining()), '\0');
      in.Read(bytes.data(), static_cast<int>(bytes.size()));
      const std::string text = IdText(id);
      if (text == "refr") {
        // The design object refreshes and clears its mark, as a panel would.
        for (const auto& object : bench_.design_objects_) {
          if (object->GetHandle() == handle) object->RefreshPending() = false;
        }
        for (IModuleDesignObject* object : bench_.test_design_objects_) {
          if (object->GetHandle() == handle) object->RefreshPending() = false;
        }
      }
      bench_.gui_messages_.push_back({handle, text, std::move(bytes)});
    }

   private:
    ModuleBench& bench_;
  };
  Taker taker(*this);
  dsp_to_gui_.Dispatch(taker);
}

// The head of the list has no predecessor, so it must be compared by address.
bool ModuleBench::OnRunList(const EventProcessor* processor) const {
  return processor != nullptr &&
         (processor->prevInRunList != nullptr || engine_.RunListHead() == processor);
}

std::vector<GuiMessage> ModuleBench::GuiMessages(std::string_view id) const {
  std::vector<GuiMessage> found;
  for (const GuiMessage& m : gui_messages_) {
    if (m.id == id) found.push_back(m);
  }
  return found;
}

// Services the queues first so that boxes still on their way are included. The notifier's texts
// come before those from the panel queue, whatever their order in time, and nothing is cleared, so
// a second call returns the earlier ones again.
std::vector<std::u16string> ModuleBench::MessageBoxes() {
  Service();
  std::vector<std::u16string> texts;
  for (const auto& m : notifier_.messages) texts.push_back(m.text);
  for (const GuiMessage& m : GuiMessages("mbox")) {
    // The text (a 32-bit count of UTF-16 units, then the units), then the flags.
    my_memory_input_stream in(m.payload.data(), static_cast<int>(m.payload.size()));
    std::u16string text;
    // Only the text is read; a payload that does not hold a whole string is left out.
    if (in.ReadString(text)) texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace wvtest
