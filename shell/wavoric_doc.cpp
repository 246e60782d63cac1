/*
 * Turns a stored design into a tree of modules plus the document's settings, and serves as the
 * link between those modules, the panel and the application. LoadFromResource fetches the bytes
 * and hands them to LoadFromBytes, which reads version, header and tree in that order from one
 * archive. The results stay in locals until the whole read has succeeded and are then moved into
 * the document, replacing the old tree. Requests about the engine, idle clients, file dialogs and
 * queue states are forwarded to the application, with a neutral answer when there is none.
 */
#include "shell/wavoric_doc.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "controls/dlg_patch_mgr.h"
#include "controls/dlg_vst_about.h"
#include "controls/register_controls.h"
#include "document/container.h"
#include "document/file_version.h"
#include "document/iterators.h"
#include "document/sequencer.h"
#include "engine/conversions.h"
#include "engine/module_registry.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "panel/panel_classes.h"
#include "panel/skin.h"
#include "patch/persistent_types.h"
#include "platform/archive/archive.h"
#include "platform/archive/archive_error.h"
#include "platform/system/design_resource.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"

namespace wavoric_doc_cpp {
namespace {

std::unique_ptr<wv::Serializable> MakeEmbeddedFile() { return std::make_unique<imbedded_file>(); }

constexpr int kMaxPrograms = 128;
constexpr int kMaxPanelSide = 32767;

// The lower bound of 1 also keeps a stored size apart from the header's 0, which means no size was
// stored: a stored 0 or -5 becomes 1, and 40000 becomes 32767.
int ClampPanelSide(int value) { return std::clamp(value, 1, kMaxPanelSide); }

// Designs of version 110000 and older name no module type in their plain modules: such modules
// load, make no run-time module and are reported in one message.
void ReportUntypedModules(CContainer& top, int version) {
  // Later versions are not counted at all, so a module without type information in them goes
  // unreported here.
  if (version > 110000) return;
  int untyped = 0;
  it_doc_ob_recursive walk(&top);
  for (walk.First(); !walk.IsDone(); walk.Next()) {
    CDocOb* object = walk.CurrentItem();
    // The container test is needed because a CContainer can also pass the CUG test; containers are
    // left out of the count even when they have no module information.
    if (dynamic_cast<CUG*>(object) != nullptr && dynamic_cast<CContainer*>(object) == nullptr &&
        object->GetModuleInfo() == nullptr) {
      ++untyped;
    }
  }
  if (untyped == 0) return;
  wv::ShowMessage(u"This design is of an old version (" + wv::Utf8ToUtf16(std::to_string(version)) +
                      u"): " + wv::Utf8ToUtf16(std::to_string(untyped)) +
                      u" module(s) without a module type do nothing.",
                  wv::kMbIconWarning);
}

}  // namespace
}  // namespace wavoric_doc_cpp

// --- imbedded_file

const wv::ClassRecord& imbedded_file::RuntimeClass() {
  static const wv::ClassRecord record{"imbedded_file", 1, false, nullptr,
                                      &wavoric_doc_cpp::MakeEmbeddedFile};
  return record;
}

// Each check relies on Fail not returning. The size is tested for a negative value before the cast
// to an unsigned type, so -1 is reported as bad data and not as a huge size past the end of the
// file. Comparing with the bytes left comes before the copy, so a false size can't cause a large
// allocation. The bytes are copied because the span does not own them.
void imbedded_file::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  name_ = archive.ReadString();
  const std::int32_t size = archive.ReadInt();
  if (size < 0) archive.Fail(wv::kArchiveGeneric);
  if (static_cast<std::size_t>(size) > archive.Remaining()) archive.Fail(wv::kArchiveEndOfFile);
  const std::span<const std::uint8_t> bytes = archive.ReadBytes(static_cast<std::uint32_t>(size));
  bytes_.assign(bytes.begin(), bytes.end());
}

// --- The header

