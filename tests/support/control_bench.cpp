/*
 * Runs a control under test in a live WvVst effect: the constructor writes a small design, builds
 * the effect from its bytes, opens the editor on a headless screen and looks up the
 * BenchControlHost there. A value set on the panel side goes through BenchParameter into the
 * "Value" pin; Blocks lets the engine carry it to the run-time module, where DspValueText reads it
 * from the "patchValue" side. The host callback finds the current bench through g_bench, so one
 * bench at a time collects automation. A factory must be registered before a host asks for its
 * name, and a test must see Ok() return true before it uses the host or the control.
 */
#include "tests/support/control_bench.h"

#include <map>
#include <mutex>

#include "document/ug.h"
#include "engine/module_registry.h"
#include "panel/design_views.h"
#include "patch/gui_host.h"
#include "platform/text/numbers.h"
#include "platform/text/wide_string.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "values/gui_pin_typed.h"

namespace wvtest {

namespace {

// What the bench reads of the run-time module.
class BenchDspValue {
 public:
  // DspValueTextOf reaches this interface by a dynamic_cast from the module's DSP object, so it
  // needs no knowledge of the datatype the module template was built with.
  virtual ~BenchDspValue() = default;
  virtual std::u16string ValueText() const = 0;
};

// One run-time module per datatype D. Each value array has two slots, 0 behind "patchValue" and 1
// behind "Value", and only the array that matches D is bound to pins. The order of the pins in
// ListInterface must agree with BenchControlHost::PinId, because the host looks its pins up by
// those numbers.
template <int D>
class ug_test_control : public kit::Module<ug_test_control<D>>, public BenchDspValue {
 public:
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override {
    kit::Declare(pins, {
                           ValuePin(u"patchValue", IO_PATCH_STORE, 0),
                           ValuePin(u"Value", IO_PATCH_STORE | IO_UI_COMMUNICATION, 1),
                           kit::TextIn(u"Control", &control_, IO_UI_COMMUNICATION),
                           kit::BoolIn(u"Show Title On Panel", &show_title_).Default(u"0"),
                       });
  }

  // Reads slot 0, the value the engine delivered, and not slot 1, which belongs to the panel side.
  // A test therefore sees a change only once it has passed through the engine.
  std::u16string ValueText() const override {
    switch (D) {
      case DT_FLOAT:
        return wv::Widen(wv::FormatGeneral(float_[0]));
      case DT_INT:
        return wv::Widen(std::to_string(int_[0]));
      case DT_BOOL:
        return bool_[0] ? u"1" : u"0";
      case DT_ENUM:
        return wv::Widen(std::to_string(enum_[0]));
      default:
        return text_[0];
    }
  }

 private:
  // Binds slot i of the array for D. The switch has to pick the same array as ValueText does, with
  // text as the default in both.
  kit::Pin ValuePin(std::u16string name, int flags, int i) {
    switch (D) {
      case DT_FLOAT:
        return kit::FloatIn(std::move(name), &float_[i], flags).Default(u"0");
      case DT_INT:
        return kit::IntIn(std::move(name), &int_[i], flags).Default(u"0");
      case DT_BOOL:
        return kit::BoolIn(std::move(name), &bool_[i], flags).Default(u"0");
      case DT_ENUM:
        return kit::EnumIn(std::move(name), &enum_[i], kBenchEnumList, flags).Default(u"0");
      default:
        return kit::TextIn(std::move(name), &text_[i], flags);
    }
  }

