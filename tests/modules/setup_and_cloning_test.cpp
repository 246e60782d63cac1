// Module set-up from a design object and from a registration record, value links made by
// wiring, voice mutes and their fallbacks, polyphony and voice passes, and clones per voice that
// are independent of each other.
#include <pthread.h>

#include "engine/module_setup.h"
#include "modules/common/ug_adder2.h"
#include "modules/signal/signal_modules.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace setup_and_cloning_test {
namespace {

// Out = In x Gain, per sample; a polyphonic voice module.
class VoiceModule : public ug_base {
 public:
  // Returns a new VoiceModule with gain 1 and level 0. The cloning test casts the result of
  // Clone() down to VoiceModule, so this must keep making the same type.
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<VoiceModule>(); }
  // The order of the pushes fixes the indexes the tests pass to GetPlug: 0 "In", 1 "Gain", 2
  // "Out", 3 "Level". The audio pins hand over the address of a buffer pointer, the float pins the
  // address of the value itself, so inserting a pin in the middle shifts the later indexes.
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"In", DR_IN, DT_AUDIO, u"0", u"",
                                                     IO_LINEAR_INPUT, u"", &in_));
    pins.push_back(std::make_unique<InterfaceObject>(&gain, VariableType::Float, u"Gain", DR_IN,
                                                     DT_FLOAT, u"1"));
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
    pins.push_back(std::make_unique<InterfaceObject>(&level, VariableType::Float, u"Level", DR_OUT,
                                                     DT_FLOAT, u"0"));
  }
  // The base opens first; then the output is announced as running from offset 0 and Multiply is
  // chosen as the process function.
  int Open() override {
    ug_base::Open();
    GetPlug(2)->SetState(0, ST_RUN);
    SetProcess(&VoiceModule::Multiply);
    return 0;
  }
  // Handles only the given part of the block: offset 8 with count 4 writes samples 8 to 11, and
  // count 0 writes nothing. Gain is read from the member, so a test may set it directly without
  // going through the pin.
  void Multiply(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) out_[i] = in_[i] * gain;
  }
  float gain = 1.0f;
  float level = 0.0f;

 private:
  // Both pointers start null and are reached from outside through the addresses given in
  // ListInterface. Multiply uses them unchecked, so they must be bound before it runs.
  float* in_ = nullptr;
  float* out_ = nullptr;
};

// A float input and an enum output, to see values copied when wired.
class ValueModule : public ug_base {
 public:
  // "Panel" comes last because it gets no run-time pin; the others therefore keep their declared
  // indexes 0, 1 and 2.
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(&choice, VariableType::Int16, u"Choice",
                                                     DR_OUT, DT_ENUM, u"0"));
    pins.push_back(std::make_unique<InterfaceObject>(&chosen, VariableType::Int16, u"Chosen", DR_IN,
                                                     DT_ENUM, u"0"));
    pins.push_back(std::make_unique<InterfaceObject>(&amount, VariableType::Float, u"Amount", DR_IN,
                                                     DT_FLOAT, u"0"));
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::Float, u"Panel", DR_IN,
                                                     DT_FLOAT, u"0", u"", IO_UI_COMMUNICATION));
  }
  std::int16_t choice = 0;
  std::int16_t chosen = 0;
  float amount = 0.0f;
};

// Stands in for an externally provided voice mute: pin 0 in, pin 2 out, pin 3 the switch.
class FakeVoiceMute : public ug_base {
 public:
  // Only "Switch" is tied to a member, so a test can read what the mute pass set there. No process
  // function is chosen here: the fake serves to check wiring, not sound.
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Signal", DR_IN, DT_AUDIO, u"0"));
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::Float, u"Spare", DR_IN,
                                                     DT_FLOAT, u"0"));
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0"));
    pins.push_back(std::make_unique<InterfaceObject>(&on, VariableType::Float, u"Switch", DR_IN,
                                                     DT_FLOAT, u"0"));
  }
  float on = 0.0f;
};
// Hands out a raw pointer made with new, so ownership goes to the caller.
ug_base* MakeFakeVoiceMute() { return new FakeVoiceMute(); }

class FakeDesignObject : public IModuleDesignObject {
 public:
  std::u16string GetTitle() const override { return u"Voice"; }
  int GetHandle() const override { return 4321; }
  std::atomic<bool>& RefreshPending() override { return pending; }
  std::atomic<bool> pending{false};
};

