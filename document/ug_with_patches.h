// CUG_with_patches: a design module with a memory of programs of its own (containers holding a
// design's program memory, hosted plug-ins). It declares the program operations those classes
// answer (current program, names, count, chunk, unique id), takes the program-memory menu
// commands and patch commands, and loads and saves programs and banks as .fxp and .fxb files in
// the chunk form:
//
//   .fxp  0 "CcnK", 4 byte size (written 0), 8 "FPCh", 12 version 1, 16 fx id, 20 fx version,
//         24 programs (1), 28 program name (28 bytes: at most 19 single-byte characters and a
//         zero byte, the rest zero), 56 chunk size N, 60 the chunk.
//   .fxb  the same up to 28, "FBCh" and the program count; 28..155 zero, 156 chunk size N,
//         160 the chunk.
// Integers are big-endian.
//
// Reading (ParseFxFile, the part the fuzz target drives) checks "CcnK" and the fx magic of the
// kind asked for (a bank picked as a program is refused), the fx id (the module's own, four
// blanks, 'WVrc', or anything when the module's own id is 'WVrc'), a file shorter than its header
// and a chunk size that is negative or runs past the end of the file: each is refused with a
// message and nothing is passed on. A file is read only when it is a regular file of at most
// 256 MiB, opened without blocking (a folder, FIFO or device is refused with a message). Writing
// gets the chunk before the file is touched and writes a temporary file in the target's folder
// (created with the process's own file mode mask) that is renamed into place, so a save the
// module refuses ("Save Disabled by plugin") or a failed write (a full disk, the file size limit)
// leaves the old file whole and no temporary behind.
//
// Files are chosen through IFileChooser (the editor's dialog, a test double); without one, the
// commands that need a file report that no file was chosen.
//
// GUI thread only (menu commands, the selector, the patch commands of the host-control list).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/fx_file.h"
#include "document/owner_drawn.h"
#include "document/ug.h"

// Menu command ids of the program memory.
enum PatchMenuCommand : int {
  kMenuLoadBank = 34909,
  kMenuSaveBank = 34910,
  kMenuLoadProgram = 34911,
  kMenuSaveProgram = 34912,
  kMenuFirstProgram = 34928,  // 34928..35055 select programs 0..127
  kMenuLastProgram = 35055,
};

// The values of the "PatchCommands" host control.
enum PatchCommand : int {
  kPatchCommandCopy = 1,
  kPatchCommandLoadProgram = 2,
  kPatchCommandSaveProgram = 3,
  kPatchCommandLoadBank = 4,
  kPatchCommandSaveBank = 5,
};

// The answer of a file dialog: the chosen path, or empty when nothing was chosen.
using FileChosen = std::function<void(const std::u16string& chosen)>;

// Chooses a file to load or save (the editor's file dialog; a test double in tests). Nothing is
// modal: nothing may run a nested loop inside a host's call.
class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // `extension` without the dot; `offered` the extensions the dialog offers (all files are
  // offered besides); `proposed` a file name or path to start from. The answer goes to `done`
  // once, on the GUI thread under the GUI lock: later, or before ChooseFile returns when the
  // chooser knows it at once. A chooser that goes before it answers drops `done` unanswered.
  virtual void ChooseFile(bool loading, std::u16string_view extension,
                          std::span<const std::u16string> offered, std::u16string_view proposed,
                          FileChosen done) = 0;
};

class CUG_with_patches : public CUG, public hasOwnerDrawn {
 public:
  CUG_with_patches();
  explicit CUG_with_patches(Module_Info* type);
  ~CUG_with_patches() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  using CUG::CreatePanelGui;
  using hasOwnerDrawn::CreatePanelGui;

  // The program operations (the defaults answer as a module without programs).
  virtual void OnPatchesChanged() {}
  virtual bool IsChunkBased() { return true; }
  // Asks the document to show this module's program list.
  virtual void OpenPatchList();
  virtual void CopyPrograms(int first, int last) {}
  virtual void SaveFxPlain(bool program, const std::u16string& path) {}
  virtual void LoadFxPlain(bool program, const std::u16string& path) {}
  virtual std::int32_t GetUniqueId() { return 0; }
  virtual std::int32_t GetFxVersion() { return 0; }
  virtual int GetCurrentPatch() { return 0; }
  virtual void SetCurrentPatch(int patch) {}
  virtual void SetCurrentPatchName(const std::u16string& name) {}
  virtual std::u16string GetCurrentPatchName() { return {}; }
  virtual std::u16string GetPatchName(int patch) { return {}; }
  virtual int GetPatchCount() { return 128; }
  // The chunk of one program or of all; the bytes stay the module's until the next call.
  virtual std::span<const std::uint8_t> GetChunk(bool program) { return {}; }
  // Reads a chunk; the caller's bytes stay the caller's.
  virtual int SetChunk(std::span<const std::uint8_t> bytes, bool program) { return 0; }
  // Whether SetChunk would load these bytes, found without changing anything; a refusal is
  // reported once. A program file's name is applied only to a chunk that loads.
  virtual bool AcceptChunk(std::span<const std::uint8_t> bytes, bool program) { return true; }
  virtual int GetPatchListSize() { return 128; }

