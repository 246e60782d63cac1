// ControlClient_automation2: the table of a parameter store's parameters (any IGuiHost), one row
// of small controls per parameter, bound to the parameter's fields through a GuiPatchAutomator.
// A hosted plug-in without an editor shows its parameters so, in host mode.
//
// Columns (width, modes, heading, cell):
//   0  180  1     "Path"        text entry on field 2
//   1   12  1, 2  -             nothing
//   2  160  1, 2  "Label"       text entry on field 1
//   3   40  1, 2  -             knob "knob_sm" on field 15 (or a browse button on field 0 for a
//                               text parameter with a file extension)
//   4   80  1, 2  "Value"       value editor on field 0 (by the field's type, see the .cpp)
//   5   80  1     "Lo"          range minimum (field 5)
//   6   80  1     "Hi"          range maximum (field 6)
//   7  100  1, 2  "Controller"  popup of fields 3 (items) and 4 (choice), captioned by field 11
//   8   80  1     "Ignore PC"   list "false,true" on field 9
//   9   60  1     "Private"     list "false,true" on field 10
//  10..15 0       -             the converters of the cells above (not visible)
// Mode 1 without the host-mode flag, mode 2 with it; a column outside the mode is 0 wide, so its
// cells take no room. Row 0 holds the headings ("properties_heading"); parameters follow sorted
// by their field 2 text (UTF-16 code units; equal keys keep the store's order). A parameter whose
// field 16 is not 0 gets no value cells; an always-reported one no controller popup; a handle
// without a parameter object no row.
//
// Under the UI lock, GUI thread, like every panel object.
#pragma once

#include <memory>

#include "panel/table_group.h"

class GuiPatchAutomator;

class ControlClient_automation2 final : public CTableGroup {
 public:
  static constexpr int kColumns = 16;
  static constexpr int kModeTable = 1;
  static constexpr int kModeHost = 2;
  // Column widths in pixels and the modes (bit 1 mode 1, bit 2 mode 2) that show them.
  static constexpr int kWidths[kColumns] = {180, 12, 160, 40, 80, 80, 80, 100,
                                            80,  60, 0,   0,  0,  0,  0,  0};
  static constexpr int kModes[kColumns] = {1, 3, 3, 3, 3, 1, 1, 3, 1, 1, 3, 3, 3, 3, 3, 3};

  // Takes the automator (made on the store the table shows) and builds the table of the
  // parameters of `module_handle`.
  ControlClient_automation2(GuiPatchAutomator* automator, int module_handle, bool host_mode);
  // The automator goes first (it unbinds the cells), then the cells.
  ~ControlClient_automation2() override;

  // White behind the cells.
  void Paint(wv::gfx::DeviceContext& dc) override;

  int Mode() const { return mode_; }
  GuiPatchAutomator& Automator() { return *automator_; }

 private:
  void Build(int module_handle);

  std::unique_ptr<GuiPatchAutomator> automator_;
  int mode_;
  int next_tab_ = 0;
};
