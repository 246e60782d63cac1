// The document: the design a plug-in carries, read from its embedded resource into a top
// container with everything below it, plus the document-level settings of the plug-in (flags,
// program count, unique id, texts, panel size) and the handle map of its objects.
//
// Stored layout, in front of the top container (the document header; V = the file version, all
// integers 32-bit little-endian, texts in the archive's string form):
//   V; V > 82: an object list of imbedded_file; 15 < V < 49: a text, dropped; 20 < V < 48: three
//   60-byte blocks, dropped; the title; V > 8: int A; V >= 111000: int B; 19 < V < 94960: an int,
//   dropped; V > 44: an int, dropped; V > 55: the unique-id text, V > 61 tool text A, V > 57 the
//   header flag and header text, V > 63 the can-mono value, V > 56 panel width and height, V > 68
//   plug-in flags and program count, V > 70 the vendor text, V > 85 tool text B, V < 94400 a text
//   dropped, then the product text, then the skins flag and (when not 0) the skins block;
//   V > 95272: one byte, dropped.
// Then the tree (document/design_tree.h). Versions above 114500 are refused before anything else
// is read.
//
// Limits kept: the program count is clamped to 1..128 and the panel size to 1..32767 (the editor
// rectangle holds 16-bit values); an embedded file's size must be 0 or more and fit in the bytes
// left. A load that fails keeps nothing it read: no tree, no settings, no embedded files; the file
// version in force is 114500 after every load, failed or not.
//
// GUI thread (the thread that constructs the plug-in instance, holding its GUI lock).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/design_tree.h"
#include "document/doc_ob.h"
#include "engine/unique_snowflake.h"
#include "panel/context_menu.h"
#include "panel/panel_document.h"
#include "platform/archive/class_record.h"

class SkinManager;
class dlg_vst_about;
namespace wv::win {
class TopLevel;
}
class dlg_patch_mgr;

// A file the design carries (a sample, a sound font, a module library), as the design tool stored
// it: its name (a path of the machine that made the design, or a bare name) and its bytes. The
// application decides where a copy goes on disk (CWavoricAppBase::WriteEmbeddedFile).
class imbedded_file : public wv::Serializable {
 public:
  imbedded_file() = default;
  imbedded_file(std::u16string name, std::vector<std::uint8_t> bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loading: the name, an int32 size (below 0, or more than the bytes left, is bad data), the
  // bytes. Storing raises the write-only error.
  void Serialize(wv::Archive& archive) override;

  const std::u16string& GetName() const { return name_; }
  const std::vector<std::uint8_t>& GetBytes() const { return bytes_; }

 private:
  std::u16string name_;
  std::vector<std::uint8_t> bytes_;
};

// The document header's fields as stored.
struct DocumentHeader {
  int version = 0;
  std::vector<std::unique_ptr<imbedded_file>> embedded_files;
  std::u16string title;
  bool tool_flag_a = false;
  bool tool_flag_b = true;
  std::u16string unique_id;
  std::u16string tool_text_a;
  bool header_flag = false;
  std::u16string header_text;
  bool can_mono = true;
  int panel_width = 0;  // 0: not stored
  int panel_height = 0;
  std::uint32_t plugin_flags = 0;
  int program_count = 16;
  std::u16string vendor;
  std::u16string tool_text_b;
  std::u16string product;
  bool has_skins = false;
};

// "Load Cancelled.  File created by a newer version of Wavoric (V1145.01). ..." for a version
// above 114500.
std::u16string NewerVersionMessage(int version);

// Reads the header after the version (which the caller read and published with a
// FileVersionScope): skins go to `skins`. Throws wv::ArchiveError.
void ReadDocumentHeader(wv::Archive& archive, int version, DocumentHeader& header,
                        SkinManager& skins);

// The serialisable classes a stored design can hold (the design tree, the sequencers, the skins,
// the patch parameter types, imbedded_file), registered once; answers the registry loads use.
const wv::ClassRegistry& DesignClasses();

// The application as the document sees it (CWavoricAppBase implements it).
class IDocumentApplication {
 public:
  virtual ~IDocumentApplication() = default;
  virtual void StopEngine() = 0;
  // The embedded module files of a design whose header was read, before its modules are read
  // (a "VST Plugin" looks for its plug-in file while it is read): the application takes the
  // module files it handles and leaves the rest in `files`.
  virtual void AdoptEmbeddedModuleFiles(std::vector<std::unique_ptr<imbedded_file>>& files) {}
  // The embedded files of a design that loaded.
  virtual void AdoptEmbeddedFiles(std::vector<std::unique_ptr<imbedded_file>> files) = 0;
  virtual void AddIdleClient(IdleClient* client) = 0;
  virtual void RemoveIdleClient(IdleClient* client) = 0;
  // What the panel asks through the document (IPanelDocument).
  virtual bool GetSnapToGrid() = 0;
  virtual MenuCommandRouter& GetMenuCommandRouter() = 0;
  virtual wv::gfx::SIZE GetDefaultSize() = 0;
  virtual void ShowFileDialog(bool open, std::u16string_view extension, std::u16string_view path,
                              FileDialogDone done) = 0;
  // What design objects ask of the application through the document (a hosted plug-in's file
  // reloaded with the engine stopped). Without an application none runs.
  virtual bool IsEngineRunning() const { return false; }
  virtual void RestartEngine(CContainer* root) {}
  virtual std::u16string GetPluginDataFolder() const { return {}; }
  virtual wv::GuiLock* GetDocumentGuiLock() { return nullptr; }
  // A file the design names (IDesignDocument::OpenDesignFile).
  virtual std::unique_ptr<wv::ByteSource> OpenDesignFile(std::u16string_view name,
                                                         std::u16string_view extension) {
    return nullptr;
  }
  virtual std::u16string LocateDesignFile(std::u16string_view name) { return {}; }
  virtual bool GetGuiToDspQueueState(QueueFillState* state) { return false; }
  virtual bool GetDspToGuiQueueState(QueueFillState* state) { return false; }
  virtual IFileChooser* GetFileChooser() const { return nullptr; }
  // The open editor's top-level, over which dialogs open; null while no editor is open.
  virtual wv::win::TopLevel* GetEditorTopLevel() const { return nullptr; }
};

// The document is also what the panel objects ask of the document and the application
// (IPanelDocument): the snap option, the menu-command router, the engine toggle of the space bar
// and the default size come from the application; without one the snap is off, the engine
// toggle does nothing, the default size is 1000 x 1000 and the router is the document's own.
class CWavoricDocBase : public IDesignDocument, public IPanelDocument {
 public:
  // Plug-in flags.
  static constexpr std::uint32_t kPluginIsSynth = 0x1;
  static constexpr std::uint32_t kPluginStereoOutputs = 0x2;
  static constexpr std::uint32_t kPluginSendsTimeInfo = 0x8;
  // The effect plays MIDI's channel volume (CC 7, with CC 39) on the design's outputs (see
  // WvVst): for a design that leaves CC 7 to it.
  static constexpr std::uint32_t kPluginChannelVolume = 0x4;

