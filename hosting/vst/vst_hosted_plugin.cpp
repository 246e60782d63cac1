/*
 * Loads a VST 2 library, gets its effect structure from the entry function and carries calls both
 * ways between host and plug-in. Calls into a running plug-in go through Guarded, mostly by way of
 * Dispatch, so that one that throws is left alone until the next Load. Calls from the plug-in
 * arrive at AudioMasterCallback, which finds the wrapper in a process-wide table, or takes the one
 * being loaded, and lets AnswerHostCallback answer from its own state or through the owner. Load
 * registers the effect before opening it, and Unload closes it, empties its slot and then releases
 * the library; these orders keep callbacks answerable throughout.
 */
#include "hosting/vst/vst_hosted_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/system/gui_lock.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/fourcc.h"

namespace vst_hosted_plugin_cpp {
namespace {

// Text buffers handed to plug-ins: zeroed, far above the interface's limits (plug-ins write past
// them), and terminated before the text is read.
constexpr std::size_t kTextBuffer = 256;

// Under AddressSanitizer a library stays mapped after dlclose, so that leak reports can still
// name the third-party library a leak comes from (and test suppressions can match it).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMappedForSanitizer = RTLD_NODELETE;
#else
constexpr int kKeepMappedForSanitizer = 0;
#endif

// The process-wide table of loaded wrappers, keyed by effect. Writers (Load, Unload) take a
// mutex; the host callback reads without blocking: it marks the slot it uses, and Unload waits
// until no reader holds the slot it empties, so a wrapper is never answered half-destroyed.
struct WrapperSlot {
  // Null marks a free slot. It is stored after `wrapper` when a slot is filled and cleared before
  // it when emptied, so a reader that matches the effect finds the wrapper already set.
  std::atomic<const wv::vst2::AEffect*> effect{nullptr};
  std::atomic<VstHostedPlugin*> wrapper{nullptr};
  // Callbacks at work in this slot; `wrapper` is not cleared until this is back to 0.
  std::atomic<int> readers{0};
};
constexpr int kWrapperSlots = VstHostedPlugin::kMaxLoaded;
WrapperSlot g_slots[kWrapperSlots];
// A high-water mark for the scans: it grows when a slot past it is filled and is never lowered, so
// emptied slots below it are simply passed over.
std::atomic<int> g_slotsInUse{0};  // slots [0, g_slotsInUse) may hold a wrapper
std::mutex g_slotsWriter;

// Counts a reader for as long as it lives (an answer that throws still leaves).
class ReaderMark {
 public:
  // The count goes up in the constructor, so a caller must create the mark first and then read (or
  // read again) the pointer it protects. The counter is held by reference and has to outlive the
  // mark.
  explicit ReaderMark(std::atomic<int>& readers) : readers_(readers) { readers_.fetch_add(1); }
  ~ReaderMark() { readers_.fetch_sub(1); }
  ReaderMark(const ReaderMark&) = delete;
  ReaderMark& operator=(const ReaderMark&) = delete;

