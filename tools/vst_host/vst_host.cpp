#include "tools/vst_host/vst_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace wv::vsthost {
namespace {

using namespace wv::vst2;

// Caps on what one plug-in may make the host record or read.
constexpr std::size_t kMaxRecorded = 1 << 20;
constexpr std::int32_t kMaxEventsPerCall = 1 << 16;
constexpr std::int32_t kMaxSysexBytes = 1 << 20;
constexpr int kMaxChannels = 256;
constexpr std::intptr_t kMaxChunkBytes = std::intptr_t{256} << 20;
// Text buffers handed to plug-ins: far above the interface's limits, because plug-ins overrun them.
constexpr std::size_t kTextBuffer = 512;

// The process-wide table of live instances; the callback answers under its mutex.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_map<const AEffect*, HostedPlugin*>& Registry() {
  static std::unordered_map<const AEffect*, HostedPlugin*> table;
  return table;
}
// Serialises entry calls: callbacks made from inside the entry (before the effect is known) go to
// the instance being loaded.
std::mutex& EntryMutex() {
  static std::mutex mutex;
  return mutex;
}
HostedPlugin* g_loading = nullptr;  // guarded by RegistryMutex()

std::intptr_t HostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                           std::intptr_t value, void* ptr, float opt) {
  try {
    std::lock_guard lock(RegistryMutex());
    HostedPlugin* instance = nullptr;
    if (effect != nullptr) {
      const auto found = Registry().find(effect);
      if (found != Registry().end()) instance = found->second;
    }
    if (instance == nullptr) instance = g_loading;
    if (instance == nullptr) {
      // A call for no live instance (a stray effect pointer, or after unload): only the version
      // is answered, as plug-ins ask it before they exist.
      return opcode == audioMasterVersion ? 2400 : 0;
    }
    return instance->AnswerHostCallback(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

// The length of a MIDI message from its status byte (running status is not used in VST events).
std::size_t MidiMessageLength(std::uint8_t status) {
  if (status < 0x80) return 1;
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  if (status == 0xF2) return 3;
  return 1;
}

std::string TerminatedText(const char* buffer, std::size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}

using Clock = std::chrono::steady_clock;

// Under AddressSanitizer the library stays mapped after dlclose, so that leak reports can still
// name the third-party library a leak comes from (and the test suppressions can match it).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMappedForSanitizer = RTLD_NODELETE;
#else
constexpr int kKeepMappedForSanitizer = 0;
#endif

}  // namespace

std::unique_ptr<HostedPlugin> HostedPlugin::Load(const std::string& path, std::string* error,
                                                 LoadError* error_kind) {
  auto fail = [&](LoadError kind, const std::string& text) -> std::unique_ptr<HostedPlugin> {
    if (error) *error = text;
    if (error_kind) *error_kind = kind;
    return nullptr;
  };
  if (error_kind) *error_kind = LoadError::kNone;

  dlerror();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMappedForSanitizer);
  if (library == nullptr) {
    const char* why = dlerror();
    return fail(LoadError::kCannotOpenLibrary,
                "cannot load plug-in " + path + ": " + (why ? why : "unknown error"));
  }
  PluginEntryProc entry = nullptr;
  for (const char* name : kEntryNames) {
    entry = reinterpret_cast<PluginEntryProc>(dlsym(library, name));
    if (entry != nullptr) break;
  }
  if (entry == nullptr) {
    dlclose(library);
    return fail(LoadError::kNoEntry,
                "not a VST 2 plug-in (no VSTPluginMain or main entry): " + path);
  }

  std::unique_ptr<HostedPlugin> plugin(new HostedPlugin());
  plugin->path_ = path;
  const auto slash = path.find_last_of('/');
  plugin->directory_ = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  plugin->library_ = library;
  plugin->ReserveEvents(64);

  AEffect* effect = nullptr;
  {
    std::lock_guard entry_lock(EntryMutex());
    {
      std::lock_guard lock(RegistryMutex());
      g_loading = plugin.get();
    }
    try {
      effect = entry(&HostCallback);
    } catch (...) {
      effect = nullptr;
    }
    std::lock_guard lock(RegistryMutex());
    g_loading = nullptr;
  }
  if (effect == nullptr) {
    plugin->library_ = nullptr;
    dlclose(library);
    return fail(LoadError::kEntryReturnedNull, "the plug-in's entry returned no effect: " + path);
  }
  if (effect->magic != kEffectMagic) {
    // Not ours to close or write into: the structure is unknown.
    plugin->library_ = nullptr;
    dlclose(library);
    return fail(LoadError::kBadMagic, "not a VST 2 plug-in (bad magic): " + path);
  }
  plugin->effect_ = effect;
  {
    std::lock_guard lock(RegistryMutex());
    effect->resvd1 = reinterpret_cast<std::intptr_t>(plugin.get());
    Registry()[effect] = plugin.get();
  }
  return plugin;
}

HostedPlugin::~HostedPlugin() {
  if (effect_ != nullptr) {
    if (editor_open_) CloseEditor();
    if (resumed_) Suspend();
    // effClose frees the plug-in's object even when it was never opened.
    Dispatch(effClose);
    std::lock_guard lock(RegistryMutex());
    Registry().erase(effect_);
    effect_ = nullptr;
  }
  if (library_ != nullptr) dlclose(library_);
}

vst2::audioMasterCallback HostedPlugin::Callback() { return &HostCallback; }

std::intptr_t HostedPlugin::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                     void* ptr, float opt) {
  if (effect_ == nullptr || effect_->dispatcher == nullptr) return 0;
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void HostedPlugin::Open() {
  if (opened_) return;
  Dispatch(effOpen);
  opened_ = true;
}

void HostedPlugin::SetSampleRate(double rate) {
  if (!(rate > 0.0)) return;
  settings_.sample_rate = rate;
  Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void HostedPlugin::SetBlockSize(std::int32_t size) {
  if (size <= 0) return;
  settings_.block_size = size;
  Dispatch(effSetBlockSize, 0, size);
  // One note-on and one note-off per sample is far beyond what renders send; more still works,
  // at the cost of one allocation in that block.
  ReserveEvents(std::max<std::size_t>(64, static_cast<std::size_t>(size)));
}

void HostedPlugin::Resume() {
  if (resumed_) return;
  Dispatch(effMainsChanged, 0, 1);
  Dispatch(effStartProcess);
  resumed_ = true;
}

void HostedPlugin::Suspend() {
  if (!resumed_) return;
  Dispatch(effStopProcess);
  Dispatch(effMainsChanged, 0, 0);
  resumed_ = false;
}

void HostedPlugin::ReserveEvents(std::size_t count) {
  midi_events_.resize(count);
  sysex_events_.resize(count);
  events_block_.assign(VstEventsSize(count) / sizeof(std::uintptr_t) + 1, 0);
}

void HostedPlugin::UpdateTimeInfo() {
  VstTimeInfo& t = time_info_;
  t = VstTimeInfo{};
  t.samplePos = static_cast<double>(sample_position_);
  t.sampleRate = settings_.sample_rate;
  t.tempo = settings_.tempo;
  t.ppqPos = t.samplePos / settings_.sample_rate * settings_.tempo / 60.0;
  t.timeSigNumerator = 4;
  t.timeSigDenominator = 4;
  t.barStartPos = std::floor(t.ppqPos / 4.0) * 4.0;
  t.flags =
      kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
}

bool HostedPlugin::ProcessBlock(std::span<float* const> inputs, std::span<float* const> outputs,
                                std::int32_t frames, std::span<const TimedMidi> midi) {
  if (effect_ == nullptr || !resumed_ || effect_->processReplacing == nullptr) return false;
  if (frames <= 0 || frames > settings_.block_size) return false;
  if (effect_->numInputs < 0 || effect_->numOutputs < 0) return false;
  if (inputs.size() < static_cast<std::size_t>(effect_->numInputs) ||
      outputs.size() < static_cast<std::size_t>(effect_->numOutputs)) {
    return false;
  }
  if (midi.size() > midi_events_.size()) ReserveEvents(midi.size());

  auto* block = reinterpret_cast<VstEvents*>(events_block_.data());
  VstEvent** event_list = block->events;
  std::int32_t count = 0;
  for (const TimedMidi& message : midi) {
    if (message.bytes.empty()) continue;
    const auto delta =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(message.frame, 0, frames - 1));
    VstEvent* event = nullptr;
    if (message.bytes[0] == 0xF0) {
      VstMidiSysexEvent& sysex = sysex_events_[count];
      sysex = VstMidiSysexEvent{};
      sysex.type = kVstSysExType;
      sysex.byteSize = sizeof(VstMidiSysexEvent);
      sysex.deltaFrames = delta;
      sysex.dumpBytes = static_cast<std::int32_t>(message.bytes.size());
      // The plug-in reads the bytes; the interface has no const.
      sysex.sysexDump = reinterpret_cast<char*>(const_cast<std::uint8_t*>(message.bytes.data()));
      event = reinterpret_cast<VstEvent*>(&sysex);
    } else {
      VstMidiEvent& note = midi_events_[count];
      note = VstMidiEvent{};
      note.type = kVstMidiType;
      note.byteSize = sizeof(VstMidiEvent);
      note.deltaFrames = delta;
      const std::size_t n = std::min<std::size_t>(message.bytes.size(), 3);
      for (std::size_t i = 0; i < n; ++i) note.midiData[i] = static_cast<char>(message.bytes[i]);
      event = reinterpret_cast<VstEvent*>(&note);
    }
    event_list[count++] = event;
  }
  block->numEvents = count;
  block->reserved = 0;

  {
    std::lock_guard lock(RegistryMutex());
    UpdateTimeInfo();
  }
  float* no_buffer = nullptr;
  float** in = inputs.empty() ? &no_buffer : const_cast<float**>(inputs.data());
  float** out = outputs.empty() ? &no_buffer : const_cast<float**>(outputs.data());

  const auto start = Clock::now();
  if (count > 0) Dispatch(effProcessEvents, 0, 0, block);
  effect_->processReplacing(effect_, in, out, frames);
  plugin_seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
  sample_position_ += frames;
  return true;
}

bool HostedPlugin::EditorRect(vst2::ERect* rect) {
  ERect* answer = nullptr;
  Dispatch(effEditGetRect, 0, 0, &answer);
  if (answer == nullptr) return false;
  if (rect != nullptr) *rect = *answer;
  return true;
}

bool HostedPlugin::OpenEditor(std::uint64_t parent_window) {
  const std::intptr_t answer = Dispatch(
      effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent_window)));
  std::lock_guard lock(RegistryMutex());
  editor_open_ = answer != 0;
  return editor_open_;
}

