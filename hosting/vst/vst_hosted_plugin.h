// The one object that talks to a hosted VST 2 plug-in library: VstHostedPlugin loads the
// library, calls its entry, keeps its effect structure, wraps every effect call the rest of the
// system makes, and answers the plug-in's host callback. Whatever it cannot answer itself it
// forwards to its owner through VST_HostApp.
//
// Threads: Load, Unload, program, parameter-text, editor and idle calls run on the owner's GUI
// thread; SetParameter, ProcessEvents and the processing calls on the audio thread. The wrapper
// holds no lock around effect calls (the plug-in must take calls from both threads, as under any
// VST 2 host). The host callback may arrive on any thread: it finds its wrapper in a process-wide
// table read without blocking. Only the calls of library entries are serialised, by one
// process-wide lock, because callbacks made from inside an entry go to the wrapper being loaded.
//
// Every call into the plug-in is guarded: an exception leaving the plug-in marks the wrapper
// failed, after which nothing calls the plug-in again; the failure is reported once (through the
// message notifier, or for the audio thread through TakeFailureMessage). A crash or hang inside
// a plug-in cannot be contained in-process.
//
// Texts to and from plug-ins are 8-bit UTF-8 (the encoding of Linux plug-ins), read into zeroed
// buffers larger than the interface's limits and terminated before any cut.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vst2/aeffect.h"

namespace wv::vst2 {
// The record audioMasterOpenFileSelector points at (VST 2 layout, 64-bit).
struct VstFileSelect {
  std::int32_t command;
  std::int32_t type;
  std::int32_t macCreator;
  std::int32_t nbFileTypes;
  void* fileTypes;
  char title[1024];
  char* initialPath;
  char* returnPath;  // the plug-in's buffer of sizeReturnPath bytes, or null
  std::int32_t sizeReturnPath;
  char** returnMultiplePaths;
  std::int32_t nbReturnPaths;
  std::intptr_t reserved;
  char future[116];
};
static_assert(offsetof(VstFileSelect, returnPath) == 1056);
static_assert(offsetof(VstFileSelect, sizeReturnPath) == 1064);
}  // namespace wv::vst2

// What the wrapper forwards to its owner, in slot order. Called from inside the plug-in's calls:
// the audio-thread ones (ProcessEvents, SetTime, GetTime, GetSampleRate, GetBlockSize) must not
// block or allocate.
class VST_HostApp {
 public:
  virtual ~VST_HostApp() = default;
  // Keep calling the wrapper's Idle from the GUI thread's idle loop; stop doing so.
  virtual void RequestIdle() = 0;
  virtual void StopIdle() = 0;
  // The plug-in sends events (any thread; during processing, the audio thread).
  virtual void ProcessEvents(const wv::vst2::VstEvents* events) = 0;
  // The plug-in asks to change the transport time; 0 by default.
  virtual int SetTime(const wv::vst2::VstTimeInfo*) { return 0; }
  // The transport for the plug-in (filter mask as the plug-in passed it).
  virtual const wv::vst2::VstTimeInfo* GetTime(int filter) = 0;
  virtual int GetSampleRate() = 0;
  virtual int GetBlockSize() = 0;
  // A file for the plug-in: 1 and `path` filled when one was chosen (GUI thread).
  virtual int OpenFileSelector(bool open, std::u16string_view extension, std::u16string* path) = 0;
  // The plug-in changed one of its parameters itself.
  virtual void Automate(int, float) {}
  // The plug-in's program names or parameter texts changed.
  virtual void UpdateDisplay() {}
  // The user took hold of a parameter's control (BeginEdit) and let it go (EndEdit).
  virtual void BeginEdit(int) {}
  virtual void EndEdit(int) {}
};