// Tests fill in engine and pins before they pass this to a module. GetDesignPins returns a copy,
// so a later change to pins shows only at the next call. The design object is a member, and a
// pointer to it is good only while the FakeDesign lives.
class FakeDesign : public IDesignModuleSource {
 public:
  IModuleDesignObject* GetDesignObject() override { return &object; }
  IWvAudioMaster* GetAudioMaster() override { return engine; }
  const Module_Info* GetModuleInfo() override { return nullptr; }
  bool GetAppliedSelection() override { return selected; }
  std::vector<DesignPinInfo> GetDesignPins() override { return pins; }
  FakeDesignObject object;
  IWvAudioMaster* engine = nullptr;
  bool selected = true;
  std::vector<DesignPinInfo> pins;
};

// The remaining fields keep the defaults of DesignPinInfo; tests that need a panel pin, a spare or
// an own value set those afterwards.
DesignPinInfo Pin(int id, int direction, int datatype) {
  DesignPinInfo p;
  p.id = id;
  p.direction = direction;
  p.datatype = datatype;
  return p;
}

// A bench with the signal modules (the adders that wiring inserts), at each host block. Without
// "IO Mod": an unconnected input keeps its default itself, where the tests read it.
class SetupTest : public testing::TestWithParam<int> {
 protected:
  SetupTest() : bench(GetParam()), engine(bench.Engine()) {
    bench.WithoutIoMod();
    RegisterSignalModules(bench.Registry());
  }
  template <typename T>
  T* Make() {
    return bench.Add<T>();
  }
  // Must stay declared before engine, which is a reference taken from it in the constructor.
  ModuleBench bench;
  WvAudioMaster& engine;
};

TEST_P(SetupTest, SetupFromDesignKeepsIndexesAlignedWithTheDesignPins) {
  FakeDesign design;
  design.engine = &engine;
  design.pins.push_back(Pin(0, DR_IN, DT_AUDIO));  // declared "In"
  design.pins.push_back(Pin(1, DR_IN, DT_FLOAT));  // declared "Gain"
  DesignPinInfo panel = Pin(7, DR_IN, DT_FLOAT);
  panel.gui_pin = true;  // a panel pin: no run-time pin
  design.pins.push_back(panel);
  design.pins.push_back(Pin(9, DR_IN, DT_TEXT));     // outside the declared list
  design.pins.push_back(Pin(-5, DR_OUT, DT_FLOAT));  // a hostile id
  design.pins.push_back(Pin(2, DR_OUT, DT_AUDIO));   // declared "Out", still at its place
  DesignPinInfo spare = Pin(3, DR_OUT, DT_FLOAT);
  spare.auto_duplicate = spare.spare = true;
  design.pins.push_back(spare);
  // Edits the copy held in the vector. Index 1 is "Gain", as the panel pin was pushed after it.
  design.pins[1].uses_own_value = true;
  design.pins[1].default_text = u"0.5";

  auto* m = static_cast<VoiceModule*>(bench.Root().AddModule(std::make_unique<VoiceModule>()));
  m->SetupFromDesign(&design);
  // Seven design pins, less the panel pin and the spare, leave five, in design order: ids 0, 1, 9,
  // -5 and 2. The run-time index is thus not the id: "Out" has id 2 but sits at index 4.
  ASSERT_EQ(m->GetPlugCount(), 5);
  EXPECT_EQ(m->GetPlug(1)->variable, &m->gain) << "declared pins bind the module's members";
  EXPECT_EQ(m->GetPlug(2)->datatype, DT_TEXT);
  EXPECT_EQ(m->GetPlug(2)->direction, DR_IN);
  EXPECT_EQ(m->GetPlug(2)->id, 9);
  EXPECT_EQ(m->GetPlug(3)->direction, DR_OUT);
  EXPECT_EQ(m->GetPlug(4)->datatype, DT_AUDIO);
  // The audio output must have its buffer as soon as set-up returns, before the module is opened.
  EXPECT_NE(m->GetPlug(4)->GetSampleBlock(), nullptr);
  EXPECT_EQ(m->handle, 4321);
  EXPECT_EQ(m->designObject, &design.object);
  EXPECT_TRUE(m->flags & UGF_SELECTED);

  // Values come in a second step, after the pins exist: the text "0.5" is turned into a float and
  // reaches gain through the bound pin. 0.5 is exact in binary, so the test can compare for
  // equality.
  m->InitPlugsFromDesign(&design);
  EXPECT_EQ(m->gain, 0.5f);
}

