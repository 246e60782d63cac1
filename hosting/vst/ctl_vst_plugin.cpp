/*
 * Hosts a VST 2 plug-in as a module of a design: loads it, keeps its programs and parameters, and
 * answers the calls it makes to its host. Serialize loads the plug-in in the middle of reading,
 * gathers the rest in a StoredState and applies that at the end. The design object and its engine
 * module share one plugin_, so OnFileUpdate stops the engine and idling before it swaps the
 * library. Host calls that arrive off the GUI thread leave a pending flag, which Refresh takes up
 * later. A parameter's handle is its index in parameters_, where a slot may be null.
 */
#include "hosting/vst/ctl_vst_plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "document/design_views.h"
#include "document/file_version.h"
#include "document/fx_file.h"
#include "document/owner_drawn.h"
#include "engine/conversions.h"
#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/wv_audio_master.h"
#include "hosting/vst/control_client_automation2.h"
#include "hosting/vst/control_client_vst2.h"
#include "hosting/vst/ug_vst_plugin.h"
#include "panel/context_menu.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/system/gui_lock.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"
#include "values/gui_pin.h"

namespace ctl_vst_plugin_cpp {
namespace {

// The VST path scan runs once per process: the module file list is the registry's, shared by
// every instance.
std::mutex g_scanMutex;
// When false, Serialize reads a design without looking for or loading its plug-ins. Set through
// SetLoadsPlugins.
std::atomic<bool> g_loadsPlugins{true};
bool g_scanned = false;
std::vector<std::u16string> g_scannedFolders;  // the folders of the scan, in its order
// Lower-case names already reported, so that "Synth.dll" and "SYNTH.DLL" give one message between
// them for as long as the process runs.
std::set<std::u16string> g_reportedWindowsPlugins;

// Both separators count, because entries may be written in either style: "vst\sub/a.so" gives
// "a.so", and an entry without a separator is returned whole.
std::u16string FileNameOf(std::u16string_view entry) {
  const std::size_t slash = entry.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? entry : entry.substr(slash + 1));
}

// VST_PATH, when set and not empty, replaces the default folders rather than adding to them.
// Without it the order is the user's .vst folder, then /usr/local/lib/vst, then /usr/lib/vst.
std::vector<std::u16string> VstPathFolders() {
  std::vector<std::u16string> folders;
  const char* path = std::getenv("VST_PATH");
  if (path != nullptr && path[0] != 0) {
    std::string list = path;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      // Empty parts are dropped: "/a::/b" gives "/a" and "/b". The loop ends because start moves
      // to one past the end of the list after the last part.
      if (end > start) folders.push_back(wv::Utf8ToUtf16(list.substr(start, end - start)));
      start = end + 1;
    }
    return folders;
  }
  // A HOME that is not an absolute path is ignored, since the folder would then depend on the
  // current directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folders.push_back(wv::Utf8ToUtf16(std::string(home) + "/.vst"));
  }
  folders.push_back(u"/usr/local/lib/vst");
  folders.push_back(u"/usr/lib/vst");
  return folders;
}

// The mutex is held for the whole scan, so a second caller waits and then finds the registry
// filled instead of searching a half-built list. Only ResetVstPathScan makes a further scan
// possible.
void ScanVstPathOnce(ModuleDatabase& registry) {
  std::lock_guard lock(g_scanMutex);
  if (g_scanned) return;
  g_scanned = true;
  g_scannedFolders = VstPathFolders();
  for (const std::u16string& folder : g_scannedFolders) registry.ScanFolder(folder, u"so");
}

// The folders of the VST path scan, where a plug-in that is not found was looked for (besides
// the module files, which hold the design's own).
std::u16string SearchedFolders() {
  std::lock_guard lock(g_scanMutex);
  std::u16string text;
  for (const std::u16string& folder : g_scannedFolders) {
    if (!text.empty()) text += u", ";
    text += folder;
  }
  return text.empty() ? u"no folder" : text;
}

// The last-write time of a file in seconds; 0 when it cannot be read.
std::int64_t LastWriteTime(const std::u16string& path) {
  struct stat info {};
  if (::stat(wv::ToNativePath(path).c_str(), &info) != 0) return 0;
  // The result counts nanoseconds since the epoch, so two writes within one second still differ.
  // SetFileTimeFields divides it back to seconds.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The time a plug-in is told when no engine can give one. Zeroing the whole structure first also
// clears its flags, so no optional field is marked as valid; only the rate and the tempo are then
// filled in.
void ReadDefaultTime(wv::vst2::VstTimeInfo& time) {
  std::memset(&time, 0, sizeof time);
  time.sampleRate = 44100.0;
  time.tempo = 120.0;
}

}  // namespace
}  // namespace ctl_vst_plugin_cpp

// What Serialize reads after loading, applied in one place.
struct Ctl_VST_Plugin::StoredState {
  // Tells which form the file holds: with chunks, the plug-in's own opaque bytes (one for the
  // bank, or one per program in older files); without, one float per parameter in each program's
  // values.
  bool usesChunks = false;
  int parameterCount = 0;
  int programCount = 0;
  int currentProgram = 0;
  std::vector<std::uint8_t> bankChunk;
  struct Program {
    std::u16string name;
    std::vector<float> values;
    std::vector<std::uint8_t> chunk;
  };
  std::vector<Program> programs;
  std::vector<int> controllerIds;
};

Ctl_VST_Plugin::Ctl_VST_Plugin() { ctl_vst_plugin_cpp::ReadDefaultTime(defaultTime_); }
Ctl_VST_Plugin::Ctl_VST_Plugin(Module_Info* type) : CUG_with_patches(type) {
  ctl_vst_plugin_cpp::ReadDefaultTime(defaultTime_);
}

// Idling stops first, so that no idle call reaches a plug-in that is going away. The plug-in is
// unloaded while the proxies and the client list still exist, because it may call its host while
// it closes. CDocOb::StopIdle is named outright because this class's own StopIdle acts only on the
// GUI role.
Ctl_VST_Plugin::~Ctl_VST_Plugin() {
  CDocOb::StopIdle();
  plugin_.Unload();
  DeleteProxies();
  clients_.clear();
}