void HostedPlugin::EditorIdle() { Dispatch(effEditIdle); }

void HostedPlugin::CloseEditor() {
  Dispatch(effEditClose);
  std::lock_guard lock(RegistryMutex());
  editor_open_ = false;
}

HostedPlugin::EditorSize HostedPlugin::requested_editor_size() const {
  std::lock_guard lock(RegistryMutex());
  return requested_editor_size_;
}

std::int32_t HostedPlugin::VstVersion() {
  return static_cast<std::int32_t>(Dispatch(effGetVstVersion));
}
std::int32_t HostedPlugin::Category() {
  return static_cast<std::int32_t>(Dispatch(effGetPlugCategory));
}

std::int32_t HostedPlugin::CanDo(std::string_view what) {
  std::string text(what);
  return static_cast<std::int32_t>(Dispatch(effCanDo, 0, 0, text.data()));
}

namespace {
template <typename Ask>
std::string ReadText(Ask ask) {
  char buffer[kTextBuffer] = {};
  ask(buffer);
  buffer[kTextBuffer - 1] = 0;
  return TerminatedText(buffer, kTextBuffer);
}
}  // namespace

std::string HostedPlugin::EffectName() {
  return ReadText([&](char* b) { Dispatch(effGetEffectName, 0, 0, b); });
}
std::string HostedPlugin::VendorString() {
  return ReadText([&](char* b) { Dispatch(effGetVendorString, 0, 0, b); });
}
std::string HostedPlugin::ProductString() {
  return ReadText([&](char* b) { Dispatch(effGetProductString, 0, 0, b); });
}
std::string HostedPlugin::ProgramName() {
  return ReadText([&](char* b) { Dispatch(effGetProgramName, 0, 0, b); });
}
std::string HostedPlugin::ProgramNameIndexed(std::int32_t index) {
  if (index < 0 || index >= NumPrograms()) return {};
  return ReadText([&](char* b) { Dispatch(effGetProgramNameIndexed, index, -1, b); });
}
std::string HostedPlugin::ParamName(std::int32_t index) {
  if (index < 0 || index >= NumParams()) return {};
  return ReadText([&](char* b) { Dispatch(effGetParamName, index, 0, b); });
}
std::string HostedPlugin::ParamLabel(std::int32_t index) {
  if (index < 0 || index >= NumParams()) return {};
  return ReadText([&](char* b) { Dispatch(effGetParamLabel, index, 0, b); });
}
std::string HostedPlugin::ParamDisplay(std::int32_t index) {
  if (index < 0 || index >= NumParams()) return {};
  return ReadText([&](char* b) { Dispatch(effGetParamDisplay, index, 0, b); });
}

