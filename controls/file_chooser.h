// The file chooser: a dialog window of ours over the editor (platform/window/dialog.h) that
// answers IFileChooser's requests.
//
// It offers a path field (the folder shown; a typed folder or file and Enter go there or
// answer), places (home, the data folder, the current file's folder, "/"), one list of the
// folder's entries, folders first then files, each group sorted without regard to letter case
// (hidden names, those starting with a dot, are left out; a file shows only when its extension
// is one of the filter's, or with "All files"), a name field, Open or Save, and Cancel.
// A name whose bytes are not UTF-8 text is left out, and the count of such names is shown below
// the list: the answer is UTF-16 text, which could not name that file again.
// Enter or a double click on a folder opens it, Backspace in the list goes up; a folder that
// cannot be read says so below the list and the chooser stays where it was. Saving refuses a
// name that ends in a separator or lies in a folder that does not exist, appends the default
// extension to a name without one and asks, inside the chooser, before replacing a file (Save
// again replaces). Escape, Cancel and the window manager's close answer no file.
//
// Not modal: ChooseFile returns at once; the answer comes from the editor's pump (on the GUI
// thread, under the GUI lock). One chooser at a time: a request while one is open is answered
// with no file at once and the open one is raised. Each request is answered exactly once: by the
// user, or with no file when the editor closes (Cancel first, while the callers' panel objects
// are there); a chooser destroyed while open drops the request unanswered.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/ug_with_patches.h"
#include "platform/window/dialog.h"

// Control ids of the chooser's template.
enum FileChooserId : int {
  kChooserPath = 1100,
  kChooserPlaces = 1101,
  kChooserEntries = 1102,
  kChooserFilter = 1103,
  kChooserName = 1104,
  kChooserMessage = 1105,
};

class FileChooser final : public IFileChooser {
 public:
  // Over `editor`; the places' data folder (may be empty). The current file's folder is the
  // proposed path's.
  FileChooser(wv::win::TopLevel& editor, std::u16string data_folder);
  ~FileChooser() override;

  void ChooseFile(bool loading, std::u16string_view extension,
                  std::span<const std::u16string> offered, std::u16string_view proposed,
                  FileChosen done) override;
  // Folder mode ("Choose Folder"): the answer is the chosen folder with a trailing separator.
  void BrowseForFolder(std::u16string_view start, FileChosen done);

  // Cancels the open request (no file), as the editor does before it closes.
  void Cancel();

  // The open dialog, for tests (null when none is open).
  wv::win::Dialog* OpenDialog() const;

  class Window;

 private:
  void Open(int mode, std::u16string_view extension, std::span<const std::u16string> offered,
            std::u16string_view proposed, FileChosen done);

  wv::win::TopLevel& editor_;
  std::u16string data_folder_;
  std::unique_ptr<Window> open_;
  std::unique_ptr<Window> retired_;  // the last closed one: its handler may still be running
};