const wv::ClassRecord& Ctl_VST_Plugin::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_VST_Plugin", 1, false, &CUG_with_patches::RuntimeClass(),
                                      &MakeDesignObject<Ctl_VST_Plugin>};
  return record;
}

// Only reads. The fields must be taken in exactly this order, and the version decides which are
// present. Everything is read even when the plug-in could not be loaded, so that the archive
// stands at the start of the next object afterwards.
void Ctl_VST_Plugin::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  const int version = get_file_version();
  if (version >= kCugPartVersion) CUG::Serialize(archive);
  fileName_ = archive.ReadString();
  storedUniqueId_ = version > kUniqueIdAfterVersion ? archive.ReadInt() : 0;
  // Loading comes before the stored state is read, but nothing is applied until ApplyStoredState.
  // On success, LocateAndLoad replaces fileName_ and storedUniqueId_ with those of the plug-in it
  // found.
  if (ctl_vst_plugin_cpp::g_loadsPlugins.load()) LocateAndLoad(fileName_);

  StoredState state;
  state.usesChunks = archive.ReadInt() != 0;
  state.parameterCount = archive.ReadInt();
  state.programCount = archive.ReadInt();
  state.currentProgram = archive.ReadInt();
  if (state.parameterCount < 0 || state.programCount < 0) archive.Fail(wv::kArchiveEndOfFile);
  // Kept apart from the plug-in's own numbers, so what the file said is still known when no
  // plug-in was loaded.
  storedCounts_ = {state.usesChunks, state.parameterCount, state.programCount,
                   state.currentProgram};
  if (version > kBankChunkAfterVersion && state.usesChunks) {
    const std::int32_t size = archive.ReadInt();
    if (size < 0) archive.Fail(wv::kArchiveEndOfFile);
    const auto bytes = archive.ReadBytes(static_cast<std::uint64_t>(size));
    state.bankChunk.assign(bytes.begin(), bytes.end());
  }
  // Each program holds at least its name's length byte and its values: the count is checked
  // against what remains before anything is sized by it.
  const bool programChunks = state.usesChunks && version < kProgramChunksBeforeVersion;
  // Widened to 64 bits before multiplying, so a huge stored count cannot wrap around to a small
  // size. Ten parameters make 40 bytes of values per program.
  const std::uint64_t valueBytes =
      state.usesChunks ? 0 : std::uint64_t{4} * static_cast<std::uint32_t>(state.parameterCount);
  // The least a program can take: 1 byte for its name's length, and 4 more for the chunk size
  // where programs carry chunks. So 100 programs need at least 500 bytes with chunks and 100
  // without.
  archive.CheckCount(static_cast<std::uint64_t>(state.programCount),
                     static_cast<std::size_t>(1 + (programChunks ? 4 : 0)));
  // With values stored, the least size grows: 10 parameters make it 41 bytes a program. One
  // program's values are compared with the remaining bytes first, which also keeps the sum below
  // within what the archive can hold.
  if (valueBytes > 0) {
    if (valueBytes > archive.Remaining()) archive.Fail(wv::kArchiveEndOfFile);
    archive.CheckCount(static_cast<std::uint64_t>(state.programCount),
                       static_cast<std::size_t>(1 + valueBytes));
  }
  state.programs.resize(static_cast<std::size_t>(state.programCount));
  for (StoredState::Program& program : state.programs) {
    program.name = archive.ReadString();
    if (!state.usesChunks) {
      program.values.resize(static_cast<std::size_t>(state.parameterCount));
      for (float& value : program.values) value = archive.ReadFloat();
    } else if (programChunks) {
      const std::int32_t size = archive.ReadInt();
      if (size < 0) archive.Fail(wv::kArchiveEndOfFile);
      const auto bytes = archive.ReadBytes(static_cast<std::uint64_t>(size));
      program.chunk.assign(bytes.begin(), bytes.end());
    }
  }
  if (version > kControllersAfterVersion) {
    const std::int32_t count = archive.ReadInt();
    if (count < 0) archive.Fail(wv::kArchiveEndOfFile);
    archive.CheckCount(static_cast<std::uint64_t>(count), 4);
    state.controllerIds.resize(static_cast<std::size_t>(count));
    for (int& id : state.controllerIds) id = archive.ReadInt();
  }
  if (version >= kPanelRectVersion) panelRect_ = ReadViewRect(archive);
  ApplyStoredState(state, version);
}

// Puts the stored state into the loaded plug-in: the bank chunk first, then program by program,
// and the current program last. Names go in even when the counts differ; values and chunks do not.
void Ctl_VST_Plugin::ApplyStoredState(const StoredState& state, int version) {
  if (!plugin_.IsLoaded()) return;  // names and values need a plug-in
  const int programs = plugin_.NumPrograms();
  // Values and chunks fit only a plug-in of the same shape: same number of programs, same number
  // of parameters, same use of chunks. A plug-in that reports 0 programs is taken to have one, so
  // it matches a file that stores 1.
  const bool countsMatch = state.programCount == std::max(programs, 1) &&
                           state.usesChunks == plugin_.ProgramChunks() &&
                           state.parameterCount == plugin_.GetNumParams();
  if (countsMatch && !state.bankChunk.empty()) {
    plugin_.SetChunk(state.bankChunk.data(), static_cast<std::intptr_t>(state.bankChunk.size()),
                     false);
  }
  for (int i = 0; i < state.programCount; ++i) {
    const StoredState::Program& program = state.programs[static_cast<std::size_t>(i)];
    // A stored program beyond the plug-in's own never reaches it (plug-ins do not all check).
    const bool reaches = i < programs;
    if (reaches) {
      plugin_.SetProgram(i);
      plugin_.SetProgramName(program.name);
    }
    // Program 0 passes even when the plug-in reports no programs: with programs 0 and one stored
    // program, reaches is false and i is 0, so the values still go into the plug-in's only state,
    // without a SetProgram call.
    if (!countsMatch || (!reaches && i > 0)) continue;
    if (!program.chunk.empty()) {
      plugin_.SetChunk(program.chunk.data(), static_cast<std::intptr_t>(program.chunk.size()),
                       true);
    }
    for (std::size_t p = 0; p < program.values.size(); ++p) {
      plugin_.SetParameter(static_cast<int>(p), program.values[p]);
    }
  }
  // Controller ids are read from every file newer than kControllersAfterVersion, but put into the
  // proxies only for this range of versions. The shorter of the two lists sets the count, and
  // slots without a proxy are passed over.
  if (version >= kFirstAppliedControllerVersion && version <= kLastAppliedControllerVersion) {
    const std::size_t count = std::min(state.controllerIds.size(), parameters_.size());
    for (std::size_t i = 0; i < count; ++i) {
      if (parameters_[i] != nullptr) parameters_[i]->SetControllerId(state.controllerIds[i]);
    }
  }
  // Must come after the loop, which leaves the plug-in on the last program it reached. A stored
  // number out of range is ignored and the plug-in stays there.
  if (state.currentProgram >= 0 && state.currentProgram < programs) {
    plugin_.SetProgram(state.currentProgram);
  }
}

