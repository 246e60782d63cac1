#include "shell/wv_vst_editor.h"

#include <mutex>
#include <utility>

#include "controls/dlg_assign_controller.h"
#include "controls/file_chooser.h"
#include "document/container.h"
#include "panel/ui_lock.h"
#include "patch/patch_manager.h"
#include "platform/window/message_window.h"
#include "platform/window/notice_bar.h"
#include "platform/window/top_level.h"
#include "shell/wavoric_app.h"

namespace wv_vst_editor_cpp {
namespace {

std::mutex g_opener_mutex;
wv_vst_editor::TopLevelOpener g_opener;

std::unique_ptr<wv::win::TopLevel> OpenTopLevel(std::uint64_t parent, wv::gfx::SIZE size,
                                                std::string* error) {
  wv_vst_editor::TopLevelOpener opener;
  {
    std::lock_guard lock(g_opener_mutex);
    opener = g_opener;
  }
  if (opener) return opener(parent, size, error);
  return wv::win::TopLevel::OpenX11(nullptr, parent, size, error);
}

// The "Edit..." request: answers at once whether the dialog opened; the choice is written by the
// dialog while it is open.
class AssignOpener final : public IAssignControllerDialog {
 public:
  AssignOpener(wv::win::TopLevel& editor, std::unique_ptr<dlg_assign_controller>& dialog)
      : editor_(editor), dialog_(dialog) {}
  bool Run(IGuiHost& host, IGuiHostParameter& parameter) override {
    if (dialog_ != nullptr && dialog_->IsOpen()) {
      dialog_->Raise();
      return true;
    }
    int handle = 0;
    parameter.GetHandle(&handle);
    // Never asked from the closed dialog's own handlers (a menu command opens it).
    dialog_ = std::make_unique<dlg_assign_controller>();
    return dialog_->Show(editor_, host, handle);
  }

 private:
  wv::win::TopLevel& editor_;
  std::unique_ptr<dlg_assign_controller>& dialog_;
};

}  // namespace
}  // namespace wv_vst_editor_cpp

CWavoricViewVST::CWavoricViewVST() : CWavoricViewBase(VIEW_PANEL) {}

CWavoricViewVST::~CWavoricViewVST() { Close(); }

bool CWavoricViewVST::OpenIn(std::uint64_t parent, std::string* error) {
  const wv::gfx::RECT rect = GetRect();
  parent_ = parent;
  top_ = wv_vst_editor_cpp::OpenTopLevel(parent, {rect.Width(), rect.Height()}, error);
  if (top_ == nullptr) return false;
  // The host keeps the keys the panel does not type with (its transport's space bar).
  top_->SetKeyboardPolicy(wv::win::KeyboardPolicy::kTypingOnly);
  return Open(*top_);
}

void CWavoricViewVST::Close() {
  wv::panel::UiLock lock;
  Hide();
  DeleteOwnedChildren();
  top_.reset();
  parent_ = 0;
}

void wv_vst_editor::SetTopLevelOpener(TopLevelOpener opener) {
  std::lock_guard lock(wv_vst_editor_cpp::g_opener_mutex);
  wv_vst_editor_cpp::g_opener = std::move(opener);
}

wv_vst_editor::wv_vst_editor(CContainer* root, int panel_width, int panel_height) : root_(root) {
  view_.SetOwner(root);
  view_.SetRect(wv::gfx::RECT{0, 0, panel_width, panel_height});
  rect_.top = 0;
  rect_.left = 0;
  rect_.bottom = static_cast<std::int16_t>(panel_height);
  rect_.right = static_cast<std::int16_t>(panel_width);
}

wv_vst_editor::~wv_vst_editor() { Close(); }

bool wv_vst_editor::GetRect(wv::vst2::ERect** rect) {
  if (rect == nullptr) return false;
  *rect = &rect_;
  return true;
}