class VstHostedPlugin {
 public:
  // Caps on what an effect structure may report; counts beyond them are cut on load and
  // re-checked (through the live fields) before each processing call.
  static constexpr int kMaxChannels = 64;
  static constexpr int kMaxPrograms = 1024;
  static constexpr int kMaxParams = 16384;
  // Plug-ins loaded at once in one process (the host callback's table); one more is refused with
  // "Can't load VST Plugin(too many plug-ins loaded). (path).", its instance closed.
  static constexpr int kMaxLoaded = 256;
  // The hosted plug-in sees this host version (audioMasterVersion).
  static constexpr int kHostVersion = 2200;

  // Why a Load failed.
  enum class LoadError {
    kNone,
    kCannotOpenLibrary,  // no such file, not a loadable shared library, or a Windows library
    kNoEntry,            // neither "VSTPluginMain" nor "main" is exported
    kEntryReturnedNull,  // the entry answered no effect
    kBadMagic,           // the entry answered a structure without the 'VstP' magic
  };
  struct LoadReport {
    LoadError error = LoadError::kNone;
    std::u16string text;  // the message, also when it was shown
  };

  explicit VstHostedPlugin(VST_HostApp* owner);
  ~VstHostedPlugin();  // unloads
  VstHostedPlugin(const VstHostedPlugin&) = delete;
  VstHostedPlugin& operator=(const VstHostedPlugin&) = delete;

  // Loads the library at `path`, calls its entry ("VSTPluginMain", then "main"), checks the
  // effect, opens it (OpenEffect) and answers 0; 1 on failure, after one message through the
  // notifier, or, when `report` is given, in `report` instead (the caller reports). A Windows
  // library is refused before it is opened and reported once per path in the process. While a
  // design loads (wv::MessageOncePerKindScope) each kind of failure is shown once. GUI thread.
  int Load(std::u16string_view path, LoadReport* report = nullptr);
  // effClose, then frees the library. Nothing happens when none is loaded. GUI thread.
  void Unload();
  bool IsLoaded() const noexcept { return effect_ != nullptr; }
  // Loaded and no call has failed.
  bool IsRunning() const noexcept { return effect_ != nullptr && !failed_.load(); }
  bool HasFailed() const noexcept { return failed_.load(); }
  // The failure message of a call made on the audio thread, once (empty otherwise): the caller
  // reports it on a thread that may show messages.
  std::u16string TakeFailureMessage();

  const std::u16string& Path() const noexcept { return path_; }
  wv::vst2::AEffect* Effect() const noexcept { return effect_; }
  VST_HostApp* Owner() const noexcept { return owner_; }

  void SetSampleRate(float rate);
  void SetBlockSize(int size);
  int Resume();  // effMainsChanged 1; the plug-in's answer
  void Suspend();
  void SetProgram(int program);
  int GetProgram();
  // Writes a terminating zero at the buffer's start, then effGetProgramName; `size` bytes.
  void GetProgramName(char* buffer, std::size_t size);
  void SetProgramName(std::u16string_view name);
  std::u16string GetProgramNameCached(int index) const;
  const std::vector<std::u16string>& ProgramNames() const noexcept { return programNames_; }
  // Reads every program name into the cache again (the plug-in said its names changed).
  // Plug-ins that cannot name programs by index are walked, then put back on their program.
  void RefreshProgramNames();
  std::u16string GetParamName(int index);
  std::u16string GetParamDisplay(int index);
  std::u16string GetParamLabel(int index);
  bool CanBeAutomated(int index);
  std::intptr_t SetChunk(const void* data, std::intptr_t size, bool preset);
  // The plug-in's chunk: its pointer and size (null and 0 when none); the bytes are the plug-in's.
  std::intptr_t GetChunk(void** data, bool preset);
  int GetVstVersion();
  bool CanDo(std::u16string_view text);
  std::intptr_t VendorSpecific(int index, std::intptr_t value, void* ptr, float opt);
  // Opens the plug-in's editor in `parent` (an X11 window id), asks the owner for idle calls;
  // answers the plug-in's answer.
  std::intptr_t EditOpen(std::uint64_t parent);
  void EditClose();
  struct Rect {
    int left = 0, top = 0, right = 20, bottom = 20;
    bool fromPlugin = false;  // the plug-in handed out a rectangle
  };
  Rect EditGetRect();
  void EditTop();
  void EditSleep();
  // effEditIdle while the editor is open; effIdle while the plug-in asked for idle (cleared when
  // it stops answering 1). Always true.
  bool Idle();
  bool NeedIdle() const noexcept { return needIdle_.load(); }
  bool EditorOpen() const noexcept { return editorOpen_; }
  std::u16string GetEffectName();
  int GetNumParams();
  // The effect's counts and facts, capped (channels 0..64, programs 0..1024, parameters
  // 0..16384); 0 when none is loaded.
  int NumInputs() const noexcept;
  int NumOutputs() const noexcept;
  int NumPrograms() const noexcept;
  int UniqueId() const noexcept;
  int Version() const noexcept;
  int GetFlags() const noexcept;
  bool CanReplacing() const noexcept;
  bool ProgramChunks() const noexcept;
  bool HasEditor() const noexcept;

