// Ctl_VST_Plugin, the design object of "VST Plugin": it is stored in the design with the plug-in
// file's name and the plug-in's state, finds and loads the plug-in when the design is read, owns
// the VstHostedPlugin, shapes the module's plugs after the plug-in, builds the run-time module
// (ug_vst_plugin), shows the plug-in's programs through CUG_with_patches, reads and writes them
// as .fxp/.fxb files, and is the IGuiHost of the plug-in's parameters (parameter_vst.h).
//
// Stored form (read only), gated by the file version:
//   version >= 50      the CUG part
//                      text: the plug-in file's name
//   version > 54       int: the plug-in's unique id
//   (the plug-in is located and loaded here)
//                      int uses-chunks (0/1), int parameter count, int program count, int current
//   version > 38       with uses-chunks: int size and the bank chunk
//                      per program: text name; without uses-chunks the parameter values (floats);
//                      with uses-chunks below version 39 an int size and the program's chunk
//   version > 41       int count and that many controller ids (applied for 64..110999 only)
//   version >= 111000  the panel rectangle (16 bytes)
// Every count is checked against the bytes that remain before anything is sized by it. Stored
// state reaches the plug-in only as far as it fits: names, programs and the final program only
// below the plug-in's program count; chunks and values only when the stored counts equal the
// plug-in's (a plug-in without programs counts as 1).
//
// Locating: the first module file whose name (after its last '\' or '/') equals the stored name,
// ignoring case. When none does, the VST path is scanned once per process ($VST_PATH, colon-
// separated; else ~/.vst, /usr/local/lib/vst, /usr/lib/vst), listing every ".so" file, and the
// list is searched again. A name ending ".dll" that matches nothing is reported once per process
// as a Windows plug-in; any other name that matches nothing is reported with the folders
// searched, once per name (in any case) while a design loads (wv::ShowMessageOncePerKind), and
// the module stays without plug-in. Full paths are loaded as they stand; a relative entry is
// joined to the document's data folder.
//
// Threads: GUI thread, except the VST_HostApp calls the plug-in makes from its processing
// (ProcessEvents, SetTime, GetTime, GetSampleRate, GetBlockSize), which touch only the run-time
// module and `defaultTime`. Off the GUI role, Automate, UpdateDisplay and RequestIdle are kept
// (the latest wins) and carried out at the next refresh on the GUI thread; OpenFileSelector
// answers 0; off the audio thread GetTime answers `defaultTime`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/ug_with_patches.h"
#include "hosting/vst/parameter_vst.h"
#include "hosting/vst/vst_hosted_plugin.h"
#include "hosting/vst/vst_parameter_proxy.h"
#include "patch/gui_host.h"
#include "platform/gfx/color.h"

