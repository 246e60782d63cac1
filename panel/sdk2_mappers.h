// The older-SDK pin mappers and the patch manager's panel binder.
//
// A pin of a module's panel that keeps its value in its GUI value (an older-SDK pin, such as the
// design-side GUI modules' parameter-bound plugs) and is bound to a patch parameter gets a
// mapper, which keeps the two equal: a design change goes into the parameter (stored in the
// current program, reported as automation) once and is not echoed; a parameter change (program
// change, host automation, MIDI learn) reaches the design value; the design value's metadata
// (enum list, file extension, range) goes into the parameter's fields. The mapper reaches the
// parameter only through the proxies of the binder's GuiPatchAutomator:
// - control_mapper_sdk2_patchmem<...> for enum (0), text (1), bool (4) and int (8) pins: the
//   value pin on the pin's own parameter field; when that field is the value (0), the metadata
//   pin on field 7 (enum list) or 8 (file extension);
// - control_mapper_sdk2_patchmem_float for float (6) pins: the value pin always on field 0; when
//   the pin's field is 0, the maximum (6) and minimum (5) pins, whose updates set the design
//   value's range.
// Binding order: the design control first (its report meets the pins' placeholders and does
// nothing), then the value pin (whose update gives the design value the parameter's value in the
// current program), then the range or metadata pins. An enum list or extension reaches the
// parameter only when the design value's metadata next changes.
//
// Release: when the automator goes, each proxy tells its observers Disconnect; the value pin's
// disconnect hook hands the mapper back to the binder, which deletes it once the automator's
// destruction (and with it the proxy's walk over its observers) has ended.
//
// GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include "patch/patch_manager.h"
#include "patch/sdk2_mapper_hooks.h"

class GuiPatchAutomator;

// The mappers alive in the process (tests and leak checks).
int Sdk2MapperCount();

// The panel layer's side of a patch manager: its GuiPatchAutomator and the mappers bound through
// it.
class PatchPanelBinder final : public IPatchPanelBinder {
 public:
  explicit PatchPanelBinder(CPatchManager& manager);
  // Destroys the automator, then the mappers its proxies released.
  ~PatchPanelBinder() override;

  // Makes the mapper of the pin's datatype and binds it (nothing for other datatypes).
  void ConnectSdk2Plug(PatchParameter_base& parameter, IPlug& pin) override;

  GuiPatchAutomator& Automator() { return *automator_; }
  // A mapper whose value proxy has gone: deleted once the walk under way has ended.
  void Release(ISdk2ControlMapper* mapper);

 private:
  void DeleteReleased();

  std::unique_ptr<GuiPatchAutomator> automator_;
  std::vector<ISdk2ControlMapper*> released_;
  int depth_ = 0;  // > 0 while the binder is inside a call that may release mappers
};

// The factory SetPatchPanelBinderFactory installs (RegisterPanelClasses does so).
std::unique_ptr<IPatchPanelBinder> MakePatchPanelBinder(CPatchManager& manager);
