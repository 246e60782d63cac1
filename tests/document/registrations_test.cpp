// The document layer's module-type registrations: the GUI records of the image types, the panel
// group and the patch automator with their pin lists (merged into the run-time record of the
// same id where one exists), "VST Plugin" and "Step Sequencer" alone or after a module folder
// registered them, and duplicate ids and class names reported through the message notifier
// without holding the registries.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "document/design_load.h"
#include "document/design_tree.h"
#include "document/sequencer.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "platform/archive/class_record.h"
#include "platform/system/message_box.h"
#include "platform/text/wide_string.h"
#include "tests/support/capture_notifier.h"

namespace registrations_test {
namespace {

struct GuiType {
  const char16_t* id;
  const char16_t* group;
  const char16_t* name;
  int flags;
  std::size_t pin_count;
};

const GuiType kGuiTypes[] = {
    {u"Image2", u"Sub-Controls", u"Image2", 0x180, 9},
    {u"ImageJoystick", u"Sub-Controls", u"Joystick Image2", 0x180, 11},
    {u"ImageTinted", u"Sub-Controls", u"Tinted Image2", 0x180, 15},
    {u"Panel Group2", u"Controls", u"Panel Group2", 0x80, 1},
    {u"WV Patch Automator", u"MIDI", u"Patch Automator", 0x2180, 16},
};

struct GuiPinRow {
  const char16_t* id;
  int pin;
  const char16_t* name;
  int direction;
  int datatype;
  const char16_t* default_text;
  const char16_t* metadata;
  int flags;  // as declared; the registry adds the GUI-pin flag
  const char16_t* notes;
};

// The pins where the lists differ from one another or carry more than a name.
// clang-format off
const GuiPinRow kGuiPins[] = {
    {u"Image2", 0, u"Animation Position", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"Image2", 1, u"Filename", DR_IN, DT_TEXT, u"knob_sm", u"bmp", IO_FILENAME, u""},
    {u"Image2", 5, u"Mouse Down", DR_OUT, DT_BOOL, u"", u"", IO_PRIVATE, u""},
    {u"Image2", 8, u"Frame Count", DR_OUT, DT_INT, u"", u"", 0, u""},
    {u"ImageJoystick", 1, u"Filename", DR_IN, DT_TEXT, u"joystick_knob", u"bmp", IO_FILENAME, u""},
    {u"ImageJoystick", 7, u"Frame Count", DR_IN, DT_INT, u"", u"", IO_PRIVATE, u""},
    {u"ImageJoystick", 9, u"Position X", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"ImageJoystick", 10, u"Position Y", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"ImageTinted", 1, u"Filename", DR_IN, DT_TEXT, u"knob_sm", u"bmp", IO_FILENAME, u""},
    {u"ImageTinted", 9, u"Hue", DR_OUT, DT_FLOAT, u"", u"", IO_PRIVATE, u""},
    {u"ImageTinted", 11, u"Brightness", DR_OUT, DT_FLOAT, u"", u"", IO_PRIVATE, u""},
    {u"ImageTinted", 12, u"Hue", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"ImageTinted", 13, u"Saturation", DR_IN, DT_FLOAT, u"1", u"", 0, u""},
    {u"ImageTinted", 14, u"Brightness", DR_IN, DT_FLOAT, u"1", u"", 0, u""},
    {u"Panel Group2", 0, u"Text", DR_IN, DT_TEXT, u"Group", u"", 0, u""},
    {u"WV Patch Automator", 0, u"Program", DR_IN, DT_INT, u"", u"", 0x200100, u""},
    {u"WV Patch Automator", 3, u"Program Name", DR_OUT, DT_TEXT, u"", u"", 0x100, u""},
    {u"WV Patch Automator", 8, u"Channel", DR_OUT, DT_INT, u"", u"", 0, u""},
    {u"WV Patch Automator", 10, u"MidiChannelIn", DR_IN, DT_INT, u"", u"", 0x200100, u""},
    {u"WV Patch Automator", 13, u"PatchCommands", DR_IN, DT_TEXT, u"", u"", 0x200100, u"{FT_ENUM_LIST}"},
    {u"WV Patch Automator", 14, u"PatchCommands", DR_IN, DT_INT, u"", u"", 0x200100, u""},
    {u"WV Patch Automator", 15, u"PatchCommands", DR_OUT, DT_TEXT, u"", u"", 0x100, u""},
};
// clang-format on

void ExpectGuiTypes(const ModuleDatabase& registry, int extra_flags_of_automator) {
  for (const GuiType& type : kGuiTypes) {
    SCOPED_TRACE(wv::Narrow(type.id));
    const Module_Info* info = registry.FindModule(type.id);
    ASSERT_NE(info, nullptr);
    const bool automator = std::u16string_view(type.id) == u"WV Patch Automator";
    EXPECT_EQ(info->GetFlags(), type.flags | (automator ? extra_flags_of_automator : 0));
    EXPECT_EQ(info->GetGroupText(), type.group);
    EXPECT_EQ(info->GetNameText(), type.name);
    EXPECT_EQ(info->gui_pins().size(), type.pin_count);
    EXPECT_TRUE(info->IsGuiOrPinsReady());
    EXPECT_EQ(info->GetGuiFactory(), nullptr);  // the panel layer adds it
  }
  for (const GuiPinRow& row : kGuiPins) {
    SCOPED_TRACE(wv::Narrow(row.id) + " pin " + std::to_string(row.pin));
    const InterfaceObject* pin = registry.FindModule(row.id)->FindGuiPin(row.pin);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->GetNameRef(), row.name);
    EXPECT_EQ(pin->GetDirection(), row.direction);
    EXPECT_EQ(pin->GetDatatype(), row.datatype);
    EXPECT_EQ(pin->GetDefaultRef(), row.default_text);
    EXPECT_EQ(pin->GetMetadataRef(), row.metadata);
    EXPECT_EQ(pin->GetFlags(), row.flags | IO_UI_COMMUNICATION);
    // The notes "{FT_ENUM_LIST}" bind the pin to its parameter's enum list.
    EXPECT_EQ(pin->GetParameterFieldId(), row.notes[0] != 0 ? FT_ENUM_LIST : FT_VALUE);
  }
}

TEST(DesignRegistrations, GuiTypesStandAloneWithTheirPins) {
  ModuleDatabase registry;
  wvtest::CaptureNotifier notifier;
  RegisterDesignObjects(registry);
  ExpectGuiTypes(registry, 0);
  EXPECT_TRUE(registry.FindModule(u"WV Patch Automator")->dsp_pins().empty());
  EXPECT_TRUE(notifier.messages.empty());
}

// After the built-in types: the patch automator's GUI pins join its run-time record, which keeps
// its DSP pins and gets the GUI-side design object (CUG2).
TEST(DesignRegistrations, GuiPinsMergeIntoTheRunTimeRecordOfTheSameId) {
  static wv::ClassRegistry classes;
  RegisterDocumentClasses(classes);
  ModuleDatabase registry;
  wvtest::CaptureNotifier notifier;
  RegisterBuiltInModulesInto(registry, {});
  const Module_Info* automator = registry.FindModule(u"WV Patch Automator");
  const std::size_t dsp_pins = automator->dsp_pins().size();
  const int run_time_flags = automator->GetFlags();
  ASSERT_GT(dsp_pins, 0u);
  RegisterDesignObjects(registry);
  EXPECT_EQ(registry.FindModule(u"WV Patch Automator"), automator);
  ExpectGuiTypes(registry, run_time_flags);  // the flags of both registrations
  EXPECT_EQ(automator->dsp_pins().size(), dsp_pins);
  EXPECT_EQ(automator->FindPin(1)->GetNameRef(), u"MIDI In");
  std::unique_ptr<CUG> design(registry.CreateDesignObject(u"WV Patch Automator"));
  EXPECT_NE(dynamic_cast<CUG2*>(design.get()), nullptr);
  EXPECT_TRUE(notifier.messages.empty());
}

// "VST Plugin" and "Step Sequencer" through the registration constructor (which adds 0x1000);
// when a module folder registered the id first, only the design object is set and no duplicate
// is reported. A second run reports nothing either.
TEST(DesignRegistrations, VstPluginAndStepSequencer) {
  for (const bool folder_first : {false, true}) {
    SCOPED_TRACE(folder_first ? "a folder registered Step Sequencer first" : "alone");
    ModuleDatabase registry;
    wvtest::CaptureNotifier notifier;
    if (folder_first) {
      registry.RegisterModule(
          std::make_unique<Module_Info>(u"Step Sequencer", 444, 32829, nullptr, nullptr, 0x180));
    }
    RegisterDesignObjects(registry);
    RegisterDesignObjects(registry);
    EXPECT_TRUE(notifier.messages.empty());

    const Module_Info* vst = registry.FindModule(u"VST Plugin");
    ASSERT_NE(vst, nullptr);
    EXPECT_EQ(vst->GetNameStringId(), 440);
    EXPECT_EQ(vst->GetGroupStringId(), 32829);
    EXPECT_EQ(vst->GetFlags(), 0x188 | CF_BUILT_IN_PINS);

    const Module_Info* seq = registry.FindModule(u"Step Sequencer");
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->GetNameStringId(), 444);
    EXPECT_EQ(seq->GetGroupStringId(), 32829);
    EXPECT_EQ(seq->GetFlags(), 0x180 | CF_BUILT_IN_PINS);
    EXPECT_EQ(seq->GetDesignFactory(), &CreateStepSeq2DesignObject);
    std::unique_ptr<CUG> design(registry.CreateDesignObject(u"Step Sequencer"));
    EXPECT_NE(dynamic_cast<CStepSeq2*>(design.get()), nullptr);
  }
}