class Ctl_VST_Plugin : public CUG_with_patches,
                       public VST_HostApp,
                       public IGuiHost,
                       public IVstParameterList {
 public:
  // The stored form's version gates.
  static constexpr int kCugPartVersion = 50;
  static constexpr int kUniqueIdAfterVersion = 54;
  static constexpr int kBankChunkAfterVersion = 38;
  static constexpr int kProgramChunksBeforeVersion = 39;
  static constexpr int kControllersAfterVersion = 41;
  static constexpr int kFirstAppliedControllerVersion = 64;
  static constexpr int kLastAppliedControllerVersion = 110999;
  static constexpr int kPanelRectVersion = 111000;
  // Parameters above this index whose name is empty get no proxy.
  static constexpr int kAlwaysProxiedParameters = 32;
  // Only parameters below this index get a proxy (handle = index): the host parameters' handles
  // start here. Those beyond still take their stored values and programs by index, but have no
  // row, controller or panel binding.
  static constexpr int kMaxProxies = VstHostParameter::kFirst;
  // What the plug-in is told the block size is until the engine sets one.
  static constexpr int kDefaultBlockSize = 96;
  // Notification to the document: the plug-in's file changed on disk.
  static constexpr int kNoticeFileChanged = 40;
  static constexpr std::u16string_view kNotCompatible = u"This file not compatible\n";
  static constexpr std::u16string_view kPanelTwice = u"Can't open VST Panel twice";
  // Views that show no panel of the plug-in.
  static constexpr int kViewsWithoutEditor = 512 | 2048 | 0x8000;

  Ctl_VST_Plugin();
  explicit Ctl_VST_Plugin(Module_Info* type);
  ~Ctl_VST_Plugin() override;
  Ctl_VST_Plugin(const Ctl_VST_Plugin&) = delete;
  Ctl_VST_Plugin& operator=(const Ctl_VST_Plugin&) = delete;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // CDocOb / CUG.
  void Initialise(bool loaded) override;
  void OnMenuCommand(int view_kind, int command_id) override;
  // With a plug-in loaded: "Panel Edit..." (34922), "Load Bank", "Save Bank", "Load Inst",
  // "Save Inst" (34909..34912) and "Automation..." (34926), with their own ids.
  void BuildContextMenu(ContextMenuBuilder* builder, ViewPoint position) override;
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;
  ug_base* CreateDspObject() override;
  void ClearDspObject() override;
  bool IsExcluded() override;
  void Refresh() override;
  // The panel: in the panel view the plug-in's own editor in a scrolling window (see the .cpp);
  // nothing in views 512, 2048 and 0x8000; "Can't open VST Panel twice" while the editor is open.
  void OpenEditor(CVisualOb* view) override;
  // In the panel view only when the "Controls On Panel" pin's value is "1"; elsewhere as CUG.
  void CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  // The panel view: OpenEditor; other views: the program selector box.
  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  using hasOwnerDrawn::CreatePanelGui;
  bool OnIdle() override;
  // The module box (structure view), in the "tty" style: the program selector with a plug-in,
  // else "LOAD ERROR" at (0, 20) in red; then, once the plug-in's file changed on disk,
  // "CREATED h:mm" (its local time) at (2, 30). A click reaches the selector only with a plug-in.
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) override;
  static constexpr wv::gfx::COLORREF kLoadErrorColor = 0x000028FF;  // red 255, green 40, blue 0

  // CUG_with_patches.
  void OnPatchesChanged() override;
  bool IsChunkBased() override;
  void OpenPatchList() override;
  void CopyPrograms(int first, int last) override;
  void SaveFxPlain(bool program, const std::u16string& path) override;
  void LoadFxPlain(bool program, const std::u16string& path) override;
  std::int32_t GetUniqueId() override;
  std::int32_t GetFxVersion() override;
  int GetCurrentPatch() override;
  void SetCurrentPatch(int patch) override;
  void SetCurrentPatchName(const std::u16string& name) override;
  std::u16string GetCurrentPatchName() override;
  std::u16string GetPatchName(int patch) override;
  int GetPatchCount() override;
  std::span<const std::uint8_t> GetChunk(bool program) override;
  int SetChunk(std::span<const std::uint8_t> bytes, bool program) override;
  // The plug-in's editor to the front (true) or asleep.
  void ActivateEditor(bool active);

  // VST_HostApp.
  void RequestIdle() override;
  void StopIdle() override;
  void ProcessEvents(const wv::vst2::VstEvents* events) override;
  int SetTime(const wv::vst2::VstTimeInfo* time) override;
  const wv::vst2::VstTimeInfo* GetTime(int filter) override;
  int GetSampleRate() override;
  int GetBlockSize() override;
  int OpenFileSelector(bool open, std::u16string_view extension, std::u16string* path) override;
  void Automate(int index, float value) override;
  void UpdateDisplay() override;

  // IGuiHost.
  int AddClient(IPluginGui* client) override;
  int RemoveClient(IPluginGui* client) override;
  int GetParameter(int handle, IGuiHostParameter** parameter) override;
  int CreateParameterIterator(int module_handle,
                              std::unique_ptr<IGuiHostParameterIterator>* iterator) override;

  // IVstParameterList (the run-time module's view of the proxies; audio thread too).
  int Count() const override { return static_cast<int>(parameters_.size()); }
  IVstParameterProxy* At(int index) override;

  // The module's title becomes the plug-in's effect name (when one is loaded).
  void TitleFromPlugin();
  // Runs the plug-in once over 7 samples: `replacing_broken` when processReplacing left the
  // outputs as they were (or there is none); `known_plugin` for plug-ins known to need the
  // module's fixes. Nothing happens without a loaded plug-in with outputs.
  void ProbeCompatibility(bool* replacing_broken, bool* known_plugin);
  // The plug-in's file changed since it was loaded: the engine is stopped, the plug-in reloaded
  // and the plugs shaped again, and the engine restarted.
  void OnFileUpdate();

  // Locates `name` among the module files (scanning the VST path once when needed) and loads it;
  // true when a plug-in is loaded.
  bool LocateAndLoad(const std::u16string& name);

  // Every client hears (handle, field, voice, bytes).
  void NotifyClients(int handle, int field, int voice, const void* data, int size);
  void NotifyClientsText(int handle, int field, int voice, const std::u16string& text);
  // The proxy of `index`, or null.
  parameter_vst* Proxy(int index);
  // Tells a run-time module notification `code` (a changed controller assignment).
  void NotifyDspObject(int code);
  // The "Assign Controller" dialog for a proxy (field 4 = 1); nothing without a dialog.
  void OpenAssignController(parameter_vst* parameter);

  VstHostedPlugin& Plugin() { return plugin_; }
  bool IsPluginLoaded() const { return plugin_.IsLoaded(); }
  const std::u16string& FileName() const { return fileName_; }
  const std::u16string& FilePath() const { return filePath_; }
  std::int32_t StoredUniqueId() const { return storedUniqueId_; }
  int FileMinute() const { return fileMinute_; }
  int FileHour() const { return fileHour_; }
  std::int64_t FileTime() const { return fileTime_; }
  // The sub-block size the run-time module gave the plug-in (GetBlockSize answers it).
  void SetBlockSize(int size) { blockSize_.store(size > 0 ? size : kDefaultBlockSize); }

  // Forgets the VST path scan of this process (tests scan again with another VST_PATH).
  static void ResetVstPathScan();
  // Off: designs are read without loading any plug-in (design-dump lists a design and the packer
  // checks one without running foreign code). On by default; process-wide; answers the setting
  // before.
  static bool SetLoadsPlugins(bool loads);
  // Where the plug-in file `name` is, as a design's load finds it (in any case, among the
  // registry's module files, which list the design's own, then in the folders of the VST path,
  // scanned once a process); empty when it is in neither.
  static std::u16string FindPluginFile(const std::u16string& name);
  // A Windows library (".dll" in any case): never loaded.
  static bool IsWindowsPlugin(const std::u16string& name);
  // What a design's load says of a plug-in that FindPluginFile does not find, or of a Windows one.
  static std::u16string MissingPluginMessage(const std::u16string& name);

  // The counts as the design stored them.
  struct StoredCounts {
    bool usesChunks = false;
    int parameters = 0;
    int programs = 0;
    int currentProgram = 0;
  };
  const StoredCounts& GetStoredCounts() const { return storedCounts_; }

 private:
  // Applies what was read after the plug-in was loaded (see the top of this file).
  struct StoredState;
  void ApplyStoredState(const StoredState& state, int version);
  void ResizePlugGroup(std::u16string_view pin_name, int count);
  void DeleteProxies();
  bool OnGuiRole();
  void SetFileTimeFields(std::int64_t seconds);
  void TellProgramName();
  void TellProgramNamesList();

  int fileMinute_ = -1;
  int fileHour_ = -1;
  std::int64_t fileTime_ = 0;
  VstHostedPlugin plugin_{this};
  std::u16string fileName_;
  std::int32_t storedUniqueId_ = 0;
  std::u16string filePath_;
  std::vector<std::unique_ptr<parameter_vst>> parameters_;
  wv::vst2::VstTimeInfo defaultTime_{};
  std::vector<IPluginGui*> clients_;
  VstHostParameter hostParameters_[VstHostParameter::kCount] = {
      {this, 10000}, {this, 10001}, {this, 10002}, {this, 10003}, {this, 10004}};
  ViewRect panelRect_;
  std::atomic<int> blockSize_{kDefaultBlockSize};
  // Work the plug-in asked for off the GUI role, done at the next refresh.
  std::atomic<bool> pendingAutomate_{false};
  std::atomic<bool> pendingDisplay_{false};
  std::atomic<bool> pendingIdle_{false};
  std::vector<std::uint8_t> chunkCopy_;
  StoredCounts storedCounts_;
};

// The document's file check: a "VST Plugin" visited gets OnFileUpdate, any other object is passed
// over (CContainer::AcceptVisitor walks the top container and its direct children).
class vi_OnFileUpdate final : public NodeVisitor {
 public:
  void Visit(CDocOb* object) override;
};
