// The control bench: one panel control under test inside the real plug-in, on the panel bench's
// fakes and the "Test Bar" way of writing test module types.
//
// - "Test Control Float", "... Int", "... Text", "... Bool", "... Enum": test module types over
//   one patch parameter of that datatype. The run-time module keeps the parameter's value
//   ("patchValue", pin 0: the DSP twin tests read); the GUI pin "Value" (pin 1) is the panel side
//   of the same parameter; the text plug "Control" (pin 2) names the control under test;
//   "Show Title On Panel" (pin 3) is off. The float parameter spans 0..1, so the host reads its
//   value as it is.
// - BenchControlHost, their panel object: makes the control under test by the name in its
//   "Control" pin from the factories tests register (RegisterBenchControl), as its one owned
//   child filling it, and hands it the parameter to watch: a generic_parameter over the "Value"
//   pin (BenchParameter), so the control reads and writes the patch parameter as a design
//   parameter would.
// - ControlBench: a design of one such module read from bytes by a real effect (WvVst), the
//   engine running, the editor opened into a headless screen as the editor tests open it. Input
//   is injected through the window system under the instance's GUI lock; snapshots are probed;
//   the DSP value, the host parameter and the host's automation reports are read.
//
// GUI side under the instance's GUI lock: the bench's calls take it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/generic_parameter.h"
#include "document/ug_with_patches.h"
#include "kit/module_kit.h"
#include "panel/control_kit.h"
#include "platform/gfx/surface.h"
#include "platform/vst2/aeffect.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "tests/support/panel_bench.h"
#include "values/gui_pin.h"

class WvVst;

namespace wvtest {

enum class BenchDatatype { kFloat, kInt, kText, kBool, kEnum };
// The enum list of "Test Control Enum".
inline constexpr char16_t kBenchEnumList[] = u"Low,Mid,High";

// Makes the control under test, watching `parameter` (never null; owned by the host, which
// outlives the control).
using BenchControlFactory = std::function<CVisualOb*(generic_parameter* parameter)>;
// Registers a factory under the name the "Control" plug gives; a name registered again gets the
// new factory.
void RegisterBenchControl(const std::u16string& name, BenchControlFactory factory);
// Registers the bench's module types and the plug-in's own, once.
void RegisterControlBench();

// The panel side of the bench's parameter: the "Value" pin read and written as text; positions
// convert the number for numeric datatypes (1.0 is the value 1), as the bool and enum rules of
// generic_parameter do for theirs. Tells its watchers (31) of every change, its own writes too.
class BenchParameter final : public generic_parameter {
 public:
  BenchParameter(HasGuiPins* owner, int datatype) : owner_(owner), datatype_(datatype) {}
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return true; }
  bool IsNameEditable() override { return false; }
  bool IsValueEditable() override { return editable; }
  std::u16string GetValueText() override;
  void SetValueFromText(const std::u16string& text) override;
  float GetNormalised() override;
  void SetNormalised(float position) override;
  std::u16string GetName() override { return u"Value"; }
  void SetName(const std::u16string&) override {}
  int GetDatatype() override { return datatype_; }
  std::u16string GetEnumList() override;
  std::u16string GetHint() override { return hint; }
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }
  // Each grab and let-go, in order.
  void SetGrabbed(bool grabbed) override { grabs.push_back(grabbed); }

  // Code 38: the editable state changed.
  void SetEditable(bool on);
  // The value the "Value" pin observes (the patch parameter's panel side), for controls that
  // observe a value rather than watch a parameter.
  generic_feature* ValueFeature();

  bool editable = true;
  std::u16string hint;
  int writes = 0;  // SetValueFromText calls
  std::vector<bool> grabs;

 private:
  HasGuiPins* owner_;
  int datatype_;
};

class BenchControlHost : public kit::Control<BenchControlHost>, public HasGuiPins {
 public:
  enum PinId { kPatchValue = 0, kValue = 1, kControl = 2, kShowTitle = 3 };
  static const kit::ControlType kType;

  explicit BenchControlHost(int datatype = DT_FLOAT);
  ~BenchControlHost() override;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(control_); }
  void OnGuiPinUpdate(int pin_id, int index) override;
  // The control's measured size (its minimum size when it keeps the base's 0 x 0).
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void SetRect(const wv::gfx::RECT& rect) override;

  CVisualOb* GetControl() const { return control_; }
  BenchParameter& Parameter() { return parameter_; }
  // Replaces the control under test by the factory of `name` (none: no control).
  void MakeControl(const std::u16string& name);

 private:
  BenchParameter parameter_;
  std::u16string made_;
  CVisualOb* control_ = nullptr;
};