// Looks through the registry's module files by file name alone, in any case, and takes the first
// match. Only a miss pays for the folder scan, after which the same search runs once more. Returns
// the registry's entry, folder included, or an empty string.
std::u16string Ctl_VST_Plugin::FindPluginFile(const std::u16string& name) {
  if (name.empty()) return {};
  ModuleDatabase& registry = GetModuleDatabase();
  auto find = [&]() -> std::u16string {
    for (const std::u16string& entry : registry.GetModuleFiles()) {
      if (wv::EqualsNoCase(ctl_vst_plugin_cpp::FileNameOf(entry), name)) return entry;
    }
    return {};
  };
  std::u16string entry = find();
  if (entry.empty()) {
    ctl_vst_plugin_cpp::ScanVstPathOnce(registry);
    entry = find();
  }
  return entry;
}

bool Ctl_VST_Plugin::IsWindowsPlugin(const std::u16string& name) {
  return name.size() > 4 &&
         wv::EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".dll");
}

std::u16string Ctl_VST_Plugin::MissingPluginMessage(const std::u16string& name) {
  if (IsWindowsPlugin(name)) {
    return u"VST Plugin " + name + u" is a Windows plug-in and cannot be loaded on this system.";
  }
  return u"VST Plugin " + name + u" is not on this machine: it is neither among the design's " +
         u"files nor in " + ctl_vst_plugin_cpp::SearchedFolders() +
         u" (VST_PATH names other folders to search). Its module is silent.";
}

// Finds, loads and describes a plug-in. A name that is not found leaves the plug-in now loaded as
// it was; one that is found replaces it, and false then means the new file did not load. Callers
// go on after false with plugin_.IsLoaded() as their test.
bool Ctl_VST_Plugin::LocateAndLoad(const std::u16string& name) {
  const std::u16string entry = FindPluginFile(name);
  if (entry.empty()) {
    if (IsWindowsPlugin(name)) {
      bool first = false;
      {
        std::lock_guard lock(ctl_vst_plugin_cpp::g_scanMutex);
        // insert tells whether the name is new. The block ends the lock before the message is
        // shown, so no other thread waits on the scan mutex behind an open message box.
        first = ctl_vst_plugin_cpp::g_reportedWindowsPlugins.insert(wv::ToLower(name)).second;
      }
      if (first) wv::ShowMessage(MissingPluginMessage(name), wv::kMbOk | wv::kMbIconWarning);
    } else if (!name.empty()) {
      // Once per name (in any case) while a design loads: 300 modules of one missing plug-in
      // show one message, and each missing plug-in is named.
      wv::ShowMessageOncePerKind("vst-plugin-missing:" + wv::Utf16ToUtf8(wv::ToLower(name)),
                                 MissingPluginMessage(name), wv::kMbOk | wv::kMbIconWarning);
    }
    return false;
  }
  // An absolute entry, such as one from the folder scan, is used as it stands. In any other entry
  // the first part is replaced by the document's plug-in data folder: "vst/sub/a.so" becomes
  // "sub/a.so" inside that folder.
  if (!entry.empty() && entry[0] == u'/') {
    filePath_ = entry;
  } else {
    const std::size_t separator = entry.find_first_of(u"\\/");
    const std::u16string tail =
        separator == std::u16string::npos ? entry : entry.substr(separator + 1);
    IDesignDocument* document = GetDocument();
    filePath_ = CombinePath(document != nullptr ? document->GetPluginDataFolder() : u"", tail);
  }
  // Idling calls into the plug-in, so it has to stop before the library goes.
  CDocOb::StopIdle();
  plugin_.Unload();
  // From here on the name is the one found on disk, which may differ in case from the name that
  // was asked for.
  fileName_ = ctl_vst_plugin_cpp::FileNameOf(entry);
  // Noted for the file being loaded now; OnFileUpdate compares against it to see whether the file
  // has changed since.
  fileTime_ = ctl_vst_plugin_cpp::LastWriteTime(filePath_);
  if (plugin_.Load(filePath_) != 0) return false;
  storedUniqueId_ = plugin_.UniqueId();
  DeleteProxies();
  // Parameters from the first host parameter's handle on get no proxy: a proxy's handle is its
  // index, and handles 10000..10004 are the host parameters'.
  const int count = std::clamp(plugin_.GetNumParams(), 0, kMaxProxies);
  parameters_.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::u16string parameterName = plugin_.GetParamName(i);
    // A skipped parameter leaves a null slot, so the indexes of the others still equal their
    // handles. Parameters without a name get a proxy only up to and including index
    // kAlwaysProxiedParameters. Code that walks parameters_ has to test each slot.
    if (parameterName == u"invalid index") continue;
    if (!parameterName.empty() || i <= kAlwaysProxiedParameters) {
      parameters_[static_cast<std::size_t>(i)] = std::make_unique<parameter_vst>(this, i);
    }
  }
  return true;
}

// Returns the former setting, so a caller can put it back when done.
bool Ctl_VST_Plugin::SetLoadsPlugins(bool loads) {
  return ctl_vst_plugin_cpp::g_loadsPlugins.exchange(loads);
}

// Does not scan by itself: the next name missing from the module files does, and it reads VST_PATH
// and HOME afresh.
void Ctl_VST_Plugin::ResetVstPathScan() {
  std::lock_guard lock(ctl_vst_plugin_cpp::g_scanMutex);
  ctl_vst_plugin_cpp::g_scanned = false;
}

