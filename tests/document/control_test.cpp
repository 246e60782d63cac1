// Control design objects: the patch-count and value-text tables (under a decimal-comma locale
// where the system has one), the panel rectangle and the old control objects' stored forms. The
// feedback delay's design object is tried with its real halves in container_test.cpp.
#include "document/control.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "document/container.h"
#include "document/file_version.h"
#include "platform/archive/archive.h"
#include "tests/document/design_fixture.h"
#include "tools/design_writer/design_writer.h"

namespace control_test {
namespace {

// A float control whose value is set directly.
class FloatControl : public CControl {
 public:
  using CControl::CControl;
  float GetFloatValue(int) override { return value; }
  void SetFloatValue(int, double v) override { value = static_cast<float>(v); }
  int GetIntValue(int) override { return int_value; }
  void SetIntValue(int, int v) override { int_value = v; }
  float value = 0;
  int int_value = 0;
};

// Sets the process-wide LC_NUMERIC category for one scope. The destructor puts the old locale back
// even when a fatal assertion leaves the test early, so later tests don't inherit the comma.
class DecimalComma {
 public:
  DecimalComma() {
    // A null name only queries. The returned string may be overwritten by the next setlocale call,
    // so it is copied into saved_ before the loop.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = previous != nullptr ? previous : "C";
    // setlocale returns null and changes nothing for a locale the system lacks. If all three are
    // missing, the test still runs, under the previous locale.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
  }
  ~DecimalComma() { std::setlocale(LC_NUMERIC, saved_.c_str()); }

 private:
  std::string saved_;
};

Module_Info* ControlType() {
  return wvtest::RegisterTestType(
      u"T21 Control", 0, {},
      {wvtest::MakePin(0, u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", IO_UI_COMMUNICATION),
       wvtest::MakePin(1, u"Hint", DR_IN, DT_TEXT, u"Turn me", u"", IO_UI_COMMUNICATION)});
}

TEST(Control, PatchCountFollowsTheIgnoreProgramChangePlug) {
  auto* container_type = wvtest::Types().container;
  CContainer parent(container_type);
  parent.Initialise(false);
  parent.SetCurrentPatch(9);
  // Built without a module type, so there is no plug to look up: the count falls back to 1.
  FloatControl bare;  // no plug
  EXPECT_EQ(bare.GetPatchCount(), 1);
  EXPECT_FALSE(bare.IsStoredPerProgram());
  auto* control =
      static_cast<FloatControl*>(parent.AddChild(std::make_unique<FloatControl>(ControlType())));
  IPlug* ignore = control->FindPlugByName(u"Ignore Program Change");
  ASSERT_NE(ignore, nullptr);
  // Plug off: 128 patches, and the index is the parent's 9. Plug on: a single patch, so the index
  // must be 0, as 9 would lie outside it.
  ignore->SetValueText(u"0");
  EXPECT_EQ(control->GetPatchCount(), 128);
  EXPECT_TRUE(control->IsStoredPerProgram());
  EXPECT_EQ(control->GetCurrentPatch(), 9) << "follows the parent's program";
  ignore->SetValueText(u"1");
  EXPECT_EQ(control->GetPatchCount(), 1);
  EXPECT_EQ(control->GetCurrentPatch(), 0);
  EXPECT_EQ(control->GetHint(), u"Turn me");
}

TEST(Control, ValueTextsUnderADecimalCommaLocale) {
  DecimalComma comma;
  FloatControl control;
  const struct {
    float value;
    const char16_t* text;
  } table[] = {{0.5f, u"0.500"}, {12.25f, u"12.25"}, {150.0f, u"150.0"}, {-3.0f, u"-3.000"}};
  // Decimals shrink as the magnitude grows: 0.5 shows three, 12.25 two, 150 one. The sign doesn't
  // count, so -3 still gets three. Locale-dependent formatting would give "0,500" here.
  for (const auto& row : table) {
    control.value = row.value;
    EXPECT_EQ(control.GetValueText(-1), row.text) << row.value;
  }
  // The reading direction: a parse that followed the comma locale would stop at the point and
  // yield 2.
  control.SetValueFromText(u"2.5");
  EXPECT_EQ(control.value, 2.5f);
  control.SetDatatype(DT_INT);
  control.SetValueFromText(u"42");
  EXPECT_EQ(control.GetValueText(), u"42");
  control.SetDatatype(DT_TEXT);
  // A starting value other than 9 makes an ignored write visible: text for an unsupported datatype
  // must leave the 7 alone.
  control.value = 7;
  control.SetValueFromText(-1, u"9");
  EXPECT_EQ(control.value, 7.0f);
  EXPECT_EQ(control.GetValueText(-1), u"UnSupported Datatype");
}

TEST(Control, PanelRectangleNotifiesOnlyChanges) {
  class Codes : public Notifiable {
   public:
    void OnNotify(Notifier*, int code, void*) override { codes.push_back(code); }
    std::vector<int> codes;
  } watcher;
  FloatControl control;
  control.CDocOb::Attach(&watcher);
  control.SetRect(VIEW_PANEL, {1, 2, 3, 4});
  control.SetRect(VIEW_PANEL, {1, 2, 3, 4});
  // One code for two calls: the first rectangle differs from the initial one, the second equals
  // what is already stored.
  EXPECT_EQ(watcher.codes, std::vector<int>{kDocObRectChanged});
  EXPECT_EQ(control.GetRect(VIEW_PANEL), (ViewRect{1, 2, 3, 4}));
  control.CDocOb::Detach(&watcher);
}

// The stored forms of CControl and control_ob, with the rectangle cut short.
TEST(Control, StoredFormsAreRead) {
  wv::ClassRegistry classes;
  RegisterDesignTreeClasses(classes);
  constexpr int kVersion = 114500;
  auto write = [&](bool old, bool cut) {
    wvtools::DesignWriter w;
    wvtools::ModuleFields fields;
    fields.title = u"Knob";
    // Index 2 of the stored rectangle is read back as its right edge.
    fields.panel_rect[2] = 40;
    auto doc_ob = [&] { wvtools::WriteDocObPart(w, kVersion, nullptr, 4); };
    if (old) {
      const std::vector<std::array<std::int32_t, 3>> triples{{1, 2, 3}};
      wvtools::WriteControlOb(w, kVersion, doc_ob, {}, fields, nullptr, &triples);
    } else {
      wvtools::WriteModule(w, kVersion, doc_ob, {}, fields, "CControl");
    }
    auto bytes = w.TakeBytes();
    // Dropping the tail must make the read throw rather than return a half-filled module. The old
    // form loses 18 bytes, the new one 2.
    if (cut) bytes.resize(bytes.size() - (old ? 18 : 2));
    return bytes;
  };
  // These bytes start directly with the object and carry no version, so the reader is told the one
  // the writer used.
  FileVersionScope scope(kVersion);
  for (bool old : {false, true}) {
    const auto bytes = write(old, false);
    wv::Archive archive(bytes, classes);
    auto* module = archive.ReadObjectOf<CUG>();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetTitle(), u"Knob");
    EXPECT_EQ(module->GetRect(VIEW_PANEL).right, 40);
    // Nothing may be left over: a field read with the wrong size could still give the right title.
    EXPECT_EQ(archive.Remaining(), 0u);
    const auto cut = write(old, true);
    wv::Archive short_archive(cut, classes);
    EXPECT_THROW(short_archive.ReadObjectOf<CUG>(), wv::ArchiveError);
  }
}

}  // namespace
}  // namespace control_test