  float float_[2] = {};
  std::int32_t int_[2] = {};
  bool bool_[2] = {};
  std::int16_t enum_[2] = {};
  std::u16string text_[2];
  std::u16string control_;
  bool show_title_ = false;
};

// Defines the module type and the panel control type of one datatype under the same id, which IdOf
// must also return. The ## operator pastes D unexpanded, giving names such as kHostDT_FLOAT that
// RegisterControlBench refers to.
#define WV_BENCH_TYPE(D, NAME)                     \
  template <>                                      \
  const kit::ModuleType ug_test_control<D>::kType{ \
      .id = u"Test Control " NAME,                 \
      .class_name = u"ug_test_control_" NAME,      \
      .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,  \
      .design_factory = &CreateGuiDesignObject,    \
  };                                               \
  const kit::ControlType kHost##D{                 \
      .id = u"Test Control " NAME, .display_text = u"Test/" NAME, .flags = CF_PANEL_VIEW};
WV_BENCH_TYPE(DT_FLOAT, "Float")
WV_BENCH_TYPE(DT_INT, "Int")
WV_BENCH_TYPE(DT_TEXT, "Text")
WV_BENCH_TYPE(DT_BOOL, "Bool")
WV_BENCH_TYPE(DT_ENUM, "Enum")
#undef WV_BENCH_TYPE

template <int D>
CVisualOb* MakeHost(Module_Info*) {
  return new BenchControlHost(D);
}

// The map is a function-local static, so it exists by the first call even when a test registers
// its factory during static initialisation.
std::map<std::u16string, BenchControlFactory>& Factories() {
  static std::map<std::u16string, BenchControlFactory> factories;
  return factories;
}

std::u16string IdOf(BenchDatatype type) {
  switch (type) {
    case BenchDatatype::kFloat:
      return u"Test Control Float";
    case BenchDatatype::kInt:
      return u"Test Control Int";
    case BenchDatatype::kText:
      return u"Test Control Text";
    case BenchDatatype::kBool:
      return u"Test Control Bool";
    case BenchDatatype::kEnum:
      return u"Test Control Enum";
  }
  return {};
}

// The host callback carries no pointer to the bench, hence this global. The mutex covers both the
// pointer and the append to the bench's list, so a report cannot race with the destructor clearing
// the pointer.
ControlBench* g_bench = nullptr;
std::mutex g_automation_mutex;

// Records automation and answers the version query with 2400; other opcodes get 0. A report that
// arrives while no bench is set is dropped.
std::intptr_t BenchHostCallback(wv::vst2::AEffect*, std::int32_t opcode, std::int32_t index,
                                std::intptr_t, void*, float opt) {
  if (opcode == wv::vst2::audioMasterAutomate) {
    std::lock_guard lock(g_automation_mutex);
    if (g_bench != nullptr) g_bench->automation.emplace_back(index, opt);
  }
  return opcode == wv::vst2::audioMasterVersion ? 2400 : 0;
}

}  // namespace

void RegisterBenchControl(const std::u16string& name, BenchControlFactory factory) {
  // Replacing a factory does not touch controls that already exist: MakeControl keeps its control
  // as long as the name stays the same.
  Factories()[name] = std::move(factory);
}

void RegisterControlBench() {
  // The initialiser of a local static runs once, even with concurrent callers, so the bench
  // constructor and WriteBenchDesign can both call this without registering a type twice.
  static const bool done = [] {
    RegisterPluginTypes();
    ModuleDatabase& registry = GetModuleDatabase();
    kit::RegisterType<ug_test_control<DT_FLOAT>>(registry);
    kit::RegisterType<ug_test_control<DT_INT>>(registry);
    kit::RegisterType<ug_test_control<DT_TEXT>>(registry);
    kit::RegisterType<ug_test_control<DT_BOOL>>(registry);
    kit::RegisterType<ug_test_control<DT_ENUM>>(registry);
    kit::RegisterControl(registry, {&kHostDT_FLOAT, &MakeHost<DT_FLOAT>, true});
    kit::RegisterControl(registry, {&kHostDT_INT, &MakeHost<DT_INT>, true});
    kit::RegisterControl(registry, {&kHostDT_TEXT, &MakeHost<DT_TEXT>, true});
    kit::RegisterControl(registry, {&kHostDT_BOOL, &MakeHost<DT_BOOL>, true});
    kit::RegisterControl(registry, {&kHostDT_ENUM, &MakeHost<DT_ENUM>, true});
    return true;
  }();
  (void)done;
}

// ----- BenchParameter -----