void Ctl_VST_Plugin::DeleteProxies() { parameters_.clear(); }

// Makes the number of plugs named pin_name equal to count. The module type's pin of that name
// serves as the pattern for new plugs; without a type or such a pin nothing changes. Going from 2
// plugs to 4 adds two, from 4 to 2 removes the fourth and then the third, so the wires on the
// first two stay.
void Ctl_VST_Plugin::ResizePlugGroup(std::u16string_view pin_name, int count) {
  Module_Info* type = GetModuleInfo();
  if (type == nullptr) return;
  const InterfaceObject* description = nullptr;
  for (const auto& [id, pin] : type->dsp_pins()) {
    if (pin->GetNameRef() == pin_name) description = pin.get();
  }
  if (description == nullptr) return;
  std::vector<IPlug*> group;
  for (int i = 0; i < GetPlugCount(); ++i) {
    IPlug* plug = GetPlug(i);
    if (plug != nullptr && plug->GetName() == pin_name) group.push_back(plug);
  }
  // Plugs beyond the plug-in's channels go, wires with them (the last first).
  while (static_cast<int>(group.size()) > count) {
    RemovePlug(group.back());
    group.pop_back();
  }
  for (int n = static_cast<int>(group.size()); n < count; ++n) AddPlug(CreatePlug(description));
  // New plugs are added behind all the others, so the list is put back in order once the group has
  // its size.
  ResortPlugs();
}

// Fits the plugs to the plug-in's channels. Without a loaded plug-in they are left alone, so a
// design opened on a machine that lacks the plug-in keeps its wires.
void Ctl_VST_Plugin::Initialise(bool loaded) {
  CUG_with_patches::Initialise(loaded);
  if (!plugin_.IsLoaded()) return;
  ResizePlugGroup(u"Signal in", plugin_.NumInputs());
  ResizePlugGroup(u"Signal Out", plugin_.NumOutputs());
  if (IPlug* midiOut = FindPlugByName(u"MIDI Out")) {
    // Hidden rather than removed when the plug-in says it sends no MIDI, so the plug is there to
    // be shown again after a reload.
    midiOut->SetHidden(!plugin_.CanDo(u"sendVstMidiEvent"));
  }
}

void Ctl_VST_Plugin::OnMenuCommand(int view_kind, int command_id) {
  // The "Panel Edit..." item of BuildContextMenu. It is taken here, before the base class sees it;
  // every other id goes on to the base class.
  if (command_id == 34922) {
    OpenPatchList();
    return;
  }
  CUG_with_patches::OnMenuCommand(view_kind, command_id);
}

void Ctl_VST_Plugin::BuildContextMenu(ContextMenuBuilder* builder, ViewPoint position) {
  CUG_with_patches::BuildContextMenu(builder, position);
  if (builder == nullptr || !plugin_.IsLoaded()) return;
  static constexpr struct {
    int id;
    std::u16string_view text;
  } kItems[] = {{34922, u"Panel Edit..."},        {kMenuLoadBank, u"Load Bank"},
                {kMenuSaveBank, u"Save Bank"},    {kMenuLoadProgram, u"Load Inst"},
                {kMenuSaveProgram, u"Save Inst"}, {34926, u"Automation..."}};
  for (const auto& item : kItems) builder->AddItemWithId(nullptr, item.id, item.text, 0);
}

void Ctl_VST_Plugin::OpenEditor(CVisualOb* view) {
  if (view == nullptr || (view->GetViewFlags() & kViewsWithoutEditor) != 0) return;
  // One editor at a time for each plug-in: a second request gets the message and opens nothing.
  if (plugin_.EditorOpen()) {
    wv::ShowMessage(kPanelTwice);
    return;
  }
  IDesignViews* views = GetDesignViews();
  if (views == nullptr) return;
  // The plug-in's own editor, else the table of its parameters on an automator of its own.
  CVisualOb* content = nullptr;
  if (plugin_.IsLoaded() && plugin_.HasEditor()) {
    content = new CControlClient_vst2(&plugin_);
  } else {
    // The automator is handed over to the table, which deletes it. The last argument selects host
    // mode.
    content = new ControlClient_automation2(new GuiPatchAutomator(this), GetHandle(), true);
  }
  views->OpenHostedEditor(*this, this, view, content);
}

// On a panel the title appears only when the "Controls On Panel" plug has the default value "1";
// other views show it without a condition.
void Ctl_VST_Plugin::CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {
  if (view == nullptr) return;
  if ((view->GetViewFlags() & VIEW_PANEL) != 0) {
    IPlug* plug = FindPlugByName(u"Controls On Panel");
    if (plug == nullptr || plug->GetDefaultValue() != u"1") return;
  }
  CUG::CreateTitleVisual(view, pin_owners);
}

void Ctl_VST_Plugin::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {
  if (view == nullptr) return;
  const int kind = view->GetViewFlags();
  // A panel gets the plug-in's editor or its parameter table. Other views get the owner-drawn
  // area, whose content comes from Paint.
  if ((kind & VIEW_PANEL) != 0) {
    OpenEditor(view);
  } else {
    hasOwnerDrawn::CreatePanelGui(view, kind);
  }
}

ViewRect Ctl_VST_Plugin::GetRect(int view_kind) { return GetRectWithPanel(panelRect_, view_kind); }

void Ctl_VST_Plugin::SetRect(int view_kind, const ViewRect& rect) {
  SetRectWithPanel(panelRect_, view_kind, rect);
}

ug_base* Ctl_VST_Plugin::CreateDspObject() {
  ug_base* module = CUG_with_patches::CreateDspObject();
  // The engine module works on this object's plugin_ and does not load one of its own. The cast
  // also covers a null module, or one of another type.
  if (auto* vst = dynamic_cast<ug_vst_plugin*>(module)) vst->SetPlugin(&plugin_, this);
  return module;
}

void Ctl_VST_Plugin::ClearDspObject() { CUG_with_patches::ClearDspObject(); }

