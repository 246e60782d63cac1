/*
 * Keeps a wrapper and its one child at the same size, and relays patch values between host pins
 * and widget pins. Size travels both ways: SetRect pushes it down to the child, OnChildRectChanged
 * takes it up, and in_set_rect_ keeps the first from setting off the second. The patch selector
 * does its work in delegates set up by its constructor, so a change on one pin of a pair is
 * written to the other.
 */
#include "panel/automation_decorator.h"

#include <functional>
#include <utility>

#include "patch/gui_patch_automator.h"

PatchAutomationDecorator_ui::PatchAutomationDecorator_ui(IGuiHost* host)
    : automator_(std::make_unique<GuiPatchAutomator>(host)) {}

PatchAutomationDecorator_ui::~PatchAutomationDecorator_ui() {
  // Left to member destruction, the automator would outlive the child, because members go only
  // after this body has run.
  automator_.reset();
  DeleteOwnedChildren();
}

void PatchAutomationDecorator_ui::SetRect(const wv::gfx::RECT& rect) {
  if (child_ != nullptr) {
    // The child's change of size is the one being made here: not taken back as the child's.
    in_set_rect_ = true;
    // rect_ still holds the old rect during this call. Going from {10,20,110,70} to
    // {30,20,180,80}, an unguarded OnChildRectChanged would first store {10,20,160,80}, the old
    // corner with the new size.
    child_->SetRect(wv::gfx::RECT{0, 0, rect.Width(), rect.Height()});
    in_set_rect_ = false;
  }
  CPaintObject::SetRect(rect);
}

wv::gfx::SIZE PatchAutomationDecorator_ui::Measure(int available_width, int available_height) {
  measured_ =
      child_ != nullptr ? child_->Measure(available_width, available_height) : wv::gfx::SIZE{};
  return measured_;
}

void PatchAutomationDecorator_ui::OnChildRectChanged(CVisualOb* child) {
  if (in_set_rect_ || child == nullptr) return;
  const wv::gfx::RECT c = child->GetRect();
  const wv::gfx::RECT r{rect_.left, rect_.top, rect_.left + c.Width(), rect_.top + c.Height()};
  // The base method is named directly because the override would set the child's rect again.
  if (r != rect_) CPaintObject::SetRect(r);
}

GuiPatchAutomator* FindPatchAutomator(CVisualOb* start) {
  // With nested decorators the innermost one answers, so a control binds to the nearest
  // container's patches. A null start gives null.
  for (CVisualOb* o = start; o != nullptr; o = o->GetParent())
    if (auto* decorator = dynamic_cast<PatchAutomationDecorator_ui*>(o))
      return &decorator->GetAutomator();
  return nullptr;
}

// ----- CPatchSelDecorator -----

CPatchSelDecorator::CPatchSelDecorator() {
  SetFlags(VO_OWNED | VO_FLEX_WIDTH, true);
  auto on = [](std::function<void()> call) { return new GuiPinUpdateDelegate_A(std::move(call)); };
  // Host controls in: copied to the widgets' pins, every watcher told.
  program_in_.Attach(this, kProgramIn,
                     on([this] { program_.SetValueAndNotifyAll(program_in_.GetValue()); }));
  program_name_in_.Attach(this, kProgramNameIn, on([this] {
                            program_name_.SetValueAndNotifyAll(program_name_in_.GetValue());
                          }));
  program_names_list_in_.Attach(
      this, kProgramNamesListIn,
      on([this] { program_names_list_.SetValueAndNotifyAll(program_names_list_in_.GetValue()); }));
  midi_channel_in_.Attach(this, kMidiChannelIn, on([this] {
                            channel_.SetValueAndNotifyAll(midi_channel_in_.GetValue());
                          }));
  patch_commands_in_.Attach(
      this, kPatchCommandsIn,
      on([this] { patch_command_list_.SetValueAndNotifyAll(patch_command_list_in_.GetValue()); }));
  // Widgets' changes out to the host controls (an equal value changes nothing, so the copy made
  // above does not travel back).
  program_.Attach(this, kProgram, on([this] { program_in_ = program_.GetValue(); }));
  program_name_.Attach(this, kProgramName,
                       on([this] { program_name_in_ = program_name_.GetValue(); }));
  channel_.Attach(this, kChannel, on([this] { midi_channel_in_ = channel_.GetValue(); }));
  increment_.Attach(this, kIncrement,
                    on([this] { Step(increment_.GetValue(), last_increment_, 1); }));
  decrement_.Attach(this, kDecrement,
                    on([this] { Step(decrement_.GetValue(), last_decrement_, -1); }));
  copy_button_.Attach(this, kCopyButton, on([this] {
                        if (copy_button_.GetValue() || FindRootView() == nullptr) return;
                        // The 0 re-arms the pin: since an equal value changes nothing, a second
                        // copy could not be noticed if the pin stayed at 1.
                        patch_commands_in_ = 1;
                        patch_commands_in_ = 0;
                      }));
  file_dropdown_.Attach(this, kFileDropdown, on([this] {
                          patch_commands_in_ = file_dropdown_.GetValue();
                          patch_commands_in_ = 0;
                        }));
  program_names_list_.Attach(this, kProgramNamesList, nullptr);
  channel_item_list_.Attach(this, kChannelItemList, nullptr);
  patch_command_list_in_.Attach(this, kPatchCommandListIn, nullptr);
  patch_command_list_.Attach(this, kPatchCommandList, nullptr);
  channel_item_list_.SetValueAndNotifyAll(kChannelList);
}

// Acts on the falling edge only: `last` is the button's own remembered state, so true then false
// steps once, while false then false does nothing. The current program comes from the host pin and
// the new one goes to program_, whose delegate writes it back to the host. At 127 an increment is
// dropped, not wrapped.
void CPatchSelDecorator::Step(bool now, bool& last, int delta) {
  const bool released = last && !now;
  last = now;
  if (!released) return;
  const int program = program_in_.GetValue();
  if ((delta > 0 && program < 127) || (delta < 0 && program > 0))
    program_.SetValue(program + delta, nullptr);
}

const kit::ControlType CPatchSelDecorator::kType{.id = u"WV Patch Automator",
                                                 .display_text = u"MIDI/Patch Automator"};
