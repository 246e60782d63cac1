// What panel objects ask of the document and the application, declared here and implemented by
// the shell's document (which is also the design objects' IDesignDocument, document/doc_ob.h).
// A panel object finds it through the design object it stands for: CVisualOb::GetDocument, seen
// through this interface (CVisualOb::GetPanelDocument). Marking the document modified stays
// IDesignDocument::SetModified.
//
// GUI role, under the instance's GUI lock and the UI lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/gfx/geometry.h"

namespace wv::win {
class Window;
}

class MenuCommandRouter;

// The answer of a file dialog: whether a file was chosen, and its path.
using FileDialogDone = std::function<void(bool chosen, const std::u16string& path)>;

// A snapshot of one inter-thread queue for a monitor: its ring's size and free bytes, and
// whether its writer sends to the overflow list.
struct QueueFillState {
  int capacity = 0;
  int free_bytes = 0;
  bool overflowing = false;
};

class IPanelDocument {
 public:
  virtual ~IPanelDocument() = default;
  // The application's snap-to-grid option: panel views snap dragged objects to 8 px when set.
  virtual bool GetSnapToGrid() = 0;
  // The design's about text; the panel offers "About..." only when it is not empty.
  virtual std::u16string GetAboutText() = 0;
  // Shows the about box over the editor that holds `owner` when the about text is not empty (a
  // second request raises the open one).
  virtual void ShowAboutBox(wv::win::Window* owner) = 0;
  // The application's router of menu commands that carry their own ids.
  virtual MenuCommandRouter& GetMenuCommandRouter() = 0;
  // The largest size a scrolling window sizes itself to when it fits its content.
  virtual wv::gfx::SIZE GetDefaultSize() = 0;
  // The application's file dialog (open or save, for `extension`, starting at `path`): the answer
  // comes later through `done`, on the GUI thread under the GUI lock (nothing is modal), or at
  // once when there is no dialog to show.
  virtual void ShowFileDialog(bool open, std::u16string_view extension, std::u16string_view path,
                              FileDialogDone done) = 0;
  // The file a design names, as a path on disk: the name resolved as the design's files are
  // (relative to the data folder), else the embedded file of that name written out. Empty when
  // neither exists.
  virtual std::u16string LocateDesignFile(std::u16string_view name) { return {}; }
  // The engine's GUI-to-DSP queue while an engine runs with no stop requested (false
  // otherwise), and the application's DSP-to-GUI queue (false without an application).
  virtual bool GetGuiToDspQueueState(QueueFillState* state) { return false; }
  virtual bool GetDspToGuiQueueState(QueueFillState* state) { return false; }
};