TEST_P(SetupTest, ModulesMadeAtRunTimeGetNewNegativeHandles) {
  ug_base* a = bench.Root().CreateModule(kFloatAdderName);
  ug_base* b = bench.Root().CreateModule(kMidiAdderName);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Handles count down from -20, so the first two modules made in a new bench get -20 and -21.
  // Creating another module before these two would shift both numbers.
  EXPECT_EQ(a->handle, -20);
  EXPECT_EQ(b->handle, -21);
  EXPECT_EQ(a->master, &engine);
  EXPECT_EQ(bench.Root().CreateModule(u"No Such Module"), nullptr);
  EXPECT_EQ(bench.Root().CreateAdder(DT_FLOAT), nullptr) << "no adder exists for float values";
}

TEST_P(SetupTest, WiringCopiesValuesAndLetsValueInputsTakeSeveralWires) {
  auto* from = Make<ValueModule>();
  auto* to = Make<ValueModule>();
  EXPECT_EQ(to->GetPlugCount(), 3) << "panel pins get no run-time pin";
  // Set before wiring, since the copy checked below is made by ConnectPlugs itself and no
  // processing runs in this test.
  from->choice = 3;
  ASSERT_NE(ug_base::ConnectPlugs(from->GetPlug(0), to->GetPlug(1)), nullptr);
  EXPECT_EQ(to->chosen, 3);
  auto* other = Make<ValueModule>();
  other->choice = 5;
  ASSERT_NE(ug_base::ConnectPlugs(other->GetPlug(0), to->GetPlug(1)), nullptr);
  // Both wires end directly on the input. An audio input with several sources would need an adder;
  // a value input does not.
  EXPECT_EQ(to->GetPlug(1)->connectors.size(), 2u);
  EXPECT_TRUE(bench.ModulesOf<ug_adder2>().empty());
  // Mismatched datatypes copy nothing; wrong directions make no wire.
  EXPECT_EQ(ug_base::ConnectPlugs(to->GetPlug(1), from->GetPlug(0)), nullptr);
}

TEST_P(SetupTest, VoiceMutesFallBackWhenNoneIsRegistered) {
  auto* voice = Make<VoiceModule>();
  Recorder& sink = bench.AddRecorder(DT_AUDIO);
  Recorder& meter = bench.AddRecorder(DT_AUDIO);
  auto* reader = Make<ValueModule>();
  // The flags on the meter and the voice have to be in place before InsertVoiceMutes, which
  // decides from them what to insert.
  meter.flags |= UGF_VOICE_MONITOR_IGNORE;
  voice->flags |= UGF_POLYPHONIC;
  ug_base::ConnectPlugs(voice->GetPlug(2), sink.Input());
  ug_base::ConnectPlugs(voice->GetPlug(2), meter.Input());
  ug_base::ConnectPlugs(voice->GetPlug(3), reader->GetPlug(2));
  voice->InsertVoiceMutes();

  EXPECT_TRUE(bench.ModulesOf<FakeVoiceMute>().empty());
  const auto adders = bench.ModulesOf<ug_adder2>();
  ASSERT_EQ(adders.size(), 2u) << "one summing adder per destination";
  for (ug_base* adder : adders) {
    EXPECT_TRUE(adder->flags & UGF_POLY_AGGREGATOR);
    EXPECT_EQ(adder->GetPlug(1)->connectors.front()->from, voice->GetPlug(2))
        << "the voice output goes straight into the adder";
  }
  // The adders come in the order the destinations were wired: adders[0] feeds the sink and
  // adders[1] the meter.
  EXPECT_EQ(sink.Input()->connectors.front()->from->owner, adders[0]);
  EXPECT_EQ(sink.Input()->redirect, adders[0]->GetPlug(1));
  // The adder takes over the flag of the destination it was made for.
  EXPECT_TRUE(adders[1]->flags & UGF_VOICE_MONITOR_IGNORE);
  ASSERT_EQ(reader->GetPlug(2)->connectors.size(), 1u);
  EXPECT_EQ(reader->GetPlug(2)->connectors.front()->from, voice->GetPlug(3))
      << "a float wire keeps its direct wire";
}