// The application's file chooser on the bench: the requests wait for the test to answer them.
class BenchChooser final : public IFileChooser {
 public:
  struct Request {
    bool loading = false;
    std::u16string extension;
    std::vector<std::u16string> offered;
    std::u16string proposed;
    FileChosen done;
  };
  void ChooseFile(bool loading, std::u16string_view extension,
                  std::span<const std::u16string> offered, std::u16string_view proposed,
                  FileChosen done) override {
    requests.push_back({loading, std::u16string(extension),
                        std::vector<std::u16string>(offered.begin(), offered.end()),
                        std::u16string(proposed), std::move(done)});
  }
  std::vector<Request> requests;
};

class ControlBench {
 public:
  struct Options {
    BenchDatatype datatype = BenchDatatype::kFloat;
    std::u16string control;  // the registered name of the control under test
    std::u16string initial;  // the parameter's value text ("" keeps the type's default)
    std::array<int, 4> rect{20, 20, 220, 44};  // the module's panel rectangle
    bool running = true;                       // the engine started (sample rate, resume)
    // A "WV Patch Automator" beside the bench module: the design gets 128 programs and the
    // panel the automator's object, bound to the patch manager's host controls.
    bool patch_automator = false;
  };
  explicit ControlBench(const Options& options);
  ~ControlBench();
  ControlBench(const ControlBench&) = delete;
  ControlBench& operator=(const ControlBench&) = delete;

  bool Ok() const { return host_ != nullptr; }
  BenchControlHost& Host() { return *host_; }
  CVisualOb* Control() { return host_->GetControl(); }
  template <typename T>
  T* ControlAs() {
    return dynamic_cast<T*>(Control());
  }
  BenchParameter& Parameter() { return host_->Parameter(); }

  // The run-time module's value as text (after the blocks that carry it).
  std::u16string DspValueText();
  float DspValue();
  // Runs host blocks of 64 frames between two idle passes (a value the panel sends reaches the
  // run-time module within four blocks).
  void Blocks(int count = 8);
  // The host's view of parameter 0; a host setParameter under the GUI lock as a host's thread
  // would call it.
  float HostParameter();
  void SetHostParameter(float value);
  // The host's automation reports: (index, value) in order.
  std::vector<std::pair<int, float>> automation;
  bool EngineRunning();

  // A screen point of a point of the control's local coordinates.
  wv::gfx::POINT At(int x, int y);
  // The control's rectangle on the screen.
  wv::gfx::RECT OnScreen();
  // Input through the window system, under the GUI lock; each then runs editor idle.
  void Click(int x, int y);
  void Press(int x, int y);
  void Release(int x, int y);
  void MoveTo(int x, int y);
  void Key(int virtual_key, char16_t ch = 0);
  void KeyDown(int virtual_key, char16_t ch = 0);
  void KeyUp(int virtual_key);
  // Characters typed one by one (letters, digits, '.', '-', ' ').
  void Type(std::u16string_view text);
  // Runs `f` under the GUI lock.
  void Locked(const std::function<void()>& f);
  // effEditIdle: the pump, posted commands, timers, painting.
  void Idle();
  wv::gfx::Surface Snapshot();

  PanelClock clock;      // installed while the bench lives
  BenchChooser chooser;  // the application's file chooser
  // Answers the oldest waiting file request (empty: cancelled), under the GUI lock.
  void AnswerFileRequest(const std::u16string& path);
  wv::win::HeadlessScreen screen{{700, 400}};
  WvVst* effect = nullptr;
  wv::vst2::AEffect* a = nullptr;

 private:
  BenchControlHost* host_ = nullptr;
};

// A design of one bench module per entry (its datatype, control, panel rectangle; titled by its
// control's name), for tests that open it otherwise (under Xvfb).
std::vector<std::uint8_t> WriteBenchDesign(const std::vector<ControlBench::Options>& modules);
// A float parameter spans 0..1, so the host reads its value as it is, and an enum parameter
// lists kBenchEnumList, so the host's positions choose its items (the bench does it).
// Under the GUI lock.
void SpanZeroToOne(BenchControlHost& host);
// The run-time module's value as text. Under the GUI lock.
std::u16string DspValueTextOf(BenchControlHost& host);

}  // namespace wvtest
