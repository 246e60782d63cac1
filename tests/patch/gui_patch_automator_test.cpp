// The patch automator's GUI side on the real patch manager: one proxy per (handle, field), store
// pushes that reach the panel pins without echo, panel writes that reach the parameter and its
// DSP twin once, and bindings that cannot be made.
#include "patch/gui_patch_automator.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/patch/patch_panel_fixture.h"
#include "tests/values/update_counter.h"
#include "values/gui_array_pin.h"
#include "values/gui_pin_typed.h"

namespace gui_patch_automator_test {
namespace {

constexpr int kValue = 0;

struct Bench {
  Bench() {
    module = f.AddModule(u"Osc");
    cutoff = f.Create<PatchParameterFloat>(module, wvtest::Describe(0, DT_FLOAT, u"Cutoff", u"5"));
    f.root.running = true;
  }
  wvtest::PanelFixture f;
  CUG* module;
  PatchParameterFloat* cutoff;
};

TEST(GuiPatchAutomator, OneProxyPerFieldFollowsTheStoreWithoutEcho) {
  Bench b;
  GuiPatchAutomator automator(&b.f.manager);
  GuiPinIn<float> knob, readout;
  int told_knob = 0, told_readout = 0;
  knob.AddUpdateDelegate(new wvtest::UpdateCounter(&told_knob));
  readout.AddUpdateDelegate(new wvtest::UpdateCounter(&told_readout));
  const int handle = b.cutoff->GetHandle();
  EXPECT_TRUE(automator.ConnectGuiPin(handle, kValue, &knob, false));
  EXPECT_TRUE(automator.ConnectGuiPin(handle, kValue, &readout, false));
  EXPECT_EQ(automator.BindingCount(), 1);
  EXPECT_EQ(automator.GetPinCount(), 1);
  EXPECT_EQ(knob.GetFeature(), readout.GetFeature());
  EXPECT_EQ(knob.GetValue(), 5.0f);

  // A store push reaches both pins and is not written back.
  b.f.root.messages.clear();
  told_knob = told_readout = 0;
  b.cutoff->SetValue(-1, 7.0f);
  EXPECT_EQ(readout.GetValue(), 7.0f);
  EXPECT_EQ(told_knob, 1);
  EXPECT_EQ(told_readout, 1);
  EXPECT_EQ(b.f.root.Sent("ppc").size(), 1u);

  // A panel write reaches the parameter and its DSP twin once; the other pin hears it.
  b.f.root.messages.clear();
  told_knob = told_readout = 0;
  knob = 2.5f;
  EXPECT_EQ(b.cutoff->GetValue(), 2.5f);
  EXPECT_EQ(b.f.root.Sent("ppc").size(), 1u);
  EXPECT_EQ(told_readout, 1);
  EXPECT_EQ(told_knob, 0);

  // Removing the parameter leaves the proxy; its writes then go nowhere.
  b.f.manager.RemoveParameters(b.module, -1);
  b.f.root.messages.clear();
  knob = 1.0f;
  EXPECT_TRUE(b.f.root.messages.empty());
}

TEST(GuiPatchAutomator, PerVoiceFieldReadsEveryVoiceBeforeConnecting) {
  wvtest::PanelFixture f;
  CUG* module = f.AddModule(u"Voices");
  auto* gate = f.Create<PatchParameterFloat>(
      module, wvtest::Describe(0, DT_FLOAT, u"Pitch", u"1", u"", IO_PERSISTENT | IO_POLYPHONIC));
  ASSERT_NE(gate, nullptr);
  ASSERT_TRUE(gate->IsPolyphonic());
  for (int voice : {0, 64, 127}) {
    const float v = 10.0f + voice;
    gate->SetFieldRaw(kValue, voice, &v, 4);
  }
  GuiPatchAutomator automator(&f.manager);
  GuiArrayPin<float, StoragePolicyInput, kGuiArrayVoices> pin;
  std::vector<float> seen;
  struct Reader : IGuiPinUpdateDelegate {
    GuiArrayPin<float, StoragePolicyInput, kGuiArrayVoices>* pin;
    std::vector<float>* seen;
    void OnPinUpdate(int voice) override {
      void* data = nullptr;
      int size = 0;
      pin->GetValueRaw(&data, &size, voice);
      float v = 0;
      std::memcpy(&v, data, 4);
      std::free(data);
      seen->push_back(v);
    }
  };
  auto* reader = new Reader;
  reader->pin = &pin;
  reader->seen = &seen;
  pin.AddUpdateDelegate(reader);
  EXPECT_TRUE(automator.ConnectGuiPin(gate->GetHandle(), kValue, &pin, true));
  ASSERT_EQ(seen.size(), 128u);
  EXPECT_EQ(seen[0], 10.0f);
  EXPECT_EQ(seen[64], 74.0f);
  EXPECT_EQ(seen[127], 137.0f);
  EXPECT_EQ(seen[1], 1.0f);

  // A panel write of one voice reaches that voice of the parameter.
  const float v = 3.0f;
  pin.SetValueRaw(&v, 4, 5);
  EXPECT_EQ(gate->GetValue(-1, 5), 3.0f);
}

TEST(GuiPatchAutomator, BindsNothingForAHandleOrFieldItCannotServe) {
  Bench b;
  GuiPatchAutomator automator(&b.f.manager);
  GuiPinIn<float> pin;
  EXPECT_FALSE(automator.ConnectGuiPin(b.module->GetHandle(), kValue, &pin, false));
  EXPECT_FALSE(automator.ConnectGuiPin(999999, kValue, &pin, false));
  EXPECT_FALSE(automator.ConnectGuiPin(b.cutoff->GetHandle(), 99, &pin, false));  // no such field
  GuiPinOut<float> output;  // observes nothing
  EXPECT_FALSE(automator.ConnectGuiPin(b.cutoff->GetHandle(), kValue, &output, false));
  EXPECT_EQ(automator.BindingCount(), 0);
  EXPECT_FALSE(pin.IsConnected());
  GuiPatchAutomator hostless(nullptr);
  EXPECT_FALSE(hostless.ConnectGuiPin(b.cutoff->GetHandle(), kValue, &pin, false));
}

TEST(GuiPatchAutomator, DestroyingItDisconnectsEveryObserverAndLeavesTheHost) {
  Bench b;
  GuiPinIn<float> value_pin;
  GuiPinIn<float> normalized_pin;
  b.f.client.updates.clear();
  {
    GuiPatchAutomator automator(&b.f.manager);
    EXPECT_TRUE(automator.ConnectGuiPin(b.cutoff->GetHandle(), kValue, &value_pin, false));
    EXPECT_TRUE(automator.ConnectGuiPin(b.cutoff->GetHandle(), 15, &normalized_pin, false));
  }
  EXPECT_FALSE(value_pin.IsConnected());
  EXPECT_FALSE(normalized_pin.IsConnected());
  b.cutoff->SetValue(-1, 9.0f);  // no client left to reach a destroyed automator
  EXPECT_EQ(value_pin.GetValue(), 0.0f);
  EXPECT_FALSE(b.f.client.updates.empty());
}

}  // namespace
}  // namespace gui_patch_automator_test
