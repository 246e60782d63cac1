// CWavoricAppVST: the application of the VST 2 plug-in (declared in shell/wavoric_app.h). Kept
// apart from the base so that builds of the base alone (the ThreadSanitizer target) need not
// take the document and the panel layer with them.
#include <memory>
#include <mutex>
#include <string>

#include "document/container.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "panel/skin.h"
#include "platform/system/design_resource.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"
#include "shell/wavoric_app.h"
#include "shell/wavoric_doc.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"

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

void CWavoricAppVST::HandSkinsTheDataFolder() {
  // Skin files are looked up in "skins" in the data folder (every instance of this library has
  // the same one); the design's own skins are read after this.
  SkinManager::Instance().SetPluginDataFolder(wv::Utf16ToUtf8(GetPluginDataFolder()));
}

bool CWavoricAppVST::LoadDocument(const std::u16string& plugin_path) {
  std::lock_guard lock(GuiLock());
  HandSkinsTheDataFolder();
  ReleaseEngineRoot();
  document_.reset();
  document_ = std::make_unique<CWavoricDocVST>(this);
  return document_->LoadFromResource(wv::ToNativePath(plugin_path));
}

bool CWavoricAppVST::LoadDocumentFromBytes(std::span<const std::uint8_t> design) {
  std::lock_guard lock(GuiLock());
  HandSkinsTheDataFolder();
  ReleaseEngineRoot();
  document_.reset();
  document_ = std::make_unique<CWavoricDocVST>(this);
  return document_->LoadFromBytes(design, true);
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

CWavoricAppVST::VstIoDesign CWavoricAppVST::AddVstIoModules(CContainer& top, CContainer& root) {
  std::lock_guard lock(GuiLock());
  ModuleDatabase& registry = GetModuleDatabase();
  auto make = [&](const char16_t* id) -> CUG* {
    std::unique_ptr<CUG> module(registry.CreateDesignObject(id));
    if (module == nullptr) return nullptr;
    CUG* made = module.get();
    top.AddChild(std::move(module));
    made->Initialise(false);
    return made;
  };
  CUG* out = make(u"VST Output");
  CUG* in = make(u"VST Input");
  if (out == nullptr || in == nullptr) return {};
  // A copy of the list: wires add plugs to the I/O modules, never to the root.
  std::vector<IPlug*> pins;
  for (int i = 0; i < root.GetPlugCount(); ++i) pins.push_back(root.GetPlug(i));
  for (IPlug* pin : pins) {
    if (pin == nullptr || pin->IsSpare()) continue;
    const bool output = pin->GetDirection() == DR_OUT;
    if (pin->GetDatatype() == DT_AUDIO) {
      CUG* partner = output ? out : in;
      IPlug* spare = nullptr;
      for (int i = partner->GetPlugCount() - 1; i >= 0 && spare == nullptr; --i) {
        IPlug* p = partner->GetPlug(i);
        if (p != nullptr && p->IsSpare() && p->GetDatatype() == DT_AUDIO) spare = p;
      }
      if (spare != nullptr) top.CreateLine(pin, spare);
    } else if (pin->GetDatatype() == DT_MIDI) {
      IPlug* midi = output ? out->FindPlugByName(u"MIDI In") : in->FindPlugByName(u"MIDI Out");
      if (midi != nullptr) top.CreateLine(pin, midi);
    }
  }
  return {in, out};
}

std::intptr_t CWavoricAppVST::CallHostCallback(std::int32_t opcode, std::int32_t index,
                                               std::intptr_t value, void* ptr, float opt) {
  return effect_ != nullptr ? effect_->CallHost(opcode, index, value, ptr, opt) : 0;
}

IPluginProgramState* CWavoricAppVST::GetProgramState() {
  return effect_ != nullptr ? effect_->ProgramState() : nullptr;
}

IVstIoBridge* CWavoricAppVST::GetVstIoBridge() {
  return effect_ != nullptr ? effect_->VstIo() : nullptr;
}

void CWavoricAppVST::StopEngine() {
  // Resume and suspend change the effect's activity under the GUI lock, so it holds while the
  // lock is held. A block still ending after suspend's wait only finds the engine stopped, and
  // the teardown waits for it.
  std::lock_guard lock(GuiLock());
  if (effect_ != nullptr && !effect_->IsActive()) {
    if (WvAudioMaster* engine = GetEngine()) engine->SetRunning(false);
  }
  CWavoricAppBase::StopEngine();
}

void CWavoricAppVST::OnIdleTick(wv::HostNotifications& notifications) {
  const auto pass = [this] {
    OnIdle();
    // The pass pumps an open editor too, so it repaints and answers in hosts that never call
    // effEditIdle (still under the GUI lock, as the editor's connection needs).
    if (effect_ != nullptr && effect_->Editor() != nullptr && effect_->Editor()->IsOpen())
      effect_->Editor()->Idle();
  };
  if (effect_ == nullptr) {
    pass();
    return;
  }
  effect_->RunIdlePass(notifications, pass);
}

void CWavoricAppVST::OnEngineBuilding() {
  if (effect_ != nullptr) effect_->CatchUpHostWords();
}
