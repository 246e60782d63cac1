#include "shell/wv_vst_editor.h"

#include <mutex>
#include <utility>

#include "controls/file_chooser.h"
#include "document/container.h"
#include "patch/patch_manager.h"
#include "panel/ui_lock.h"
#include "shell/wavoric_app.h"
#include "platform/window/message_window.h"
#include "platform/window/top_level.h"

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

}  // namespace

CWavoricViewVST::CWavoricViewVST() : CWavoricViewBase(VIEW_PANEL) {}

CWavoricViewVST::~CWavoricViewVST() { Close(); }

bool CWavoricViewVST::OpenIn(std::uint64_t parent, std::string* error) {
  const wv::gfx::RECT rect = GetRect();
  parent_ = parent;
  top_ = OpenTopLevel(parent, {rect.Width(), rect.Height()}, error);
  return top_ != nullptr && Open(*top_);
}

void CWavoricViewVST::Close() {
  wv::panel::UiLock lock;
  Hide();
  DeleteOwnedChildren();
  top_.reset();
  parent_ = 0;
}

void wv_vst_editor::SetTopLevelOpener(TopLevelOpener opener) {
  std::lock_guard lock(g_opener_mutex);
  g_opener = std::move(opener);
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
    if (app_ != nullptr) {
      chooser_ = std::make_unique<FileChooser>(*view_.Top(), app_->GetPluginDataFolder());
      app_->SetFileChooser(chooser_.get());
      app_->SetEditorTopLevel(view_.Top());
      if (root_ != nullptr && root_->GetPatchManager() != nullptr)
        root_->GetPatchManager()->SetAssignControllerDialog(app_->AssignControllerOpener());
    }
    return true;
  }
  view_.Close();
  return false;
}

void wv_vst_editor::Close() {
  wv::panel::UiLock lock;
  // A request in progress hears "no file" while the panel objects that asked are still there.
  if (chooser_ != nullptr) {
    chooser_->Cancel();
    if (app_ != nullptr) {
      app_->SetFileChooser(nullptr);
      app_->SetEditorTopLevel(nullptr);
      if (root_ != nullptr && root_->GetPatchManager() != nullptr)
        root_->GetPatchManager()->SetAssignControllerDialog(nullptr);
      app_->DropDialogs();
    }
    chooser_.reset();
  }
  // Before its top-level: the message window lives in it.
  messages_.reset();
  view_.Close();
}

void wv_vst_editor::Idle() {
  wv::panel::UiLock lock;
  wv::win::TopLevel* top = view_.Top();
  if (top == nullptr) return;
  if (messages_ != nullptr) messages_->Update();
  top->Pump();
}

bool wv_vst_editor::IsOpen() const { return view_.Top() != nullptr; }
