// A small VST 2 host for tests and tools (never linked into the plug-in): loads a plug-in library,
// answers its host callback, and drives it block by block.
//
// Threads: a HostedPlugin is driven from one thread at a time (the caller's). The plug-in may call
// the host callback from any thread (some plug-ins run worker threads): the callback finds its
// instance in a process-wide table and answers under one process-wide mutex, so an instance being
// destroyed is never answered half-way. Recording allocates; this host is for offline work.
// Recordings are capped (see vst_host.cpp) so a plug-in flooding the callback cannot exhaust
// memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vst2/aeffect.h"

namespace wv::vsthost {

enum class LoadError {
  kNone,
  kCannotOpenLibrary,  // no such file, or not a loadable shared library
  kNoEntry,            // neither "VSTPluginMain" nor "main" is exported
  kEntryReturnedNull,  // the entry answered no effect
  kBadMagic,           // the entry answered a structure that is not a VST 2 effect
};

// One MIDI message (1 to 3 bytes) or SysEx message at a sample frame.
struct TimedMidi {
  std::int64_t frame = 0;
  std::vector<std::uint8_t> bytes;
};

// A parameter change the plug-in reported through audioMasterAutomate.
struct RecordedAutomation {
  std::int32_t index = 0;
  float value = 0.0f;
};

// What the host answers the plug-in about the transport and the processing set-up.
struct HostSettings {
  double sample_rate = 44100.0;
  std::int32_t block_size = 512;
  double tempo = 120.0;
};

class HostedPlugin {
 public:
  // Loads the library, finds its entry ("VSTPluginMain", then "main"), calls it and checks the
  // effect's magic. Does not open the effect. On failure answers null, sets `error_kind` and
  // writes one line to `error` (without newline).
  static std::unique_ptr<HostedPlugin> Load(const std::string& path, std::string* error,
                                            LoadError* error_kind = nullptr);

  // Suspends when resumed, closes when opened, then unloads the library.
  ~HostedPlugin();
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  vst2::AEffect* effect() const { return effect_; }
  const std::string& path() const { return path_; }

  // Set-up, in the order hosts use: Open, SetSampleRate, SetBlockSize, Resume.
  void Open();
  void SetSampleRate(double rate);
  void SetBlockSize(std::int32_t size);
  void Resume();
  void Suspend();
  bool resumed() const { return resumed_; }

  // One block. `midi` frames are relative to the block start and must lie in [0, frames); they
  // are sent with effProcessEvents just before processReplacing. `inputs` holds numInputs
  // buffers and `outputs` numOutputs buffers of `frames` samples (missing ones are the caller's
  // fault and are refused). Answers false when the block was refused (not resumed, no
  // processReplacing, frames outside 1..block size, too few buffers).
  // Allocates nothing when the block's events fit the capacity reserved by SetBlockSize.
  bool ProcessBlock(std::span<float* const> inputs, std::span<float* const> outputs,
                    std::int32_t frames, std::span<const TimedMidi> midi = {});

  // Effect facts.
  std::int32_t NumInputs() const { return effect_->numInputs; }
  std::int32_t NumOutputs() const { return effect_->numOutputs; }
  std::int32_t NumPrograms() const { return effect_->numPrograms; }
  std::int32_t NumParams() const { return effect_->numParams; }
  std::int32_t Flags() const { return effect_->flags; }
  std::int32_t UniqueId() const { return effect_->uniqueID; }
  bool IsSynth() const { return (effect_->flags & vst2::effFlagsIsSynth) != 0; }
  bool ProgramsAreChunks() const { return (effect_->flags & vst2::effFlagsProgramChunks) != 0; }
  std::int32_t VstVersion();
  std::int32_t Category();
  std::int32_t CanDo(std::string_view what);

  // Texts, read through buffers larger than the interface's limits and always terminated.
  std::string EffectName();
  std::string VendorString();
  std::string ProductString();
  std::string ProgramName();                           // of the current program
  std::string ProgramNameIndexed(std::int32_t index);  // empty when the plug-in does not answer
  std::string ParamName(std::int32_t index);
  std::string ParamLabel(std::int32_t index);
  std::string ParamDisplay(std::int32_t index);

  std::int32_t GetProgram();
  void SetProgram(std::int32_t program);
  float GetParameter(std::int32_t index);
  void SetParameter(std::int32_t index, float value);

  // Chunks: a copy of the plug-in's bytes (empty when it has none); SetChunk answers the
  // plug-in's answer.
  std::vector<std::uint8_t> GetChunk(bool preset);
  std::intptr_t SetChunk(std::span<const std::uint8_t> bytes, bool preset);

  std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f);

