/*
 * Edits a parameter's controller assignment while the dialog stays in step with it. Values arrive
 * through two pins into FromPins, which fills the controls and calls Layout; user changes arrive
 * as notifications and go out through Apply, which writes the same pins. The flag showing_
 * separates the two directions, so that a control filled by the dialog is not taken for user
 * input. Because the parameter may disappear while the dialog is open, the handlers that write ask
 * ParameterAlive first.
 */
#include "controls/dlg_assign_controller.h"

#include <algorithm>
#include <cstdint>

#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "engine/shared_values.h"
#include "patch/gui_host.h"
#include "patch/gui_patch_automator.h"

namespace dlg_assign_controller_cpp {
namespace {

constexpr std::uintptr_t kAssignWatchTimer = 1;
constexpr std::uint32_t kAssignWatchMs = 200;
constexpr std::int32_t kLearning = -2;

}  // namespace
}  // namespace dlg_assign_controller_cpp

// The row order matters: the list box is filled in this order and its selection is used directly
// as an index here. The row count also stands in the header and in RowOfKind's loop, so a new row
// has to change both.
const dlg_assign_controller::Kind dlg_assign_controller::kKinds[13] = {
    {u"<none>", -1, Number::kNone, 0},
    {u"CC", 2, Number::kList, 0xFF},
    {u"RPN", 3, Number::k16383, 0xFFFF},
    {u"NRPN", 4, Number::k16383, 0xFFFF},
    {u"SYSEX", 5, Number::kSysex, 0xFF},
    {u"Poly Trigger", 24, Number::k127, 0xFF},
    {u"Poly Gate", 20, Number::k127, 0xFF},
    {u"Poly Pitch", 7, Number::k127, 0xFF},
    {u"Poly Velocity Key On", 21, Number::k127, 0xFF},
    {u"Poly Velocity Key Off", 22, Number::k127, 0xFF},
    {u"Poly Aftertouch", 23, Number::k127, 0xFF},
    {u"Voice ID", 27, Number::kNone, 0},
    {u"Bender", 6, Number::kNone, 0},
};

wv::win::DialogTemplate dlg_assign_controller::Template() {
  wv::win::DialogTemplate t;
  t.title = u"Assign Controller";
  t.cx = 252;
  t.cy = 159;
  t.face = u"MS Shell Dlg";
  using K = wv::win::DialogControl;
  t.items = {
      {wv::win::IDOK, K::kDefaultButton, u"OK", 195, 7, 50, 14},
      {wv::win::IDCANCEL, K::kButton, u"Cancel", 195, 24, 50, 14},
      {kKindsId, K::kListBox, u"", 17, 18, 98, 124},
      {kNamesId, K::kListBox, u"", 121, 49, 124, 93},
      {kNumberId, K::kEdit, u"", 138, 60, 46, 13},
      {kNumberSpinId, K::kUpDown, u"", 186, 60, 17, 14,
       wv::win::UDS_SETBUDDYINT | wv::win::UDS_ARROWKEYS},
      {kSysexId, K::kEdit, u"", 121, 92, 124, 14, wv::win::ES_AUTOHSCROLL, true},
  };
  return t;
}

int dlg_assign_controller::RowOfKind(int kind) {
  for (int row = 0; row < 13; ++row)
    if (kKinds[row].kind == kind) return row;
  return -1;
}

// A blank goes in before every second character except at the start, so an odd last digit stands
// alone: "F07" is shown as "F0 7".
std::u16string dlg_assign_controller::SpacedSysex(const std::u16string& stored) {
  std::u16string shown;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (i > 0 && i % 2 == 0) shown += u' ';
    shown += stored[i];
  }
  return shown;
}

