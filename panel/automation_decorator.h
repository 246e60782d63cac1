// PatchAutomationDecorator_ui: a painted object that wraps the panel of a container with a
// program memory and carries the GuiPatchAutomator through which the controls below it bind
// their GUI pins to patch parameters; FindPatchAutomator finds that automator from any panel
// object below (or at) the decorator.
//
// The decorator has at most one child, which it owns (added with AddChild or AddOwnedChild). It
// is exactly as large as its child: a child that grows grows the decorator, which keeps its own
// top-left, and the decorator's rect is passed down to the child at (0, 0).
//
// CPatchSelDecorator: the panel object of "WV Patch Automator". It paints nothing; it relays the
// patch manager's host controls ("Program", "ProgramName", "ProgramNamesList", "MidiChannelIn",
// "PatchCommands"), which its host-connected pins observe, to plain pins panel widgets can use,
// and back: program step buttons "I" and "D" (on release, within 0..127), a channel list, a copy
// button (on release, only under the application's view) and a file menu, each of which sends
// its command to "PatchCommands" followed by 0.
//
// Under the UI lock, like every panel object; GUI thread.
#pragma once

#include <memory>
#include <string>

#include "panel/control_kit.h"
#include "panel/paint_object.h"
#include "values/gui_pin_typed.h"

class GuiPatchAutomator;
class IGuiHost;

class PatchAutomationDecorator_ui : public CPaintObject {
 public:
  // The automator is a client of `host` (the container's patch manager; may be null).
  explicit PatchAutomationDecorator_ui(IGuiHost* host);
  // The automator goes first (it leaves its host and disconnects its observers), then the owned
  // child.
  ~PatchAutomationDecorator_ui() override;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  // The child takes (0, 0, width, height); then the rect is stored.
  void SetRect(const wv::gfx::RECT& rect) override;
  // The child's measure with the same arguments; 0 x 0 without a child.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // The own top-left with the child's size (not passed back to the child).
  void OnChildRectChanged(CVisualOb* child) override;

  GuiPatchAutomator& GetAutomator() { return *automator_; }
  CVisualOb* GetChild() const { return child_; }

 private:
  CVisualOb* child_ = nullptr;
  std::unique_ptr<GuiPatchAutomator> automator_;
  bool in_set_rect_ = false;
};

// The automator of the first PatchAutomationDecorator_ui from `start` upwards (`start` itself
// first); null when there is none.
GuiPatchAutomator* FindPatchAutomator(CVisualOb* start);

class CPatchSelDecorator : public kit::Control<CPatchSelDecorator>, public HasGuiPins {
 public:
  enum PinId {
    kProgramIn = 0,
    kProgramNameIn = 1,
    kProgram = 2,
    kProgramName = 3,
    kIncrement = 4,
    kDecrement = 5,
    kProgramNamesListIn = 6,
    kProgramNamesList = 7,
    kChannel = 8,
    kChannelItemList = 9,
    kMidiChannelIn = 10,
    kCopyButton = 11,
    kFileDropdown = 12,
    kPatchCommandListIn = 13,
    kPatchCommandsIn = 14,
    kPatchCommandList = 15
  };
  // The record ("WV Patch Automator" with its pins) is the patch folder's; this row adds the
  // factory.
  static const kit::ControlType kType;
  static constexpr char16_t kChannelList[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

  CPatchSelDecorator();

 private:
  void Step(bool now, bool& last, int delta);

  GuiPinIn<int> program_in_;
  GuiPinIn<std::u16string> program_name_in_;
  GuiPinOut<int> program_;
  GuiPinOut<std::u16string> program_name_;
  GuiPinIn<bool> increment_;
  GuiPinIn<bool> decrement_;
  GuiPinIn<std::u16string> program_names_list_in_;
  GuiPinOut<std::u16string> program_names_list_;
  GuiPinOut<int> channel_;
  GuiPinOut<std::u16string> channel_item_list_;
  GuiPinIn<int> midi_channel_in_;
  GuiPinOut<bool> copy_button_;
  GuiPinOut<int> file_dropdown_;
  GuiPinIn<std::u16string> patch_command_list_in_;
  GuiPinIn<int> patch_commands_in_;
  GuiPinOut<std::u16string> patch_command_list_;
  bool last_increment_ = false;
  bool last_decrement_ = false;
};