  // The editor, as hosts drive it. EditorRect asks effEditGetRect and answers false (leaving
  // `rect` alone) when the plug-in hands out no rectangle; a rectangle is copied at once, since
  // the plug-in owns it. OpenEditor sends effEditOpen with the parent's X11 window id as the
  // pointer and answers the plug-in's answer; EditorIdle and CloseEditor send effEditIdle and
  // effEditClose whether or not an editor is open (plug-ins must take that). The destructor closes
  // an editor still open before the effect goes.
  bool HasEditor() const { return (effect_->flags & vst2::effFlagsHasEditor) != 0; }
  bool EditorRect(vst2::ERect* rect);
  bool OpenEditor(std::uint64_t parent_window);
  void EditorIdle();
  void CloseEditor();
  bool editor_open() const { return editor_open_; }
  // The last size the plug-in asked for with audioMasterSizeWindow (0 x 0 before any); the call
  // is answered 1 when an editor is open. Thread-safe.
  struct EditorSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  EditorSize requested_editor_size() const;

  // What the plug-in sent through the host callback (copies; thread-safe).
  std::vector<RecordedAutomation> automation() const;
  std::vector<TimedMidi> midi_output() const;  // frames are absolute sample positions
  void ClearRecordings();
  std::int64_t sample_position() const { return sample_position_; }
  const HostSettings& settings() const { return settings_; }
  void set_tempo(double bpm) { settings_.tempo = bpm; }
  // Time spent inside the plug-in's event and processing calls of ProcessBlock.
  double plugin_seconds() const { return plugin_seconds_; }

  // The host callback every loaded plug-in receives (tests call it as a plug-in would).
  static vst2::audioMasterCallback Callback();

  // The host callback's answer for this instance (public for the callback trampoline).
  std::intptr_t AnswerHostCallback(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt);

 private:
  HostedPlugin() = default;
  void RecordEvents(const vst2::VstEvents* events);
  void UpdateTimeInfo();
  void ReserveEvents(std::size_t count);

  std::string path_;
  void* library_ = nullptr;
  vst2::AEffect* effect_ = nullptr;
  bool opened_ = false;
  bool resumed_ = false;
  bool editor_open_ = false;
  EditorSize requested_editor_size_;  // guarded by the callback's mutex
  HostSettings settings_;
  std::int64_t sample_position_ = 0;
  double plugin_seconds_ = 0.0;
  vst2::VstTimeInfo time_info_{};
  std::string directory_;  // answered to audioMasterGetDirectory

  // Events handed to the plug-in for one block; reserved up front so blocks do not allocate.
  std::vector<vst2::VstMidiEvent> midi_events_;
  std::vector<vst2::VstMidiSysexEvent> sysex_events_;
  std::vector<std::uintptr_t> events_block_;  // storage for one VstEvents of the capacity

  std::vector<RecordedAutomation> automation_;
  std::vector<TimedMidi> midi_output_;
};

// Runs a whole render block by block: sends `midi` (absolute frames, any order; messages at one
// frame keep their order; frames past the end are dropped, negative ones play at 0) and the
// `input` channels (non-interleaved; shorter inputs are padded with silence; plug-in input c
// reads input channel c modulo the channel count, so a mono file feeds every input), and hands
// each block of numOutputs channels to `sink`. The plug-in must be opened, set up and resumed.
// Answers false, with a line in `error`, when a block is refused or the plug-in reports more than
// 256 inputs or outputs.
struct RenderTiming {
  double plugin_seconds = 0.0;  // inside the plug-in's event and processing calls
  double sink_seconds = 0.0;    // inside `sink` (writing files is not the host's cost)
  double total_seconds = 0.0;   // the whole block loop
  double HostSeconds() const { return total_seconds - plugin_seconds - sink_seconds; }
};
using BlockSink = std::function<void(std::span<float* const> outputs, std::int32_t frames)>;
bool Render(HostedPlugin& plugin, std::int64_t frames, std::span<const TimedMidi> midi,
            const std::vector<std::vector<float>>& input, const BlockSink& sink, std::string* error,
            RenderTiming* timing = nullptr);

// The same, collecting numOutputs channels of `frames` samples.
bool RenderToBuffers(HostedPlugin& plugin, std::int64_t frames, std::span<const TimedMidi> midi,
                     const std::vector<std::vector<float>>& input,
                     std::vector<std::vector<float>>* output, std::string* error);

// Note-on at `start`, note-off (velocity 0) at `start + length`, on MIDI channel 1.
void AddNote(std::vector<TimedMidi>* midi, int key, std::int64_t start, std::int64_t length,
             int velocity);

}  // namespace wv::vsthost
