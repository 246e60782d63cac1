// The application object: one per plug-in instance, held by the effect. It owns what the instance
// needs between the panel side and the audio thread: the document, the engine and its life
// (build, start, stop, restart, teardown), the DSP-to-GUI queue and the idle pass that empties it,
// the idle clients, the shared lookup tables, the media files embedded in the design, and the
// file services modules use (folders, opening a file named by the design, file dialogs).
//
// Threads:
// - The GUI role: whoever holds the instance's GUI lock (GuiLock()) and is not the audio thread.
//   OnIdle, the message dispatch, the idle list, the engine's life, the embedded files and the
//   file dialogs belong to it. Public entries that need the role take the lock themselves
//   (recursive), so the timer thread, a host call and a test may each call them.
// - The audio thread writes the DSP-to-GUI queue (through the engine) and runs blocks inside an
//   EngineBlockScope. It never takes the GUI lock.
// - Any thread: AddIdleClient (off the GUI role it posts to a locked list taken by the next idle
//   pass), IsEngineRunning, the folder queries, ResolveFilePath and OpenFile.
// - The process-wide idle timer (platform/system/idle_timer) runs OnIdle every 25 ms under the
//   GUI lock once StartIdleTimer was called; the destructor leaves the timer before anything goes.
//
// Paths: files that the design names may carry Windows paths ('\' separates, "C:" marks another
// machine's path). Folders end in '/'. The data folder is the plug-in's folder plus the plug-in
// file's name without extension; files the plug-in writes go there, or to
// $XDG_DATA_HOME/<plug-in name>/ (default ~/.local/share/<plug-in name>/) when it cannot be
// written.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/idle_request_list.h"
#include "engine/inter_thread_queue.h"
#include "engine/lookup_table.h"
#include "engine/wv_audio_master.h"
#include "kit/file_service.h"
#include "patch/patch_engine_link.h"
#include "platform/system/gui_lock.h"
#include "platform/system/idle_timer.h"
#include "shell/wavoric_doc.h"

class CContainer;
class CPatchManager;
class CUG;
class CWavoricAppBase;
class IdleClient;
class IFileChooser;
class ModuleDatabase;
class SnowflakeRegistry;
class ug_base;

// A file opened for reading by OpenFile: a regular file on disk, or an embedded file read from
// memory. One thread at a time.
class AppFile {
 public:
  virtual ~AppFile() = default;
  // Reads up to `count` bytes; answers the number read (0 at the end or on an error).
  virtual std::size_t Read(void* out, std::size_t count) = 0;
  // False for a position past the end (the position stays).
  virtual bool Seek(std::uint64_t position) = 0;
  virtual std::uint64_t GetLength() const = 0;
  virtual std::uint64_t GetPosition() const = 0;
};

// Audio thread: the span of one host block on the instance's engine. While a scope is open the
// engine is not destroyed (teardown waits for it), so the effect may set host buffers, run the
// block and read its modules. engine() is null when there is no engine or it does not run: the
// caller then writes silence, as it does when ProcessBlock answers false. Never blocks or
// allocates.
class EngineBlockScope {
 public:
  explicit EngineBlockScope(CWavoricAppBase& app) noexcept;
  ~EngineBlockScope();
  EngineBlockScope(const EngineBlockScope&) = delete;
  EngineBlockScope& operator=(const EngineBlockScope&) = delete;
  WvAudioMaster* engine() const noexcept { return engine_; }

 private:
  CWavoricAppBase& app_;
  WvAudioMaster* engine_ = nullptr;
};