std::u16string NewerVersionMessage(int version) {
  char number[32];
  // Versions are stored as hundredths, so 114501 is shown as 1145.01.
  std::snprintf(number, sizeof number, "%.2f", static_cast<double>(version * 0.01f));
  return u"Load Cancelled.  File created by a newer version of Wavoric (V" +
         wv::Utf8ToUtf16(number) + u"). See Wavoric web site for latest version.";
}

// The stored fields have no tags, so their order and version limits are the format itself. A value
// that is no longer used must still be read, or everything after it, the tree included, is read
// from the wrong position. Fields a version lacks keep the defaults of DocumentHeader, for example
// 16 programs and a panel width of 0.
void ReadDocumentHeader(wv::Archive& archive, int version, DocumentHeader& header,
                        SkinManager& skins) {
  header.version = version;
  if (version > 82) {
    const std::uint32_t count = archive.ReadCount();
    archive.CheckCount(count, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
      imbedded_file* file = archive.ReadObjectOf<imbedded_file>();
      if (file == nullptr) continue;
      // A second mention of one file is a reference: the file is kept once.
      if (std::unique_ptr<imbedded_file> owned = archive.TakeObjectAs(file)) {
        header.embedded_files.push_back(std::move(owned));
      }
    }
  }
  // The two ranges end one version apart: version 47 has both the text and the 180 bytes, version
  // 48 has the text alone, and version 49 has neither.
  if (version > 15 && version < 49) (void)archive.ReadString();
  if (version > 20 && version < 48) (void)archive.ReadBytes(3 * 60);
  header.title = archive.ReadString();
  // Missing values differ on purpose in their defaults: without a stored int, flag A is off and
  // flag B is on.
  const std::int32_t a = version > 8 ? archive.ReadInt() : 0;
  const std::int32_t b = version >= 111000 ? archive.ReadInt() : 1;
  header.tool_flag_a = a != 0;
  header.tool_flag_b = b != 0;
  // These are two separate ints: version 50 stores both, version 100000 only the second, and
  // version 30 only the first.
  if (version > 19 && version < 94960) (void)archive.ReadInt();
  if (version > 44) (void)archive.ReadInt();
  if (version > 55) {
    header.unique_id = archive.ReadString();
    if (version > 61) header.tool_text_a = archive.ReadString();
    if (version > 57) {
      header.header_flag = archive.ReadInt() != 0;
      header.header_text = archive.ReadString();
    }
    if (version > 63) header.can_mono = archive.ReadInt() != 0;
    if (version > 56) {
      header.panel_width = wavoric_doc_cpp::ClampPanelSide(archive.ReadInt());
      header.panel_height = wavoric_doc_cpp::ClampPanelSide(archive.ReadInt());
    }
    if (version > 68) {
      header.plugin_flags = archive.ReadU32();
      // A stored 0 gives 1 program and a stored 500 gives 128, so the count is usable without
      // further checks.
      header.program_count = std::clamp(archive.ReadInt(), 1, wavoric_doc_cpp::kMaxPrograms);
      if (version > 70) header.vendor = archive.ReadString();
      if (version > 85) header.tool_text_b = archive.ReadString();
      if (version < 94400) (void)archive.ReadString();
      header.product = archive.ReadString();
    }
    header.has_skins = archive.ReadInt() != 0;
    // The skins block has to be consumed here, since the trailing byte and the tree follow it in
    // the same archive.
    if (header.has_skins) skins.LoadSkins(archive);
  }
  if (version > 95272) (void)archive.ReadByte();
}

const wv::ClassRegistry& DesignClasses() {
  // A function-local static runs its initialiser once, even with several threads calling, so later
  // calls go straight to the filled registry and no class is registered twice from here.
  static const bool registered = [] {
    wv::ClassRegistry& classes = wv::GlobalClassRegistry();
    RegisterPanelClasses(classes);
    RegisterDesignTreeClasses(classes);
    RegisterSequencerClasses(classes);
    RegisterControlsFolderClasses(classes);
    RegisterHostingDesignClasses(classes);
    RegisterPatchParameterTypes();
    classes.Register(imbedded_file::RuntimeClass());
    return true;
  }();
  (void)registered;
  return wv::GlobalClassRegistry();
}

