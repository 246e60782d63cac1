// Older-SDK pins bound to patch memory (panel/sdk2_mappers.h) with the real patch manager: its
// panel binder is this layer's, the pins are the plugs of design modules under a program memory,
// and "PatchMemListIn_B" and ui_control2 (panel/gui_param_modules.h) are driven the same way.
#include "panel/sdk2_mappers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/line.h"
#include "document/plug.h"
#include "panel/gui_modules.h"
#include "panel/gui_param_modules.h"
#include "patch/gui_patch_automator.h"
#include "tests/patch/patch_panel_fixture.h"

namespace sdk2_mappers_test {
namespace {

using wvtest::PanelFixture;

constexpr int kBound = IO_UI_COMMUNICATION | IO_PATCH_STORE;

// The module types of these tests, each one parameter-bound older-SDK output (form A records).
ModuleDatabase& Types() {
  static ModuleDatabase registry;
  static const bool done = [] {
    RegisterGuiSideModules(registry);
    static constexpr PinDescriptionEntry kEnum[] = {
        {u"Enum", DR_OUT, DT_ENUM, u"1", u"A,B,C", kBound, nullptr}};
    static constexpr PinDescriptionEntry kText[] = {
        {u"Text", DR_OUT, DT_TEXT, u"x", u"wav", kBound | IO_FILENAME, nullptr}};
    static constexpr PinDescriptionEntry kBool[] = {
        {u"Bool", DR_OUT, DT_BOOL, u"0", u"", kBound, nullptr}};
    static constexpr PinDescriptionEntry kInt[] = {
        {u"Int", DR_OUT, DT_INT, u"3", u"", kBound, nullptr}};
    // The second float pin stands for the parameter's short name: it binds only its value.
    static constexpr PinDescriptionEntry kFloat[] = {
        {u"Float", DR_OUT, DT_FLOAT, u"1.5", u"", kBound, nullptr},
        {u"Named", DR_OUT, DT_FLOAT, u"", u"", kBound, u"{FT_SHORT_NAME}"}};
    // A list source: an older-SDK list output of default "2".
    static constexpr PinDescriptionEntry kList[] = {
        {u"List", DR_OUT, DT_ENUM, u"2", u"Zero,One,Two,Three", IO_UI_COMMUNICATION, nullptr}};
    const std::pair<const char*, std::span<const PinDescriptionEntry>> types[] = {
        {"S2 Enum", kEnum}, {"S2 Text", kText},   {"S2 Bool", kBool},
        {"S2 Int", kInt},   {"S2 Float", kFloat}, {"S2 List", kList}};
    for (const auto& [id, pins] : types) {
      registry.RegisterStaticModule(StaticModuleInfo{0, id, 0, 0, nullptr, nullptr,
                                                     CF_STRUCTURE_VIEW, pins.data(),
                                                     static_cast<int>(pins.size())});
    }
    return true;
  }();
  (void)done;
  return registry;
}

// The container the modules sit in: it answers the fixture's patch manager as program memory.
class MemoryParent final : public CUG {
 public:
  explicit MemoryParent(PanelFixture& f) : f_(f) { SetParent(&f.root); }
  IModuleProgramMemory* GetProgramMemory() override { return &f_.manager; }

 private:
  PanelFixture& f_;
};

struct Rig {
  Rig() {
    RegisterPatchParameterTypes();
    SetPatchPanelBinderFactory(&MakePatchPanelBinder);
  }
  // A module of `id` under the memory, not yet initialised.
  template <typename T = CUG>
  T* Add(const char16_t* id) {
    modules.push_back(std::make_unique<T>(Types().FindModule(id)));
    T* m = static_cast<T*>(modules.back().get());
    m->SetParent(&parent);
    f.document.registry.RegisterNew(m);
    return m;
  }
  PatchParameter_base* Parameter(CUG* m) {
    f.manager.CreateModuleParameter(m, *m->GetModuleInfo()->FindParameter(0));
    return f.manager.FindParameter(m, 0);
  }
  GuiPatchAutomator* Automator() {
    auto* binder = dynamic_cast<PatchPanelBinder*>(f.manager.GetPanelBinder());
    return binder != nullptr ? &binder->Automator() : nullptr;
  }
  ~Rig() {
    modules.clear();  // before the memory they belong to
  }

