// Containers and voices through real graphs on the module bench: a note source, a per-voice
// shaper and a voice combiner feeding a recorder, spliced, sorted, cloned per voice and run at
// every host block.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/ug_container.h"
#include "modules/built_in_modules.h"
#include "modules/voices/ug_voice_combiner.h"
#include "modules/voices/ug_voice_monitor.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace voices_test {
namespace {

// Returns the first module in the voice whose dynamic type is T, or null when there is none. The
// voice keeps ownership. The tests also use the null result to prove that a module is not in a
// given voice.
template <typename T>
T* Find(const Voice& voice) {
  for (const auto& m : voice.Modules()) {
    if (auto* found = dynamic_cast<T*>(m.get())) return found;
  }
  return nullptr;
}

// Each test runs on a fresh bench whose host block size is the test parameter. BuildSynth wires
// the graph and fills the pointer fields, Start lets the initially sounding voices fall free, and
// only then do the tests play notes.
class VoicesTest : public testing::TestWithParam<int> {
 protected:
  VoicesTest() : bench(GetParam()), root(bench.Root()), engine(bench.Engine()) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
  }
  // Note source -> shaper -> voice combiner -> recorder.
  void BuildSynth(int polyphony, int reserve) {
    source = bench.Add<NoteSource>();
    shaper = bench.Add<Shaper>();
    combiner = bench.Add(u"Voice Combiner");
    // ASSERT_NE returns from the enclosing function, so it needs a void one; the modules therefore
    // reach the tests through the fields.
    ASSERT_NE(combiner, nullptr);
    bench.Connect(source->GetPlug(0), shaper->GetPlug(0));
    bench.Connect(shaper->GetPlug(1), combiner->GetPlug(1));
    sink = &bench.Record(combiner->GetPlug(0));
    // Both counts go in before Build, because the tests read the finished voice count straight
    // after it: polyphony 8 with reserve 3 gives 11 voices.
    root.SetPolyphony(polyphony);
    root.SetPolyphonyReserve(reserve);
    bench.Build();
  }
  // Starts the engine and runs until every voice (sounding, with no key down) has announced its
  // silence and been freed by its monitor: deactivated at the first sub-block end after 3
  // samples, suspended one sub-block later.
  void Start() { bench.Run(4 * bench.SubBlock() + 8); }
  // Needs at least one recorded sample, since back() on an empty vector is undefined; call it only
  // after the bench has run.
  float Last() const { return sink->samples.back(); }

  // The bench must stay declared before root and engine: members are initialised in declaration
  // order, and both references are bound to objects obtained from it.
  ModuleBench bench;
  ug_container& root;
  WvAudioMaster& engine;
  NoteSource* source = nullptr;
  Shaper* shaper = nullptr;
  ug_base* combiner = nullptr;
  Recorder* sink = nullptr;
};

TEST_P(VoicesTest, EachVoiceRendersItsOwnNoteAndSilentVoicesAreSuspended) {
  BuildSynth(4, 0);
  ASSERT_EQ(root.GetVoiceCount(), 4);
  EXPECT_EQ(combiner->GetPlugCount(), 1 + 4);  // one input per voice
  // Every voice must hold its own shaper, monitor and note source. A monitor that pointed at
  // another voice would free the wrong one, so the back pointer is compared with this very voice.
  for (const auto& v : root.voices) {
    ASSERT_NE(Find<Shaper>(*v), nullptr);
    ASSERT_NE(Find<ug_voice_monitor>(*v), nullptr);
    EXPECT_EQ(Find<ug_voice_monitor>(*v)->voice, v.get());
    EXPECT_EQ(v->noteReceiver, Find<NoteSource>(*v));
  }
  // The voices start out sounding, so they must run down to free first; otherwise the checks below
  // could not tell a started voice from one never stopped.
  Start();
  for (const auto& v : root.voices) {
    EXPECT_EQ(v->state, Voice::kFree);
    EXPECT_FALSE(bench.OnRunList(Find<Shaper>(*v)));
  }

  Voice* a = root.NoteOn(engine.GetNow(), 60, 100, VoiceList::kSoftSteal);
  Voice* b = root.NoteOn(engine.GetNow(), 64, 100, VoiceList::kSoftSteal);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  bench.Run(32 * 3);
  // Key 60 is expected as 0.6 squared, 0.36, and key 64 as 0.64 squared, 0.4096. The combiner adds
  // its voices, so the recorder ends on 0.7696.
  EXPECT_FLOAT_EQ(Find<Shaper>(*a)->Output(), 0.6f * 0.6f);
  EXPECT_FLOAT_EQ(Find<Shaper>(*b)->Output(), 0.64f * 0.64f);
  EXPECT_NEAR(Last(), 0.36f + 0.4096f, 1e-6);
  // Two notes take two of the four voices; the other two must still be free, which shows that a
  // note wakes only its own voice.
  for (const auto& v : root.voices) {
    if (v.get() != a && v.get() != b) {
      EXPECT_EQ(v->state, Voice::kFree);
    }
  }

  // Released and silent: deactivated, then suspended by its monitor; the other voice plays on.
  root.NoteOff(engine.GetNow(), 60, 0);
  // One sample after the note-off the voice still counts as sounding: the release alone does not
  // free it, its silence has to reach the monitor first.
  bench.Run(1);
  EXPECT_EQ(a->state, Voice::kSounding);
  // The same span that Start uses, enough for the monitor to see the silence and for the
  // suspension one sub-block later.
  bench.Run(4 * bench.SubBlock() + 8);
  EXPECT_EQ(a->state, Voice::kFree);
  EXPECT_FALSE(bench.OnRunList(Find<Shaper>(*a)));
  EXPECT_FALSE(bench.OnRunList(Find<ug_voice_monitor>(*a)));
  EXPECT_EQ(b->state, Voice::kSounding);
  EXPECT_TRUE(bench.OnRunList(Find<Shaper>(*b)));
  // Only key 64 is left in the mix, so the freed voice adds nothing: 0.7696 has dropped to 0.4096.
  EXPECT_NEAR(Last(), 0.4096f, 1e-6);

  // A held voice is never freed, however long it lasts, and its steady state allocates nothing.
  bench.Run(32 * 50);
  EXPECT_EQ(b->state, Voice::kSounding);
  EXPECT_EQ(bench.Allocations(), 0);
}