class CWavoricAppBase : public interThreadQueUser,
                        public IAudioMasterHost,
                        public IDocumentApplication,
                        public IPatchEngineLink,
                        public wv::IdleInstance {
 public:
  static constexpr int kAppHandle = WvAudioMaster::kMasterHandle;  // -4
  static constexpr int kDspToGuiBytes = 10000;
  static inline const std::u16string kDefaultVendorText = u"Wavoric";

  CWavoricAppBase();
  ~CWavoricAppBase() override;
  CWavoricAppBase(const CWavoricAppBase&) = delete;
  CWavoricAppBase& operator=(const CWavoricAppBase&) = delete;

  wv::GuiLock& GuiLock() { return guiLock_; }
  wv::GuiLock* GetDocumentGuiLock() override { return &guiLock_; }

  // --- Set-up.
  // The plug-in file this instance was loaded from (UTF-16 path); the folders derive from it.
  void SetPluginPath(std::u16string path);
  const std::u16string& GetPluginPath() const { return pluginPath_; }
  // Base initialisation: the module registry's file types start in the data folder; while the
  // registry is not yet initialised (the first instance of the process), the module libraries of
  // the modules folder are registered (ScanModulesFolder).
  virtual bool InitInstance();
  // Registers every "wvm" and "wvp" library in the modules folder and its sub-folders (a module
  // id already present from another library is kept, with "Module FOUND TWICE!").
  void ScanModulesFolder();
  // Per instance, never process-wide: the engine's sample rate and the host's block size (the
  // engine's sub-block comes from it when the engine is built; the rate reaches an engine that
  // does not run, else the next one). A rate outside the engine's range (engine/sample_rate.h)
  // and a block size below 1 are refused (false; the previous value stays).
  bool SetSampleRate(float rate);
  bool SetBlockSize(int host_block_size);
  float GetEngineSampleRate() const { return sampleRate_; }

  // --- What the rest of the instance asks.
  virtual CContainer* GetTopContainer() { return nullptr; }
  // The document's handle map, through which DSP-to-GUI messages reach panel-side objects.
  virtual SnowflakeRegistry* GetHandleMap() { return nullptr; }
  // The document's vendor texts (first, second); none in the base.
  virtual void GetVendorStrings(std::u16string& vendor, std::u16string& second) {}
  // The document's vendor text, else "Wavoric".
  std::u16string GetVendorText() override;
  virtual bool CanStartEngine() { return true; }
  virtual void OnEngineDestroyed() {}
  // GUI role, right before an engine is built from the panel's state: the effect brings the
  // panel side up to the host's words first.
  virtual void OnEngineBuilding() {}
  virtual int GetDefaultSizeX() const { return 1000; }
  virtual int GetDefaultSizeY() const { return 1000; }
  // The largest size a scrolling window sizes itself to when it fits its content.
  wv::gfx::SIZE GetDefaultSize() override { return {GetDefaultSizeX(), GetDefaultSizeY()}; }
  // The snap-to-grid option of the panel views: off (only the design tool sets it).
  bool GetSnapToGrid() override { return false; }
  // Delivers the panel's menu commands that carry their own ids.
  MenuCommandRouter& GetMenuCommandRouter() override { return menuRouter_; }

  // --- Idle pass and messages (GUI role; each entry takes the GUI lock).
  // Services the engine's GUI-to-DSP writer side, dispatches the DSP-to-GUI queue, adds the idle
  // clients posted from other threads and calls every idle client once (one answering false
  // leaves the list). A pass started from inside a pass returns at once.
  void OnIdle();
  // Shows the engine's messages that wait for the idle pass ("Can't open", "File open error"),
  // now: an offline host (wavoric-render, a host's export) may suspend and close before any
  // pass. The other messages waiting go to their objects as in a pass; the application's own
  // requests among them (destroy a stopped engine, restart) wait for the next pass. Called at
  // suspend and when the engine goes; inside a pass's dispatch it does nothing (the pass delivers
  // them).
  void DeliverWaitingMessages();
  // True while the DSP-to-GUI queue is dispatched (a pass's or DeliverWaitingMessages'): what
  // changes then on the panel side is what the engine said (a MIDI program change, a value a
  // MIDI controller moved). GUI role.
  bool IsDeliveringEngineMessages() const { return dispatching_; }
  // On the GUI role: calls the client once and keeps it (once) when it answers true. Elsewhere:
  // posts it; the next idle pass adds it the same way. Never on the audio thread.
  void AddIdleClient(IdleClient* client) override;
  // Any thread but the audio thread: also withdraws a posted request.
  void RemoveIdleClient(IdleClient* client) override;
  std::size_t IdleClientCount() const { return idleClients_.size(); }
  // interThreadQueUser: handle -4 is the application ("mbox", "refr", "rest"; "idle" is
  // ignored: requests from other threads come through the locked list); any other handle goes
  // to the object of that handle in the handle map, or is skipped.
  void OnInterThreadMessage(int handle, int id, my_input_stream& payload) override;
  // IAudioMasterHost.
  interThreadQue* DspToGuiQueue() override { return &dspToGui_; }
  // The plug-in folder as modules are given it (UTF-8, ending in "/").
  std::string PluginFolderUtf8() override;
  std::intptr_t CallHostCallback(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) override {
    return 0;
  }

  // --- The process-wide idle timer.
  // Joins the timer (the first instance of the process starts its thread).
  void StartIdleTimer();
  // Leaves it; when it returns no pass of this instance runs. Called by the destructors.
  void StopIdleTimer();
  wv::GuiLock& IdleGuiLock() override { return guiLock_; }
  void OnIdleTick(wv::HostNotifications& notifications) override { OnIdle(); }

  // --- Shared lookup tables (the set-up thread while the engine is built).
  // The table of that name, created when new; a known name with another key comes back marked
  // not initialised with the new key. Null when the name is held by a table of the other kind.
  LookupTable* GetLookupTable(std::u16string_view name, int key, bool integer);
  LookupTableRegistry& LookupTables() { return lookupTables_; }

  // --- The engine's life (GUI role; each entry takes the GUI lock).
  // An engine that exists is marked running (one a stop request left behind is replaced);
  // otherwise `root` becomes the engine root, the engine is built and started on it and marked
  // running. False when the build failed.
  bool StartEngineOnRoot(CContainer* root);
  // Builds the engine on the engine root: false without a root, with an engine already there,
  // when CanStartEngine says no or when the design cannot be run (a feedback path is reported
  // naming the two modules; the host-control pins of the patch managers are emptied).
  bool CreateEngine();
  // Asks the engine to stop, runs idle passes while it still runs (up to the stop wait), then
  // destroys it; an engine that does not stop is kept and reported.
  void StopEngine() override;
  // Stops and destroys the present engine, then builds and starts one on `root` and marks it
  // running.
  void RestartEngine(CContainer* root) override;
  void DestroyEngine();
  void CloseAndDestroyEngine();
  void CloseAndDestroyEngineIfRunning();
  // Running: stop it; else restart it on the top container (when there is one). The editor's
  // engine-stopped notice and its closing call it, under the GUI lock and the UI lock: the stop
  // waits for the audio thread's next block (which takes neither lock), so host calls that need
  // the GUI lock wait at most the stop wait.
  void ToggleEngine();
  bool IsEngineRunning() const override;
  // IPatchEngineLink: a patch manager's message to the engine's side. The engine builds each
  // patch manager's link to this application with its graph and takes it back when it goes. A
  // stopped engine drains no queue: rather than pile changes up for it, it is marked out of step
  // (the next start builds it again from the panel's state), and so is one whose queue dropped
  // the message. GUI role.
  bool SendToDsp(int handle, const char* id, const void* payload, int bytes) override;
  WvAudioMaster* GetEngine() const { return engine_.get(); }
  ug_base* GetEngineRootDsp() const { return runtimeRoot_.get(); }
  CContainer* GetEngineRoot() const { return engineRoot_; }

  // --- Embedded files (GUI role).
  // Takes the design's embedded files. MIDI, WAV and SoundFont files ("mid", "wav", "sf2") stay
  // in memory for OpenFile. Module files are written into the data folder (unless a copy there is
  // at least as new as the plug-in file) and registered with the module registry, once per
  // process: a later load, when the registry is already initialised, writes and registers none.
  // Names keep only their last component, control characters written and shown as "%XX"; a
  // name that gives no file name ("", ".", "..", "dir/") is reported and refused; of several
  // files with one file name (in any case) the first in the design's order is written and used,
  // and the collision reported (both reports only on the first load of the process); a file that
  // cannot be written is not registered; a Windows library ("dll") is reported once and never
  // written.
  void AdoptEmbeddedFiles(std::vector<std::unique_ptr<imbedded_file>> files) override;
  // The module-file part of AdoptEmbeddedFiles, taken out of `files` (the media files stay).
  void AdoptEmbeddedModuleFiles(std::vector<std::unique_ptr<imbedded_file>>& files) override;
  const std::vector<std::unique_ptr<imbedded_file>>& EmbeddedFiles() const {
    return embeddedFiles_;
  }

  // --- Folders and files (any thread).
  std::u16string GetPluginFolder() const;               // ends in '/'
  std::u16string GetPluginDataFolder() const override;  // folder + plug-in name + '/'
  std::u16string GetModulesFolder() const;              // folder + "modules/"
  // $XDG_DATA_HOME/<plug-in name>/ (or ~/.local/share/<plug-in name>/).
  std::u16string GetUserDataFolder() const;
  // The name with the default extension added when its last component has none (a name
  // without one and no default stays as it is, without a folder); a relative result is put
  // under the data folder.
  std::u16string ResolveFilePath(std::u16string_view name,
                                 std::u16string_view default_extension) const override;
  // The resolved file on disk (a regular file only; a Windows path or a relative path that
  // climbs out of the data folder never reaches the disk), else the first embedded file whose
  // name's last component equals the resolved one's in any letter case. Null when neither.
  std::unique_ptr<AppFile> OpenFile(std::u16string_view name,
                                    std::u16string_view default_extension) const;
  // The same as a byte source, for design objects (IDesignDocument::OpenDesignFile), through a
  // file rule of its own: the engine's may be in use on the audio thread.
  std::unique_ptr<wv::ByteSource> OpenDesignFile(std::u16string_view name,
                                                 std::u16string_view extension) override {
    return MakeFileService()->OpenForReading(name, extension);
  }
  // A file dialog through the chooser (SetFileChooser), offering files of `extension` ("bmp"
  // also png; an empty extension all files only) and all files. `path`: the proposed file
  // (relative to the data folder or absolute). The answer goes to `done`, on the GUI thread under
  // the GUI lock, when the chooser gives it (later, or at once): (true, the chosen path, relative
  // to the data folder when it lies inside it) or (false, empty). Without a chooser nothing is
  // chosen, the notifier says why, and `done` hears (false, empty) at once.
  void ShowFileDialog(bool open, std::u16string_view extension, std::u16string_view path,
                      FileDialogDone done) override;
  void SetFileChooser(IFileChooser* chooser) { fileChooser_ = chooser; }
  // GUI role. The resolved name when it reaches the disk (as OpenFile's rule) and names a file
  // or folder there; else the first embedded file of the same name (any letter case), written
  // into the data folder (or the user data folder) as embedded module files are. Empty when
  // neither exists.
  std::u16string LocateDesignFile(std::u16string_view name) override;
  // The queues' snapshots for the panel's queue monitor (any thread).
  bool GetGuiToDspQueueState(QueueFillState* state) override;
  bool GetDspToGuiQueueState(QueueFillState* state) override;
  IFileChooser* GetFileChooser() const override { return fileChooser_; }
  // The open editor's top-level (the editor sets it while it is open).
  void SetEditorTopLevel(wv::win::TopLevel* top) { editorTop_ = top; }
  wv::win::TopLevel* GetEditorTopLevel() const override { return editorTop_; }

  // The module registry that embedded module files join and file types come from (the
  // process-wide one unless a test gives its own).
  void SetModuleRegistry(ModuleDatabase* registry) { registry_ = registry; }
  ModuleDatabase& ModuleRegistry() { return *registry_; }

  // Tests: how long StopEngine waits (polls of one idle pass and a sleep).
  void SetStopWait(int polls, std::chrono::milliseconds interval) {
    stopPolls_ = polls;
    stopInterval_ = interval;
  }

 protected:
  // Destroys the engine and forgets its root: the design it was built on is going.
  void ReleaseEngineRoot();

 private:
  friend class EngineBlockScope;
  void OnIdleLocked();
  void DispatchAppMessage(int id, my_input_stream& payload);
  void OnEngineRefresh();
  void OnEngineRestart();
  bool CreateEngineLocked();
  std::unique_ptr<FileRuleService> MakeFileService() const;
  void ClearHostControlPlugs();
  // Every patch manager of the engine root's design, with its container: the root's own first,
  // then the nested containers' in the design's order.
  template <typename Visit>
  void ForEachPatchManager(Visit visit);
  // Gives `link` to each patch manager whose container the engine built (null: takes it back).
  void LinkPatchManagers(IPatchEngineLink* link);
  std::vector<std::u16string> DescribeFeedback(ug_base* first, ug_base* second);
  bool ReachesDisk(std::u16string_view name, const std::u16string& resolved) const;
  const imbedded_file* FindEmbeddedFile(const std::u16string& resolved) const;
  // Drops the files whose names give no file name, and those whose file name (in any case) an
  // earlier file has; reports each once when `report`.
  static void KeepFirstOfEachName(std::vector<std::unique_ptr<imbedded_file>>& files, bool report);
  // Puts the design's copy of an embedded file (`file_name`: one component) into the data
  // folder, else the user data folder, and answers its path there. Decided by content: a copy
  // holding the same bytes stays; a different file of the name is kept under a numbered name
  // and reported. False, and reported, when the copy is written nowhere.
  bool WriteEmbeddedFile(const std::u16string& file_name, const std::vector<std::uint8_t>& bytes,
                         std::u16string& written_path);

  wv::GuiLock guiLock_;
  std::vector<IdleClient*> idleClients_;
  std::vector<IdleClient*> idlePass_;  // the pass's copy, reused
  IdleRequestList<IdleClient> idleRequests_;
  interThreadQue dspToGui_;
  bool inIdle_ = false;
  bool dispatching_ = false;
  bool queueResetPending_ = false;
  // While DeliverWaitingMessages dispatches: "refr" and "rest" are kept for the next pass.
  bool deferAppRequests_ = false;
  bool deferredRefresh_ = false;
  bool deferredRestart_ = false;
  bool inTimer_ = false;

  // The files the engine's modules read and write by name; made with each engine, and declared
  // before it so that it outlives it.
  std::unique_ptr<FileRuleService> fileService_;
  std::unique_ptr<WvAudioMaster> engine_;
  // The engine as the audio thread reads it; cleared before the engine goes.
  std::atomic<WvAudioMaster*> liveEngine_{nullptr};
  std::atomic<int> blocksInside_{0};
  std::unique_ptr<ug_base> runtimeRoot_;
  CContainer* engineRoot_ = nullptr;
  float sampleRate_ = 44100.0f;
  int hostBlockSize_ = 512;
  int stopPolls_ = 300;
  std::chrono::milliseconds stopInterval_{10};

  MenuCommandRouter menuRouter_;
  LookupTableRegistry lookupTables_;
  std::vector<std::unique_ptr<imbedded_file>> embeddedFiles_;
  std::u16string pluginPath_;
  IFileChooser* fileChooser_ = nullptr;
  wv::win::TopLevel* editorTop_ = nullptr;
  ModuleDatabase* registry_;
};

