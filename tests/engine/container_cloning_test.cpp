// Cloning a container on its own, module types that take part in the polyphony and voice passes
// through their own steps, and the patch manager a module finds through its containers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/interface_object.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"

namespace container_cloning_test {
namespace {

// One audio input that is not linear (so it asks for polyphony when fed by a voice) and one
// audio output; either may be left out.
class Node : public ug_base {
 public:
  explicit Node(bool has_input = true, bool has_output = true)
      : has_input_(has_input), has_output_(has_output) {}
  std::unique_ptr<ug_base> Create() const override {
    return std::make_unique<Node>(has_input_, has_output_);
  }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    if (has_input_) {
      pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                       u"In", DR_IN, DT_AUDIO, u"0", u"", 0, u"",
                                                       &in_));
    }
    if (has_output_) {
      pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                       u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                       &out_));
    }
  }
  UPlug* In() { return has_input_ ? GetPlug(0) : nullptr; }
  UPlug* Out() { return has_output_ ? GetPlug(has_input_ ? 1 : 0) : nullptr; }

 private:
  bool has_input_;
  bool has_output_;
  float* in_ = nullptr;
  float* out_ = nullptr;
};

template <typename T>
T* Add(ug_container& container, std::unique_ptr<T> module) {
  T* raw = module.get();
  container.AddModule(std::move(module));
  raw->SetupFromModuleInfo(nullptr);
  return raw;
}

std::vector<ug_base*> ModulesOf(const Voice& voice) {
  std::vector<ug_base*> list;
  for (const auto& m : voice.Modules()) list.push_back(m.get());
  return list;
}

const ug_base* SourceOf(UPlug* input) {
  return input->connectors.size() == 1 ? input->connectors[0]->from->owner : nullptr;
}

TEST(ContainerCloningTest, ContainerClonedOnItsOwnHasItsVoiceAndWires) {
  WvAudioMaster engine;
  ug_container c;
  c.master = &engine;
  auto* shared = Add(c, std::make_unique<Node>(false, true));
  auto* a = Add(c, std::make_unique<Node>());
  auto* b = Add(c, std::make_unique<Node>());
  auto sub_owned = std::make_unique<ug_container>();
  ug_container* sub = sub_owned.get();
  c.AddModule(std::move(sub_owned));
  auto* x = Add(*sub, std::make_unique<Node>());
  auto* y = Add(*sub, std::make_unique<Node>());  // shared: stays with the master
  ug_base::ConnectPlugs(shared->Out(), a->In());
  ug_base::ConnectPlugs(a->Out(), b->In());
  ug_base::ConnectPlugs(a->Out(), x->In());  // as after splicing: straight into the sub-container
  for (ug_base* m : {static_cast<ug_base*>(a), static_cast<ug_base*>(b), static_cast<ug_base*>(sub),
                     static_cast<ug_base*>(x)}) {
    m->SetPolyphonic(true);
  }

  std::unique_ptr<ug_base> made = c.Clone();
  auto* copy = dynamic_cast<ug_container*>(made.get());
  ASSERT_NE(copy, nullptr);
  const std::vector<ug_base*> top = ModulesOf(*copy->voices[0]);
  ASSERT_EQ(top.size(), 3u) << "the polyphonic modules of voice 0, the shared one left out";
  EXPECT_EQ(top[0]->GetCloneMaster(), a);
  EXPECT_EQ(top[1]->GetCloneMaster(), b);
  auto* sub_copy = dynamic_cast<ug_container*>(top[2]);
  ASSERT_NE(sub_copy, nullptr);
  EXPECT_EQ(sub_copy->GetCloneMaster(), sub);
  const std::vector<ug_base*> inner = ModulesOf(*sub_copy->voices[0]);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]->GetCloneMaster(), x);
  EXPECT_EQ(inner[0]->parent, sub_copy);
  for (ug_base* m : {top[0], top[1], top[2], inner[0]}) {
    EXPECT_TRUE(m->flags & UGF_POLYPHONIC);
    EXPECT_FALSE(m->flags & UGF_OPEN);
  }

  copy->CloneConnections(&c, {});
  auto* a2 = static_cast<Node*>(top[0]);
  auto* b2 = static_cast<Node*>(top[1]);
  auto* x2 = static_cast<Node*>(inner[0]);
  EXPECT_EQ(SourceOf(a2->In()), shared) << "a shared source feeds every voice";
  EXPECT_EQ(SourceOf(b2->In()), a2);
  EXPECT_EQ(SourceOf(x2->In()), a2) << "wires into a cloned sub-container reach its clones";
  EXPECT_EQ(SourceOf(b->In()), a) << "the master keeps its wires";
  EXPECT_EQ(SourceOf(x->In()), a);
  EXPECT_FALSE(y->Out()->IsConnected());
  copy->CloneConnections(&c, {});  // the clones are wired once
  EXPECT_EQ(a2->Out()->connectors.size(), 2u);
}