// --- The document

CWavoricDocBase::CWavoricDocBase(IDocumentApplication* application) : application_(application) {}

CWavoricDocBase::~CWavoricDocBase() {
  about_.reset();
  patch_copy_.reset();
  DeleteTree();
}

// The root is taken out of the handle map while it still exists, then destroyed. Assigning an
// empty DesignTree clears whatever else the tree structure held, so nothing in it outlives the
// root. Calling this again with no root is harmless, and the destructors depend on that.
void CWavoricDocBase::DeleteTree() {
  if (tree_.root != nullptr) {
    handles_.Unregister(tree_.root.get());
    tree_.root.reset();
  }
  tree_ = DesignTree();
}

bool CWavoricDocBase::GetSnapToGrid() {
  return application_ != nullptr && application_->GetSnapToGrid();
}

std::u16string CWavoricDocBase::GetPluginDataFolder() {
  return application_ != nullptr ? application_->GetPluginDataFolder() : std::u16string();
}

const wv::GuiLock* CWavoricDocBase::GetGuiLock() {
  return application_ != nullptr ? application_->GetDocumentGuiLock() : nullptr;
}

bool CWavoricDocBase::IsEngineRunning() {
  return application_ != nullptr && application_->IsEngineRunning();
}

void CWavoricDocBase::StopEngine() {
  if (application_ != nullptr) application_->StopEngine();
}

// Does nothing without a tree, because the application is given the root to build from.
void CWavoricDocBase::RestartEngine() {
  if (application_ != nullptr && tree_.root != nullptr)
    application_->RestartEngine(tree_.root.get());
}

void CWavoricDocBase::NotifyFileUpdate() {
  if (tree_.root == nullptr) return;
  vi_OnFileUpdate visitor;
  tree_.root->AcceptVisitor(visitor);
}

// Returns true also when a dialog is already open: that one is raised, and `module` is not passed
// to it. False means there is no editor to open over, no module, or that showing the dialog
// failed.
bool CWavoricDocBase::OpenPatchCopyDialog(CUG_with_patches* module) {
  wv::win::TopLevel* editor = application_ != nullptr ? application_->GetEditorTopLevel() : nullptr;
  if (editor == nullptr || module == nullptr) return false;
  if (patch_copy_ != nullptr && patch_copy_->IsOpen()) {
    patch_copy_->Raise();
    return true;
  }
  // Never asked from the closed dialog's own handlers: the old object can go.
  patch_copy_ = std::make_unique<dlg_patch_mgr>();
  return patch_copy_->Show(*editor, *module);
}

// A closed dialog's object stays in patch_copy_ until the next opening replaces it, so a non-null
// pointer alone does not mean that it is open.
dlg_patch_mgr* CWavoricDocBase::PatchCopyDialog() const {
  return patch_copy_ != nullptr && patch_copy_->IsOpen() ? patch_copy_.get() : nullptr;
}

dlg_vst_about* CWavoricDocBase::AboutBox() const {
  return about_ != nullptr && about_->IsOpen() ? about_.get() : nullptr;
}

void CWavoricDocBase::ShowAboutBox(wv::win::Window* owner) {
  // A window of the editor's own thread over the editor: without an editor window there is
  // nothing to show it over (the panel's "About..." always has one).
  if (about_text_.empty() || owner == nullptr || owner->GetTopLevel() == nullptr) return;
  if (about_ != nullptr && about_->IsOpen()) {
    about_->Raise();
    return;
  }
  wv::win::TopLevel* editor = owner->GetTopLevel();
  // When the asking window sits in an owned top-level, such as a dialog, the box is placed over
  // that window's owner. This goes up one level only.
  if (editor->Owner() != nullptr) editor = editor->Owner();
  // Not asked from the closed box's own handlers (only a menu command opens it): the old object
  // can go.
  about_ = std::make_unique<dlg_vst_about>();
  about_->Show(*editor, about_text_);
}