// Without a plug-in there is nothing to run, so the module is left out of the engine.
bool Ctl_VST_Plugin::IsExcluded() { return !plugin_.IsLoaded() || CUG::IsExcluded(); }

// True when this thread may touch GUI objects: it is not the audio thread, and it holds the
// document's GUI lock if there is one. Automate, UpdateDisplay, RequestIdle and StopIdle all
// decide by it whether to act at once.
bool Ctl_VST_Plugin::OnGuiRole() {
  if (wv::IsAudioThread()) return false;
  IDesignDocument* document = GetDocument();
  const wv::GuiLock* lock = document != nullptr ? document->GetGuiLock() : nullptr;
  return lock == nullptr || lock->HeldByThisThread();
}

// Does the work that host calls put off. Each flag is cleared before its work, so a request that
// comes in meanwhile sets it again and is served next time.
void Ctl_VST_Plugin::Refresh() {
  if (pendingIdle_.exchange(false)) CDocOb::StartIdle();
  if (pendingDisplay_.exchange(false)) UpdateDisplay();
  // Cleared before the walk, while Automate marks the parameter before it sets this flag. A mark
  // that the walk comes too early for therefore leaves the flag set, and the change is not lost.
  pendingAutomate_.store(false);
  for (const auto& parameter : parameters_) {
    if (parameter != nullptr && parameter->TakeChanged()) parameter->NotifyValue();
  }
}

bool Ctl_VST_Plugin::OnIdle() {
  // A second way to serve put-off calls while idling runs, next to the refresh asked of the engine
  // module.
  if (pendingAutomate_.load() || pendingDisplay_.load() || pendingIdle_.load()) Refresh();
  return plugin_.Idle();
}

void Ctl_VST_Plugin::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  if (plugin_.IsLoaded()) {
    PaintPatchSelector(visual, dc);
  } else {
    OwnerDrawnTextStyle style(visual, dc, u"tty", -1);
    const wv::gfx::COLORREF previous = dc.SetTextColor(kLoadErrorColor);
    dc.TextOut(0, 20, u"LOAD ERROR");
    dc.SetTextColor(previous);
  }
  // SetFileTimeFields sets the minute to -1 when it has no time to show. An hour of 9 and a minute
  // of 5 print as "CREATED 9:05".
  if (fileMinute_ >= 0) {
    OwnerDrawnTextStyle style(visual, dc, u"tty", -1);
    dc.TextOut(2, 30, wv::FormatWide("CREATED %d:%02d", fileHour_, fileMinute_));
  }
}

void Ctl_VST_Plugin::OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) {
  if (plugin_.IsLoaded()) CUG_with_patches::OnLButtonDown(visual, flags, x, y);
}

// Programs

void Ctl_VST_Plugin::TellProgramName() {
  // Programs have no proxy in parameters_: their name and list go out under the host parameters'
  // handles, as field 0.
  NotifyClientsText(VstHostParameter::kProgramName, 0, 0, GetCurrentPatchName());
}

void Ctl_VST_Plugin::TellProgramNamesList() {
  NotifyClientsText(VstHostParameter::kProgramNamesList, 0, 0, GetPatchNamesList());
}

void Ctl_VST_Plugin::OnPatchesChanged() {
  NotifyPatchChanged();
  TellProgramName();
  for (std::size_t i = parameters_.size(); i-- > 0;) {
    // A new program may change any value, so each proxy reports its own.
    if (parameters_[i] != nullptr) parameters_[i]->NotifyValue();
  }
}

bool Ctl_VST_Plugin::IsChunkBased() { return plugin_.ProgramChunks(); }

void Ctl_VST_Plugin::OpenPatchList() {
  if (plugin_.IsLoaded()) CUG_with_patches::OpenPatchList();
}

std::int32_t Ctl_VST_Plugin::GetUniqueId() { return plugin_.UniqueId(); }
std::int32_t Ctl_VST_Plugin::GetFxVersion() { return plugin_.Version(); }
int Ctl_VST_Plugin::GetCurrentPatch() { return plugin_.IsLoaded() ? plugin_.GetProgram() : 0; }

void Ctl_VST_Plugin::SetCurrentPatch(int patch) {
  // A plug-in that reports 0 programs still accepts program 0. With 8 programs, 0 to 7 pass and 8
  // is ignored.
  if (!plugin_.IsLoaded() || patch < 0 || patch >= std::max(plugin_.NumPrograms(), 1)) return;
  plugin_.SetProgram(patch);
  SetModified();
  NotifyPatchChanged();
  OnPatchesChanged();
}

void Ctl_VST_Plugin::SetCurrentPatchName(const std::u16string& name) {
  // An unchanged name goes no further, so setting the same name again sends no notices.
  if (!plugin_.IsLoaded() || name == GetCurrentPatchName()) return;
  plugin_.SetProgramName(name);
  NotifyPatchChanged();
  TellProgramName();
  TellProgramNamesList();
}

std::u16string Ctl_VST_Plugin::GetCurrentPatchName() {
  if (!plugin_.IsLoaded()) return {};
  char buffer[256] = {};
  plugin_.GetProgramName(buffer, sizeof buffer);
  // Ends the text even if the plug-in filled all 256 bytes.
  buffer[sizeof buffer - 1] = 0;
  return wv::Utf8ToUtf16(buffer);
}

std::u16string Ctl_VST_Plugin::GetPatchName(int patch) {
  return plugin_.GetProgramNameCached(patch);
}

int Ctl_VST_Plugin::GetPatchCount() { return plugin_.NumPrograms(); }

