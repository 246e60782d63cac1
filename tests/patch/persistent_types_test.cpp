// The persistent-type registry: the DSP-side ids make their classes, other ids make nothing, the
// first registration of an id stays, and each panel datatype names its DSP twin.
#include "patch/persistent_types.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/interface_object.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_parameter_host.h"
#include "patch/patch_parameter_typed.h"

namespace persistent_types_test {
namespace {

// The cast to T* also passes for a class derived from T. An id without a factory gives a null
// pointer, dynamic_cast of null is null, and so the answer is false rather than a crash. The made
// object dies when this returns.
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
  // The range takes in a negative id and two past the highest known one. With only the DSP side
  // registered, the panel ids must be empty too: 6 gives null here, but makes a
  // PatchParameterFloat in the next test.
  for (int id = -1; id <= 30; ++id) {
    if (dsp.count(id) == 0) {
      EXPECT_EQ(registry.Create(id), nullptr) << id;
    }
  }
}

// Both sides registered: the fifteen ids make their classes, every other id nothing.
TEST(PersistentTypesTest, PanelAndDspIdsTogether) {
  PersistentTypeRegistry registry;
  RegisterPanelPatchParameterTypes(registry);
  RegisterDspPatchParameterTypes(registry);
  EXPECT_TRUE(Makes<PatchParameterEnum>(registry, 0));
  EXPECT_TRUE(Makes<PatchParameterText>(registry, 1));
  EXPECT_TRUE(Makes<PatchParameterBool>(registry, 4));
  EXPECT_TRUE(Makes<PatchParameterFloat>(registry, 6));
  EXPECT_TRUE(Makes<PatchParameterInt>(registry, 8));
  EXPECT_TRUE(Makes<PatchParameterBlob>(registry, 10));
  EXPECT_TRUE(Makes<PatchParameter_host_Program>(registry, 25));
  EXPECT_TRUE(Makes<PatchParameter_host_ProgramName>(registry, 26));
  EXPECT_TRUE(Makes<PatchParameter_host_ProgramNamesList>(registry, 27));
  EXPECT_TRUE(Makes<DspParameterBlob>(registry, 28));
  // Ids 25 to 27 lie between DSP ids but come from the panel registration, since the DSP-only test
  // finds them empty.
  const std::set<int> known = {0, 1, 4, 6, 8, 10, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  for (int id = -1; id <= 30; ++id) {
    if (known.count(id) == 0) {
      EXPECT_EQ(registry.Create(id), nullptr) << id;
    }
  }
  // Each panel type names its own id and its twin's.
  const std::unique_ptr<PersistentParameter> made = registry.Create(6);
  // A borrowed pointer into the object that made owns, so made has to outlive it.
  const auto* p = dynamic_cast<PatchParameter_base*>(made.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPersistentTypeId(), 6);
  EXPECT_EQ(p->GetDspTypeId(), DspTypeIdForDatatype(DT_FLOAT));
}

TEST(PersistentTypesTest, ASecondRegistrationKeepsTheFirstFactory) {
  PersistentTypeRegistry registry;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((registry.Register<DspParameterBool, 23>()));
  // This goes through the overload that takes a ready factory. It is refused because 23 is taken,
  // so 23 must still make a DspParameterBool below.
  EXPECT_FALSE(
      (registry.Register(23, std::make_unique<PersistanceRegister<DspParameterInt, 23>>())));
  EXPECT_TRUE(Makes<DspParameterBool>(registry, 23));
  // A null factory is refused even though id 5 is free in this registry.
  EXPECT_FALSE(registry.Register(5, nullptr));
}

TEST(PersistentTypesTest, TheProcessWideRegistryHoldsTheDspTypesOnce) {
  // The registry outlives this test, so a repeated call has to be harmless: id 22 must still make
  // its class after the second one.
  RegisterPatchParameterTypes();
  RegisterPatchParameterTypes();
  EXPECT_TRUE(Makes<DspParameterFloat>(GetPersistentTypes(), 22));
}

TEST(PersistentTypesTest, EachPanelDatatypeNamesItsTwin) {
  // A twin of -1 means the datatype has no DSP class, which also holds for the raw values 7 and
  // -3. The other twins are the ids of the first test: DT_FLOAT gives 22, which makes a
  // DspParameterFloat.
  const struct {
    int datatype;
    int twin;
  } cases[] = {{DT_ENUM, 21},   {DT_TEXT, 20}, {DT_BOOL, 23}, {DT_FLOAT, 22},
               {DT_INT, 24},    {DT_BLOB, 28}, {DT_MIDI, -1}, {DT_AUDIO, -1},
               {DT_DOUBLE, -1}, {7, -1},       {-3, -1}};
  for (const auto& c : cases) EXPECT_EQ(DspTypeIdForDatatype(c.datatype), c.twin) << c.datatype;
}

}  // namespace

}  // namespace persistent_types_test