TEST_P(SetupTest, VoiceMuteFromAModuleLibraryIsInsertedBeforeTheAdder) {
  bench.Registry().RegisterModule(
      std::make_unique<Module_Info>(kVoiceMuteName, 0, 0, nullptr, &MakeFakeVoiceMute, 0));
  auto* receiver = Make<ValueModule>();
  receiver->flags |= UGF_VOICE_MUTE_NEEDED;
  // The note receiver and its UGF_VOICE_MUTE_NEEDED flag are set up before the pass runs, as is
  // the registration of the mute.
  bench.Root().voices[0].get()->noteReceiver = receiver;
  auto* voice = Make<VoiceModule>();
  Recorder& sink = bench.AddRecorder(DT_AUDIO);
  Recorder& meter = bench.AddRecorder(DT_AUDIO);
  meter.flags |= UGF_VOICE_MONITOR_IGNORE;
  voice->flags |= UGF_POLYPHONIC;
  ug_base::ConnectPlugs(voice->GetPlug(2), sink.Input());
  ug_base::ConnectPlugs(voice->GetPlug(2), meter.Input());
  voice->InsertVoiceMutes();
  const auto mutes = bench.ModulesOf<FakeVoiceMute>();
  ASSERT_EQ(mutes.size(), 1u) << "the meter ignores voice monitoring: no mute for it";
  auto* mute = static_cast<FakeVoiceMute*>(mutes[0]);
  EXPECT_TRUE(mute->flags & UGF_POLYPHONIC);
  EXPECT_TRUE(mute->flags & UGF_VOICE_MUTE);
  // The member starts at 0 and the pin's declared default is 0 too, so a value of 1 shows that the
  // pass switched the mute on.
  EXPECT_EQ(mute->on, 1.0f);
  EXPECT_EQ(mute->GetPlug(0)->connectors.front()->from, voice->GetPlug(2));
  // The first adder belongs to the sink, which was wired first. Its path is now voice, mute,
  // adder, sink.
  ug_base* adder = bench.ModulesOf<ug_adder2>().at(0);
  EXPECT_EQ(adder->GetPlug(1)->connectors.front()->from, mute->GetPlug(2));
  // The mute is itself polyphonic and feeds an adder, so only its UGF_VOICE_MUTE flag sets it
  // apart from an ordinary voice module here.
  mute->InsertVoiceMutes();  // a mute never gets a mute of its own
  EXPECT_EQ(bench.ModulesOf<FakeVoiceMute>().size(), 1u);
}

TEST_P(SetupTest, ClonedVoicesAreIndependent) {
  auto signal = [](SampleTime t) { return 0.125f + static_cast<float>(t) / 4096.0f; };
  auto* voice = Make<VoiceModule>();
  Driver& source = bench.Drive(voice->GetPlug(0)).Stream(signal);
  Recorder& sink = bench.Record(voice->GetPlug(2));
  // UGF_ASLEEP is set on the original only to show that clones do not inherit it; it is cleared
  // again before the bench runs.
  voice->flags |= UGF_POLYPHONIC | UGF_ASLEEP;
  voice->handle = 77;
  voice->InsertVoiceMutes();
  // Sorting comes before cloning so that there is a sort order for the clones to take over.
  bench.Root().SortModules();

  std::vector<VoiceModule*> clones;
  for (int v = 1; v <= 2; ++v) {
    std::unique_ptr<ug_base> clone = voice->Clone();
    ASSERT_NE(clone, nullptr);
    // The clone is handed to its container first and wired after that; CloneConnections then gives
    // it the wires of the original.
    auto* raw = static_cast<VoiceModule*>(bench.Root().AddModule(std::move(clone)));
    raw->CloneConnections(voice, {});
    clones.push_back(raw);
  }
  for (VoiceModule* c : clones) {
    EXPECT_EQ(c->GetCloneMaster(), voice);
    EXPECT_EQ(c->handle, 77);
    EXPECT_EQ(c->sortorder, voice->sortorder);
    EXPECT_FALSE(c->flags & (UGF_ASLEEP | UGF_OPEN));
    EXPECT_TRUE(c->flags & UGF_POLYPHONIC);
    // Comparing addresses catches a clone whose pin still points at the original's gain, which
    // equal values would hide.
    EXPECT_EQ(c->GetPlug(1)->variable, &c->gain) << "each voice binds its own members";
    EXPECT_EQ(c->GetPlug(0)->connectors.front()->from, source.Output());
  }
  // The chain runs in order of creation: original, first clone, second clone.
  EXPECT_EQ(voice->nextClone, clones[0]);
  EXPECT_EQ(clones[0]->nextClone, clones[1]);
  voice->flags &= ~UGF_ASLEEP;

  // A value set in one voice reaches no other.
  clones[0]->GetPlug(1)->SetValueFromText(u"2");
  EXPECT_EQ(clones[0]->gain, 2.0f);
  EXPECT_EQ(voice->gain, 1.0f);
  EXPECT_EQ(clones[1]->gain, 1.0f);
  // Written straight to the member. The three voices now have gains 1, 2 and -3.
  clones[1]->gain = -3.0f;

  ug_base* adder = bench.ModulesOf<ug_adder2>().at(0);
  // One output and three voice inputs: the original's and one for each clone.
  ASSERT_EQ(adder->GetPlugCount(), 4) << "every voice has an input of its own on the adder";
  bench.Run(64);
  for (SampleTime t = 0; t < 64; ++t) {
    const float s = signal(t);
    ASSERT_EQ(sink.samples[t], (s * -3.0f + s * 2.0f) + s * 1.0f) << t;
  }
  // A clone that goes away leaves the chain.
  bench.Engine().RemoveFromRunList(clones[0]);
  // It leaves the run list first, then its container. The chain then skips it, from the original
  // straight to the second clone.
  bench.Root().voices[0].get()->RemoveModule(clones[0]);
  EXPECT_EQ(voice->nextClone, clones[1]);
}