std::int32_t HostedPlugin::GetProgram() {
  return static_cast<std::int32_t>(Dispatch(effGetProgram));
}

void HostedPlugin::SetProgram(std::int32_t program) {
  if (program < 0 || program >= NumPrograms()) return;
  Dispatch(effBeginSetProgram);
  Dispatch(effSetProgram, 0, program);
  Dispatch(effEndSetProgram);
}

float HostedPlugin::GetParameter(std::int32_t index) {
  if (index < 0 || index >= NumParams() || effect_->getParameter == nullptr) return 0.0f;
  return effect_->getParameter(effect_, index);
}

void HostedPlugin::SetParameter(std::int32_t index, float value) {
  if (index < 0 || index >= NumParams() || effect_->setParameter == nullptr) return;
  effect_->setParameter(effect_, index, value);
}

std::vector<std::uint8_t> HostedPlugin::GetChunk(bool preset) {
  void* data = nullptr;
  const std::intptr_t size = Dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
  if (data == nullptr || size <= 0 || size > kMaxChunkBytes) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::intptr_t HostedPlugin::SetChunk(std::span<const std::uint8_t> bytes, bool preset) {
  // The plug-in may keep reading while it parses; it gets its own copy for the call.
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  return Dispatch(effSetChunk, preset ? 1 : 0, static_cast<std::intptr_t>(copy.size()),
                  copy.empty() ? nullptr : copy.data());
}

std::vector<RecordedAutomation> HostedPlugin::automation() const {
  std::lock_guard lock(RegistryMutex());
  return automation_;
}

std::vector<TimedMidi> HostedPlugin::midi_output() const {
  std::lock_guard lock(RegistryMutex());
  return midi_output_;
}

void HostedPlugin::ClearRecordings() {
  std::lock_guard lock(RegistryMutex());
  automation_.clear();
  midi_output_.clear();
}

// Called with RegistryMutex() held.
void HostedPlugin::RecordEvents(const VstEvents* events) {
  if (events == nullptr) return;
  const std::int32_t count = std::clamp(events->numEvents, 0, kMaxEventsPerCall);
  // The pointer array really holds numEvents entries: index it through a plain pointer.
  VstEvent* const* list = events->events;
  for (std::int32_t i = 0; i < count; ++i) {
    const VstEvent* event = list[i];
    if (event == nullptr || midi_output_.size() >= kMaxRecorded) continue;
    TimedMidi message;
    message.frame = sample_position_ + std::max(event->deltaFrames, 0);
    if (event->type == kVstMidiType) {
      const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
      const auto status = static_cast<std::uint8_t>(midi->midiData[0]);
      const std::size_t length = MidiMessageLength(status);
      for (std::size_t b = 0; b < length; ++b) {
        message.bytes.push_back(static_cast<std::uint8_t>(midi->midiData[b]));
      }
    } else if (event->type == kVstSysExType) {
      const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
      if (sysex->sysexDump == nullptr || sysex->dumpBytes <= 0 ||
          sysex->dumpBytes > kMaxSysexBytes) {
        continue;
      }
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(sysex->sysexDump);
      message.bytes.assign(bytes, bytes + sysex->dumpBytes);
    } else {
      continue;
    }
    midi_output_.push_back(std::move(message));
  }
}

// Called with RegistryMutex() held. Every pointer and index from the plug-in is checked; answers
// are those of a plain offline host.
std::intptr_t HostedPlugin::AnswerHostCallback(std::int32_t opcode, std::int32_t index,
                                               std::intptr_t value, void* ptr, float opt) {
  auto write_text = [ptr](const char* text) {
    // The interface gives these buffers at least 64 bytes; our texts are far shorter.
    if (ptr != nullptr) std::memcpy(ptr, text, std::strlen(text) + 1);
  };
  switch (opcode) {
    case audioMasterAutomate:
      if (effect_ != nullptr && index >= 0 && index < effect_->numParams &&
          automation_.size() < kMaxRecorded) {
        automation_.push_back({index, opt});
      }
      return 0;
    case audioMasterVersion:
      return 2400;
    case audioMasterCurrentId:
      return effect_ != nullptr ? effect_->uniqueID : 0;
    case audioMasterWantMidi:
      return 1;
    case audioMasterGetTime:
      return reinterpret_cast<std::intptr_t>(&time_info_);
    case audioMasterProcessEvents:
      RecordEvents(static_cast<const VstEvents*>(ptr));
      return 1;
    case audioMasterTempoAt:
      return static_cast<std::intptr_t>(settings_.tempo * 10000.0);
    case audioMasterGetNumAutomatableParameters:
      return effect_ != nullptr ? effect_->numParams : 0;
    case audioMasterGetParameterQuantization:
      return 1;
    case audioMasterNeedIdle:
      return 1;
    case audioMasterGetSampleRate:
      return static_cast<std::intptr_t>(settings_.sample_rate);
    case audioMasterGetBlockSize:
      return settings_.block_size;
    case audioMasterGetVendorString:
      write_text("Lumivade");
      return ptr != nullptr ? 1 : 0;
    case audioMasterGetProductString:
      write_text("Wavoric");
      return ptr != nullptr ? 1 : 0;
    case audioMasterGetVendorVersion:
      return 1;
    case audioMasterCanDo: {
      if (ptr == nullptr) return 0;
      const auto* text = static_cast<const char*>(ptr);
      const std::string_view what(text, strnlen(text, 64));
      for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                              "receiveVstEvents", "receiveVstMidiEvent"}) {
        if (what == yes) return 1;
      }
      return 0;
    }
    case audioMasterSizeWindow:
      if (index <= 0 || value <= 0 || index > 16384 || value > 16384) return 0;
      requested_editor_size_ = {index, static_cast<std::int32_t>(value)};
      return editor_open_ ? 1 : 0;
    case audioMasterGetLanguage:
      return 1;  // English
    case audioMasterGetDirectory:
      return reinterpret_cast<std::intptr_t>(directory_.c_str());
    default:
      return 0;
  }
}

