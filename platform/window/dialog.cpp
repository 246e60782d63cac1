/*
 * Builds a window of child controls from a template and runs it without a loop of its own: Open
 * makes the font, the base units, the top-level and then the controls, and returns while the
 * dialog lives on. Clicks, keys and control notifications end in handlers that a subclass
 * overrides. Each way of ending clears open_ before the window is destroyed or the result is
 * reported, so one run reports its end at most once. DialogDriver feeds the same notification path
 * directly, without mouse or key events.
 */
#include "platform/window/dialog.h"

#include <algorithm>

#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "platform/window/input.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace dialog_cpp {
namespace {

bool TakesTab(const DialogItem& item) {
  return item.kind != DialogControl::kStatic && item.kind != DialogControl::kUpDown;
}

}  // namespace
}  // namespace dialog_cpp

gfx::Font DialogFont(std::u16string_view face, int point_size) {
  gfx::FontDescription description;
  // Adding 36, half of 72, rounds to the nearest pixel: 8 points give (768 + 36) / 72 = 11, passed
  // as -11, since a negative height asks for the character height without internal leading.
  description.height = -std::max(1, (std::clamp(point_size, 1, 72) * 96 + 36) / 72);
  description.weight = gfx::FW_NORMAL;
  description.pitch_and_family = gfx::VARIABLE_PITCH | gfx::FF_SWISS;
  // The old system faces are the sans-serif face here; any other name is asked for as it is.
  if (face != u"MS Shell Dlg" && face != u"MS Shell Dlg 2" && face != u"MS Sans Serif")
    description.face = std::u16string(face);
  return gfx::Font(description);
}