MenuCommandRouter& CWavoricDocBase::GetMenuCommandRouter() {
  return application_ != nullptr ? application_->GetMenuCommandRouter() : own_router_;
}

std::u16string CWavoricDocBase::LocateDesignFile(std::u16string_view name) {
  return application_ != nullptr ? application_->LocateDesignFile(name) : std::u16string();
}

bool CWavoricDocBase::GetGuiToDspQueueState(QueueFillState* state) {
  return application_ != nullptr && application_->GetGuiToDspQueueState(state);
}

bool CWavoricDocBase::GetDspToGuiQueueState(QueueFillState* state) {
  return application_ != nullptr && application_->GetDspToGuiQueueState(state);
}

// Without an application `done` is still called, with false and an empty path, so a caller waiting
// for the answer gets one. An empty `done` is skipped.
void CWavoricDocBase::ShowFileDialog(bool open, std::u16string_view extension,
                                     std::u16string_view path, FileDialogDone done) {
  if (application_ != nullptr) {
    application_->ShowFileDialog(open, extension, path, std::move(done));
  } else if (done) {
    done(false, {});
  }
}

wv::gfx::SIZE CWavoricDocBase::GetDefaultSize() {
  return application_ != nullptr ? application_->GetDefaultSize() : wv::gfx::SIZE{1000, 1000};
}

// The engine is stopped before the tree goes, since it is started from this tree's root.
void CWavoricDocBase::CloseDocument() {
  if (application_ != nullptr) application_->StopEngine();
  DeleteTree();
  SetModified(false);
}

bool CWavoricDocBase::OnNewDocument() {
  DeleteTree();
  auto top = std::make_unique<CContainer>(GetModuleDatabase().FindModule(u"Container"));
  top->SetTitle(u"Main");
  // The container gets its document before Initialise runs, so that it can already reach the
  // document there.
  top->SetDocument(this);
  tree_.root = std::move(top);
  tree_.root->Initialise(false);
  loaded_ = true;
  SetModified(false);
  return true;
}