 private:
  std::atomic<int>& readers_;
};

// Takes the first free slot, or returns false when the table is full. With slots 0 and 2 taken and
// g_slotsInUse at 3, a new effect goes into slot 1 and the mark stays 3; the next one goes into
// slot 3 and the mark becomes 4.
bool RegisterWrapper(const wv::vst2::AEffect* effect, VstHostedPlugin* wrapper) {
  std::lock_guard lock(g_slotsWriter);
  for (int i = 0; i < kWrapperSlots; ++i) {
    WrapperSlot& slot = g_slots[i];
    if (slot.effect.load() != nullptr) continue;
    slot.wrapper.store(wrapper);
    slot.effect.store(effect);
    if (i >= g_slotsInUse.load()) g_slotsInUse.store(i + 1);
    return true;
  }
  return false;
}

// Clears the key first, so that later callbacks no longer match, then spins until those already
// inside have left. It must not run from inside a host callback of the same effect: that
// callback's own mark would keep the wait from ending. The mutex is held throughout, so the slot
// cannot be refilled half-way.
void UnregisterWrapper(const wv::vst2::AEffect* effect) {
  std::lock_guard lock(g_slotsWriter);
  for (int i = 0; i < g_slotsInUse.load(); ++i) {
    WrapperSlot& slot = g_slots[i];
    if (slot.effect.load() != effect) continue;
    slot.effect.store(nullptr);
    while (slot.readers.load() != 0) std::this_thread::yield();
    slot.wrapper.store(nullptr);
  }
}

// Serialises entry calls; the wrapper being loaded answers callbacks made from inside the entry.
// Callbacks that use it are counted, and Load waits for them to leave once it has cleared it.
std::mutex g_entryLock;
// Set just for the length of an entry call and null otherwise. There is room for one wrapper,
// which is why entry calls must not overlap.
std::atomic<VstHostedPlugin*> g_loading{nullptr};
std::atomic<int> g_loadingReaders{0};

// Windows libraries already reported, by path: a design naming one reports it once.
std::mutex g_windowsReportedLock;
// The caller holds g_windowsReportedLock while it uses the set.
std::set<std::u16string>& WindowsReported() {
  static std::set<std::u16string> paths;
  return paths;
}

// The first %s becomes `first` and any later one `second`: "%s: %s" with "a" and "b" gives "a: b".
// Inserted text is not scanned again, so a path that contains %s comes out as it is; a % without
// an s after it is copied.
std::u16string Format(std::u16string_view format, std::u16string_view first,
                      std::u16string_view second = {}) {
  std::u16string text;
  int argument = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      text += argument++ == 0 ? first : second;
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

// Windows executables and DLLs start with the letters MZ. A file that is missing or shorter than
// two bytes gives false and is left for dlopen to refuse with its own reason.
bool IsWindowsLibrary(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  return file.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

// A zeroed buffer's text, terminated at its last byte.
std::string BufferText(char* buffer, std::size_t size) {
  // `size` must be at least 1. A plug-in that filled the whole buffer loses the last byte to the
  // terminator, so the length search ends inside the buffer.
  buffer[size - 1] = 0;
  return std::string(buffer, std::strlen(buffer));
}

// `text` as UTF-8 of at most `max_bytes` bytes (cut on a character boundary), terminated.
std::string CutUtf8(std::u16string_view text, std::size_t max_bytes) {
  // `max_bytes` leaves out the terminator: a limit of 49 fills at most 50 bytes.
  std::string utf8 = wv::Utf16ToUtf8(text);
  utf8.resize(wv::Utf8CutLength(utf8, max_bytes));
  return utf8;
}

}  // namespace
}  // namespace vst_hosted_plugin_cpp

// `owner` may be null, in which case its notifications are skipped and its answers are 0. It is
// not deleted here.
VstHostedPlugin::VstHostedPlugin(VST_HostApp* owner) : owner_(owner) {}

// Unloading calls the owner when a plug-in is loaded, so the owner must still exist at this point.
VstHostedPlugin::~VstHostedPlugin() { Unload(); }

// Runs `call` when an effect is loaded and has not failed. Otherwise, and after a throw, the
// answer is the result type's zero (0, 0.0f or nothing), so a caller cannot tell it from a plug-in
// that answered 0. The lambdas may use effect_ without checking it, because the check is made
// here.
template <typename Call>
auto VstHostedPlugin::Guarded(Call call) noexcept -> decltype(call()) {
  using Result = decltype(call());
  if (effect_ == nullptr || failed_.load()) return Result();
  try {
    return call();
  } catch (...) {
    MarkFailed();
    return Result();
  }
}

void VstHostedPlugin::MarkFailed() noexcept {
  // The exchange lets one caller through, so several threads failing at once, or repeated
  // failures, make one report per Load.
  if (failed_.exchange(true)) return;
  if (wv::IsAudioThread()) {
    // Reported by whoever takes it: the audio thread builds no text.
    failureToTake_.store(true);
    return;
  }
  try {
    wv::ShowMessage(
        vst_hosted_plugin_cpp::Format(u"The VST Plugin failed and is silenced. (%s).", path_),
        wv::kMbOk);
  } catch (...) {
  }
}

// Hands the message out once: the exchange clears the flag, and later calls get an empty text
// until another failure on the audio thread. Building the text allocates, so this belongs on a
// thread that may do that.
std::u16string VstHostedPlugin::TakeFailureMessage() {
  if (!failureToTake_.exchange(false)) return {};
  return vst_hosted_plugin_cpp::Format(u"The VST Plugin failed and is silenced. (%s).", path_);
}

// The common end of a refused Load. With a report the error is filled in and no message is shown;
// without one the text is shown, and an empty text means silence. An effect that needs closing
// must be closed before this call, since the library is released first thing. The result is true
// in each case; Load ignores it and returns 1 itself.
bool VstHostedPlugin::Fail(LoadReport* report, LoadError error, std::string_view kind,
                           std::u16string text, void* library) {
  if (library != nullptr) dlclose(library);
  library_ = nullptr;
  effect_ = nullptr;
  if (report != nullptr) {
    report->error = error;
    report->text = std::move(text);
  } else if (!text.empty()) {
    // Once per kind while a design loads: a design of many plug-ins refused for one reason (the
    // process's limit, one broken library) shows the first message, not one per plug-in.
    wv::ShowMessageOncePerKind(kind, text, wv::kMbOk);
  }
  return true;
}

// Returns 0 when the plug-in is loaded and 1 when it was refused, in which case nothing stays
// loaded. A plug-in that throws while being opened still gives 0: it is then loaded but marked as
// failed.
int VstHostedPlugin::Load(std::u16string_view path, LoadReport* report) {
  Unload();
  path_.clear();
  programNames_.clear();
  // Failure belongs to the plug-in just unloaded; left set, it would make Guarded refuse every
  // call to the new one.
  failed_.store(false);
  failureToTake_.store(false);
  needIdle_.store(false);
  editorOpen_ = false;
  if (report != nullptr) *report = LoadReport{};

  std::string file = wv::Utf16ToUtf8(path);
  // A bare name would make the loader search its own folders: it means the current folder.
  if (!file.empty() && file.find('/') == std::string::npos) file = "./" + file;

  if (!file.empty() && vst_hosted_plugin_cpp::IsWindowsLibrary(file)) {
    std::u16string text = vst_hosted_plugin_cpp::Format(
        kCannotLoad, u"a Windows library, which this system cannot load", path);
    bool first;
    {
      std::lock_guard lock(vst_hosted_plugin_cpp::g_windowsReportedLock);
      first = vst_hosted_plugin_cpp::WindowsReported().insert(std::u16string(path)).second;
    }
    // An empty text keeps Fail quiet for a path already reported, while the load is still refused.
    // A caller with a report gets the text each time.
    if (report == nullptr && !first) text.clear();  // reported already
    Fail(report, LoadError::kCannotOpenLibrary, "VST Plugin: Windows library", std::move(text),
         nullptr);
    return 1;
  }

  // Clears an error left by earlier calls, so that the dlerror below speaks of this dlopen.
  dlerror();
  // RTLD_NOW resolves the library's symbols here, so an unresolved one refuses the load instead of
  // stopping a later call. RTLD_LOCAL keeps the symbols of one plug-in from being used to link the
  // next.
  void* library = file.empty()
                      ? nullptr
                      : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL |
                                                 vst_hosted_plugin_cpp::kKeepMappedForSanitizer);
  if (library == nullptr) {
    const char* why = file.empty() ? "no file named" : dlerror();
    Fail(report, LoadError::kCannotOpenLibrary, "VST Plugin: cannot load",
         vst_hosted_plugin_cpp::Format(
             kCannotLoad, wv::Utf8ToUtf16(why != nullptr ? why : "unknown error"), path),
         nullptr);
    return 1;
  }
  wv::vst2::PluginEntryProc entry = nullptr;
  // The names are tried in the order of the table, and the first one exported wins.
  for (const char* name : wv::vst2::kEntryNames) {
    entry = reinterpret_cast<wv::vst2::PluginEntryProc>(dlsym(library, name));
    if (entry != nullptr) break;
  }
  if (entry == nullptr) {
    Fail(report, LoadError::kNoEntry, "VST Plugin: no entry",
         vst_hosted_plugin_cpp::Format(kNoEntryText, path), library);
    return 1;
  }