  explicit CWavoricDocBase(IDocumentApplication* application = nullptr);
  ~CWavoricDocBase() override;
  CWavoricDocBase(const CWavoricDocBase&) = delete;
  CWavoricDocBase& operator=(const CWavoricDocBase&) = delete;

  // Stops the engine and deletes the design.
  virtual void CloseDocument();
  // A new design: a top container of the registered type "Container", titled "Main".
  virtual bool OnNewDocument();
  virtual bool DeleteContents() { return false; }

  // Reads a whole unscrambled design (header, tree) with the module registry's types. With
  // `keep_settings` the title, the design-tool flags and texts and the product text are not taken
  // from the header. False, with the reason in LastError() and nothing kept, when it does not
  // load; a newer design is also reported by message box. Bytes that are no design at all (fewer
  // than four, or a first int32 that is no release's file version: ReadDesignTag) are "not a
  // design file". Never throws.
  bool LoadFromBytes(std::span<const std::uint8_t> design, bool keep_settings);

  // The first child of the top container that is a container and not excluded, or null.
  CContainer* GetRoot() const;
  CContainer* GetTopContainer() const { return tree_.root.get(); }
  // The unique-id text as a four-character code (first four characters, blanks after a shorter
  // text, the first character in the high byte).
  std::int32_t GetUniqueId() const override;

  const std::string& LastError() const { return last_error_; }
  // The bytes the last successful LoadFromBytes read (header and tree); what follows them in the
  // design was not looked at.
  std::size_t LoadedBytes() const { return loaded_bytes_; }
  bool IsLoaded() const { return loaded_; }
  int GetFileVersion() const { return file_version_; }
  int GetProgramCount() const { return program_count_; }
  std::uint32_t GetPluginFlags() const { return plugin_flags_; }
  bool PluginCanMono() const { return can_mono_; }
  int GetPanelWidth() const { return panel_width_; }
  int GetPanelHeight() const { return panel_height_; }
  const std::u16string& GetUniqueIdText() const { return unique_id_; }
  const std::u16string& GetProductText() const { return product_; }
  const std::u16string& GetVendorText() const { return vendor_; }
  const std::u16string& GetSecondVendorText() const { return second_vendor_; }
  const std::u16string& GetTitle() const { return title_; }
  bool GetHeaderFlag() const { return header_flag_; }
  const std::u16string& GetHeaderText() const { return header_text_; }
  SnowflakeRegistry& Handles() { return handles_; }