// Only blanks and the letters a-f are treated; any other character is kept as typed.
std::u16string dlg_assign_controller::NormalSysex(const std::u16string& typed) {
  std::u16string normal;
  for (char16_t c : typed) {
    if (c == u' ') continue;
    normal += (c >= u'a' && c <= u'f') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  return normal;
}

dlg_assign_controller::dlg_assign_controller() = default;

dlg_assign_controller::~dlg_assign_controller() {
  // The automator leaves the host before the pins it feeds go.
  automator_.reset();
}

// The host is kept as a plain pointer and asked again on each timer tick, so it must outlive the
// open dialog. Both members are set before ParameterAlive, which reads them.
bool dlg_assign_controller::Show(wv::win::TopLevel& editor, IGuiHost& host, int handle) {
  host_ = &host;
  handle_ = handle;
  if (!ParameterAlive()) return false;
  return Open(editor, Template());
}

// Asks the host afresh each time instead of keeping the parameter's pointer, which could go stale.
// The pointer starts null, so a host that fills in nothing counts as no parameter.
bool dlg_assign_controller::ParameterAlive() const {
  IGuiHostParameter* parameter = nullptr;
  host_->GetParameter(handle_, &parameter);
  return parameter != nullptr;
}

void dlg_assign_controller::OnInitDialog() {
  auto* kinds = Item<wv::win::ListBox>(kKindsId);
  for (const Kind& kind : kKinds) kinds->AddString(kind.text);
  BuildControllerNames();
  auto* names = Item<wv::win::ListBox>(kNamesId);
  // Names are added in controller order, so a row's index is the controller number itself.
  for (int controller = 0; controller < 128; ++controller)
    names->AddString(GetControllerName(controller));
  Item<wv::win::UpDown>(kNumberSpinId)->SetBuddy(GetDlgItem(kNumberId));

  automator_ = std::make_unique<GuiPatchAutomator>(host_);
  // The callbacks are set before the pins are connected, so a value delivered during the
  // connection is already heard.
  id_pin_.changed = [this] { FromPins(); };
  sysex_pin_.changed = [this] { FromPins(); };
  automator_->ConnectGuiPin(handle_, FT_AUTOMATION, &id_pin_, false);
  automator_->ConnectGuiPin(handle_, FT_AUTOMATION_SYSEX, &sysex_pin_, false);
  // Kept for OnCancel, and therefore read before the user can change anything.
  original_id_ = id_pin_.GetValue();
  original_sysex_ = sysex_pin_.GetValue();
  FromPins();
  GetDlgItem(kKindsId)->SetFocus();
  SetTimer(dlg_assign_controller_cpp::kAssignWatchTimer, dlg_assign_controller_cpp::kAssignWatchMs);
}

void dlg_assign_controller::FromPins() {
  if (!IsOpen() || showing_) return;
  const std::int32_t id = id_pin_.GetValue();
  // -2 is a learn in progress, not "<none>" (whose top byte it shares).
  const int row = id == dlg_assign_controller_cpp::kLearning ? -1 : RowOfKind(id >> 24);
  // Without a row number_ is not taken from the id; nothing writes it then, as Apply stops at a
  // missing row.
  if (row >= 0) {
    switch (kKinds[row].number) {
      case Number::kList:
        number_ = id & 0xFF;
        break;
      case Number::k16383:
        number_ = id & 0xFFFF;
        break;
      case Number::k127:
        number_ = id & 0x7F;
        break;
      case Number::kNone:
      case Number::kSysex:
        number_ = 0;
        break;
    }
  }
  // Filling the controls may raise their change notifications; while showing_ is set, OnItemNotify
  // ignores them instead of writing the values back.
  showing_ = true;
  Item<wv::win::ListBox>(kKindsId)->SetCurSel(row);
  // For a two-byte number number_ can be above 127 here, so it is clamped to the 128 names. Layout
  // then limits number_ itself.
  Item<wv::win::ListBox>(kNamesId)->SetCurSel(std::clamp(number_, 0, 127));
  GetDlgItem(kSysexId)->SetWindowText(SpacedSysex(sysex_pin_.GetValue()));
  showing_ = false;
  // Layout sets showing_ and clears it at its end, so it cannot be relied on to stay set across
  // this call.
  Layout();
}

void dlg_assign_controller::Layout() {
  // The kind is read from the list box, not from the pins, so this serves a user's click as well
  // as FromPins.
  const int row = Item<wv::win::ListBox>(kKindsId)->GetCurSel();
  const Number shows = row >= 0 ? kKinds[row].number : Number::kNone;
  const bool edit = shows == Number::k127 || shows == Number::k16383;
  GetDlgItem(kNamesId)->ShowWindow(shows == Number::kList ? wv::win::SW_SHOW : wv::win::SW_HIDE);
  GetDlgItem(kNumberId)->ShowWindow(edit ? wv::win::SW_SHOW : wv::win::SW_HIDE);
  GetDlgItem(kNumberSpinId)->ShowWindow(edit ? wv::win::SW_SHOW : wv::win::SW_HIDE);
  GetDlgItem(kSysexId)->ShowWindow(shows == Number::kSysex ? wv::win::SW_SHOW : wv::win::SW_HIDE);
  showing_ = true;
  auto* spin = Item<wv::win::UpDown>(kNumberSpinId);
  const int top = shows == Number::k16383 ? 16383 : 127;
  spin->SetRange32(0, top);
  // Moving from an NRPN number of 300 to "Poly Gate" lowers it to 127, the new kind's top.
  number_ = std::clamp(number_, 0, top);
  spin->SetPos32(number_);
  GetDlgItem(kNumberId)->SetWindowText(IntToText(number_));
  showing_ = false;
}

void dlg_assign_controller::Apply() {
  const int row = Item<wv::win::ListBox>(kKindsId)->GetCurSel();
  if (row < 0) return;  // no kind chosen yet: nothing to write
  const Kind& kind = kKinds[row];
  int number = 0;
  if (kind.number == Number::kList) {
    // With no name selected the index is negative and counts as controller 0.
    number = std::max(0, Item<wv::win::ListBox>(kNamesId)->GetCurSel());
  } else if (kind.number == Number::k127 || kind.number == Number::k16383) {
    // The typed number, held to the kind's range before it is packed.
    long long typed = 0;
    // Reads digits up to the first other character, so "300x" is 300 and an empty field is 0. The
    // cap at 1000000 keeps a very long entry from overflowing; the kind's limit is applied after
    // the loop.
    for (char16_t c : GetDlgItem(kNumberId)->GetWindowText()) {
      if (c < u'0' || c > u'9') break;
      typed = std::min<long long>(typed * 10 + (c - u'0'), 1000000);
    }
    number =
        static_cast<int>(std::min<long long>(typed, kind.number == Number::k127 ? 127 : 16383));
  }
  number_ = number;
  const std::uint32_t id = (static_cast<std::uint32_t>(kind.kind) << 24) |
                           (static_cast<std::uint32_t>(number) & kind.mask);
  // Keeps FromPins out until both pins are written. Otherwise a callback from the first write
  // could refill the SysEx field with the old text before it is read for the second.
  showing_ = true;
  id_pin_ = static_cast<std::int32_t>(id);
  sysex_pin_ = NormalSysex(GetDlgItem(kSysexId)->GetWindowText());
  showing_ = false;
}

void dlg_assign_controller::OnItemNotify(int id, unsigned code) {
  if (showing_ || !ParameterAlive()) return;
  if (id == kKindsId && code == wv::win::LBN_SELCHANGE) {
    // Layout goes first: it puts the limited number into the edit, where Apply reads it.
    Layout();
    Apply();
  } else if ((id == kNamesId && code == wv::win::LBN_SELCHANGE) ||
             ((id == kNumberId || id == kSysexId) && code == wv::win::EN_CHANGE)) {
    Apply();
  }
}

void dlg_assign_controller::OnItemVScroll(int id, int, int) {
  // The up-down puts its position into the edit, its buddy, and Apply takes the number from there.
  if (id == kNumberSpinId && !showing_ && ParameterAlive()) Apply();
}

void dlg_assign_controller::OnOK() {
  if (ParameterAlive()) Apply();
  EndDialog(wv::win::IDOK);
}

void dlg_assign_controller::OnCancel() {
  if (ParameterAlive()) {
    showing_ = true;
    // The id goes back in its packed form, so one without a row in the table, such as -2, is
    // restored as well.
    id_pin_ = original_id_;
    sysex_pin_ = original_sysex_;
    showing_ = false;
  }
  EndDialog(wv::win::IDCANCEL);
}

void dlg_assign_controller::OnTimer(std::uintptr_t id) {
  if (id == dlg_assign_controller_cpp::kAssignWatchTimer && !ParameterAlive())
    EndDialog(wv::win::IDCANCEL);
}

void dlg_assign_controller::OnClosed(int) {
  // The pins stay bound until the object goes; nothing is written after closing.
  id_pin_.changed = nullptr;
  sysex_pin_.changed = nullptr;
}