class WvVst;

// The application of the VST 2 plug-in: one per effect instance, with a back pointer to its
// effect, the document (the design read from the plug-in file) and the product name hosted
// plug-ins receive as the vendor text.
class CWavoricAppVST : public CWavoricAppBase {
 public:
  static inline const std::u16string kProductName = u"Lumivade";

  explicit CWavoricAppVST(WvVst* effect = nullptr) : effect_(effect) {}
  // Leaves the idle timer, destroys the engine, then the document.
  ~CWavoricAppVST() override;

  // The plug-in's initialisation on the thread that constructs the effect: the plug-in file is
  // the shared object holding this code (InitInstanceWithPath takes it given); the base
  // initialisation, the document loaded from it, the module registry marked initialised. False
  // when the plug-in file is unknown or its design does not load.
  bool InitInstance() override;
  bool InitInstanceWithPath(std::u16string plugin_path);
  // Replaces the document by one loaded from the plug-in file's design (the engine, built on the
  // old one, goes first). True when the design loaded.
  bool LoadDocument(const std::u16string& plugin_path);

  // The same from design bytes (tests), after the base initialisation.
  bool LoadDocumentFromBytes(std::span<const std::uint8_t> design);

  CWavoricDocVST* GetDocument() const { return document_.get(); }
  WvVst* GetEffect() const { return effect_; }
  const std::u16string& GetProductName() const { return productName_; }