// The outcome is settled in stages: a tag that belongs to no design, a newer version, a failed
// read, and last the takeover of what was read. The first three return false with last_error_ set
// and leave the current tree and settings alone.
bool CWavoricDocBase::LoadFromBytes(std::span<const std::uint8_t> design, bool keep_settings) {
  last_error_.clear();
  // Bytes whose first int32 is the version of no release (random bytes, another kind of file)
  // are named as what they are, not as a design of a newer release.
  if (ReadDesignTag(design) == DesignTag::kNotADesign) {
    file_version_ = kCurrentFileVersion;
    last_error_ = "not a design file";
    wv::ShowMessage(u"Can't load the design: not a design file", wv::kMbIconWarning);
    return false;
  }
  DocumentHeader header;
  DesignTree tree;
  bool newer = false;
  std::size_t end = 0;
  std::string error;
  // A design of many modules that fail alike (hosted plug-ins past the process's limit, one
  // broken library named many times) shows each kind of failure once.
  const wv::MessageOncePerKindScope once_per_kind;
  // GuardLoad turns an archive error thrown inside the lambda into a false result with its text in
  // `error`. The lambda writes to locals declared outside it, so a partly read tree is dropped
  // when the function returns.
  const bool read = wv::GuardLoad(
      [&] {
        wv::Archive archive(design, DesignClasses());
        const int version = archive.ReadInt();
        if (version > kCurrentFileVersion) {
          // Leaving the lambda this way is no error to GuardLoad, so `newer` has to be tested
          // before `read`; otherwise an empty tree would be taken over as a good load.
          newer = true;
          header.version = version;
          return;
        }
        // Publishes the stored version while header and tree are read, as object readers depend on
        // it; the scope ends with the lambda.
        FileVersionScope scope(version);
        ReadDocumentHeader(archive, version, header, SkinManager::Instance());
        // Has to come between header and tree: modules may look for these files while they are
        // being read.
        if (application_ != nullptr) application_->AdoptEmbeddedModuleFiles(header.embedded_files);
        tree = LoadDesignTree(archive, version, GetModuleDatabase(), this);
        end = archive.Position();
        wavoric_doc_cpp::ReportUntypedModules(*tree.root, version);
      },
      &error);
  file_version_ = kCurrentFileVersion;
  if (newer) {
    wv::ShowMessage(NewerVersionMessage(header.version), wv::kMbIconInformation);
    last_error_ = wv::Utf16ToUtf8(NewerVersionMessage(header.version));
    return false;
  }
  if (!read) {
    last_error_ = error.empty() ? std::string("the design does not load") : error;
    wv::ShowMessage(u"Can't load the design: " + wv::Utf8ToUtf16(last_error_), wv::kMbIconWarning);
    return false;
  }

  // From here on the load has succeeded, so the old design can go.
  DeleteTree();
  tree_ = std::move(tree);
  loaded_bytes_ = end;
  if (!keep_settings) {
    title_ = header.title;
    tool_flag_a_ = header.tool_flag_a;
    tool_flag_b_ = header.tool_flag_b;
    tool_text_a_ = header.tool_text_a;
    product_ = header.product;
    tool_text_b_ = header.tool_text_b;
  }
  unique_id_ = header.unique_id;
  header_flag_ = header.header_flag;
  can_mono_ = header.can_mono;
  header_text_ = header.header_text;
  plugin_flags_ = header.plugin_flags;
  program_count_ = header.program_count;
  // The width is 0 only when the header stored no size, because stored sizes are clamped to at
  // least 1. The document then keeps the size it had.
  if (header.panel_width > 0) {
    panel_width_ = header.panel_width;
    panel_height_ = header.panel_height;
  }
  vendor_ = header.vendor;
  // Hands over ownership of the files still in the header, after AdoptEmbeddedModuleFiles took its
  // share; the list must not be used after this.
  if (application_ != nullptr) application_->AdoptEmbeddedFiles(std::move(header.embedded_files));
  loaded_ = true;
  SetModified(false);
  return true;
}

// Looks at direct children only and in list order, so with two eligible containers the first one
// wins; nested containers are not found.
CContainer* CWavoricDocBase::GetRoot() const {
  if (tree_.root == nullptr) return nullptr;
  for (CDocOb* child : tree_.root->GetChildList()) {
    auto* container = dynamic_cast<CContainer*>(child);
    if (container != nullptr && !container->IsExcluded()) return container;
  }
  return nullptr;
}

// A text of "AB" gives 0x41422020: the first character is in the high byte and blanks fill the
// rest.
std::int32_t CWavoricDocBase::GetUniqueId() const { return MakeFourCharCode(unique_id_); }

void CWavoricDocBase::AddIdleClient(IdleClient* client) {
  if (application_ != nullptr) application_->AddIdleClient(client);
}

void CWavoricDocBase::RemoveIdleClient(IdleClient* client) {
  if (application_ != nullptr) application_->RemoveIdleClient(client);
}

// Deletes the tree while the object is still a CWavoricDocVST. The base destructor calls
// DeleteTree again and finds no root.
CWavoricDocVST::~CWavoricDocVST() { DeleteTree(); }

bool CWavoricDocVST::DeleteContents() {
  DeleteTree();
  return false;
}

// The old design is deleted before the new one is looked for, so a failure at any later step
// leaves the document without a tree, unlike a failed LoadFromBytes called directly.
bool CWavoricDocVST::LoadFromResource(const std::string& plugin_path) {
  DeleteContents();
  std::vector<std::uint8_t> design;
  // A .dat file is judged by its header before the rest is read: one that is no design is refused
  // at once, however large.
  const wv::DesignHeaderCheck is_design = [](std::span<const std::uint8_t> header) {
    return ReadDesignTag(header) != DesignTag::kNotADesign;
  };
  if (!wv::LoadDesignResource(plugin_path, design, is_design)) return false;
  return LoadFromBytes(design, true);
}