std::u16string BenchParameter::GetValueText() {
  // The pin's concrete type decides the formatting, not datatype_. A missing pin or one of another
  // type gives an empty text.
  GuiPin* pin = owner_->FindPin(BenchControlHost::kValue);
  if (auto* f = dynamic_cast<GuiPinIn<float>*>(pin))
    return wv::Widen(wv::FormatGeneral(f->GetValue()));
  if (auto* i = dynamic_cast<GuiPinIn<int>*>(pin)) return wv::Widen(std::to_string(i->GetValue()));
  if (auto* b = dynamic_cast<GuiPinIn<bool>*>(pin)) return b->GetValue() ? u"1" : u"0";
  if (auto* t = dynamic_cast<GuiPinIn<std::u16string>*>(pin)) return t->GetValue();
  return {};
}

void BenchParameter::SetValueFromText(const std::u16string& text) {
  // Counts the call and notifies the watchers even when the pin is not found, so `writes` tells
  // how often a control wrote, not how often the value changed.
  ++writes;
  if (GuiPin* pin = owner_->FindPin(BenchControlHost::kValue)) pin->SetValueFromText(text);
  NotifyValueChanged();
}

float BenchParameter::GetNormalised() {
  // For float and int the position is the number itself: an int value of 3 gives 3.0, with no
  // scaling to 0..1.
  if (datatype_ == DT_FLOAT || datatype_ == DT_INT) {
    const auto parsed = wv::ParseDouble(GetValueText());
    return static_cast<float>(parsed.value);
  }
  return generic_parameter::GetNormalised();
}

void BenchParameter::SetNormalised(float position) {
  if (datatype_ == DT_FLOAT) {
    SetValueFromText(wv::Widen(wv::FormatGeneral(position)));
  } else if (datatype_ == DT_INT) {
    // The cast truncates toward zero, so a position of 2.7 writes "2" and 0.9 writes "0".
    SetValueFromText(wv::Widen(std::to_string(static_cast<int>(position))));
  } else {
    generic_parameter::SetNormalised(position);
  }
}

std::u16string BenchParameter::GetEnumList() {
  return datatype_ == DT_ENUM ? std::u16string(kBenchEnumList) : std::u16string();
}

generic_feature* BenchParameter::ValueFeature() {
  auto* pin = dynamic_cast<generic_control*>(owner_->FindPin(BenchControlHost::kValue));
  return pin != nullptr ? pin->GetFeature() : nullptr;
}

void BenchParameter::SetEditable(bool on) {
  // Stored before the notification, so a watcher that asks IsValueEditable in response gets the
  // new state.
  editable = on;
  Notify(38, nullptr);
}

// ----- BenchControlHost -----

const kit::ControlType BenchControlHost::kType{
    .id = u"Test Control Float",
    .display_text = u"Test/Float",
    .flags = CF_PANEL_VIEW,
};

BenchControlHost::BenchControlHost(int datatype) : parameter_(this, datatype) {}

// The control under test holds a pointer to parameter_, so it is deleted here in the body, before
// the members are destroyed.
BenchControlHost::~BenchControlHost() { DeleteOwnedChildren(); }

// A change of "Value" is passed on to the parameter's watchers; a change of "Control" builds the
// named control. Updates of the other pins are ignored.
void BenchControlHost::OnGuiPinUpdate(int pin_id, int) {
  if (pin_id == kValue) {
    parameter_.NotifyValueChanged();
  } else if (pin_id == kControl) {
    if (auto* pin = dynamic_cast<GuiPinIn<std::u16string>*>(FindPin(kControl)))
      MakeControl(pin->GetValue());
  }
}

void BenchControlHost::MakeControl(const std::u16string& name) {
  // The same name keeps the living control. If the name had no factory earlier, control_ is null
  // and the lookup is tried again.
  if (name == made_ && control_ != nullptr) return;
  if (control_ != nullptr) DeleteChild(control_);
  made_ = name;
  const auto found = Factories().find(name);
  if (found == Factories().end()) return;
  CVisualOb* control = found->second(&parameter_);
  // This class does not assign control_ itself; it only builds the child iterator on it in
  // NewChildIterator. The code below relies on AddOwnedChild having put the child there.
  AddOwnedChild(control);
  // A host that is already on screen has had its SetRect, so the new control is sized and shown at
  // once. Its rectangle starts at 0,0 because it is relative to the host.
  if (IsVisible() && control_ != nullptr) {
    const wv::gfx::RECT r = GetRect();
    control_->SetRect({0, 0, r.Width(), r.Height()});
    control_->Show();
  }
}