  PanelFixture f;
  MemoryParent parent{f};
  std::vector<std::unique_ptr<CUG>> modules;
};

template <typename T>
void SetField(PatchParameter_base* p, int field, const T& value) {
  ASSERT_EQ(p->SetFieldRaw(field, 0, &value, sizeof value), 0);
}
void SetText(PatchParameter_base* p, int field, const std::u16string& text) {
  ASSERT_EQ(p->SetFieldRaw(field, 0, text.data(), static_cast<int>(text.size() * 2)), 0);
}
std::string Field(PatchParameter_base* p, int field) {
  RawField raw;
  p->GetFieldRaw(field, 0, &raw);
  return wvtest::Raw(raw);
}
std::string Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

template <typename T, typename M>
variable_base<T, M>* DesignValue(CUG* m, int plug) {
  return dynamic_cast<variable_base<T, M>*>(m->GetPlug(plug)->GetGuiValue());
}

// Counts what the design value's other watchers hear.
template <typename T, typename M>
struct Watcher final : control_std<T, M> {
  void OnValueChanged() override { ++told; }
  int told = 0;
};

// After binding, each design value holds the parameter's value of the current program; a design
// change reaches the parameter once and is not echoed; the parameter's changes reach the design.
TEST(Sdk2Mappers, DesignValuesFollowTheirParametersBothWays) {
  const int before = Sdk2MapperCount();
  {
    Rig rig;
    // enum: 70000 from the parameter arrives as its low 16 bits.
    CUG* e = rig.Add(u"S2 Enum");
    PatchParameter_base* pe = rig.Parameter(e);
    SetField(pe, FT_VALUE, 70000);
    e->Initialise(false);
    auto* ev = DesignValue<short, MetaData_enum>(e, 0);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->GetValue(), 4464);

    CUG* t = rig.Add(u"S2 Text");
    PatchParameter_base* pt = rig.Parameter(t);
    SetText(pt, FT_VALUE, u"stored");
    t->Initialise(false);
    EXPECT_EQ((DesignValue<std::u16string, MetaData_filename>(t, 0)->GetValue()), u"stored");

    CUG* b = rig.Add(u"S2 Bool");
    PatchParameter_base* pb = rig.Parameter(b);
    SetField(pb, FT_VALUE, true);
    b->Initialise(false);
    EXPECT_TRUE((DesignValue<bool, MetaData_none>(b, 0)->GetValue()));

    CUG* i = rig.Add(u"S2 Int");
    PatchParameter_base* pi = rig.Parameter(i);
    SetField(pi, FT_VALUE, 77);
    i->Initialise(false);
    auto* iv = DesignValue<int, MetaData_none>(i, 0);
    EXPECT_EQ(iv->GetValue(), 77);

    // A design change: written into the parameter once, its watchers told once, no echo.
    Watcher<int, MetaData_none> watcher;
    ASSERT_TRUE(watcher.ConnectTo(iv));
    watcher.told = 0;
    const std::size_t updates = rig.f.client.Of(pi->GetHandle(), FT_VALUE).size();
    iv->SetValue(12, nullptr);
    EXPECT_EQ(Field(pi, FT_VALUE), wvtest::RawOf(std::int32_t{12}));
    EXPECT_EQ(rig.f.client.Of(pi->GetHandle(), FT_VALUE).size(), updates + 1);
    EXPECT_EQ(watcher.told, 1);
    // The parameter's change (another program's value) reaches the design value.
    rig.f.manager.SetPatch(5);
    EXPECT_EQ(iv->GetValue(), 3);  // program 5 holds the default
    rig.f.manager.SetPatch(0);
    EXPECT_EQ(iv->GetValue(), 12);

    // The enum list reaches field 7 at its next change, not at binding.
    EXPECT_NE(Field(pe, FT_ENUM_LIST), Bytes(u"P,Q"));
    ev->GetMetaData()->SetEnumList(u"P,Q");
    EXPECT_EQ(Field(pe, FT_ENUM_LIST), Bytes(u"P,Q"));

    // Float: the range follows fields 5 and 6; the short-name pin binds only its value, to 0.
    CUG* fl = rig.Add(u"S2 Float");
    PatchParameter_base* pf = rig.Parameter(fl);
    SetField(pf, FT_RANGE_LO, -2.0f);
    SetField(pf, FT_RANGE_HI, 4.0f);
    SetField(pf, FT_VALUE, 3.25f);
    const int bindings = rig.Automator()->BindingCount();
    fl->Initialise(false);
    auto* fv = DesignValue<float, MetaData_ranged<float>>(fl, 0);
    EXPECT_EQ(fv->GetValue(), 3.25f);
    EXPECT_EQ(fv->GetMetaData()->GetMinimum(), -2.0f);
    EXPECT_EQ(fv->GetMetaData()->GetMaximum(), 4.0f);
    EXPECT_EQ((DesignValue<float, MetaData_ranged<float>>(fl, 1)->GetValue()), 3.25f);
    EXPECT_EQ(rig.Automator()->BindingCount(), bindings + 3);  // fields 0, 6, 5
    EXPECT_EQ(Sdk2MapperCount(), before + 6);
  }
  // Destroying the manager's automator deleted every mapper.
  EXPECT_EQ(Sdk2MapperCount(), before);
}

// A mapper goes once the proxy it watched has told every observer that it goes, not while the
// proxy is still walking them: an observer after the mapper on the same proxy still sees it.
TEST(Sdk2Mappers, MappersGoAfterTheProxysWalk) {
  struct Late final : control_std<int, MetaData_none> {
    void Disconnect() override {
      control_std<int, MetaData_none>::Disconnect();
      mappers_then = Sdk2MapperCount();
    }
    int mappers_then = -1;
  };
  const int before = Sdk2MapperCount();
  Late late;
  {
    Rig rig;
    CUG* m = rig.Add(u"S2 Int");
    PatchParameter_base* p = rig.Parameter(m);
    m->Initialise(false);
    ASSERT_EQ(Sdk2MapperCount(), before + 1);
    ASSERT_TRUE(rig.Automator()->ConnectField(p->GetHandle(), FT_VALUE, &late, false));
  }
  EXPECT_EQ(late.mappers_then, before + 1);
  EXPECT_EQ(Sdk2MapperCount(), before);
}

// Pins of the datatypes without a mapper (3, 2, 5, 10) get none and bind nothing.
TEST(Sdk2Mappers, OtherDatatypesGetNoMapper) {
  Rig rig;
  CUG* m = rig.Add(u"S2 Int");
  PatchParameter_base* p = rig.Parameter(m);
  m->Initialise(false);
  auto* binder = dynamic_cast<PatchPanelBinder*>(rig.f.manager.GetPanelBinder());
  ASSERT_NE(binder, nullptr);
  const int mappers = Sdk2MapperCount();
  const int bindings = binder->Automator().BindingCount();
  for (int datatype : {int{DT_DOUBLE}, int{DT_MIDI}, int{DT_BLOB}, 10}) {
    InterfaceObject description(0, PinDescriptionEntry{u"Other", DR_OUT, datatype, u"", u"",
                                                       kBound | IO_OLD_STYLE_SDK, nullptr});
    CPlug4 pin(m, &description);
    binder->ConnectSdk2Plug(*p, pin);
    EXPECT_EQ(Sdk2MapperCount(), mappers) << datatype;
  }
  EXPECT_EQ(binder->Automator().BindingCount(), bindings);
}

// "PatchMemListIn_B": joined to a list of default "2" it takes that list and 2 and writes 2
// back; a program change reaches "Value" through the parameter and "List Out" follows; each
// program's choice survives a chunk save and load.
TEST(Sdk2Mappers, PatchMemListIn) {
  Rig rig;
  CUG* source = rig.Add(u"S2 List");
  source->Initialise(false);
  auto* list_in = rig.Add<ui_param_enum_in_B>(u"PatchMemListIn_B");
  list_in->Initialise(false);
  PatchParameter_base* p = rig.f.manager.FindParameter(list_in, 0);
  ASSERT_NE(p, nullptr);
  auto line = std::make_unique<CLine2>(source->GetPlug(0), list_in->GetPlug(2));
  source->GetPlug(0)->ConnectGuiValues();
  auto* value = DesignValue<short, MetaData_enum>(list_in, 1);
  auto* list = DesignValue<short, MetaData_enum>(source, 0);
  EXPECT_EQ(value->GetMetaData()->GetEnumList(), u"Zero,One,Two,Three");
  EXPECT_EQ(value->GetValue(), 2);
  EXPECT_EQ(list->GetValue(), 2);
  EXPECT_EQ(Field(p, FT_VALUE), wvtest::RawOf(std::int32_t{2}));

  rig.f.manager.SetPatch(1);
  SetField(p, FT_VALUE, std::int32_t{3});
  EXPECT_EQ(value->GetValue(), 3);
  EXPECT_EQ(list->GetValue(), 3);
  rig.f.manager.SetPatch(0);
  EXPECT_EQ(value->GetValue(), 2);
  EXPECT_EQ(list->GetValue(), 2);

  const std::vector<std::uint8_t> bank = rig.f.manager.GetChunk(false);
  SetField(p, FT_VALUE, std::int32_t{0});
  rig.f.manager.SetPatch(1);
  SetField(p, FT_VALUE, std::int32_t{0});
  EXPECT_EQ(list->GetValue(), 0);
  ASSERT_EQ(rig.f.manager.CheckChunk(bank, false).verdict, CPatchManager::ChunkVerdict::kLoads);
  rig.f.manager.SetChunk(bank, false);
  EXPECT_EQ(value->GetValue(), 3);
  EXPECT_EQ(list->GetValue(), 3);
  rig.f.manager.SetPatch(0);
  EXPECT_EQ(list->GetValue(), 2);
  line.reset();
}

}  // namespace
}  // namespace sdk2_mappers_test