// The result is a view of memory the plug-in handed out, not a copy: use it before asking for
// another chunk. A plug-in that gives no data, or a size of zero or less, yields an empty span.
std::span<const std::uint8_t> Ctl_VST_Plugin::GetChunk(bool program) {
  void* data = nullptr;
  const std::intptr_t size = plugin_.GetChunk(&data, program);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

int Ctl_VST_Plugin::SetChunk(std::span<const std::uint8_t> bytes, bool program) {
  // The plug-in gets a copy it may keep using until the next chunk.
  chunkCopy_.assign(bytes.begin(), bytes.end());
  return static_cast<int>(
      plugin_.SetChunk(chunkCopy_.data(), static_cast<std::intptr_t>(chunkCopy_.size()), program));
}

void Ctl_VST_Plugin::ActivateEditor(bool active) {
  if (active) {
    plugin_.EditTop();
  } else {
    plugin_.EditSleep();
  }
}

// Writes the current program, or the whole bank, as plain parameter values. Values can be read
// only from the selected program, so a bank is saved by selecting each program in turn and then
// going back to the remembered one. Only a bank gets a header in front of its records.
void Ctl_VST_Plugin::SaveFxPlain(bool program, const std::u16string& path) {
  if (!plugin_.IsLoaded()) return;
  std::vector<std::uint8_t> bytes;
  const int programs = plugin_.NumPrograms();
  if (!program)
    fx_file::AppendPlainBankHeader(bytes, plugin_.UniqueId(), plugin_.Version(), programs);
  const int remembered = plugin_.GetProgram();
  const int count = plugin_.GetNumParams();
  std::vector<float> values(static_cast<std::size_t>(std::max(count, 0)));
  const int first = program ? remembered : 0;
  const int last = program ? remembered : programs - 1;
  for (int i = first; i <= last; ++i) {
    plugin_.SetProgram(i);
    // A fresh zeroed field for every record: no name carries the tail of the one before.
    char name[256] = {};
    plugin_.GetProgramName(name, sizeof name);
    // Cuts the name to the length a record can hold.
    name[fx_file::kPlainNameBytes] = 0;
    for (int p = 0; p < count; ++p) values[static_cast<std::size_t>(p)] = plugin_.GetParameter(p);
    fx_file::AppendPlainRecord(bytes, plugin_.UniqueId(), plugin_.Version(), name, values);
  }
  plugin_.SetProgram(remembered);
  WriteFxBytes(path, bytes);
}

// The counterpart of SaveFxPlain. The file is parsed in full, and for a bank its plug-in id
// compared, before the plug-in is touched, so a damaged or foreign file changes nothing up to that
// point.
void Ctl_VST_Plugin::LoadFxPlain(bool program, const std::u16string& path) {
  if (!plugin_.IsLoaded()) return;
  const std::optional<std::vector<std::uint8_t>> bytes = ReadFxBytes(path);
  if (!bytes) return;
  const int programs = plugin_.NumPrograms();
  fx_file::PlainFile file;
  std::u16string error;
  if (!fx_file::ParsePlain(*bytes, program, std::max(programs, 1), &file, &error)) {
    wv::ShowMessage(error);
    return;
  }
  if (!program && file.bank_fx_id != plugin_.UniqueId()) {
    wv::ShowMessage(kNotCompatible);
    return;
  }
  const int remembered = plugin_.GetProgram();
  const int count = plugin_.GetNumParams();
  const int first = program ? remembered : 0;
  for (std::size_t r = 0; r < file.records.size(); ++r) {
    const int target = first + static_cast<int>(r);
    // A bank stops at the plug-in's last program: with 8 programs, target 8 ends the loop. A
    // single program goes to the current one.
    if (!program && target >= programs) break;
    plugin_.SetProgram(target);
    const fx_file::PlainRecord& record = file.records[r];
    // Each record carries an id of its own, which is checked even when the bank's id matched.
    if (record.fx_id != plugin_.UniqueId()) {
      wv::ShowMessage(kNotCompatible);
      return;  // the plug-in stays on this program
    }
    plugin_.SetProgramName(wv::Utf8ToUtf16(record.name));
    // Values beyond the plug-in's parameters are skipped; each is held to the plug-in's 0..1,
    // and one that is not a number leaves the plug-in's own value.
    const std::size_t applied = std::min(record.values.size(), static_cast<std::size_t>(count));
    for (std::size_t p = 0; p < applied; ++p) {
      const float value = record.values[p];
      if (std::isfinite(value))
        plugin_.SetParameter(static_cast<int>(p), std::clamp(value, 0.0f, 1.0f));
    }
  }
  plugin_.SetProgram(remembered);
}

// Copies the current program onto the programs first to last. Each is copied by the plug-in itself
// when it can, or else by saving the current program to a temporary file and loading that into the
// target. Every turn ends back on the source program, so that the next one copies the same sound.
void Ctl_VST_Plugin::CopyPrograms(int first, int last) {
  if (!plugin_.IsLoaded()) return;
  const std::u16string source = GetCurrentPatchName();
  int counter = 1;
  const int remembered = plugin_.GetProgram();
  // A temporary program file of this copy alone: two instances never share one.
  std::string temporary;
  {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    temporary = (folder / "wv-copy-XXXXXX.fxp").string();
  }
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back(0);
  // The 4 is the length of ".fxp", which mkstemps keeps behind the unique part. Only the unique
  // name is needed, so the descriptor is closed at once and the file is written later by its path.
  const int fd = ::mkstemps(name.data(), 4);
  if (fd >= 0) ::close(fd);
  const std::u16string temporaryPath = fd >= 0 ? wv::Utf8ToUtf16(name.data()) : std::u16string();
  for (int i = first; i <= last; ++i) {
    const int current = plugin_.GetProgram();
    bool saved = false;
    bool copied = false;
    // Asks the plug-in to copy its current program to i. A result of 0 means it did not, and the
    // file is used.
    if (plugin_.GetVstVersion() >= 2) copied = plugin_.Dispatch(wv::vst2::effCopyProgram, i) != 0;
    if (!copied && !temporaryPath.empty()) {
      SaveFxFile(true, temporaryPath);
      saved = true;
    }
    plugin_.SetProgram(i);
    // Goes on only if the plug-in really moved to program i; otherwise the name and the loaded
    // values would land on whichever program is current.
    if (plugin_.GetProgram() == i) {
      if (saved) LoadFxFile(true, temporaryPath);
      // The counter advances only for targets that were reached. A source named "Bass" gives
      // "(Copy 1) Bass", then "(Copy 2) Bass".
      plugin_.SetProgramName(wv::FormatWide("(Copy %d) %s", counter, source));
      ++counter;
    }
    plugin_.SetProgram(current);
  }
  if (!temporaryPath.empty()) ::unlink(name.data());
  // Goes through SetCurrentPatch rather than the plug-in directly, so the document is marked
  // modified and the clients hear of the change.
  SetCurrentPatch(remembered);
}

// VST_HostApp

void Ctl_VST_Plugin::RequestIdle() {
  // Off the GUI role the wish is only noted, and the engine module is asked to have the interface
  // refresh; Refresh then starts idling.
  if (!OnGuiRole()) {
    pendingIdle_.store(true);
    if (GetDspObject() != nullptr) GetDspObject()->RequestUiRefresh();
    return;
  }
  CDocOb::StartIdle();
}

void Ctl_VST_Plugin::StopIdle() {
  // The noted wish is withdrawn first, or a later Refresh would start idling again after this
  // stop.
  pendingIdle_.store(false);
  if (OnGuiRole()) CDocOb::StopIdle();
}

// Events the plug-in sends go to its engine module. While there is none, they are dropped.
void Ctl_VST_Plugin::ProcessEvents(const wv::vst2::VstEvents* events) {
  if (auto* module = dynamic_cast<ug_vst_plugin*>(GetDspObject())) {
    module->ReceiveFromPlugin(events);
  }
}

// Passes the plug-in's request on to the engine's own host call. The answer is 0, not handled,
// while no engine of that type is attached.
int Ctl_VST_Plugin::SetTime(const wv::vst2::VstTimeInfo* time) {
  ug_base* module = GetDspObject();
  auto* master = module != nullptr ? dynamic_cast<WvAudioMaster*>(module->master) : nullptr;
  if (master == nullptr) return 0;
  return static_cast<int>(master->CallHost(wv::vst2::audioMasterSetTime, 0, 0,
                                           const_cast<wv::vst2::VstTimeInfo*>(time), 0.0f));
}

const wv::vst2::VstTimeInfo* Ctl_VST_Plugin::GetTime(int filter) {
  ug_base* module = GetDspObject();
  auto* master = module != nullptr ? dynamic_cast<WvAudioMaster*>(module->master) : nullptr;
  // The engine's time is given only on the audio thread. Other threads, and an engine that has no
  // time to give, get the default of 44100 Hz and 120 beats per minute.
  if (master != nullptr && wv::IsAudioThread()) {
    if (const wv::vst2::VstTimeInfo* time = master->GetTimeInfo(filter)) return time;
  }
  // Only the GUI thread may reset the default: the audio thread reads it as it stands.
  if (!wv::IsAudioThread()) ctl_vst_plugin_cpp::ReadDefaultTime(defaultTime_);
  return &defaultTime_;
}

int Ctl_VST_Plugin::GetSampleRate() {
  ug_base* module = GetDspObject();
  if (module != nullptr && module->master != nullptr) {
    // Plug-ins expect a whole number here: the fraction is cut off, and a rate outside the int
    // range is held to its limit. Without an engine the answer is 44100.
    return TruncateSaturate32(module->master->GetSampleRate());
  }
  return 44100;
}

int Ctl_VST_Plugin::GetBlockSize() {
  ug_base* module = GetDspObject();
  if (module != nullptr && module->master != nullptr) return module->master->GetBlockSize();
  return blockSize_.load();
}

int Ctl_VST_Plugin::OpenFileSelector(bool open, std::u16string_view extension,
                                     std::u16string* path) {
  // A file dialog never runs a nested loop inside the plug-in's call: no answer can be given
  // now, so the plug-in hears that nothing was chosen.
  (void)open;
  (void)extension;
  (void)path;
  return 0;
}

// The plug-in says that it moved a parameter itself. The value passed along is not used. Indexes
// out of range and slots without a proxy are ignored.
void Ctl_VST_Plugin::Automate(int index, float) {
  if (index < 0 || index >= static_cast<int>(parameters_.size())) return;
  parameter_vst* parameter = parameters_[static_cast<std::size_t>(index)].get();
  if (parameter == nullptr) return;
  if (!OnGuiRole()) {
    // The mark has to come before the flag: Refresh clears the flag and then looks for marks.
    parameter->MarkChanged();
    pendingAutomate_.store(true);
    if (GetDspObject() != nullptr) GetDspObject()->RequestUiRefresh();
    return;
  }
  parameter->NotifyValue();
}

// The plug-in asks for everything shown about it to be read again. Off the GUI role this is put
// off, and Refresh calls back in here.
void Ctl_VST_Plugin::UpdateDisplay() {
  if (!OnGuiRole()) {
    pendingDisplay_.store(true);
    if (GetDspObject() != nullptr) GetDspObject()->RequestUiRefresh();
    return;
  }
  OnPatchesChanged();
  if (plugin_.IsLoaded()) {
    plugin_.RefreshProgramNames();
    TellProgramNamesList();
  }
}

// IGuiHost

int Ctl_VST_Plugin::AddClient(IPluginGui* client) {
  clients_.push_back(client);
  return 0;
}

int Ctl_VST_Plugin::RemoveClient(IPluginGui* client) {
  auto found = std::find(clients_.begin(), clients_.end(), client);
  if (found != clients_.end()) clients_.erase(found);
  return 0;
}

// Two ranges of handles: from 0 the plug-in's parameters by index, from VstHostParameter::kFirst
// the host's own, so 10002 gives hostParameters_[2]. Other handles, and slots without a proxy,
// leave null in *parameter, so callers test the pointer and not the return value.
int Ctl_VST_Plugin::GetParameter(int handle, IGuiHostParameter** parameter) {
  if (parameter == nullptr) return 0;
  *parameter = nullptr;
  if (handle >= 0 && handle < static_cast<int>(parameters_.size())) {
    *parameter = parameters_[static_cast<std::size_t>(handle)].get();
  } else if (handle >= VstHostParameter::kFirst &&
             handle < VstHostParameter::kFirst + VstHostParameter::kCount) {
    *parameter = &hostParameters_[handle - VstHostParameter::kFirst];
  }
  return 0;
}

int Ctl_VST_Plugin::CreateParameterIterator(int,
                                            std::unique_ptr<IGuiHostParameterIterator>* iterator) {
  if (iterator != nullptr) *iterator = std::make_unique<VstParameterIterator>(this);
  return 0;
}

IVstParameterProxy* Ctl_VST_Plugin::At(int index) {
  if (index < 0 || index >= static_cast<int>(parameters_.size())) return nullptr;
  return parameters_[static_cast<std::size_t>(index)].get();
}

parameter_vst* Ctl_VST_Plugin::Proxy(int index) {
  if (index < 0 || index >= static_cast<int>(parameters_.size())) return nullptr;
  return parameters_[static_cast<std::size_t>(index)].get();
}

void Ctl_VST_Plugin::NotifyClients(int handle, int field, int voice, const void* data, int size) {
  // A client may leave while it is told: walk a copy.
  const std::vector<IPluginGui*> clients = clients_;
  for (IPluginGui* client : clients) {
    if (client != nullptr) client->OnParameterUpdate(handle, field, voice, data, size);
  }
}

void Ctl_VST_Plugin::NotifyClientsText(int handle, int field, int voice,
                                       const std::u16string& text) {
  // The size is in bytes, two for each UTF-16 unit, without a terminator: "Lead" goes out as 8
  // bytes.
  NotifyClients(handle, field, voice, text.data(), static_cast<int>(text.size() * 2));
}

void Ctl_VST_Plugin::NotifyDspObject(int code) {
  if (ug_base* module = GetDspObject()) module->PostNotify(code, 0);
}

void Ctl_VST_Plugin::OpenAssignController(parameter_vst* parameter) {
  if (parameter == nullptr) return;
  // The editor installs its opener on the top container's manager; a sub-container with its own
  // manager has none, so the nearest manager that has one opens it.
  IAssignControllerDialog* dialog = nullptr;
  for (CDocOb* object = this; object != nullptr && dialog == nullptr;
       object = object->GetParent()) {
    CPatchManager* manager = object->GetPatchManager();
    if (manager != nullptr) dialog = manager->GetAssignControllerDialog();
  }
  OpenAssignControllerDialog(dialog, this, *parameter);
}

// Module operations

void Ctl_VST_Plugin::TitleFromPlugin() {
  if (plugin_.IsLoaded()) SetTitle(plugin_.GetEffectName());
}

// Tries the plug-in's replacing call on a short silent block and looks the plug-in up by name.
// Both results are only ever set to true, so the caller gives them their starting values, and
// either pointer may be null.
void Ctl_VST_Plugin::ProbeCompatibility(bool* replacing_broken, bool* known_plugin) {
  if (!plugin_.IsLoaded()) return;
  const int inputs = plugin_.NumInputs();
  const int outputs = plugin_.NumOutputs();
  if (outputs <= 0) return;
  float silence[8] = {};
  float marked[8];
  // A value no plug-in would put out for silence. If it is still there after the call, the output
  // was not overwritten.
  std::fill(std::begin(marked), std::end(marked), 124000000.0f);
  // All channels share one buffer, since only the fact of writing matters. There is at least one
  // input pointer, even for a plug-in without inputs.
  std::vector<float*> in(static_cast<std::size_t>(std::max(inputs, 1)), silence);
  std::vector<float*> out(static_cast<std::size_t>(outputs), marked);
  plugin_.SetSampleRate(44100.0f);
  plugin_.SetBlockSize(8);
  plugin_.Resume();
  plugin_.SetSampleRate(44100.0f);
  plugin_.SetBlockSize(8);
  const wv::vst2::AEffect* effect = plugin_.Effect();
  if (effect->processReplacing == nullptr) {
    // Nothing to call: the replacing road is what is broken.
    if (replacing_broken != nullptr) *replacing_broken = true;
  } else {
    if (plugin_.ChannelsFit(static_cast<int>(in.size()), outputs)) {
      plugin_.ProcessReplacing(in.data(), out.data(), 7);
    }
    // A replacing call overwrites the mark with something near 0. One that adds to the buffer, or
    // does not write, leaves it far above 100.
    if (marked[1] > 100.0f && replacing_broken != nullptr) *replacing_broken = true;
  }
  plugin_.Suspend();
  const std::u16string name = plugin_.GetEffectName();
  static constexpr std::u16string_view kKnown[] = {u"Model-E", u"Native Instruments B4",
                                                   u"Mono One", u"SampleTank", u"MetroGnome"};
  // Four of the five names must match in full, as must the fifth; "Pro-52" needs only to be the
  // start, so that names with something added to it count as well.
  const bool known = std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown) ||
                     name.rfind(u"Pro-52", 0) == 0;
  if (known && known_plugin != nullptr) *known_plugin = true;
}

