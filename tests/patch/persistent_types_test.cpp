// The persistent-type registry: the DSP-side ids make their classes, other ids make nothing, the
// first registration of an id stays, and each panel datatype names its DSP twin.
#include "patch/persistent_types.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/interface_object.h"
#include "patch/dsp_patch_parameter.h"

namespace {

template <typename T>
bool Makes(const PersistentTypeRegistry& registry, int id) {
  std::unique_ptr<PersistentParameter> made = registry.Create(id);
  return dynamic_cast<T*>(made.get()) != nullptr;
}

TEST(PersistentTypesTest, DspIdsMakeTheirClassesAndOtherIdsNothing) {
  PersistentTypeRegistry registry;
  RegisterDspPatchParameterTypes(registry);
  EXPECT_TRUE(Makes<DspParameterText>(registry, 20));
  EXPECT_TRUE(Makes<DspParameterEnum>(registry, 21));
  EXPECT_TRUE(Makes<DspParameterFloat>(registry, 22));
  EXPECT_TRUE(Makes<DspParameterBool>(registry, 23));
  EXPECT_TRUE(Makes<DspParameterInt>(registry, 24));
  EXPECT_TRUE(Makes<DspParameterBlob>(registry, 28));
  const std::set<int> dsp = {20, 21, 22, 23, 24, 28};
  for (int id = -1; id <= 30; ++id) {
    if (dsp.count(id) == 0) {
      EXPECT_EQ(registry.Create(id), nullptr) << id;
    }
  }
}

TEST(PersistentTypesTest, ASecondRegistrationKeepsTheFirstFactory) {
  PersistentTypeRegistry registry;
  EXPECT_TRUE((registry.Register<DspParameterBool, 23>()));
  EXPECT_FALSE(
      (registry.Register(23, std::make_unique<PersistanceRegister<DspParameterInt, 23>>())));
  EXPECT_TRUE(Makes<DspParameterBool>(registry, 23));
  EXPECT_FALSE(registry.Register(5, nullptr));
}

TEST(PersistentTypesTest, TheProcessWideRegistryHoldsTheDspTypesOnce) {
  RegisterPatchParameterTypes();
  RegisterPatchParameterTypes();
  EXPECT_TRUE(Makes<DspParameterFloat>(GetPersistentTypes(), 22));
}

TEST(PersistentTypesTest, EachPanelDatatypeNamesItsTwin) {
  const struct {
    int datatype;
    int twin;
  } cases[] = {{DT_ENUM, 21},   {DT_TEXT, 20}, {DT_BOOL, 23}, {DT_FLOAT, 22},
               {DT_INT, 24},    {DT_BLOB, 28}, {DT_MIDI, -1}, {DT_AUDIO, -1},
               {DT_DOUBLE, -1}, {7, -1},       {-3, -1}};
  for (const auto& c : cases) EXPECT_EQ(DspTypeIdForDatatype(c.datatype), c.twin) << c.datatype;
}

}  // namespace
