// "Patch Copy": copies the current program of a module with a program memory to a range of its
// programs, as a dialog window over the editor (platform/window/dialog.h).
//
// "from" and "to" are shown 1-based, each with an up-down limited to 1..the module's program
// count; both start at the program after the current one (the last program at the end). "Copy ->"
// reads them (an entry that is not a whole number in range keeps the dialog open with a message),
// puts them in order, leaves the current program out (the range shrinks at either end; a current
// program strictly inside splits it in two) and hands each non-empty part to CopyPrograms, then
// closes. The module is held by its alive token: when it goes, the dialog closes (checked each
// 200 ms) and a press copies nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/window/dialog.h"

class CUG_with_patches;

class dlg_patch_mgr final : public wv::win::Dialog {
 public:
  static constexpr int kCopyId = 1036;
  static constexpr int kFromId = 1034;
  static constexpr int kToId = 1035;
  static constexpr int kFromSpinId = 1029;
  static constexpr int kToSpinId = 1030;
  static wv::win::DialogTemplate Template();

  // Opens over `editor` for `module`; false when the window cannot be made.
  bool Show(wv::win::TopLevel& editor, CUG_with_patches& module);

  // The 0-based ranges a copy of [from, to] (0-based, either order) around `current` hands to
  // CopyPrograms: up to two; an empty range is left out.
  struct Ranges {
    int count = 0;
    int first[2] = {0, 0};
    int last[2] = {0, 0};
  };
  static Ranges CopyRanges(int from, int to, int current);

 protected:
  void OnInitDialog() override;
  void OnItemNotify(int id, unsigned code) override;
  void OnTimer(std::uintptr_t id) override;

 private:
  // The edit's whole number within 1..count, or 0 (with the message shown).
  int Read(int id);
  bool ModuleAlive() const { return !alive_.expired(); }

  CUG_with_patches* module_ = nullptr;
  std::weak_ptr<bool> alive_;
  int count_ = 128;
};