TEST_P(SetupTest, VoiceNumbersPropagate) {
  auto* a = Make<VoiceModule>();
  auto* b = Make<VoiceModule>();
  auto* c = Make<VoiceModule>();
  ug_base::ConnectPlugs(a->GetPlug(2), b->GetPlug(0));
  ug_base::ConnectPlugs(b->GetPlug(2), c->GetPlug(0));
  // Puts a in voice 5 before voice 3 is started from it. The clash turns a into 0, yet the walk
  // goes on and gives b and c the 3.
  a->voiceNumber = 5;
  a->StartVoiceDownstream(3);
  EXPECT_EQ(a->voiceNumber, 0) << "a module already in another voice becomes shared";
  EXPECT_EQ(b->voiceNumber, 3);
  EXPECT_EQ(c->voiceNumber, 3);
  // Back to -1, the number of a module that no voice walk has reached.
  c->voiceNumber = -1;
  b->flags |= UGF_POLY_AGGREGATOR;
  c->StartVoiceUpstream(4);
  EXPECT_EQ(c->voiceNumber, 4);
  // The upstream walk for voice 4 sets c and ends at b, which keeps its 3 and becomes neither 4
  // nor 0.
  EXPECT_EQ(b->voiceNumber, 3) << "an aggregator stops the walk";
}

// Runs body on a thread with a 256 KiB stack and waits for it. The walks in the test below pass
// about 5,000 modules, which leaves some 52 bytes a module, so a walk that called itself for each
// one would overflow the stack.
template <typename Body>
void OnSmallStack(Body body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  (*static_cast<Body*>(arg))();
                  return nullptr;
                },
                &body),
            0);
  // The thread uses body through a pointer into this function's frame, so the join has to come
  // before the return. It also means the caller sees the finished results.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Wiring passes only, no samples: one host block is enough.
TEST(SetupPasses, PolyphonyPassesWalkLongChainsIteratively) {
  constexpr int kCount = 10000;
  ModuleBench bench;
  std::vector<VoiceModule*> chain;
  for (int i = 0; i < kCount; ++i) chain.push_back(bench.Add<VoiceModule>());
  for (int i = 0; i + 1 < kCount; ++i) {
    ug_base::ConnectPlugs(chain[i]->GetPlug(2), chain[i + 1]->GetPlug(0));
  }
  // The aggregator sits at index 5000 and splits the chain in two halves.
  chain[kCount / 2]->flags |= UGF_POLY_AGGREGATOR;
  OnSmallStack([&] {
    chain[0]->StartPolyDownstream();
    // Starts at index 4999, just before the aggregator, and walks back towards the head of the
    // chain.
    chain[kCount / 2 - 1]->StartPolyUpstream();
    chain[0]->StartVoiceDownstream(2);
  });
  for (int i = 0; i < kCount; ++i) {
    // The walks only leave marks; this call, made for each module, settles its UGF_POLYPHONIC
    // flag. Modules 0 to 4999 end up polyphonic in voice 2, while 5000 to 9999, the aggregator
    // included, stay monophonic with voice number -1.
    chain[i]->ResolvePolyphony();
    const bool before = i < kCount / 2;
    ASSERT_EQ((chain[i]->flags & UGF_POLYPHONIC) != 0, before) << i;
    ASSERT_EQ(chain[i]->voiceNumber, before ? 2 : -1) << i;
  }
  EXPECT_TRUE(chain[1]->GetPlug(0)->pinFlags & PF_POLY_FED);
}

// Runs each TEST_P above once for each entry of kHostBlocks; the fixture passes that entry to its
// bench.
INSTANTIATE_TEST_SUITE_P(HostBlocks, SetupTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace setup_and_cloning_test
}  // namespace wvtest