bool wv_vst_editor::Open(void* parent) {
  wv::panel::UiLock lock;
  if (IsOpen()) Close();
  if (root_ != nullptr) root_->OpenEditor(&view_);
  std::string error;
  if (view_.OpenIn(reinterpret_cast<std::uintptr_t>(parent), &error)) {
    messages_ = std::make_unique<wv::win::MessageDisplay>(*view_.Top());
    if (keeper_ != nullptr) {
      std::vector<wv::KeptMessage> taken = keeper_->Take();
      kept_.insert(kept_.end(), taken.begin(), taken.end());
    }
    messages_->ShowKept(kept_);
    kept_.clear();
    engine_notice_ = std::make_unique<wv::win::NoticeBar>(*view_.Top(), [this] { StartEngine(); });
    UpdateEngineNotice();
    if (app_ != nullptr) {
      // A chooser installed by someone else (a test's) stays.
      if (app_->GetFileChooser() == nullptr) {
        chooser_ = std::make_unique<FileChooser>(*view_.Top(), app_->GetPluginDataFolder());
        app_->SetFileChooser(chooser_.get());
      }
      app_->SetEditorTopLevel(view_.Top());
      if (root_ != nullptr && root_->GetPatchManager() != nullptr &&
          root_->GetPatchManager()->GetAssignControllerDialog() == nullptr) {
        if (assign_opener_ == nullptr)
          assign_opener_ =
              std::make_unique<wv_vst_editor_cpp::AssignOpener>(*view_.Top(), assign_dialog_);
        root_->GetPatchManager()->SetAssignControllerDialog(assign_opener_.get());
      }
    }
    return true;
  }
  view_.Close();
  return false;
}

void wv_vst_editor::Close() {
  wv::panel::UiLock lock;
  // A request in progress hears "no file" while the panel objects that asked are still there.
  if (chooser_ != nullptr) chooser_->Cancel();
  // Only what this editor installed is taken back.
  if (app_ != nullptr) {
    if (chooser_ != nullptr && app_->GetFileChooser() == chooser_.get())
      app_->SetFileChooser(nullptr);
    if (app_->GetEditorTopLevel() == view_.Top()) app_->SetEditorTopLevel(nullptr);
  }
  CPatchManager* manager = root_ != nullptr ? root_->GetPatchManager() : nullptr;
  if (manager != nullptr && assign_opener_ != nullptr &&
      manager->GetAssignControllerDialog() == assign_opener_.get())
    manager->SetAssignControllerDialog(nullptr);
  chooser_.reset();
  assign_dialog_.reset();
  assign_opener_.reset();
  // Before its top-level: the message window and the notice live in it. What the instance said
  // before the first opening and the user has not dismissed waits for the next.
  if (messages_ != nullptr) kept_ = messages_->TakeKept();
  messages_.reset();
  engine_notice_.reset();
  view_.Close();
}

void wv_vst_editor::Idle() {
  wv::panel::UiLock lock;
  wv::win::TopLevel* top = view_.Top();
  if (top == nullptr) return;
  if (messages_ != nullptr) messages_->Update();
  UpdateEngineNotice();
  top->Pump();
}

void wv_vst_editor::UpdateEngineNotice() {
  if (engine_notice_ == nullptr) return;
  if (app_ != nullptr && engine_stopped_ && engine_stopped_()) {
    engine_notice_->Show(kEngineStoppedText);
  } else {
    engine_notice_->Hide();
  }
}

void wv_vst_editor::StartEngine() {
  if (app_ != nullptr && !app_->IsEngineRunning()) app_->ToggleEngine();
  UpdateEngineNotice();
}

dlg_assign_controller* wv_vst_editor::AssignControllerDialog() const {
  return assign_dialog_ != nullptr && assign_dialog_->IsOpen() ? assign_dialog_.get() : nullptr;
}

bool wv_vst_editor::IsOpen() const { return view_.Top() != nullptr; }