// A notifier that, while it shows a message, asks from another thread whether the registry can
// still be read, as a host's other thread (or a second plug-in instance) would.
class ProbingNotifier final : public wv::MessageNotifier {
 public:
  explicit ProbingNotifier(std::function<void()> probe) : probe_(std::move(probe)) {
    previous_ = wv::SetMessageNotifier(this);
  }
  ~ProbingNotifier() override { wv::SetMessageNotifier(previous_); }
  int Show(std::u16string_view text, std::u16string_view, unsigned) override {
    texts.emplace_back(text);
    // Kept past Show: a probe stuck on a held lock finishes once the caller releases it, and
    // the test fails on the count instead of hanging.
    probes_.push_back(std::async(std::launch::async, probe_));
    probes_finished +=
        probes_.back().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    return wv::kIdOk;
  }
  std::vector<std::u16string> texts;
  int probes_finished = 0;

 private:
  std::function<void()> probe_;
  std::vector<std::future<void>> probes_;
  wv::MessageNotifier* previous_;
};

struct ProbeRecord : wv::Serializable {
  static const wv::ClassRecord& RuntimeClass() {
    static const wv::ClassRecord record{"CProbe", 1, false, nullptr, nullptr};
    return record;
  }
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive&) override {}
};

struct OtherRecord : wv::Serializable {
  static const wv::ClassRecord& RuntimeClass() {
    static const wv::ClassRecord record{"CUG", 1, false, nullptr, nullptr};
    return record;
  }
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive&) override {}
};

