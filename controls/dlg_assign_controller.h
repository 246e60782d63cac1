// "Assign Controller": binds a parameter to a MIDI controller, as a dialog window over the editor
// (platform/window/dialog.h). MIDI learn's "Edit..." opens it (IAssignControllerDialog).
//
// Its own GuiPatchAutomator binds pin 0 (int) to the parameter's field 11 (the controller id)
// and pin 1 (text) to field 12 (the SysEx template). When the pins hear the parameter, the kind
// row (the id's top byte in the kind table) and the number are shown; an id whose kind has no row
// (-2 while learning, 0, 1, 25, ...) selects none and nothing is written until a row is chosen.
// Every change the user makes is written at once (id = kind << 24 | number & the kind's mask,
// the number held to the kind's range first; the SysEx text with a-f upper-cased and blanks
// removed). OK keeps the changes, Cancel writes back the id and text found on opening. The
// parameter is held by its handle: when it goes the dialog closes (checked every 200 ms).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window/dialog.h"
#include "values/gui_pin_typed.h"

class GuiPatchAutomator;
class IGuiHost;

class dlg_assign_controller final : public wv::win::Dialog {
 public:
  static constexpr int kKindsId = 1061;
  static constexpr int kNamesId = 1076;
  static constexpr int kNumberId = 1044;
  static constexpr int kNumberSpinId = 1029;
  static constexpr int kSysexId = 1075;
  static wv::win::DialogTemplate Template();

  // How a kind shows its number.
  enum class Number { kNone, kList, k127, k16383, kSysex };
  struct Kind {
    const char16_t* text;
    int kind;
    Number number;
    std::uint32_t mask;  // 0: the id is the kind alone
  };
  static const Kind kKinds[13];
  // The row of a kind, -1 for none.
  static int RowOfKind(int kind);
  // "F07E7F" shown as "F0 7E 7F", and back (letters a-f upper-cased, blanks removed).
  static std::u16string SpacedSysex(const std::u16string& stored);
  static std::u16string NormalSysex(const std::u16string& typed);

  dlg_assign_controller();
  ~dlg_assign_controller() override;

  // Opens over `editor` for the parameter `handle` of `host`; false when the window cannot be
  // made or the handle names no parameter.
  bool Show(wv::win::TopLevel& editor, IGuiHost& host, int handle);

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnItemNotify(int id, unsigned code) override;
  void OnItemVScroll(int id, int code, int position) override;
  void OnTimer(std::uintptr_t id) override;
  void OnClosed(int result) override;

 private:
  template <typename T>
  class Pin final : public GuiPinIn<T> {
   public:
    using GuiPinIn<T>::operator=;
    std::function<void()> changed;

   protected:
    void OnValueChanged() override {
      GuiPinIn<T>::OnValueChanged();
      if (changed) changed();
    }
  };

  // The parameter's values shown (step "pins heard").
  void FromPins();
  // Shows the controls the selected kind uses and sets the number's range.
  void Layout();
  // Writes the id and the SysEx text the dialog shows.
  void Apply();
  bool ParameterAlive() const;

  IGuiHost* host_ = nullptr;
  int handle_ = 0;
  std::unique_ptr<GuiPatchAutomator> automator_;
  Pin<int> id_pin_;
  Pin<std::u16string> sysex_pin_;
  int number_ = 0;
  int original_id_ = 0;
  std::u16string original_sysex_;
  bool showing_ = false;  // the dialog is setting its own controls: no writes
};