bool Render(HostedPlugin& plugin, std::int64_t frames, std::span<const TimedMidi> midi,
            const std::vector<std::vector<float>>& input, const BlockSink& sink, std::string* error,
            RenderTiming* timing) {
  const auto loop_start = Clock::now();
  const double plugin_before = plugin.plugin_seconds();
  double sink_seconds = 0.0;
  const std::int32_t block = plugin.settings().block_size;
  const int num_in = std::max(plugin.NumInputs(), 0);
  const int num_out = std::max(plugin.NumOutputs(), 0);
  frames = std::max<std::int64_t>(frames, 0);
  if (num_in > kMaxChannels || num_out > kMaxChannels) {
    if (error) {
      *error = "the plug-in reports " + std::to_string(num_in) + " inputs and " +
               std::to_string(num_out) + " outputs (at most " + std::to_string(kMaxChannels) +
               " each)";
    }
    return false;
  }

  // Events sorted by time and cut to blocks up front, so the loop only hands out spans.
  std::vector<TimedMidi> sorted;
  for (const TimedMidi& m : midi) {
    if (m.bytes.empty() || m.frame >= frames) continue;
    sorted.push_back({std::max<std::int64_t>(m.frame, 0), m.bytes});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });

  std::vector<std::vector<float>> in_buffers(num_in, std::vector<float>(block, 0.0f));
  std::vector<std::vector<float>> out_buffers(num_out, std::vector<float>(block, 0.0f));
  std::vector<float*> in_ptrs, out_ptrs;
  for (auto& b : in_buffers) in_ptrs.push_back(b.data());
  for (auto& b : out_buffers) out_ptrs.push_back(b.data());

  std::size_t next_event = 0;
  for (std::int64_t done = 0; done < frames;) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(block, frames - done));
    const std::size_t first_event = next_event;
    while (next_event < sorted.size() && sorted[next_event].frame < done + n) {
      sorted[next_event].frame -= done;
      ++next_event;
    }
    for (int c = 0; c < num_in; ++c) {
      float* dst = in_buffers[c].data();
      std::fill(dst, dst + n, 0.0f);
      if (input.empty()) continue;
      const std::vector<float>& src = input[c % input.size()];
      if (done < static_cast<std::int64_t>(src.size())) {
        const auto available =
            std::min<std::int64_t>(n, static_cast<std::int64_t>(src.size()) - done);
        std::copy(src.begin() + done, src.begin() + done + available, dst);
      }
    }
    const std::span<const TimedMidi> block_events(sorted.data() + first_event,
                                                  next_event - first_event);
    if (!plugin.ProcessBlock(in_ptrs, out_ptrs, n, block_events)) {
      if (error) *error = "the plug-in refused a block (not resumed or no processReplacing)";
      return false;
    }
    if (sink) {
      const auto sink_start = Clock::now();
      sink(out_ptrs, n);
      sink_seconds += std::chrono::duration<double>(Clock::now() - sink_start).count();
    }
    done += n;
  }
  if (timing) {
    timing->plugin_seconds = plugin.plugin_seconds() - plugin_before;
    timing->sink_seconds = sink_seconds;
    timing->total_seconds = std::chrono::duration<double>(Clock::now() - loop_start).count();
  }
  return true;
}

bool RenderToBuffers(HostedPlugin& plugin, std::int64_t frames, std::span<const TimedMidi> midi,
                     const std::vector<std::vector<float>>& input,
                     std::vector<std::vector<float>>* output, std::string* error) {
  const int num_out = std::max(plugin.NumOutputs(), 0);
  output->assign(num_out, {});
  for (auto& channel : *output)
    channel.reserve(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)));
  return Render(
      plugin, frames, midi, input,
      [output](std::span<float* const> out, std::int32_t n) {
        for (std::size_t c = 0; c < output->size(); ++c) {
          (*output)[c].insert((*output)[c].end(), out[c], out[c] + n);
        }
      },
      error);
}

void AddNote(std::vector<TimedMidi>* midi, int key, std::int64_t start, std::int64_t length,
             int velocity) {
  const auto k = static_cast<std::uint8_t>(key & 0x7F);
  midi->push_back({start, {0x90, k, static_cast<std::uint8_t>(velocity & 0x7F)}});
  midi->push_back({start + std::max<std::int64_t>(length, 0), {0x80, k, 0}});
}

}  // namespace wv::vsthost