  path_ = path;
  // A slash is present here, since a bare name was given "./" above: "./synth.so" gives the folder
  // "." and "/opt/vst/synth.so" gives "/opt/vst". The folder must be in directory_ before the
  // entry runs, because the plug-in may ask for it from inside the entry.
  const std::size_t slash = file.find_last_of('/');
  const std::string folder = file.substr(0, slash);
  std::memset(directory_, 0, sizeof directory_);
  // At most one byte less than the buffer is copied, so the zero from the memset stays as the
  // terminator.
  std::memcpy(directory_, folder.data(), wv::Utf8CutLength(folder, sizeof directory_ - 1));

  wv::vst2::AEffect* effect = nullptr;
  bool threw = false;
  {
    // Held until g_loading is cleared and its readers have left, so a callback from one entry
    // cannot be answered by the wrapper of another.
    std::lock_guard entry_lock(vst_hosted_plugin_cpp::g_entryLock);
    vst_hosted_plugin_cpp::g_loading.store(this);
    try {
      effect = entry(&AudioMasterCallback);
    } catch (...) {
      threw = true;
    }
    vst_hosted_plugin_cpp::g_loading.store(nullptr);
    while (vst_hosted_plugin_cpp::g_loadingReaders.load() != 0) std::this_thread::yield();
  }
  if (threw || effect == nullptr || effect->magic != wv::vst2::kEffectMagic) {
    // Not ours to close or write into: the structure is unknown.
    path_.clear();
    Fail(report, effect == nullptr || threw ? LoadError::kEntryReturnedNull : LoadError::kBadMagic,
         "VST Plugin: not a plug-in", vst_hosted_plugin_cpp::Format(kNotAPlugin, path), library);
    return 1;
  }
  // Comes before effOpen, because g_loading is already cleared and callbacks made while opening
  // are found through the table.
  if (!vst_hosted_plugin_cpp::RegisterWrapper(effect, this)) {
    // A plug-in of ours to close: the entry made an instance that no wrapper will hold.
    try {
      // Called directly: effect_ is not set yet, so Dispatch would refuse the call.
      if (effect->dispatcher != nullptr)
        effect->dispatcher(effect, wv::vst2::effClose, 0, 0, nullptr, 0.0f);
    } catch (...) {
    }
    path_.clear();
    Fail(report, LoadError::kCannotOpenLibrary, "VST Plugin: too many",
         vst_hosted_plugin_cpp::Format(kCannotLoad, u"too many plug-ins loaded", path), library);
    return 1;
  }
  // Written for plug-ins that read it; the callback finds wrappers through the table, never
  // through this field.
  effect->resvd1 = reinterpret_cast<std::intptr_t>(this);
  // From here on Guarded lets calls through, and Unload has something to undo.
  effect_ = effect;
  library_ = library;
  OpenEffect();
  return 0;
}

// The current program is read before the names, because reading names may select one program after
// another; it is selected again afterwards. A plug-in that reports no programs gets no selection.
void VstHostedPlugin::OpenEffect() {
  Dispatch(wv::vst2::effOpen);
  const int current = GetProgram();
  ReadProgramNames();
  if (NumPrograms() > 0) Dispatch(wv::vst2::effSetProgram, 0, current);
}

// Asks for names by index where the plug-in is newer than version 1, and otherwise, or when that
// is not answered with 1, selects the program and asks for the current name. The selected program
// may therefore have changed on return, and the callers put it back. A failure ends the loop after
// the program it happened in: failing at index 5 leaves six names, the last one empty.
void VstHostedPlugin::ReadProgramNames() {
  const int count = NumPrograms();
  const bool indexed = GetVstVersion() > 1;
  programNames_.clear();
  for (int i = 0; i < count && !failed_.load(); ++i) {
    char buffer[vst_hosted_plugin_cpp::kTextBuffer] = {};
    bool named = false;
    if (indexed) named = Dispatch(wv::vst2::effGetProgramNameIndexed, i, -1, buffer) == 1;
    if (!named) {
      // The refused indexed call may have written something; without clearing, it could pass for
      // the name.
      std::memset(buffer, 0, sizeof buffer);
      Dispatch(wv::vst2::effSetProgram, 0, i);
      Dispatch(wv::vst2::effGetProgramName, 0, 0, buffer);
    }
    programNames_.push_back(
        wv::Utf8ToUtf16(vst_hosted_plugin_cpp::BufferText(buffer, sizeof buffer)));
  }
}

void VstHostedPlugin::RefreshProgramNames() {
  if (effect_ == nullptr || failed_.load()) return;
  const int current = GetProgram();
  ReadProgramNames();
  // Selects again just when the fallback moved the program, so a plug-in that names by index sees
  // no program change.
  if (GetProgram() != current) SetProgram(current);
}

// Does nothing when no effect is loaded, so it may be called repeatedly. path_ and the program
// names survive it and are cleared by the next Load.
void VstHostedPlugin::Unload() {
  if (effect_ == nullptr) return;
  if (owner_ != nullptr) owner_->StopIdle();
  if (library_ != nullptr) {
    // A plug-in that failed is not called again, not even to close. effClose goes out directly, so
    // a throw here is swallowed without being reported as a failure.
    if (!failed_.load()) {
      try {
        effect_->dispatcher(effect_, wv::vst2::effClose, 0, 0, nullptr, 0.0f);
      } catch (...) {
      }
    }
    // Follows effClose, so callbacks made while closing still find this wrapper, and precedes
    // dlclose, so callbacks in progress leave before the library's code may be unmapped.
    vst_hosted_plugin_cpp::UnregisterWrapper(effect_);
    effect_ = nullptr;
    dlclose(library_);
    library_ = nullptr;
  }
  effect_ = nullptr;
  editorOpen_ = false;
  needIdle_.store(false);
}

// The answer is also 0 when nothing is loaded, the plug-in has failed or it has no dispatcher.
std::intptr_t VstHostedPlugin::Dispatch(std::int32_t opcode, std::int32_t index,
                                        std::intptr_t value, void* ptr, float opt) {
  return Guarded([&]() -> std::intptr_t {
    if (effect_->dispatcher == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  });
}

// The returned string is a copy, at most 255 bytes long; a call that was not made leaves the
// buffer zeroed and gives an empty text.
std::string VstHostedPlugin::ReadText(std::int32_t opcode, std::int32_t index,
                                      std::intptr_t value) {
  char buffer[vst_hosted_plugin_cpp::kTextBuffer] = {};
  Dispatch(opcode, index, value, buffer);
  return vst_hosted_plugin_cpp::BufferText(buffer, sizeof buffer);
}

void VstHostedPlugin::SetSampleRate(float rate) {
  Dispatch(wv::vst2::effSetSampleRate, 0, 0, nullptr, rate);
}
void VstHostedPlugin::SetBlockSize(int size) { Dispatch(wv::vst2::effSetBlockSize, 0, size); }
int VstHostedPlugin::Resume() {
  return static_cast<int>(Dispatch(wv::vst2::effMainsChanged, 0, 1));
}
void VstHostedPlugin::Suspend() { Dispatch(wv::vst2::effMainsChanged, 0, 0); }
void VstHostedPlugin::SetProgram(int program) { Dispatch(wv::vst2::effSetProgram, 0, program); }
int VstHostedPlugin::GetProgram() { return static_cast<int>(Dispatch(wv::vst2::effGetProgram)); }

void VstHostedPlugin::GetProgramName(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = 0;
  // The plug-in writes into a zeroed buffer of ours (it may write past the interface's 24
  // bytes); the caller gets what fits.
  const std::string name = ReadText(wv::vst2::effGetProgramName);
  // Counted in bytes, with one kept for the terminator: a name of 11 bytes and a `size` of 8 copy
  // 7 bytes and put the zero at index 7.
  const std::size_t n = std::min(name.size(), size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
}

// The cached name keeps the full text, while the plug-in is sent at most 49 bytes of it. The index
// the plug-in answers is checked against the cache, whose length is fixed when the names are read.
void VstHostedPlugin::SetProgramName(std::u16string_view name) {
  if (effect_ == nullptr) return;
  if (!programNames_.empty()) {
    const int current = GetProgram();
    if (current >= 0 && current < static_cast<int>(programNames_.size())) {
      programNames_[static_cast<std::size_t>(current)] = name;
    }
  }
  std::string text = vst_hosted_plugin_cpp::CutUtf8(name, 49);
  Dispatch(wv::vst2::effSetProgramName, 0, 0, text.data());
}

// Answers from the names read earlier without calling the plug-in; an index out of range gives an
// empty text.
std::u16string VstHostedPlugin::GetProgramNameCached(int index) const {
  if (index < 0 || index >= static_cast<int>(programNames_.size())) return {};
  return programNames_[static_cast<std::size_t>(index)];
}

std::u16string VstHostedPlugin::GetParamName(int index) {
  if (effect_ == nullptr) return {};
  char buffer[vst_hosted_plugin_cpp::kTextBuffer] = {};
  Dispatch(wv::vst2::effGetParamName, index, 0, buffer);
  // Parameter names are at most 20 characters of 7-bit text: a byte of 0x80 or more ends one.
  buffer[20] = 0;
  std::u16string name;
  for (int i = 0; i < 20; ++i) {
    const auto byte = static_cast<unsigned char>(buffer[i]);
    if (byte == 0 || byte >= 0x80) break;
    name += static_cast<char16_t>(byte);
  }
  return name;
}

std::u16string VstHostedPlugin::GetParamDisplay(int index) {
  if (effect_ == nullptr) return {};
  return wv::Utf8ToUtf16(ReadText(wv::vst2::effGetParamDisplay, index));
}

std::u16string VstHostedPlugin::GetParamLabel(int index) {
  if (effect_ == nullptr) return {};
  return wv::Utf8ToUtf16(ReadText(wv::vst2::effGetParamLabel, index));
}

bool VstHostedPlugin::CanBeAutomated(int index) {
  return Dispatch(wv::vst2::effCanBeAutomated, index) == 1;
}

// The size travels in `value`, and `index` picks one program (1) or the whole bank (0). The cast
// is needed because the dispatcher takes a pointer to non-const data for every opcode.
std::intptr_t VstHostedPlugin::SetChunk(const void* data, std::intptr_t size, bool preset) {
  if (data == nullptr || size <= 0) return 0;
  return Dispatch(wv::vst2::effSetChunk, preset ? 1 : 0, size, const_cast<void*>(data));
}

// On success `*data` points at the plug-in's own memory, which is neither copied nor freed here.
// Otherwise the pointer is null and the size 0 together, so a caller may test either one.
std::intptr_t VstHostedPlugin::GetChunk(void** data, bool preset) {
  if (data == nullptr) return 0;
  *data = nullptr;
  const std::intptr_t size = Dispatch(wv::vst2::effGetChunk, preset ? 1 : 0, 0, data);
  if (*data == nullptr || size <= 0) {
    *data = nullptr;
    return 0;
  }
  return size;
}

int VstHostedPlugin::GetVstVersion() {
  return static_cast<int>(Dispatch(wv::vst2::effGetVstVersion));
}

bool VstHostedPlugin::CanDo(std::u16string_view text) {
  if (effect_ == nullptr) return false;
  // A plug-in with this id sends MIDI without saying so.
  if (text == u"sendVstMidiEvent" && effect_->uniqueID == static_cast<int>(wv::FourCC("RNBW"))) {
    return true;
  }
  std::string bytes = vst_hosted_plugin_cpp::CutUtf8(text, 49);
  // Only an answer of 1 counts as yes; 0 (don't know) and negative answers both give false. The
  // text is a local copy because the dispatcher takes a writable pointer.
  return Dispatch(wv::vst2::effCanDo, 0, 0, bytes.data()) == 1;
}

std::intptr_t VstHostedPlugin::VendorSpecific(int index, std::intptr_t value, void* ptr,
                                              float opt) {
  return Dispatch(wv::vst2::effVendorSpecific, index, value, ptr, opt);
}

// The window handle travels in the pointer argument. The editor counts as open whatever the
// plug-in answers, so Idle serves it until EditClose.
std::intptr_t VstHostedPlugin::EditOpen(std::uint64_t parent) {
  if (effect_ == nullptr) return 0;
  const std::intptr_t answer = Dispatch(
      wv::vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)));
  if (owner_ != nullptr) owner_->RequestIdle();
  editorOpen_ = true;
  return answer;
}

void VstHostedPlugin::EditClose() {
  if (effect_ == nullptr) return;
  editorOpen_ = false;
  // Idling goes on after the editor has closed when the plug-in itself asked for it with
  // audioMasterNeedIdle.
  if (!needIdle_.load() && owner_ != nullptr) owner_->StopIdle();
  Dispatch(wv::vst2::effEditClose);
}

VstHostedPlugin::Rect VstHostedPlugin::EditGetRect() {
  Rect rect;
  wv::vst2::ERect* answer = nullptr;
  Dispatch(wv::vst2::effEditGetRect, 0, 0, &answer);
  // The rectangle lies in the plug-in's memory, so its values are copied out at once. A pointer
  // written before a throw is not followed, and the default rectangle then keeps fromPlugin unset.
  if (answer != nullptr && !failed_.load()) {
    rect.left = answer->left;
    rect.top = answer->top;
    rect.right = answer->right;
    rect.bottom = answer->bottom;
    rect.fromPlugin = true;
  }
  return rect;
}

void VstHostedPlugin::EditTop() { Dispatch(wv::vst2::effEditTop); }
void VstHostedPlugin::EditSleep() { Dispatch(wv::vst2::effEditSleep); }

bool VstHostedPlugin::Idle() {
  if (editorOpen_) Dispatch(wv::vst2::effEditIdle);
  // The plug-in asks for more idle calls by answering 1; any other answer, including the 0 of a
  // failed plug-in, ends the request until the next audioMasterNeedIdle.
  if (needIdle_.load() && Dispatch(wv::vst2::effIdle) != 1) needIdle_.store(false);
  return true;
}

std::u16string VstHostedPlugin::GetEffectName() {
  if (effect_ == nullptr) return {};
  std::string name;
  if (GetVstVersion() > 1) {
    char buffer[vst_hosted_plugin_cpp::kTextBuffer] = {};
    Dispatch(wv::vst2::effGetEffectName, 0, 0, buffer);
    buffer[99] = 0;  // names are at most 99 bytes
    name = vst_hosted_plugin_cpp::BufferText(buffer, sizeof buffer);
  }
  if (!name.empty()) return wv::Utf8ToUtf16(name);
  // A plug-in without a name (every VST 1 plug-in) is named after its file.
  std::u16string file = path_.substr(path_.find_last_of(u'/') + 1);
  const std::size_t dot = file.find_last_of(u'.');
  // Cuts the last extension alone: "Warm.Pad.so" becomes "Warm.Pad". A name whose only dot comes
  // first, such as ".so", is kept whole rather than made empty.
  if (dot != std::u16string::npos && dot > 0) file.resize(dot);
  return file;
}

// Asks the plug-in for its name on each call, unlike the channel and program counts, which only
// read the effect. SetParameter and GetParameter check against the effect's own count, not this
// one.
int VstHostedPlugin::GetNumParams() {
  if (effect_ == nullptr) return 0;
  // Two plug-ins known to misreport their parameters.
  const std::u16string name = GetEffectName();
  if (name == u"GakStoar Delta") return 1000;
  if (name == u"SampleTank") return 0;
  return std::clamp(effect_->numParams, 0, kMaxParams);
}

// Reads the live field, which a plug-in may change while loaded, and holds it in range: -1 gives
// 0. It answers for a failed plug-in too, since no plug-in code runs.
int VstHostedPlugin::NumInputs() const noexcept {
  return effect_ ? std::clamp(effect_->numInputs, 0, kMaxChannels) : 0;
}
int VstHostedPlugin::NumOutputs() const noexcept {
  return effect_ ? std::clamp(effect_->numOutputs, 0, kMaxChannels) : 0;
}
int VstHostedPlugin::NumPrograms() const noexcept {
  return effect_ ? std::clamp(effect_->numPrograms, 0, kMaxPrograms) : 0;
}
int VstHostedPlugin::UniqueId() const noexcept { return effect_ ? effect_->uniqueID : 0; }
int VstHostedPlugin::Version() const noexcept { return effect_ ? effect_->version : 0; }
int VstHostedPlugin::GetFlags() const noexcept { return effect_ ? effect_->flags : 0; }
bool VstHostedPlugin::CanReplacing() const noexcept {
  return (GetFlags() & wv::vst2::effFlagsCanReplacing) != 0;
}
bool VstHostedPlugin::ProgramChunks() const noexcept {
  return (GetFlags() & wv::vst2::effFlagsProgramChunks) != 0;
}
bool VstHostedPlugin::HasEditor() const noexcept {
  return (GetFlags() & wv::vst2::effFlagsHasEditor) != 0;
}

// An index outside the effect's present count is dropped without a call, since a plug-in may use
// it unchecked to reach its own arrays.
void VstHostedPlugin::SetParameter(int index, float value) {
  Guarded([&] {
    if (effect_->setParameter != nullptr && index >= 0 && index < effect_->numParams) {
      effect_->setParameter(effect_, index, value);
    }
  });
}

float VstHostedPlugin::GetParameter(int index) {
  return Guarded([&]() -> float {
    if (effect_->getParameter == nullptr || index < 0 || index >= effect_->numParams) return 0.0f;
    return effect_->getParameter(effect_, index);
  });
}

void VstHostedPlugin::ProcessEvents(wv::vst2::VstEvents* events) {
  if (events == nullptr || events->numEvents <= 0) return;
  Dispatch(wv::vst2::effProcessEvents, 0, 0, events);
}

// Tests the raw counts, not the clamped ones, because the plug-in goes by its own numbers when it
// walks the pointer arrays. Arrays for 2 inputs and 2 outputs refuse a plug-in that now has 4
// outputs, and a negative count is refused although NumInputs would answer 0.
bool VstHostedPlugin::ChannelsFit(int inputs, int outputs) const noexcept {
  if (effect_ == nullptr) return false;
  const int in = effect_->numInputs;
  const int out = effect_->numOutputs;
  return in >= 0 && out >= 0 && in <= kMaxChannels && out <= kMaxChannels && in <= inputs &&
         out <= outputs;
}

// Without a processReplacing function nothing is written, and the output buffers keep what they
// held.
void VstHostedPlugin::ProcessReplacing(float** inputs, float** outputs, int frames) {
  Guarded([&] {
    if (effect_->processReplacing != nullptr) {
      effect_->processReplacing(effect_, inputs, outputs, frames);
    }
  });
}

// The older VST 2 `process` adds to what the output buffers hold, while processReplacing
// overwrites them. Buffers cleared beforehand give the same result on either path.
void VstHostedPlugin::Process(float** inputs, float** outputs, int frames) {
  Guarded([&] {
    if (effect_->process != nullptr) {
      effect_->process(effect_, inputs, outputs, frames);
    } else if (effect_->processReplacing != nullptr) {
      effect_->processReplacing(effect_, inputs, outputs, frames);
    }
  });
}

VstHostedPlugin::Size VstHostedPlugin::RequestedEditorSize() const noexcept {
  return {requestedWidth_.load(), requestedHeight_.load()};
}

// Entered from plug-in code, on whatever thread it calls from, so exceptions stop here and become
// 0 instead of unwinding through the plug-in.
std::intptr_t VstHostedPlugin::AudioMasterCallback(wv::vst2::AEffect* effect, std::int32_t opcode,
                                                   std::int32_t index, std::intptr_t value,
                                                   void* ptr, float opt) {
  try {
    if (effect != nullptr) {
      const int used = vst_hosted_plugin_cpp::g_slotsInUse.load();
      for (int i = 0; i < used; ++i) {
        vst_hosted_plugin_cpp::WrapperSlot& slot = vst_hosted_plugin_cpp::g_slots[i];
        if (slot.effect.load() != effect) continue;
        const vst_hosted_plugin_cpp::ReaderMark mark(slot.readers);
        // The slot may have been emptied between the first test and the mark, so it is tested
        // again. Once the mark is counted, either this load sees the cleared key and moves on, or
        // UnregisterWrapper sees the mark and waits.
        if (slot.effect.load() != effect) continue;
        if (VstHostedPlugin* wrapper = slot.wrapper.load()) {
          return wrapper->AnswerHostCallback(opcode, index, value, ptr, opt);
        }
      }
    }
    // Calls from inside an entry (no effect yet, or one not registered yet) reach the wrapper
    // being loaded.
    {
      const vst_hosted_plugin_cpp::ReaderMark mark(vst_hosted_plugin_cpp::g_loadingReaders);
      if (VstHostedPlugin* loading = vst_hosted_plugin_cpp::g_loading.load()) {
        return loading->AnswerHostCallback(opcode, index, value, ptr, opt);
      }
    }
    // A call for no wrapper (a stray effect, or one already unloaded): plug-ins ask the version
    // before they exist.
    return opcode == wv::vst2::audioMasterVersion ? kHostVersion : 0;
  } catch (...) {
    return 0;
  }
}

std::intptr_t VstHostedPlugin::AnswerHostCallback(std::int32_t opcode, std::int32_t index,
                                                  std::intptr_t value, void* ptr, float opt) {
  auto write_text = [ptr](const char* text) {
    // The interface gives these buffers at least 64 bytes; our texts are far shorter.
    if (ptr != nullptr) std::memcpy(ptr, text, std::strlen(text) + 1);
  };
  switch (opcode) {
    case wv::vst2::audioMasterAutomate:
      if (owner_ != nullptr) owner_->Automate(index, opt);
      return 0;
    case wv::vst2::audioMasterVersion:
      return kHostVersion;
    case wv::vst2::audioMasterIdle:
      if (owner_ != nullptr) owner_->RequestIdle();
      return 0;
    case wv::vst2::audioMasterWantMidi:
      return 1;
    case wv::vst2::audioMasterGetTime:
      // The plug-in reads the structure after this returns, so the owner has to hand out memory
      // that lives on, not a temporary.
      return owner_ != nullptr
                 ? reinterpret_cast<std::intptr_t>(owner_->GetTime(static_cast<int>(value)))
                 : 0;
    case wv::vst2::audioMasterProcessEvents:
      if (owner_ != nullptr && ptr != nullptr) {
        owner_->ProcessEvents(static_cast<const wv::vst2::VstEvents*>(ptr));
      }
      return 0;
    case wv::vst2::audioMasterSetTime:
      if (owner_ != nullptr) owner_->SetTime(static_cast<const wv::vst2::VstTimeInfo*>(ptr));
      return 1;
    case wv::vst2::audioMasterTempoAt:
      return 1200000;  // 120 beats per minute, times 10000
    case wv::vst2::audioMasterGetParameterQuantization:
      return 1;
    case wv::vst2::audioMasterNeedIdle:
      // Set before the owner is asked, so that an idle call arriving at once already finds the
      // request.
      needIdle_.store(true);
      if (owner_ != nullptr) owner_->RequestIdle();
      return 0;
    case wv::vst2::audioMasterSizeWindow:
      // `index` is the width and `value` the height. Both are checked before either is stored, and
      // before the height is narrowed to int: a request for 0 by 300 leaves the previous size in
      // place.
      if (index > 0 && value > 0 && index <= 16384 && value <= 16384) {
        requestedWidth_.store(index);
        requestedHeight_.store(static_cast<int>(value));
      }
      return 0;
    case wv::vst2::audioMasterGetSampleRate:
      return owner_ != nullptr ? owner_->GetSampleRate() : 0;
    case wv::vst2::audioMasterGetBlockSize:
      return owner_ != nullptr ? owner_->GetBlockSize() : 0;
    case wv::vst2::audioMasterGetVendorString:
      write_text("Lumivade");
      return 0;
    case wv::vst2::audioMasterGetProductString:
      write_text("Wavoric");
      return 0;
    case wv::vst2::audioMasterGetVendorVersion:
      return 1;
    case wv::vst2::audioMasterGetLanguage:
      return 1;
    case wv::vst2::audioMasterGetDirectory:
      // This wrapper's own buffer: the folder of its library.
      return reinterpret_cast<std::intptr_t>(directory_);
    case wv::vst2::audioMasterUpdateDisplay:
      if (owner_ != nullptr) owner_->UpdateDisplay();
      return 0;
    case wv::vst2::audioMasterBeginEdit:
      if (owner_ != nullptr) owner_->BeginEdit(index);
      return 0;
    case wv::vst2::audioMasterEndEdit:
      if (owner_ != nullptr) owner_->EndEdit(index);
      return 0;
    case wv::vst2::audioMasterOpenFileSelector: {
      // The plug-in hears the owner's answer. Only a chosen path is written, and only into the
      // plug-in's own return buffer, within its size.
      auto* select = static_cast<wv::vst2::VstFileSelect*>(ptr);
      if (select == nullptr || select->returnPath == nullptr || select->sizeReturnPath <= 0 ||
          owner_ == nullptr) {
        return 0;
      }
      std::u16string chosen;
      const int answer = owner_->OpenFileSelector(true, u"", &chosen);
      // A cancelled or empty choice leaves the plug-in's buffer untouched.
      if (answer == 0 || chosen.empty()) return 0;
      // One byte is kept for the terminator, and 199 is the most in any case: a size of 64 leaves
      // room for 63 bytes, and a size of 260 for 199, with the zero at index 199 at the latest.
      const std::size_t room =
          std::min<std::size_t>(static_cast<std::size_t>(select->sizeReturnPath) - 1, 199);
      const std::string text = vst_hosted_plugin_cpp::CutUtf8(chosen, room);
      std::memcpy(select->returnPath, text.data(), text.size());
      select->returnPath[text.size()] = 0;
      return answer;
    }
    default:
      // An opcode without a case above is answered with 0, which plug-ins take as not supported.
      return 0;
  }
}