TEST(DesignRegistrations, DuplicatesGoThroughTheNotifierWithoutHoldingTheRegistries) {
  {
    ModuleDatabase registry;
    RegisterDesignObjects(registry);
    ProbingNotifier notifier([&registry] {
      (void)registry.FindModule(u"Step Sequencer");
      registry.RegisterModule(std::make_unique<Module_Info>(u"Probe"));
    });
    const Module_Info* first = registry.FindModule(u"Step Sequencer");
    EXPECT_TRUE(registry.RegisterModule(
        std::make_unique<Module_Info>(u"Step Sequencer", 1, 2, nullptr, nullptr, 0)));
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_EQ(notifier.texts[0], u"RegisterModule Error. Module found twice. Step Sequencer");
    EXPECT_EQ(notifier.probes_finished, 1);
    EXPECT_EQ(registry.FindModule(u"Step Sequencer"), first);  // the first record stays
    EXPECT_NE(registry.FindModule(u"Probe"), nullptr);
  }
  {
    wv::ClassRegistry classes;
    RegisterDocumentClasses(classes);
    ProbingNotifier notifier([&classes] {
      (void)classes.Find("CUG");
      classes.Register(ProbeRecord::RuntimeClass());
    });
    RegisterDocumentClasses(classes);  // the same records again: nothing to report
    EXPECT_TRUE(notifier.texts.empty());
    EXPECT_FALSE(classes.Register(OtherRecord::RuntimeClass()));
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_EQ(notifier.texts[0], u"RegisterClass Error. Class found twice. CUG");
    EXPECT_EQ(notifier.probes_finished, 1);
    EXPECT_EQ(classes.Find("CUG"), &CUG::RuntimeClass());  // the first stays
    EXPECT_EQ(classes.Find("CProbe"), &ProbeRecord::RuntimeClass());
  }
}

}  // namespace
}  // namespace registrations_test