  // IDesignDocument.
  void SetModified(bool modified) override {}
  void ShowPatchList(CDocOb* object, int view_kind, const std::u16string& text,
                     int index) override {}
  IHandleRegistry* GetHandleRegistry() override { return &handles_; }
  void AddIdleClient(IdleClient* client) override;
  void RemoveIdleClient(IdleClient* client) override;
  std::u16string GetPluginDataFolder() override;
  const wv::GuiLock* GetGuiLock() override;
  bool IsEngineRunning() override;
  void StopEngine() override;
  void RestartEngine() override;
  // Every "VST Plugin" among the top container's direct children whose plug-in file changed on
  // disk reloads it (with the engine stopped, and restarted after).
  void NotifyFileUpdate();
  std::unique_ptr<wv::ByteSource> OpenDesignFile(std::u16string_view name,
                                                 std::u16string_view extension) override {
    return application_ != nullptr ? application_->OpenDesignFile(name, extension) : nullptr;
  }
  IFileChooser* GetFileChooser() override {
    return application_ != nullptr ? application_->GetFileChooser() : nullptr;
  }
  bool OpenPatchCopyDialog(CUG_with_patches* module) override;
  // The "Patch Copy" dialog while it is open, else null (tests).
  dlg_patch_mgr* PatchCopyDialog() const;

  // IPanelDocument. The about text is the document's own: no stored design carries one, so it
  // stays empty (and the panel offers no "About...") unless it is set.
  bool GetSnapToGrid() override;
  std::u16string GetAboutText() override { return about_text_; }
  void SetAboutText(std::u16string text) { about_text_ = std::move(text); }
  // The about box while it is open, else null (tests).
  dlg_vst_about* AboutBox() const;
  // A text that is not empty shows through the message-box layer: an OK-only message, which
  // never blocks while an editor is open (it shows in the editor's message window).
  void ShowAboutBox(wv::win::Window* owner) override;
  MenuCommandRouter& GetMenuCommandRouter() override;
  wv::gfx::SIZE GetDefaultSize() override;
  // The application's dialog; without an application nothing is chosen.
  void ShowFileDialog(bool open, std::u16string_view extension, std::u16string_view path,
                      FileDialogDone done) override;
  // The application's answers; none without one.
  std::u16string LocateDesignFile(std::u16string_view name) override;
  bool GetGuiToDspQueueState(QueueFillState* state) override;
  bool GetDspToGuiQueueState(QueueFillState* state) override;

 protected:
  void DeleteTree();

  IDocumentApplication* application_;
  // Declared before the tree: objects unregister from it as the tree goes.
  SnowflakeRegistry handles_;
  DesignTree tree_;

 private:
  bool tool_flag_a_ = false;
  bool tool_flag_b_ = false;
  std::u16string unique_id_;
  std::u16string tool_text_a_;
  bool header_flag_ = false;
  bool can_mono_ = true;
  std::u16string header_text_;
  std::u16string second_vendor_;
  std::u16string product_;
  std::u16string vendor_;
  std::u16string tool_text_b_;
  std::uint32_t plugin_flags_ = 0;
  int program_count_ = 64;
  int panel_width_ = 0;
  int panel_height_ = 0;
  std::u16string title_;
  std::u16string about_text_;
  // The about box while it is open (one per instance); it closes with the editor or with us.
  std::unique_ptr<dlg_vst_about> about_;
  std::unique_ptr<dlg_patch_mgr> patch_copy_;
  MenuCommandRouter own_router_;  // used without an application
  int file_version_ = 114500;
  bool loaded_ = false;
  std::string last_error_;
  std::size_t loaded_bytes_ = 0;
};

class CWavoricDocVST : public CWavoricDocBase {
 public:
  using CWavoricDocBase::CWavoricDocBase;
  ~CWavoricDocVST() override;

  // Deletes the design.
  bool DeleteContents() override;
  // Finds the design of the plug-in file at `plugin_path` (its section, else the .dat file beside
  // it; neither: the message naming the .dat path), unscrambles it and loads it keeping the
  // settings. False when there is no design or it does not load.
  bool LoadFromResource(const std::string& plugin_path);
};