// Turns a file time into local hour and minute for Paint: 3661000000000 is 3661 seconds, which is
// 1:01 where local time is UTC. If the conversion fails, both become -1 and Paint leaves the line
// out.
void Ctl_VST_Plugin::SetFileTimeFields(std::int64_t nanoseconds) {
  const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) {
    fileMinute_ = -1;
    fileHour_ = -1;
    return;
  }
  fileMinute_ = local.tm_min;
  fileHour_ = local.tm_hour;
}

// Swaps in a new build of the plug-in's file while the design is open. Any difference in time
// counts, so an older file put in its place is loaded too.
void Ctl_VST_Plugin::OnFileUpdate() {
  if (!plugin_.IsLoaded()) return;
  const std::int64_t now = ctl_vst_plugin_cpp::LastWriteTime(filePath_);
  if (now == fileTime_) return;
  SetFileTimeFields(now);
  IDesignDocument* document = GetDocument();
  if (GetParent() != nullptr && document != nullptr) {
    document->OnDesignObjectNotice(this, kNoticeFileChanged);
  }
  const bool running = document != nullptr && document->IsEngineRunning();
  // The engine module calls into plugin_, so the engine must stand still before the library is
  // unloaded, and may start again only when the new one is loaded and the plugs fit it.
  if (running) document->StopEngine();
  CDocOb::StopIdle();
  plugin_.Unload();
  LocateAndLoad(fileName_);
  // The new build may have other channel counts, so the plugs are fitted again.
  Initialise(true);
  if (running) document->RestartEngine();
}

void vi_OnFileUpdate::Visit(CDocOb* object) {
  // Objects of other classes are passed over, so the visitor can be sent through a whole design.
  if (auto* plugin = dynamic_cast<Ctl_VST_Plugin*>(object)) plugin->OnFileUpdate();
}
