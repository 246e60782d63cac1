// The meters through the real DSP-side patch memory: a "Volt Meter" whose "patchValue" output is
// bound to a patch parameter, watched by the container's "WV Patch Parameter Watcher", which
// carries each reading into the parameter and, once per changed tick, to the panel ("ppc"); and a
// meter fed by several voices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/plugin_program_state.h"
#include "modules/built_in_modules.h"
#include "modules/meters/ug_volt_meter.h"
#include "modules/voices/ug_voice_monitor.h"
#include "patch/dsp_patch_manager.h"
#include "patch/persistent_types.h"
#include "tests/support/module_bench.h"

namespace meters_patch_test {
namespace {

TEST(MetersPatchTest, AVoltMeterReadingBecomesItsParametersValue) {
  PluginProgramState programs(128);  // outlives the bench's engine
  wvtest::ModuleBench bench(96);
  RegisterPatchParameterTypes();
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.SetProgramState(&programs);
  auto owned = std::make_unique<dsp_patch_manager>(&bench.Root());
  dsp_patch_manager* manager = owned.get();
  bench.Root().patchManager = std::move(owned);

  auto* meter = bench.AddAs<ug_volt_meter>(u"Volt Meter");
  const int handle = bench.AttachDesignObject(meter, u"Volt Meter")->GetHandle();
  wvtest::Recorder& readings = bench.Record(meter, u"patchValue");
  bench.Drive(meter, u"Signal in").Hold(0.5);
  auto* p = static_cast<DspParameterFloat*>(manager->CreateParameterById(kDspTypeFloat));
  p->SetStorageSize(1, 1);
  p->SetModuleHandle(handle);
  p->BindToModule(meter->FindPlugById(ug_volt_meter::kPatchValue)->index);
  bench.Run(4 * 44100);

  ASSERT_GE(readings.values.size(), 2u);
  int size = 0;
  const void* stored = p->GetValue(0, size);
  ASSERT_EQ(size, 4);
  float value = 0.0f;
  std::memcpy(&value, stored, 4);
  EXPECT_EQ(value, static_cast<float>(readings.LastValue()));
  EXPECT_NEAR(value, 5.0f, 1e-4f);

  // One report per changed tick, each carrying that tick's reading: the origin flag, then
  // {voice, patch, value} for the changed patch, then -1.
  std::vector<float> reported;
  for (const auto& m : bench.GuiMessages("ppc")) {
    if (m.handle != p->handle) continue;
    ASSERT_EQ(m.payload.size(), 17u);
    float v = 0.0f;
    std::memcpy(&v, m.payload.data() + 9, 4);
    reported.push_back(v);
  }
  std::vector<float> sent;
  for (const auto& v : readings.values) sent.push_back(static_cast<float>(v.number));
  EXPECT_EQ(reported, sent);
}

// A meter fed by a polyphonic source stays one module (an aggregator) and reads the sum of the
// voices; no voice monitor watches the wires into it (it is ignored by voice monitoring), so the
// meter keeps no released voice alive.
TEST(MetersVoicesTest, AMeterReadsTheSumOfItsVoices) {
  wvtest::ModuleBench bench(96);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  auto* source = bench.Add<wvtest::NoteSource>();
  auto* meter = bench.AddAs<ug_volt_meter>(u"Volt Meter");
  wvtest::Recorder& reading = bench.Record(meter, u"patchValue");
  bench.Connect(source->GetPlug(0), bench.Pin(meter, u"Signal in"));
  bench.Root().SetPolyphony(4);
  bench.Root().SetPolyphonyReserve(0);
  bench.Start();
  for (const auto& v : bench.Root().voices) v->Suspend(0);
  bench.At(100, [&] {
    for (int key : {10, 20, 30, 40}) bench.Root().NoteOn(100, key, 100, VoiceList::kSoftSteal);
  });
  bench.Run(44100);
  EXPECT_EQ(bench.ModulesOf<ug_volt_meter>().size(), 1u);
  EXPECT_TRUE(bench.ModulesOf<ug_voice_monitor>().empty());
  EXPECT_NEAR(reading.LastValue(), 10.0, 1e-3) << "0.1 + 0.2 + 0.3 + 0.4, times 10";
}

}  // namespace
}  // namespace meters_patch_test