TEST_P(VoicesTest, VoiceCountFollowsPolyphonyAndReserveClampedToStorage) {
  BuildSynth(8, 3);
  EXPECT_EQ(root.GetVoiceCount(), 11);

  // A second container built by hand, without the bench's Build. It needs the engine as its
  // master, and its steps run in order: splice the I/O plugs, sort, then build the voices.
  ug_container big(&bench.Registry());
  big.master = &engine;
  auto* s = AddModule(big, std::make_unique<NoteSource>());
  auto* sh = AddModule(big, std::make_unique<Shaper>());
  ug_base* mix = big.CreateModule(u"Voice Combiner");
  ug_base::ConnectPlugs(s->GetPlug(0), sh->GetPlug(0));
  ug_base::ConnectPlugs(sh->GetPlug(1), mix->GetPlug(1));
  // 128 plus 32 asks for 160 voices, and the count is expected to stop at kMaxVoices. The combiner
  // must follow the clamped count, with one output and one input per voice actually built.
  big.SetPolyphony(128);
  big.SetPolyphonyReserve(32);
  big.SpliceIoPlugs();
  big.SortModules();
  big.BuildVoices();
  EXPECT_EQ(big.GetVoiceCount(), VoiceList::kMaxVoices);
  EXPECT_EQ(mix->GetPlugCount(), 1 + VoiceList::kMaxVoices);
}

TEST_P(VoicesTest, SecondNoteSourceInOneVoiceIsReportedAndStopsTheEngine) {
  AddModule(root, std::make_unique<NoteSource>());
  AddModule(root, std::make_unique<NoteSource>());
  AddModule(root, std::make_unique<NoteSource>());
  // The first note source is accepted, and the second and third are each reported, hence two boxes
  // from three modules. Nothing has been built or run here, so the check happens while modules are
  // being added.
  const auto boxes = bench.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find(u"Put each in it's own container."), std::u16string::npos);
  EXPECT_TRUE(bench.StopRequested());
}