SIZE DialogBaseUnits(const gfx::Font& font) {
  gfx::DeviceContext measure;
  measure.SelectObject(font);
  const int width =
      measure.GetTextExtentPoint32(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx;
  // For letters 338 pixels wide in all, 338 / 26 = 13 is twice the average, and (13 + 1) / 2 = 7.
  // The floor of 1 keeps either unit from becoming zero, which would fold the layout to nothing.
  return SIZE{std::max(1, (width / 26 + 1) / 2), std::max(1, measure.GetTextMetrics().height)};
}

RECT DialogUnitsToPixels(int x, int y, int cx, int cy, SIZE base) {
  const auto h = [&](int units) { return units * base.cx / 4; };
  const auto v = [&](int units) { return units * base.cy / 8; };
  // Both edges are converted and the size follows from them, so controls that touch in units touch
  // in pixels. With base.cx 6, x 1 and cx 1 give edges 1 and 3, although one unit by itself is 1
  // pixel.
  return RECT{h(x), v(y), h(x + cx), v(y + cy)};
}

Dialog::~Dialog() {
  UiLock lock;
  if (!open_) return;
  // With the flag already down, OnDestroy returns at its first check and calls no OnClosed from a
  // destructor.
  open_ = false;
  DestroyWindow();
  if (owner_ != nullptr) owner_->CloseDialog(top_);
}

bool Dialog::Open(TopLevel& owner, const DialogTemplate& t) {
  UiLock lock;
  if (open_) return false;
  font_ = DialogFont(t.face, t.point_size);
  base_ = DialogBaseUnits(font_);
  const RECT whole = DialogUnitsToPixels(0, 0, t.cx, t.cy, base_);
  TopLevel* top =
      owner.OpenDialog(SIZE{std::max(1, whole.Width()), std::max(1, whole.Height())}, t.title);
  if (top == nullptr) return false;
  if (!Create(*top, WS_VISIBLE, RECT{0, 0, whole.Width(), whole.Height()},
              gfx::Brush(gfx::GetSysColor(gfx::COLOR_BTNFACE)))) {
    owner.CloseDialog(top);
    return false;
  }
  owner_ = &owner;
  top_ = top;
  open_ = true;
  // Controls of an earlier run stay allocated after EndDialog until this point; pointers to them
  // from GetDlgItem or Controls end here.
  controls_.clear();
  default_id_ = IDOK;
  for (const DialogItem& item : t.items) {
    std::unique_ptr<Control> control;
    unsigned style = WS_CHILD | item.style | (item.hidden ? 0 : WS_VISIBLE);
    if (dialog_cpp::TakesTab(item)) style |= WS_TABSTOP;
    switch (item.kind) {
      case DialogControl::kDefaultButton:
        default_id_ = item.id;
        control = std::make_unique<Button>();
        break;
      case DialogControl::kButton:
        control = std::make_unique<Button>();
        break;
      case DialogControl::kStatic:
        control = std::make_unique<StaticText>();
        break;
      case DialogControl::kEdit:
        control = std::make_unique<Edit>();
        style |= WS_BORDER;
        break;
      case DialogControl::kListBox:
        control = std::make_unique<ListBox>();
        style |= WS_BORDER;
        break;
      case DialogControl::kComboBox:
        control = std::make_unique<ComboBox>();
        style |= CBS_DROPDOWNLIST;
        break;
      case DialogControl::kUpDown:
        control = std::make_unique<UpDown>();
        break;
    }
    // A drop-down list's field is one line: the rest of its template height, meant for the
    // dropped list, would cover the controls below it.
    const int cy =
        item.kind == DialogControl::kComboBox ? std::min(item.cy, kDropListFieldUnits) : item.cy;
    control->Create(*this, style, DialogUnitsToPixels(item.x, item.y, item.cx, cy, base_), item.id,
                    item.text);
    control->SetFont(font_);
    controls_.push_back(std::move(control));
  }
  top->SetCloseHandler([this] {
    if (open_) OnCancel();
  });
  // No control of this dialog has the focus yet, so this picks the first stop. It runs before
  // OnInitDialog, which can still put the focus elsewhere.
  MoveFocus(true);
  OnInitDialog();
  // OnInitDialog may have ended the dialog, and its top-level is then already closed; Open still
  // returns true.
  if (open_) top->Activate();
  return true;
}

void Dialog::EndDialog(int result) {
  UiLock lock;
  if (!open_) return;
  // Cleared first, so OnDestroy stays silent and a nested EndDialog returns early. OnClosed comes
  // last and finds the dialog closed, with no top-level.
  open_ = false;
  DestroyWindow();
  owner_->CloseDialog(top_);
  top_ = nullptr;
  OnClosed(result);
}

void Dialog::Raise() {
  UiLock lock;
  if (open_) top_->Activate();
}

void Dialog::OnDestroy() {
  // The owner closed with the dialog open: Cancel, with the window already gone.
  if (!open_) return;
  open_ = false;
  top_ = nullptr;
  owner_ = nullptr;
  OnClosed(IDCANCEL);
}

Control* Dialog::GetDlgItem(int id) const {
  UiLock lock;
  // The first match in template order wins, so statics sharing -1 all answer with the first. The
  // IsWindow test skips controls left over from an ended dialog.
  for (const std::unique_ptr<Control>& control : controls_)
    if (control->IsWindow() && control->GetDlgCtrlID() == id) return control.get();
  return nullptr;
}

std::vector<Control*> Dialog::Controls() const {
  std::vector<Control*> all;
  for (const std::unique_ptr<Control>& control : controls_) all.push_back(control.get());
  return all;
}

void Dialog::PressButton(int id) {
  if (id == IDOK) {
    OnOK();
  } else if (id == IDCANCEL) {
    OnCancel();
  } else {
    OnItemNotify(id, BN_CLICKED);
  }
}

bool Dialog::OnControlNotify(Window*, int id, unsigned code) {
  if (!open_) return true;
  if (code == BN_CLICKED) {
    PressButton(id);
  } else {
    OnItemNotify(id, code);
  }
  return true;
}

bool Dialog::OnControlVScroll(Window*, int id, int code, int position) {
  if (open_) OnItemVScroll(id, code, position);
  return true;
}

void Dialog::MoveFocus(bool forward) {
  std::vector<Control*> stops;
  for (const std::unique_ptr<Control>& control : controls_)
    if ((control->GetStyle() & WS_TABSTOP) != 0 && control->IsWindowVisible() &&
        control->IsWindowEnabled())
      stops.push_back(control.get());
  if (stops.empty()) return;
  Window* focus = GetFocus();
  const auto at = std::find(stops.begin(), stops.end(), focus);
  std::size_t next = 0;
  if (at != stops.end()) {
    const std::size_t i = static_cast<std::size_t>(at - stops.begin());
    // Wraps at both ends: with three stops, Shift+Tab from index 0 gives (0 + 3 - 1) % 3 = 2. The
    // size is added before subtracting because the index is unsigned.
    next = forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
  } else if (!forward) {
    next = stops.size() - 1;
  }
  stops[next]->SetFocus();
  if (auto* edit = dynamic_cast<Edit*>(stops[next])) edit->SetSel(0, -1);
}

bool Dialog::OnPreTranslateKey(Window* focus, unsigned key) {
  if (!open_) return false;
  if (auto* combo = dynamic_cast<ComboBox*>(focus); combo != nullptr && combo->GetDroppedState())
    return false;
  switch (key) {
    case VK_TAB:
      MoveFocus(GetKeyState(VK_SHIFT) >= 0);
      return true;
    case VK_RETURN: {
      if (auto* edit = dynamic_cast<Edit*>(focus);
          edit != nullptr &&
          (edit->GetStyle() & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
        return false;
      auto* button = dynamic_cast<Button*>(focus);
      // A focused button stands in for the default one; focus on a list or a single-line edit
      // falls back to default_id_. The key counts as used even when that control is missing or
      // disabled.
      const int id = button != nullptr ? button->GetDlgCtrlID() : default_id_;
      Control* target = GetDlgItem(id);
      if (target != nullptr && target->IsWindowEnabled()) PressButton(id);
      return true;
    }
    case VK_ESCAPE:
      OnCancel();
      return true;
    default:
      return false;
  }
}

Control* DialogDriver::Find(int id) const { return dialog_.GetDlgItem(id); }

// Find also answers for hidden or disabled controls; the driver's actions go through here, so they
// refuse what a user could not reach.
Control* DialogDriver::Usable(int id) const {
  Control* control = dialog_.GetDlgItem(id);
  if (control == nullptr || !dialog_.IsOpen() || !control->IsWindowVisible() ||
      !control->IsWindowEnabled())
    return nullptr;
  return control;
}

bool DialogDriver::Type(int id, std::u16string_view text) {
  UiLock lock;
  auto* edit = dynamic_cast<Edit*>(Usable(id));
  if (edit == nullptr || edit->IsReadOnly()) return false;
  edit->SetFocus();
  edit->SetSel(0, -1);
  edit->ReplaceSel(text);
  return true;
}

bool DialogDriver::ChooseRow(int id, int row) {
  UiLock lock;
  Control* control = Usable(id);
  if (auto* list = dynamic_cast<ListBox*>(control)) {
    if (row < 0 || row >= list->GetCount()) return false;
    // Compared before SetCurSel changes the row, because the notification is sent by hand below
    // and belongs to a real change; picking the current row still returns true.
    const bool changed = list->GetCurSel() != row;
    list->SetCurSel(row);
    if (changed) dialog_.OnControlNotify(list, id, LBN_SELCHANGE);
    return true;
  }
  if (auto* combo = dynamic_cast<ComboBox*>(control)) {
    if (row < 0 || row >= combo->GetCount()) return false;
    const bool changed = combo->GetCurSel() != row;
    combo->SetCurSel(row);
    if (changed) dialog_.OnControlNotify(combo, id, CBN_SELCHANGE);
    return true;
  }
  return false;
}

bool DialogDriver::DoubleClickRow(int id, int row) {
  UiLock lock;
  if (dynamic_cast<ListBox*>(Usable(id)) == nullptr || !ChooseRow(id, row)) return false;
  // The selection handler run by ChooseRow may have ended the dialog; the second notification is
  // then dropped and the call still succeeds.
  if (dialog_.IsOpen()) dialog_.OnControlNotify(Find(id), id, LBN_DBLCLK);
  return true;
}

bool DialogDriver::Press(int id) {
  UiLock lock;
  auto* button = dynamic_cast<Button*>(Usable(id));
  if (button == nullptr) return false;
  dialog_.OnControlNotify(button, id, BN_CLICKED);
  return true;
}

}  // namespace wv::win
