/*
 * Asks for a range of programs and has the module copy its current one over them. OnInitDialog
 * reads the program count once and fills both fields; a press of the button runs Read on each,
 * turns the entries into ranges with CopyRanges, closes the dialog and then copies. The module is
 * held by a plain pointer, and its alive token decides whether a press may still use it.
 */
#include "controls/dlg_patch_mgr.h"

#include <algorithm>
#include <string>

#include "document/ug_with_patches.h"
#include "engine/conversions.h"
#include "platform/system/message_box.h"

namespace dlg_patch_mgr_cpp {
namespace {

constexpr std::uintptr_t kCopyWatchTimer = 1;
constexpr std::uint32_t kCopyWatchMs = 200;

}  // namespace
}  // namespace dlg_patch_mgr_cpp

wv::win::DialogTemplate dlg_patch_mgr::Template() {
  wv::win::DialogTemplate t;
  t.title = u"Patch Copy";
  t.cx = 186;
  t.cy = 86;
  t.face = u"MS Sans Serif";
  using K = wv::win::DialogControl;
  t.items = {
      {kCopyId, K::kDefaultButton, u"Copy ->", 78, 42, 42, 16},
      {-1, K::kStatic, u"Copy Current Patch", 7, 44, 66, 10},
      {-1, K::kStatic, u"To Range", 131, 28, 40, 8},
      {kFromId, K::kEdit, u"", 130, 38, 38, 12},
      {kFromSpinId, K::kUpDown, u"", 169, 36, 11, 16,
       wv::win::UDS_SETBUDDYINT | wv::win::UDS_ARROWKEYS},
      {kToId, K::kEdit, u"", 130, 54, 38, 12},
      {kToSpinId, K::kUpDown, u"", 169, 52, 11, 16,
       wv::win::UDS_SETBUDDYINT | wv::win::UDS_ARROWKEYS},
      {wv::win::IDCANCEL, K::kButton, u"Cancel", 129, 7, 50, 14},
  };
  return t;
}

bool dlg_patch_mgr::Show(wv::win::TopLevel& editor, CUG_with_patches& module) {
  // Both are set before Open because OnInitDialog reads the module.
  module_ = &module;
  alive_ = module.AliveToken();
  return Open(editor, Template());
}

// With current 4, a copy of 2 to 6 gives 2..3 and 5..6, and 4 to 6 gives 5..6. A copy of 4 to 4
// moves from up to 5 and to down to 3, which add drops as empty, so count stays 0.
dlg_patch_mgr::Ranges dlg_patch_mgr::CopyRanges(int from, int to, int current) {
  if (to < from) std::swap(from, to);
  if (from == current) ++from;
  if (to == current) --to;
  Ranges ranges;
  const auto add = [&](int first, int last) {
    if (first > last) return;
    ranges.first[ranges.count] = first;
    ranges.last[ranges.count] = last;
    ++ranges.count;
  };
  // An end equal to current has been moved already, so this holds only when current lies strictly
  // inside. The lower part is added here and the upper one by the common call below.
  if (from < current && current < to) {
    add(from, current - 1);
    from = current + 1;
  }
  add(from, to);
  return ranges;
}

void dlg_patch_mgr::OnInitDialog() {
  // At least 1, since the clamp below needs its upper bound to be no less than its lower one.
  count_ = std::max(1, module_->GetPatchCount());
  // The next program, 1-based; the last one when the current one is the last.
  const int proposed = std::clamp(module_->GetCurrentPatch() + 2, 1, count_);
  for (const auto& [edit, spin] : {std::pair{kFromId, kFromSpinId}, std::pair{kToId, kToSpinId}}) {
    auto* up_down = Item<wv::win::UpDown>(spin);
    up_down->SetBuddy(GetDlgItem(edit));
    up_down->SetRange32(1, count_);
    up_down->SetPos32(proposed);
    GetDlgItem(edit)->SetWindowText(IntToText(proposed));
  }
  GetDlgItem(kCopyId)->SetFocus();
  SetTimer(dlg_patch_mgr_cpp::kCopyWatchTimer, dlg_patch_mgr_cpp::kCopyWatchMs);
}

// Zero can stand for failure because a valid entry is at least 1.
int dlg_patch_mgr::Read(int id) {
  const std::u16string& text = GetDlgItem(id)->GetWindowText();
  long long value = 0;
  // More than nine characters are refused before any digit is added up, which keeps value small. A
  // sign or a blank also fails, as only digits are accepted.
  bool whole = !text.empty() && text.size() <= 9;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') whole = false;
    if (whole) value = value * 10 + (c - u'0');
  }
  if (whole && value >= 1 && value <= count_) return static_cast<int>(value);
  wv::ShowMessage(u"Please enter an integer between 1 and " + IntToText(count_) + u".");
  GetDlgItem(id)->SetFocus();
  // Selects the whole entry, so typing replaces it.
  if (auto* edit = Item<wv::win::Edit>(id)) edit->SetSel(0, -1);
  return 0;
}

void dlg_patch_mgr::OnItemNotify(int id, unsigned code) {
  if (id != kCopyId || code != wv::win::BN_CLICKED) return;
  if (!ModuleAlive()) {
    EndDialog(wv::win::IDCANCEL);
    return;
  }
  const int from = Read(kFromId);
  // Stops at the first bad field, so only one message is shown per press.
  if (from == 0) return;
  const int to = Read(kToId);
  if (to == 0) return;
  // The fields count from 1 and CopyPrograms from 0, hence the two subtractions.
  const Ranges ranges = CopyRanges(from - 1, to - 1, module_->GetCurrentPatch());
  // Closed first: copying may send notifications that reach the panel.
  CUG_with_patches* module = module_;
  // The ranges and the module pointer are locals by now, so the loop needs no member of the closed
  // dialog.
  EndDialog(wv::win::IDOK);
  for (int i = 0; i < ranges.count; ++i) module->CopyPrograms(ranges.first[i], ranges.last[i]);
}

void dlg_patch_mgr::OnTimer(std::uintptr_t id) {
  // A press between two ticks is covered by the same test in OnItemNotify.
  if (id == dlg_patch_mgr_cpp::kCopyWatchTimer && !ModuleAlive()) EndDialog(wv::win::IDCANCEL);
}