TEST_P(VoicesTest, SubContainerInputIsWiredStraightToTheModulesInside) {
  auto sub_owned = std::make_unique<ug_container>(&bench.Registry());
  // The raw pointer is taken before the move, as root owns the container from the next line on.
  ug_container* sub = sub_owned.get();
  root.AddModule(std::move(sub_owned));
  sub->master = &engine;
  auto* outside = AddModule(root, std::make_unique<Shaper>());
  auto* inside = AddModule(*sub, std::make_unique<Shaper>());
  // The container's input pin and its partner on the I/O module inside.
  UPlug* pin = sub->AddPlug(std::make_unique<UPlug>(sub, DR_IN, DT_AUDIO));
  pin->CreateValueStorage(bench.SubBlock());
  ug_base* io = sub->GetIoModule();
  ASSERT_NE(io, nullptr);
  UPlug* partner = io->AddPlug(std::make_unique<UPlug>(io, DR_OUT, DT_AUDIO));
  partner->CreateValueStorage(bench.SubBlock());
  // The two pins name each other as partners, which ties the outer wire to the inner one. Before
  // the splice the path is outside, pin, partner, inside; afterwards it is outside to inside
  // directly.
  pin->partner = partner;
  partner->partner = pin;
  ug_base::ConnectPlugs(outside->GetPlug(1), pin);
  ug_base::ConnectPlugs(partner, inside->GetPlug(0));

  root.SpliceIoPlugs();
  UPlug* in = inside->GetPlug(0);
  // Exactly one wire: the splice must replace the old connection, not add a second one beside it.
  // The checks on pin and partner below confirm that both are left without wires.
  ASSERT_EQ(in->connectors.size(), 1u);
  const std::u16string type = in->connectors[0]->from->owner->GetTypeName();
  // On failure the message shows the type name of the module the wire really comes from, narrowed
  // character by character.
  EXPECT_EQ(in->connectors[0]->from, outside->GetPlug(1)) << std::string(type.begin(), type.end());
  EXPECT_FALSE(pin->IsConnected());
  EXPECT_FALSE(partner->IsConnected());
  root.SortModules();  // the whole tree sorts: the source above the module it feeds
  EXPECT_GT(outside->sortorder, inside->sortorder);
}

// Stands in for the patch automator: takes the MIDI channel.
class ChannelUser : public ug_base, public IMidiChannelUser {
 public:
  void SetMidiChannel(int c) override { channel = c; }
  // Starts at -1, so a channel that was never delivered differs from the 5 and 3 the tests expect.
  int channel = -1;
};

// Records what the container forwards to its patch manager. The fixed channel 5 is the value that
// must turn up in the automator.
class FakePatchManager : public IContainerPatchManager {
 public:
  void OnUiMessage(int id, my_input_stream&) override { messages.push_back(id); }
  void SendInitialValues() override { ++initial_values; }
  int GetMidiChannel() const override { return 5; }
  void OnVoiceNoteStart(SampleTime, int key, bool, bool) override { keys.push_back(key); }
  void CreateParameter(const parameter_description&, const InterfaceObject&, UPlug*) override {}
  std::vector<int> messages;
  std::vector<int> keys;
  int initial_values = 0;
};

TEST_P(VoicesTest, PatchManagerGetsChannelMessagesAndNoteStarts) {
  auto manager = std::make_unique<FakePatchManager>();
  // Root takes ownership on the next line; this pointer is kept to read the log and is valid as
  // long as root holds the manager.
  FakePatchManager* pm = manager.get();
  root.patchManager = std::move(manager);
  ChannelUser automator;
  root.patchAutomator = &automator;
  // Manager and automator are in place before the graph is built and started. By the end of Start
  // the channel has been handed over and the initial values sent exactly once.
  BuildSynth(2, 0);
  Start();
  EXPECT_EQ(automator.channel, 5);
  EXPECT_EQ(pm->initial_values, 1);
  root.NoteOn(engine.GetNow(), 70, 100, VoiceList::kSoftSteal);
  EXPECT_EQ(pm->keys, std::vector<int>{70});
  const std::int32_t payload[1] = {1};
  my_memory_input_stream in(payload, sizeof payload);
  root.OnUiMessage(MessageId("mono"), in);
  EXPECT_EQ(pm->messages, std::vector<int>{MessageId("mono")});
}

TEST_P(VoicesTest, ReleasedVoiceThatKeepsStreamingIsNeverFreed) {
  BuildSynth(2, 0);
  Start();
  Voice* v = root.NoteOn(engine.GetNow(), 60, 100, VoiceList::kSoftSteal);
  ASSERT_NE(v, nullptr);
  bench.Run(32 * 2);
  // Its note source ignores the note-off and streams on.
  Find<NoteSource>(*v)->ignore_note_off = true;
  root.NoteOff(engine.GetNow(), 60, 0);
  // The same note-off in a voice whose source falls silent frees it. Here 1600 samples pass and
  // the voice still sounds, so it is silence and not the released key that frees a voice.
  bench.Run(32 * 50);
  EXPECT_EQ(v->state, Voice::kSounding);
  EXPECT_TRUE(bench.OnRunList(Find<Shaper>(*v)));
}

TEST_P(VoicesTest, SetcGivesTheChannelToTheAutomators) {
  ChannelUser automator;
  ChannelUser output;
  root.patchAutomator = &automator;
  root.automatorOutput = &output;
  // The message body is a single 32-bit integer, the channel. One message must reach both the
  // automator and the automator output.
  const std::int32_t payload[1] = {3};
  my_memory_input_stream in(payload, sizeof payload);
  root.OnUiMessage(MessageId("setc"), in);
  EXPECT_EQ(automator.channel, 3);
  EXPECT_EQ(output.channel, 3);
}