  // CDocOb: the program-memory menu commands; any other id goes to CUG.
  void OnMenuCommand(int view_kind, int command_id) override;

  // Observers hear code 28 (the selector repaints).
  void NotifyPatchChanged();
  fx_file::Header InitFxHeader(std::int32_t fx_magic);
  // Empty `path`: the file chooser asks, and the file is written (read) when it answers, if this
  // object still exists; the call answers false. Otherwise answers false when nothing was
  // written (loaded).
  bool WriteFxChunkFile(bool program, std::u16string path);
  bool ReadFxChunkFile(bool program, std::u16string path);
  // Empty `path`: as above, the load (save) runs when the chooser answers with a file.
  void LoadFxFile(bool program, const std::u16string& path);
  void SaveFxFile(bool program, const std::u16string& path);
  // 1 Copy Patch (the dialog comes with the editor), 2 Load Inst, 3 Save Inst, 4 Load Bank,
  // 5 Save Bank; other values do nothing.
  void DoPatchCommand(int command);
  // The "Patch Copy" dialog over the open editor; without one, the notifier says why.
  void OpenPatchCopyDialog();
  // Expires when the module goes (dialogs that hold the module check it).
  std::weak_ptr<bool> AliveToken() const { return alive_; }
  // Every program's name followed by ",".
  std::u16string GetPatchNamesList();

  // The chooser files are asked of; null (the default) chooses nothing.
  void SetFileChooser(IFileChooser* chooser) { chooser_ = chooser; }

  // The program selector, the module's owner-drawn panel object (a window): "%3d %s" of the
  // current program's number and name at (0, 0), the word "EDIT" with its right edge at x 126 and
  // its top at y 20 (its rectangle is the edit field), and a drop-down triangle (118, 2),
  // (126, 2), (122, 6) outlined in 0x00FF00 and filled with 0x009B00, all in the skin's "tty"
  // style. A button press in the edit field opens the program list (OpenPatchList); on the
  // triangle (118..126 x 2..6, also inside the edit field) it opens a popup of the programs,
  // "%d:%s" with ids from 34928, whose choice selects the program. In the popup a name's "," and
  // "=" read ";" and "-", so that such a name cannot shift the entries.
  void GetPatchSelectorSize(wv::gfx::SIZE* size) { GetPanelSize(size); }
  void PaintPatchSelector(CVisualOb* view, wv::gfx::DeviceContext& dc);
  void OnPatchSelectorClick(CVisualOb* view, unsigned flags, int x, int y);
  // The popup's list: the program names as in GetPatchNamesList, with "," and "=" replaced.
  std::u16string GetPatchSelectorList();
  struct SelectorRect {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  // The edit field as last painted (empty before the first paint).
  SelectorRect GetEditField() const { return edit_field_; }

  // hasOwnerDrawn: the selector.
  void GetPanelSize(wv::gfx::SIZE* size) override;
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override {
    PaintPatchSelector(visual, dc);
  }
  void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) override {
    OnPatchSelectorClick(visual, flags, x, y);
  }

 protected:
  // A program or bank file read whole (a regular file of at most 256 MiB), or written through a
  // temporary file renamed into place; each failure is reported once (nullopt, false).
  static std::optional<std::vector<std::uint8_t>> ReadFxBytes(const std::u16string& path);
  static bool WriteFxBytes(const std::u16string& path, std::span<const std::uint8_t> bytes);

  // The path to load from or save to, given to `then`: `path` when given (at once), else the
  // chooser's answer (starting at `proposed`) with the extension added when it has none. Nothing
  // chosen: `then` is not called; without a chooser that is reported. A late answer reaches
  // `then` only while this object exists.
  void ResolveFxPath(bool loading, std::u16string_view extension, std::u16string path,
                     std::u16string_view proposed, std::function<void(std::u16string)> then);

 private:
  IFileChooser* chooser_ = nullptr;
  SelectorRect edit_field_;
  // Expires with the object: a chooser's late answer finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
