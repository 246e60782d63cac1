// Dialog windows: a top-level of their own over an editor's (TopLevel::OpenDialog), laid out from
// a template in dialog units, with controls found by id.
//
// Dialog units: x units are a quarter of the face's average character width (the 52 letters'
// width / 26, rounded half up, halved) and y units an eighth of its height; "MS Shell Dlg" and
// "MS Sans Serif" are the sans-serif face, a point size is 96/72 px.
//
// Keys: Tab and Shift+Tab move the focus through the enabled, visible tab stops in template
// order (buttons, edits, lists); Enter presses the focused push button, else the default button
// (not in a multi-line edit that wants Return, nor while a drop-down list is open); Escape and
// the window manager's close are Cancel (id 2). OK (id 1) and Cancel run OnOK and OnCancel, which
// end the dialog by default; every other notification goes to OnItemNotify.
//
// Not modal: Open returns at once and the dialog lives on, pumped with its owner, until
// EndDialog or until its owner closes (then OnClosed(IDCANCEL) with the window already gone).
// A Dialog object must not be deleted from its own handlers (OnClosed included): its holder
// drops it later (the next request, or with itself).
//
// Threads: the owner's (UI lock held by every call).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/font.h"
#include "platform/window/controls.h"
#include "platform/window/top_level.h"
#include "platform/window/window.h"

namespace wv::win {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

enum class DialogControl { kButton, kDefaultButton, kStatic, kEdit, kListBox, kComboBox, kUpDown };

// One control of a template: its id (-1 for a static without one), kind, text, rectangle in
// dialog units (x, y, width, height), its own style bits (ES_, SS_, ...) and whether it starts
// hidden. A drop-down list's height is, as templates give it, its height with the list dropped:
// its field is kDropListFieldUnits high at most (a single-line edit's height), the list a popup
// of its own.
inline constexpr int kDropListFieldUnits = 12;
struct DialogItem {
  int id = -1;
  DialogControl kind = DialogControl::kStatic;
  std::u16string text;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  unsigned style = 0;
  bool hidden = false;
};

struct DialogTemplate {
  std::u16string title;
  int cx = 0;  // dialog units
  int cy = 0;
  std::u16string face = u"MS Shell Dlg";
  int point_size = 8;
  std::vector<DialogItem> items;  // also the Tab order
};

// The template's face at its size, and its base units (average width, height) in pixels.
gfx::Font DialogFont(std::u16string_view face, int point_size);
SIZE DialogBaseUnits(const gfx::Font& font);
// A rectangle in dialog units (x, y, width, height) in pixels.
RECT DialogUnitsToPixels(int x, int y, int cx, int cy, SIZE base);

class DialogDriver;

class Dialog : public Window {
 public:
  Dialog() = default;
  // Ends the dialog when it is still open (OnClosed is not called: the subclass is gone).
  ~Dialog() override;

  // Opens the dialog's top-level over `owner`, makes its controls in template order and gives
  // the focus to the first tab stop; OnInitDialog follows, then it is shown and takes the
  // keyboard. False when it is open already or the top-level cannot be made.
  bool Open(TopLevel& owner, const DialogTemplate& dialog_template);
  bool IsOpen() const { return open_; }
  // Ends the dialog: the window goes at once, the top-level after the pump running now; then
  // OnClosed(result). Nothing when not open.
  void EndDialog(int result);
  // Raises the open dialog and gives it the keyboard.
  void Raise();

  Control* GetDlgItem(int id) const;
  template <typename T>
  T* Item(int id) const {
    return dynamic_cast<T*>(GetDlgItem(id));
  }
  TopLevel* DialogTopLevel() const { return top_; }
  SIZE BaseUnits() const { return base_; }
  const gfx::Font& DialogFace() const { return font_; }
  // The controls in template order.
  std::vector<Control*> Controls() const;

 protected:
  virtual void OnInitDialog() {}
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnItemNotify(int id, unsigned code) {}
  virtual void OnItemVScroll(int id, int code, int position) {}
  virtual void OnClosed(int result) {}
  // Presses a button as a click would: OK, Cancel or OnItemNotify(id, BN_CLICKED).
  void PressButton(int id);

  bool OnControlNotify(Window* control, int id, unsigned code) override;
  bool OnControlVScroll(Window* control, int id, int code, int position) override;
  bool OnPreTranslateKey(Window* focus, unsigned key) override;
  void OnDestroy() override;

 private:
  friend class DialogDriver;
  void MoveFocus(bool forward);

  std::vector<std::unique_ptr<Control>> controls_;
  TopLevel* owner_ = nullptr;
  TopLevel* top_ = nullptr;
  gfx::Font font_;
  SIZE base_;
  int default_id_ = IDOK;
  bool open_ = false;
};

// Drives an open dialog as a user would, for tests: every call answers false when the control
// is missing, hidden or disabled, or of another kind.
class DialogDriver {
 public:
  explicit DialogDriver(Dialog& dialog) : dialog_(dialog) {}
  Control* Find(int id) const;
  // Replaces the edit's text as typing would (EN_CHANGE).
  bool Type(int id, std::u16string_view text);
  // Chooses a row of a list box or drop-down list (LBN_SELCHANGE / CBN_SELCHANGE when it
  // changed); DoubleClickRow also sends LBN_DBLCLK.
  bool ChooseRow(int id, int row);
  bool DoubleClickRow(int id, int row);
  // Clicks a button (BN_CLICKED).
  bool Press(int id);

 private:
  Control* Usable(int id) const;
  Dialog& dialog_;
};

}  // namespace wv::win
