// The control modules driven end to end through the DSP-side patch memory, with no bench
// shortcut: the real engine, a root container with its patch manager and parameter setter, each
// module's "patchValue" input bound to its parameter, "ppc" and "setp" through the GUI-to-DSP
// queue, the queue serviced every few blocks as the plug-in's output module does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "modules/controls/ug_combobox.h"
#include "modules/controls/ug_slider.h"
#include "modules/controls/ug_text_entry.h"
#include "patch/dsp_patch_parameter.h"
#include "tests/patch/patch_engine.h"
#include "tests/support/module_bench.h"

namespace control_patch_test {
namespace {

using wvtest::Bytes;
using wvtest::PatchEngine;
using wvtest::Recorder;

constexpr int kBlock = PatchEngine::kBlock;
constexpr int kPeriod = PatchEngine::kServicePeriod;

// The module's "patchValue" input bound to a new parameter of `type_id` (128 programs), as the
// design's set-up does: the input first gets its hidden driver on the setter.
template <typename P>
P* BindParameter(PatchEngine& e, int type_id, int handle, ug_base* module, int pin,
                 int module_handle) {
  module->GetPlug(pin)->SetDefault(u"0");
  e.engine.RegisterModule(module, module_handle);
  auto* p = static_cast<P*>(e.manager->CreateParameterById(type_id));
  p->handle = handle;
  p->SetStorageSize(128, 1);
  p->SetModuleHandle(module_handle);
  p->BindToModule(pin);
  return p;
}

Recorder& RecordOutput(PatchEngine& e, ug_base* module, int pin, int datatype) {
  Recorder* recorder = e.Add(std::make_unique<Recorder>(datatype));
  ug_base::ConnectPlugs(module->GetPlug(pin), recorder->Input());
  return *recorder;
}

struct SliderRig {
  explicit SliderRig(float initial_volts) {
    slider = e.Add(std::make_unique<ug_slider>());
    out = &RecordOutput(e, slider, ug_slider::kSignalOut, DT_AUDIO);
    parameter = BindParameter<DspParameterFloat>(e, kDspTypeFloat, 5000, slider,
                                                 ug_slider::kPatchValue, 700);
    parameter->SetStoredValue(&initial_volts, 4, 0, 0);
    e.Start();
  }
  PatchEngine e;
  ug_base* slider = nullptr;
  Recorder* out = nullptr;
  DspParameterFloat* parameter = nullptr;
};

// The stored value is there from the first sample; a "ppc" sent between two services starts the
// ramp (plain slider: the rate / 32) within one service period, and it lands on the new value.
TEST(ControlPatchTest, APpcStartsTheSlidersRampWithinOneServicePeriod) {
  SliderRig rig(5.0f);
  rig.e.Run(kBlock);
  EXPECT_EQ(rig.out->samples[0], 0.5f);
  rig.e.Run(kBlock * 3 + 10);
  const SampleTime sent = rig.e.engine.GetNow();
  ASSERT_TRUE(rig.e.Send(5000, "ppc", Bytes().U8(0).I32(0).F32(10.0f).bytes));
  const int ramp = static_cast<int>(rig.e.engine.GetSampleRate()) / 32;
  rig.e.Run(kPeriod + ramp + kBlock);
  ASSERT_FALSE(rig.out->states.empty());
  const auto started = rig.out->states.end() - 2;
  EXPECT_EQ(started->state, ST_RUN);
  EXPECT_GE(started->time, sent);
  EXPECT_LE(started->time, sent + kPeriod);
  EXPECT_EQ(rig.out->states.back().state, ST_STATIC);
  EXPECT_EQ(rig.out->states.back().time, started->time + ramp - 1);
  EXPECT_EQ(rig.out->samples[started->time - 1], 0.5f);
  EXPECT_GT(rig.out->samples[started->time], 0.5f);
  EXPECT_EQ(rig.out->samples.back(), 1.0f);
}

// A program change restores the List Entry's choice and the Text Entry's text of the new
// program, each sent once.
TEST(ControlPatchTest, AProgramChangeRestoresChoiceAndTextWithOneSendEach) {
  PatchEngine e;
  ug_base* list = e.Add(std::make_unique<ug_combobox>());
  ug_base* text = e.Add(std::make_unique<ug_text_entry>());
  Recorder& choice = RecordOutput(e, list, ug_combobox::kChoice, DT_ENUM);
  Recorder& words = RecordOutput(e, text, ug_text_entry::kTextOut, DT_TEXT);
  auto* list_parameter =
      BindParameter<DspParameterEnum>(e, kDspTypeEnum, 5001, list, ug_combobox::kPatchValue, 701);
  auto* text_parameter =
      BindParameter<DspParameterText>(e, kDspTypeText, 5002, text, ug_text_entry::kPatchValue, 702);
  const int two = 2;
  const int four = 4;
  list_parameter->SetStoredValue(&two, 4, 0, 0);
  list_parameter->SetStoredValue(&four, 4, 5, 0);
  const std::u16string first = u"first.wav";
  const std::u16string fifth = u"Program five's file.wav";
  text_parameter->SetStoredValue(first.data(), static_cast<int>(first.size() * 2), 0, 0);
  text_parameter->SetStoredValue(fifth.data(), static_cast<int>(fifth.size() * 2), 5, 0);
  e.Start();
  e.Run(kPeriod);
  ASSERT_EQ(choice.values.size(), 1u);
  EXPECT_EQ(choice.values[0].number, 2);
  ASSERT_EQ(words.values.size(), 1u);
  EXPECT_EQ(words.values[0].text, first);

  ASSERT_TRUE(e.Send(PatchEngine::kRootHandle, "setp", Bytes().I32(5).bytes));
  e.Run(2 * kPeriod);
  ASSERT_EQ(choice.values.size(), 2u);
  EXPECT_EQ(choice.values[1].number, 4);
  ASSERT_EQ(words.values.size(), 2u);
  EXPECT_EQ(words.values[1].text, fifth);
}

// Two engines in one process (two plug-in instances) keep their own values: each slider follows
// only its own parameter.
TEST(ControlPatchTest, TwoEnginesKeepTheirOwnValues) {
  SliderRig a(2.0f);
  SliderRig b(8.0f);
  a.e.Run(kBlock);
  b.e.Run(kBlock);
  ASSERT_TRUE(a.e.Send(5000, "ppc", Bytes().U8(0).I32(0).F32(4.0f).bytes));
  const int settle = kPeriod + static_cast<int>(a.e.engine.GetSampleRate()) / 32 + kBlock;
  a.e.Run(settle);
  b.e.Run(settle);
  EXPECT_EQ(a.out->samples.back(), SliderValue(4.0f));
  EXPECT_EQ(b.out->samples.back(), SliderValue(8.0f));
  for (float s : b.out->samples) ASSERT_EQ(s, SliderValue(8.0f));
}

}  // namespace
}  // namespace control_patch_test