  CContainer* GetTopContainer() override;
  SnowflakeRegistry* GetHandleMap() override;
  void GetVendorStrings(std::u16string& vendor, std::u16string& second) override;

  // The design's VST I/O wiring: one "VST Output" and one "VST Input" made from the registry and
  // added to `top`, and every non-spare pin of `root` wired to them: an audio output to the
  // spare "Audio" of "VST Output", an audio input to the spare "Audio" of "VST Input" (each wire
  // makes a new spare), a MIDI output to "MIDI In" and a MIDI input to "MIDI Out". Answers the
  // two design objects; both null when a module type is not registered. GUI role.
  struct VstIoDesign {
    CUG* input = nullptr;
    CUG* output = nullptr;
  };
  VstIoDesign AddVstIoModules(CContainer& top, CContainer& root);

  // What the effect gives (the base's answers without one).
  std::intptr_t CallHostCallback(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) override;
  IPluginProgramState* GetProgramState() override;
  IVstIoBridge* GetVstIoBridge() override;

  // The idle pass, run by the effect (WvVst::RunIdlePass) with the calls to the host it raises
  // going into `notifications`, which the timer makes once the GUI lock is released.
  void OnIdleTick(wv::HostNotifications& notifications) override;
  void OnEngineBuilding() override;

  // While the host has the effect suspended no block runs, so none would honour a stop request:
  // the engine is marked stopped at once (as suspend marks it) before the base's stop, which
  // then does not wait. Otherwise the base's stop.
  void StopEngine() override;

 private:
  // The skin manager looks for skin files in "skins" in this instance's data folder.
  void HandSkinsTheDataFolder();

  WvVst* effect_;
  std::unique_ptr<CWavoricDocVST> document_;
  std::u16string productName_;
};
