// The plug-in's editor: wv_vst_editor answers the host's editor calls (effEditGetRect,
// effEditOpen, effEditIdle, effEditClose) and CWavoricViewVST is the panel view it shows, a
// window of our window system in a top-level that is a child of the host's window, sized to the
// design's panel.
//
// Opening: the root container fills the view with its panel objects (CContainer::OpenEditor),
// then the view's top-level is opened as a child of the host's window and the view shows itself
// in it. Closing hides the view, deletes the panel objects it owns and closes the top-level.
// Closing without an open editor, idle without one and asking the rectangle at any time are
// harmless; opening while open closes the first editor. While open, plain messages of the
// process's notifier show in a small window inside the editor (platform/window/message_window),
// and file dialogs open in the chooser over it (controls/file_chooser.h). What the instance said
// before the editor first opened (its keeper's messages) shows there first, until the user
// dismisses each; those still there when the editor closes show again at the next opening.
//
// The panel takes the host's keyboard only for controls that take typed input: its top-level's
// keyboard policy is KeyboardPolicy::kTypingOnly (platform/window/top_level.h).
//
// The panel's keys never stop the engine: in a host's window the space bar is the host's
// transport, and a key no control uses goes on to the host (platform/window/input.h,
// MarkKeyUsed). The sound engine stopped while the host runs the plug-in (a restart failed) plays
// nothing: while the engine-stopped query says so, a notice across the top of the editor says it
// (kEngineStoppedText), checked at each idle; a click on it starts the engine again (the
// application's ToggleEngine).
//
// Threads: the host's editor calls arrive through the dispatcher, which holds the instance's GUI
// lock; every operation here also takes the UI lock (after it) for the panel objects and windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/view_base.h"
#include "platform/system/message_box.h"
#include "platform/vst2/aeffect.h"

class CContainer;
class CWavoricAppBase;
class FileChooser;
class IAssignControllerDialog;
class dlg_assign_controller;
namespace wv::win {
class MessageDisplay;
class NoticeBar;
class TopLevel;
}  // namespace wv::win

// The panel view of the plug-in: a view of kind 128 whose top-level is the host's child window.
class CWavoricViewVST final : public CWavoricViewBase {
 public:
  CWavoricViewVST();
  ~CWavoricViewVST() override;

  // Makes the top-level in the host's window `parent` (sized to the view's rect) and shows the
  // view in it; false when the top-level cannot be made (the caller then closes the view).
  bool OpenIn(std::uint64_t parent, std::string* error);
  // Hides the view, deletes the panel objects it owns and closes the top-level.
  void Close();
  wv::win::TopLevel* Top() const { return top_.get(); }
  std::uint64_t Parent() const { return parent_; }

 private:
  std::uint64_t parent_ = 0;
  std::unique_ptr<wv::win::TopLevel> top_;
};

class wv_vst_editor {
 public:
  // Opens a top-level of `size` in the host's window `parent`; null (with the reason) when it
  // cannot. The default opens an X11 child on a connection of its own.
  using TopLevelOpener = std::function<std::unique_ptr<wv::win::TopLevel>(
      std::uint64_t parent, wv::gfx::SIZE size, std::string* error)>;
  // Installs the opener every editor of the process uses (tests open headless top-levels); an
  // empty one restores the default.
  static void SetTopLevelOpener(TopLevelOpener opener);

  static constexpr const char16_t* kEngineStoppedText =
      u"Sound engine stopped: click here to start it";

  // An editor for the design's root container and panel size (each 1..32767).
  wv_vst_editor(CContainer* root, int panel_width, int panel_height);
  // Closes an open editor.
  ~wv_vst_editor();
  wv_vst_editor(const wv_vst_editor&) = delete;
  wv_vst_editor& operator=(const wv_vst_editor&) = delete;

  // Hands out the rectangle: top 0, left 0, bottom the panel height, right its width. A null
  // pointer is refused (false).
  bool GetRect(wv::vst2::ERect** rect);
  // `parent` is the host's window id. Answers false when the view cannot be opened.
  bool Open(void* parent);
  void Close();
  // Shows waiting messages, then delivers what is pending in the editor's windows and paints
  // them. Called by effEditIdle and by the instance's idle pass, under its GUI lock.
  void Idle();
  bool IsOpen() const;
  CWavoricViewVST& View() { return view_; }
  // The application whose file dialogs the editor's chooser answers while it is open.
  void SetApplication(CWavoricAppBase* app) { app_ = app; }
  // What the instance keeps until the editor first opens, which then takes it (it outlives the
  // editor).
  void SetMessageKeeper(wv::MessageKeeper* keeper) { keeper_ = keeper; }
  // Whether the engine is stopped where it should run (the effect's: resumed and no engine).
  // Without one, or without an application, no notice shows.
  void SetEngineStoppedQuery(std::function<bool()> query) { engine_stopped_ = std::move(query); }
  // The engine-stopped notice while the editor is open (null otherwise).
  wv::win::NoticeBar* EngineNotice() const { return engine_notice_.get(); }
  // The message window while the editor is open (null otherwise).
  wv::win::MessageDisplay* Messages() const { return messages_.get(); }
  // The chooser while the editor is open (null otherwise).
  FileChooser* Chooser() const { return chooser_.get(); }
  // "Assign Controller" while it is open over the editor (null otherwise).
  dlg_assign_controller* AssignControllerDialog() const;

 private:
  // Shows or hides the engine-stopped notice as the query answers.
  void UpdateEngineNotice();
  // The notice's click: starts a stopped engine.
  void StartEngine();

  CContainer* root_;
  wv::vst2::ERect rect_{};
  CWavoricViewVST view_;
  // While the editor is open, the process's messages show in a window of ours inside it.
  std::unique_ptr<wv::win::MessageDisplay> messages_;
  // The keeper's messages, taken at the first opening, not dismissed yet while the editor is
  // closed.
  wv::MessageKeeper* keeper_ = nullptr;
  std::vector<wv::KeptMessage> kept_;
  std::unique_ptr<wv::win::NoticeBar> engine_notice_;
  std::function<bool()> engine_stopped_;
  CWavoricAppBase* app_ = nullptr;
  // While the editor is open, the file dialogs of the application and the design's modules are
  // answered by a chooser over it; closing cancels a request in progress before the panel goes.
  std::unique_ptr<FileChooser> chooser_;
  // MIDI learn's "Edit...": installed on the root's patch manager while the editor is open; it
  // opens "Assign Controller" over the editor (raising the one open). The dialog goes when the
  // editor closes, before the design's objects can.
  std::unique_ptr<IAssignControllerDialog> assign_opener_;
  std::unique_ptr<dlg_assign_controller> assign_dialog_;
};
