// CWavoricAppVST: the application of the VST 2 plug-in (declared in shell/wavoric_app.h). Kept
// apart from the base so that builds of the base alone (the ThreadSanitizer target) need not
// take the document and the panel layer with them.
#include <memory>
#include <mutex>
#include <string>

#include "engine/module_registry.h"
#include "platform/system/design_resource.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"
#include "shell/wavoric_app.h"
#include "shell/wavoric_doc.h"

CWavoricAppVST::~CWavoricAppVST() {
  StopIdleTimer();
  std::lock_guard lock(GuiLock());
  ReleaseEngineRoot();
  document_.reset();
}

bool CWavoricAppVST::InitInstance() {
  const std::string own = wv::OwnLibraryPath();
  if (own.empty()) return false;
  return InitInstanceWithPath(wv::Widen(own));
}

bool CWavoricAppVST::InitInstanceWithPath(std::u16string plugin_path) {
  if (plugin_path.empty()) return false;
  std::lock_guard lock(GuiLock());
  SetPluginPath(std::move(plugin_path));
  if (!CWavoricAppBase::InitInstance()) return false;
  productName_ = kProductName;
  const bool loaded = LoadDocument(GetPluginPath());
  ModuleRegistry().SetInitialised();
  return loaded;
}

bool CWavoricAppVST::LoadDocument(const std::u16string& plugin_path) {
  std::lock_guard lock(GuiLock());
  ReleaseEngineRoot();
  document_.reset();
  document_ = std::make_unique<CWavoricDocVST>(this);
  return document_->LoadFromResource(wv::ToNativePath(plugin_path));
}

CContainer* CWavoricAppVST::GetTopContainer() {
  return document_ != nullptr ? document_->GetTopContainer() : nullptr;
}

SnowflakeRegistry* CWavoricAppVST::GetHandleMap() {
  return document_ != nullptr ? &document_->Handles() : nullptr;
}

void CWavoricAppVST::GetVendorStrings(std::u16string& vendor, std::u16string& second) {
  if (document_ == nullptr) return;
  vendor = document_->GetVendorText();
  second = document_->GetSecondVendorText();
}