  // Any dispatcher call, guarded (tools and tests; the named calls above are the system's road).
  std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f);
  // Reads a text through effGetEffectName-like calls: a zeroed 256-byte buffer, terminated.
  std::string ReadText(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0);

  // Audio thread. Never allocate; nothing is called once failed or unloaded.
  void SetParameter(int index, float value);
  float GetParameter(int index);
  void ProcessEvents(wv::vst2::VstEvents* events);
  // The live channel counts fit `inputs` and `outputs` pointers: a call with more would read
  // past the arrays. Answers false (call skipped) otherwise.
  bool ChannelsFit(int inputs, int outputs) const noexcept;
  void ProcessReplacing(float** inputs, float** outputs, int frames);
  // The accumulating call; a plug-in without `process` gets processReplacing (the caller has
  // zeroed the outputs).
  void Process(float** inputs, float** outputs, int frames);

  // The size the plug-in last asked for with audioMasterSizeWindow (0 x 0 before any). The
  // request is answered 0, as the host callback's table has it; owners read the size here.
  struct Size {
    int width = 0, height = 0;
  };
  Size RequestedEditorSize() const noexcept;

  // The host callback every hosted plug-in receives.
  static std::intptr_t AudioMasterCallback(wv::vst2::AEffect* effect, std::int32_t opcode,
                                           std::int32_t index, std::intptr_t value, void* ptr,
                                           float opt);
  // This wrapper's answer to one host callback.
  std::intptr_t AnswerHostCallback(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt);

  // Messages of Load (format texts: the first %s, then the second).
  static constexpr std::u16string_view kCannotLoad = u"Can't load VST Plugin(%s). (%s).";
  static constexpr std::u16string_view kNoEntryText =
      u"Can't open VST Plugin. (Plugin Entrypoint call failed). (%s).";
  static constexpr std::u16string_view kNotAPlugin =
      u"Can't open VST Plugin. (not a vst plugin). (%s).";

 private:
  template <typename Call>
  auto Guarded(Call call) noexcept -> decltype(call());
  void MarkFailed() noexcept;
  void OpenEffect();
  void ReadProgramNames();
  // Frees the library, clears the wrapper and reports `text` (through `report`, or shown once per
  // `kind` while a design loads: wv::ShowMessageOncePerKind).
  bool Fail(LoadReport* report, LoadError error, std::string_view kind, std::u16string text,
            void* library);

  std::u16string path_;
  std::vector<std::u16string> programNames_;
  wv::vst2::AEffect* effect_ = nullptr;
  void* library_ = nullptr;
  VST_HostApp* const owner_;
  std::atomic<bool> needIdle_{false};
  bool editorOpen_ = false;
  std::atomic<bool> failed_{false};
  std::atomic<bool> failureToTake_{false};
  std::atomic<int> requestedWidth_{0};
  std::atomic<int> requestedHeight_{0};
  // The folder of the library, answered to audioMasterGetDirectory (terminated, 300 bytes).
  char directory_[300] = {};
};