// A drum trigger: each output numbers the voice of the modules behind it.
class DrumSource : public ug_base, public IDrumVoiceSource {
 public:
  // The flag is set in the constructor, so it is already there when the module is added to a
  // container.
  DrumSource() { flags |= UGF_POLY_SOURCE; }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    for (const char16_t* name : {u"Out 1", u"Out 2"}) {
      pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                       name, DR_OUT, DT_AUDIO, u"0"));
    }
  }
  void AssignOutputVoices() override {
    // Voice numbers start at 1: output 0 starts voice 1 and output 1 starts voice 2, each passed
    // on to every module wired to that output. Voice 0 gets none of them.
    for (int i = 0; i < GetPlugCount(); ++i) {
      for (connector* wire : GetPlug(i)->connectors) wire->to->owner->StartVoiceDownstream(i + 1);
    }
  }
};

TEST_P(VoicesTest, DrumTriggerDistributesItsOutputsIntoNumberedVoices) {
  auto* drum = AddModule(root, std::make_unique<DrumSource>());
  auto* first = AddModule(root, std::make_unique<Shaper>());
  auto* second = AddModule(root, std::make_unique<Shaper>());
  ug_base* mix = root.CreateModule(u"Voice Combiner");
  ug_base::ConnectPlugs(drum->GetPlug(0), first->GetPlug(0));
  ug_base::ConnectPlugs(drum->GetPlug(1), second->GetPlug(0));
  ug_base::ConnectPlugs(first->GetPlug(1), mix->GetPlug(1));
  ug_base::ConnectPlugs(second->GetPlug(1), mix->GetPlug(1));
  // Splicing alone spreads the modules over the voices; neither SortModules nor BuildVoices is
  // called here.
  root.SpliceIoPlugs();
  ASSERT_EQ(root.GetVoiceCount(), 3);
  // The pointers are compared, so the original shapers themselves must sit in voices 1 and 2, not
  // copies of them. Voice 0 has no shaper.
  EXPECT_EQ(Find<Shaper>(*root.voices[1]), first);
  EXPECT_EQ(Find<Shaper>(*root.voices[2]), second);
  EXPECT_EQ(Find<Shaper>(*root.voices[0]), nullptr);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(root.voices[i]->noteReceiver, drum);
    ASSERT_NE(Find<ug_voice_monitor>(*root.voices[i]), nullptr);
    EXPECT_EQ(Find<ug_voice_monitor>(*root.voices[i])->voice, root.voices[i].get());
  }
  EXPECT_NE(first->flags & UGF_POLYPHONIC, 0u);
  EXPECT_TRUE(bench.MessageBoxes().empty());
}

TEST_P(VoicesTest, MonitorClonedOutsideAContainerWatchesNoVoiceAndNeverPosts) {
  ug_base not_a_container;
  ug_voice_monitor monitor;
  // The parent is a plain module and not a container, so the clone has no voice to find and its
  // pointer must stay null.
  monitor.parent = &not_a_container;
  monitor.master = &engine;
  monitor.SetupFromModuleInfo(nullptr);
  std::unique_ptr<ug_base> clone = monitor.Clone();
  ASSERT_NE(clone, nullptr);
  auto* copy = static_cast<ug_voice_monitor*>(clone.get());
  EXPECT_EQ(copy->voice, nullptr);
  copy->Open();
  copy->RecheckInputs();
  bench.Process(32 * 3);
  // With no voice to free, the monitor is still on the run list after 96 samples, unlike the one
  // of a freed voice.
  EXPECT_TRUE(bench.OnRunList(copy));
  // The clone is destroyed at the end of this test, before the bench, so it must leave the run
  // list first or the engine would keep a dangling pointer.
  bench.Engine().RemoveFromRunList(copy);
}

// Repeats every VoicesTest case once for each block size in kHostBlocks.
INSTANTIATE_TEST_SUITE_P(HostBlocks, VoicesTest, testing::ValuesIn(kHostBlocks), HostBlockName);

TEST(VoiceCombinerTest, StopsPolyphony) {
  ug_voice_combiner combiner;
  EXPECT_NE(combiner.flags & UGF_POLY_AGGREGATOR, 0u);
  // The created module is a temporary that lives until the end of the full expression, long enough
  // for the cast.
  EXPECT_NE(dynamic_cast<ug_voice_combiner*>(combiner.Create().get()), nullptr);
}

}  // namespace
}  // namespace voices_test
}  // namespace wvtest