wv::gfx::SIZE BenchControlHost::Measure(int available_width, int available_height) {
  if (control_ == nullptr) {
    // Without a control the host still reports a small non-empty size.
    measured_ = {10, 10};
    return measured_;
  }
  measured_ = control_->Measure(available_width, available_height);
  // A control that keeps the base's measuring (0 x 0) gets its minimum size.
  if (measured_.cx <= 0 || measured_.cy <= 0) measured_ = control_->GetMinimumSize();
  return measured_;
}

void BenchControlHost::SetRect(const wv::gfx::RECT& rect) {
  CPaintObject::SetRect(rect);
  if (control_ != nullptr) control_->SetRect({0, 0, rect.Width(), rect.Height()});
}

// ----- ControlBench -----

ControlBench::ControlBench(const Options& options) {
  RegisterControlBench();
  {
    std::lock_guard lock(g_automation_mutex);
    // Set before the effect is built, so that reports sent during its construction find the bench.
    g_bench = this;
  }
  wv::win::SetClock(&clock);
  InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  // Replaces the real window by one at 100,10 on the bench's screen and ignores the parent handle.
  // The lambda captures this bench, which is why the destructor removes the opener.
  wv_vst_editor::SetTopLevelOpener([this](std::uint64_t, wv::gfx::SIZE size, std::string*) {
    return wv::win::TopLevel::OpenHeadless(screen, {100, 10}, size);
  });
  const std::vector<std::uint8_t> bytes = WriteBenchDesign({options});
  bool failed = true;
  effect =
      new WvVst(&BenchHostCallback, {.plugin_path = {}, .bytes = bytes, .complete = {}}, failed);
  // Leaves `a` and host_ null: Ok() is then false and the destructor skips effClose.
  if (failed) return;
  a = effect->GetAEffect();
  effect->App().SetFileChooser(&chooser);
  if (options.running) {
    // Rate and block size are set before the effect is switched on. The 64 frames match the
    // buffers Blocks passes in.
    a->dispatcher(a, wv::vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    a->dispatcher(a, wv::vst2::effSetBlockSize, 0, 64, nullptr, 0.0f);
    a->dispatcher(a, wv::vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
  }
  // The 1 is only a non-null parent handle, which the opener above does not look at.
  if (a->dispatcher(a, wv::vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f) != 1) return;
  Idle();
  const auto hosts = panel_designs::Find<BenchControlHost>(&effect->Editor()->View());
  // Exactly one host is accepted; none or several leave host_ null and Ok() false.
  if (hosts.size() == 1) host_ = hosts[0];
  if (host_ != nullptr) Locked([&] { SpanZeroToOne(*host_); });
  // The controls' own keys are tried here: every click gives the editor the keyboard, as in a
  // host that focuses its plug-in's window on a click. The plug-in's policy (only typing
  // controls take the host's keys) has tests of its own (tests/shell/editor_keyboard_test.cpp).
  Locked([&] {
    effect->Editor()->View().Top()->SetKeyboardPolicy(wv::win::KeyboardPolicy::kEveryClick);
  });
  // The top-level takes the keyboard, as after a first click into the editor.
  Locked([&] {
    // The last click time is shared by all visual objects, so it is moved ten seconds back to keep
    // this click from pairing with one of an earlier bench. The point 101,11 lies one pixel inside
    // the window's corner at 100,10.
    CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000;
    screen.Click(wv::win::MouseButton::kLeft, {101, 11});
  });
  clock.now += 1000;  // no double click with the next
  if (host_ != nullptr && !options.initial.empty()) {
    // Written through the parameter like a control's own write, so Parameter().writes already
    // counts it when the test begins. Blocks then brings the value to the run-time module.
    Locked([&] { host_->Parameter().SetValueFromText(options.initial); });
    Blocks();
  }
  // Drops the reports caused by the setup, so a test sees only its own.
  automation.clear();
}

ControlBench::~ControlBench() {
  // The effect is closed while the clock, the opener and g_bench are still in place, since closing
  // may use them. The members they refer to outlive this body.
  if (a != nullptr) a->dispatcher(a, wv::vst2::effClose, 0, 0, nullptr, 0.0f);
  wv_vst_editor::SetTopLevelOpener({});
  wv::win::SetClock(nullptr);
  std::lock_guard lock(g_automation_mutex);
  g_bench = nullptr;
}

// The bench does not nest this call: Click, Press, Release and MoveTo get their point from At,
// which locks by itself, before they take the lock again.
void ControlBench::Locked(const std::function<void()>& f) {
  std::lock_guard gui(effect->App().GuiLock());
  f();
}

std::u16string ControlBench::DspValueText() {
  std::u16string text;
  Locked([&] { text = DspValueTextOf(*host_); });
  return text;
}

std::vector<std::uint8_t> WriteBenchDesign(const std::vector<ControlBench::Options>& modules) {
  RegisterControlBench();
  panel_designs::Writer d;
  std::vector<wvtools::Writes> panels;
  for (const ControlBench::Options& options : modules) {
    std::map<int, std::u16string> values{{BenchControlHost::kControl, options.control},
                                         {BenchControlHost::kShowTitle, u"0"}};
    // The control's name serves both as the panel's title and as the value of the "Control" pin.
    // An entry with patch_automator adds a second panel right after its own, so two entries with
    // one of them flagged give three panels.
    panels.push_back(d.Panel(IdOf(options.datatype), options.control, values, options.rect));
    if (options.patch_automator)
      panels.push_back(d.Panel(u"WV Patch Automator", u"Automator", {}, {0, 0, 0, 0}));
  }
  return d.Design(panels);
}

void SpanZeroToOne(BenchControlHost& host) {
  const int datatype = host.Parameter().GetDatatype();
  // Int, bool and text parameters are left as they are.
  if (datatype != DT_FLOAT && datatype != DT_ENUM) return;
  auto* module = dynamic_cast<CUG*>(host.GetOwner());
  IModuleProgramMemory* memory = module != nullptr ? module->GetProgramMemory() : nullptr;
  // Parameter 0 of this module is the one behind its value pins. If a link of the chain from host
  // to parameter is missing, the function returns without a change.
  IGuiHostParameter* parameter =
      memory != nullptr ? memory->FindModuleParameter(module, 0) : nullptr;
  if (parameter == nullptr) return;
  if (datatype == DT_FLOAT) {
    const float one = 1.0f;
    parameter->SetFieldRaw(FT_RANGE_HI, 0, &one, 4);
    return;
  }
  // The enum parameter's list (UTF-16 code units, no terminator), so the host maps positions to
  // its items.
  const std::u16string_view list(kBenchEnumList);
  // The size is in bytes: "Low,Mid,High" has 12 code units, so 24 is passed.
  parameter->SetFieldRaw(FT_ENUM_LIST, 0, list.data(), static_cast<int>(list.size() * 2));
}

std::u16string DspValueTextOf(BenchControlHost& host) {
  auto* module = dynamic_cast<CUG*>(host.GetOwner());
  // A cross-cast from the DSP object to the bench's interface. It yields null, and so an empty
  // text, while the module has no run-time object.
  auto* dsp = module != nullptr ? dynamic_cast<BenchDspValue*>(module->GetDspObject()) : nullptr;
  return dsp != nullptr ? dsp->ValueText() : std::u16string();
}

float ControlBench::DspValue() { return static_cast<float>(wv::ParseDouble(DspValueText()).value); }

void ControlBench::Blocks(int count) {
  // An idle pass sends what the panel queued for the engine; the blocks deliver it; another pass
  // takes what the engine sent back.
  effect->App().OnIdle();
  // Both inputs share one silent buffer, while each output has its own and is thrown away. The
  // default of 8 blocks is 512 frames, about 12 ms at 44100 Hz.
  std::vector<float> silence(64), out0(64), out1(64);
  float* ins[] = {silence.data(), silence.data()};
  float* outs[] = {out0.data(), out1.data()};
  for (int i = 0; i < count; ++i) a->processReplacing(a, ins, outs, 64);
  effect->App().OnIdle();
}

float ControlBench::HostParameter() { return a->getParameter(a, 0); }

void ControlBench::SetHostParameter(float value) {
  Locked([&] { a->setParameter(a, 0, value); });
}

bool ControlBench::EngineRunning() { return effect->App().IsEngineRunning(); }

wv::gfx::POINT ControlBench::At(int x, int y) {
  wv::gfx::POINT p;
  Locked([&] { p = Control()->LocalToScreen(x, y); });
  return p;
}

wv::gfx::RECT ControlBench::OnScreen() {
  wv::gfx::RECT r;
  Locked([&] {
    // Only the size is taken from GetRect, whose origin is relative to the host. An origin of
    // 120,30 and a size of 200 x 24 give the rectangle 120,30 to 320,54.
    const wv::gfx::POINT origin = Control()->LocalToScreen(0, 0);
    const wv::gfx::RECT own = Control()->GetRect();
    r = {origin.x, origin.y, origin.x + own.Width(), origin.y + own.Height()};
  });
  return r;
}

void ControlBench::Click(int x, int y) {
  const wv::gfx::POINT p = At(x, y);
  Locked([&] { screen.Click(wv::win::MouseButton::kLeft, p); });
  // Moves time on by a second so that the next click does not count as a double click. Press
  // leaves the clock alone and Release advances it, so no time passes during a drag unless the
  // test adds some.
  clock.now += 1000;
}

void ControlBench::Press(int x, int y) {
  const wv::gfx::POINT p = At(x, y);
  Locked([&] { screen.Press(wv::win::MouseButton::kLeft, p); });
}

void ControlBench::Release(int x, int y) {
  const wv::gfx::POINT p = At(x, y);
  Locked([&] { screen.Release(wv::win::MouseButton::kLeft, p); });
  clock.now += 1000;
}

void ControlBench::MoveTo(int x, int y) {
  const wv::gfx::POINT p = At(x, y);
  Locked([&] { screen.MoveTo(p); });
}

void ControlBench::Key(int virtual_key, char16_t ch) {
  Locked([&] { screen.Key(virtual_key, ch); });
}

void ControlBench::KeyDown(int virtual_key, char16_t ch) {
  Locked([&] { screen.KeyDown(virtual_key, ch); });
}

void ControlBench::KeyUp(int virtual_key) {
  Locked([&] { screen.KeyUp(virtual_key); });
}

void ControlBench::Type(std::u16string_view text) {
  for (char16_t c : text) {
    // Virtual key codes of letters and digits equal their upper-case ASCII codes, so 'q' is sent
    // as key 'Q' with the character 'q'. A character without a mapping goes out under the key 'X'
    // but keeps its own character.
    int key = 'X';
    if (c >= u'a' && c <= u'z') key = 'A' + (c - u'a');
    if (c >= u'A' && c <= u'Z') key = c;
    if (c >= u'0' && c <= u'9') key = c;
    if (c == u'.') key = wv::win::VK_OEM_PERIOD;
    if (c == u'-') key = wv::win::VK_OEM_MINUS;
    if (c == u' ') key = wv::win::VK_SPACE;
    Key(key, c);
  }
}

void ControlBench::AnswerFileRequest(const std::u16string& path) {
  if (chooser.requests.empty()) return;
  // The callback is moved out and the request erased before it runs, so a callback that asks for
  // another file can append to the list without disturbing this one.
  FileChosen done = std::move(chooser.requests.front().done);
  chooser.requests.erase(chooser.requests.begin());
  Locked([&] {
    if (done) done(path);
  });
}

void ControlBench::Idle() { a->dispatcher(a, wv::vst2::effEditIdle, 0, 0, nullptr, 0.0f); }

wv::gfx::Surface ControlBench::Snapshot() {
  wv::gfx::Surface s;
  Locked([&] { s = screen.Snapshot(); });
  return s;
}

}  // namespace wvtest