// The two halves of a delay that breaks a feedback path: no wire joins them, so each hands the
// passes on to the other itself. The output half (an input pin only) carries a pass going
// downstream over to the input half; the input half (an output pin only) carries a pass going
// upstream back to the output half.
class PairOut : public Node {
 public:
  PairOut() : Node(true, false) {}
  void PropagatePolyDownstream(WorkList& next) override {
    ++calls;
    ug_base::PropagatePolyDownstream(next);
    next.push_back(partner);
  }
  void PropagateVoiceDownstream(int voice, WorkList& next) override {
    ++calls;
    ug_base::PropagateVoiceDownstream(voice, next);
    next.push_back(partner);
  }
  ug_base* partner = nullptr;
  int calls = 0;
};

class PairIn : public Node {
 public:
  PairIn() : Node(false, true) {}
  void PropagatePolyUpstream(WorkList& next) override {
    ++calls;
    ug_base::PropagatePolyUpstream(next);
    next.push_back(partner);
  }
  void PropagateVoiceUpstream(int voice, WorkList& next) override {
    ++calls;
    ug_base::PropagateVoiceUpstream(voice, next);
    next.push_back(partner);
  }
  ug_base* partner = nullptr;
  int calls = 0;
};

class VoiceSource : public Node {
 public:
  VoiceSource() : Node(false, true) { flags |= UGF_POLY_SOURCE | UGF_POLYPHONIC; }
};

TEST(ContainerCloningTest, PassesRunEachModulesOwnStep) {
  WvAudioMaster engine;
  ug_container c;
  c.master = &engine;
  auto* source = Add(c, std::make_unique<VoiceSource>());
  auto* out = Add(c, std::make_unique<PairOut>());
  auto* in = Add(c, std::make_unique<PairIn>());
  auto* shaper = Add(c, std::make_unique<Node>());
  out->partner = in;
  in->partner = out;
  ug_base::ConnectPlugs(source->Out(), out->In());
  ug_base::ConnectPlugs(in->Out(), shaper->In());

  // The voice pass of splicing: downstream from the note source, upstream from the shaper,
  // which needs polyphony once it is fed by a voice.
  c.SpliceIoPlugs();
  EXPECT_EQ(out->calls, 1);
  EXPECT_EQ(in->calls, 1);
  for (ug_base* m : {static_cast<ug_base*>(source), static_cast<ug_base*>(out),
                     static_cast<ug_base*>(in), static_cast<ug_base*>(shaper)}) {
    EXPECT_TRUE(m->flags & UGF_POLYPHONIC) << "polyphony crosses the pair both ways";
  }

  source->StartVoiceDownstream(2);
  EXPECT_EQ(out->calls, 2);
  EXPECT_EQ(shaper->voiceNumber, 2);
  for (ug_base* m : {static_cast<ug_base*>(source), static_cast<ug_base*>(out),
                     static_cast<ug_base*>(in), static_cast<ug_base*>(shaper)}) {
    m->voiceNumber = -1;
  }
  shaper->StartVoiceUpstream(3);
  EXPECT_EQ(in->calls, 2);
  EXPECT_EQ(source->voiceNumber, 3);
}

class FakePatchManager : public IContainerPatchManager {
 public:
  void OnUiMessage(int, my_input_stream&) override {}
  void SendInitialValues() override {}
  int GetMidiChannel() const override { return 0; }
  void OnVoiceNoteStart(SampleTime, int, bool, bool) override {}
  void CreateParameter(const parameter_description&, const InterfaceObject&, UPlug*) override {}
};

TEST(ContainerCloningTest, ModuleFindsThePatchManagerOfTheNearestContainerHavingOne) {
  ug_container root;
  auto sub_owned = std::make_unique<ug_container>();
  ug_container* sub = sub_owned.get();
  root.AddModule(std::move(sub_owned));
  ug_base* module = sub->AddModule(std::make_unique<Node>());
  ug_base loose;
  EXPECT_EQ(module->GetPatchManager(), nullptr);
  EXPECT_EQ(loose.GetPatchManager(), nullptr);

  root.patchManager = std::make_unique<FakePatchManager>();
  EXPECT_EQ(module->GetPatchManager(), root.patchManager.get());
  sub->patchManager = std::make_unique<FakePatchManager>();
  EXPECT_EQ(module->GetPatchManager(), sub->patchManager.get());
  EXPECT_EQ(static_cast<ug_base&>(root).GetPatchManager(), root.patchManager.get());
}

}  // namespace

}  // namespace container_cloning_test
