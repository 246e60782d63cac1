// The offline VST 2 host of tests and tools (never linked into the plug-in): the owner of one
// hosted plug-in (hosting/vst's VstHostedPlugin, which loads the library and answers its host
// callback) that keeps the transport, the rate and block size and the recordings, and drives the
// plug-in block by block.
//
// Threads: a HostedPlugin is driven from one thread at a time (the caller's). The plug-in may call
// the host callback from any thread (some plug-ins run worker threads): the wrapper finds its
// owner without blocking, and the owner keeps its recordings and transport under its own mutex.
// Recording allocates; this host is for offline work. Recordings are capped (see vst_host.cpp) so
// a plug-in flooding the callback cannot exhaust memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/vst/vst_hosted_plugin.h"
#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"

namespace wv::vsthost {

// Why a Load failed: the wrapper's own reasons.
using LoadError = VstHostedPlugin::LoadError;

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

// A call through which the plug-in told the host of a change, in the order made: automation
// (audioMasterAutomate, with the index and value), the start and the end of an edit
// (audioMasterBeginEdit, audioMasterEndEdit, with the index) or a display update
// (audioMasterUpdateDisplay).
struct RecordedHostCall {
  std::int32_t opcode = 0;
  std::int32_t index = 0;
  float value = 0.0f;
};

// What the host answers the plug-in about the transport and the processing set-up.
struct HostSettings {
  double sample_rate = 44100.0;
  std::int32_t block_size = 512;
  double tempo = 120.0;
};

class HostedPlugin : private VST_HostApp {
 public:
  // Loads the library, finds its entry ("VSTPluginMain", then "main"), calls it, checks the
  // effect's magic and opens the effect (the wrapper's Load). On failure answers null, sets
  // `error_kind` and writes the wrapper's one-line message to `error`.
  static std::unique_ptr<HostedPlugin> Load(const std::string& path, std::string* error,
                                            LoadError* error_kind = nullptr);

  // Suspends when resumed, closes when opened, then unloads the library.
  ~HostedPlugin();
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  vst2::AEffect* effect() const { return plugin_.Effect(); }
  const std::string& path() const { return path_; }
  VstHostedPlugin& hosted() { return plugin_; }

  // Set-up, in the order hosts use: Open (the effect is open once loaded: kept for callers),
  // SetSampleRate, SetBlockSize, Resume.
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

  // Effect facts, capped as the wrapper caps them.
  std::int32_t NumInputs() const { return plugin_.NumInputs(); }
  std::int32_t NumOutputs() const { return plugin_.NumOutputs(); }
  std::int32_t NumPrograms() const { return plugin_.NumPrograms(); }
  std::int32_t NumParams() const;
  std::int32_t Flags() const { return plugin_.GetFlags(); }
  std::int32_t UniqueId() const { return plugin_.UniqueId(); }
  bool IsSynth() const { return (Flags() & vst2::effFlagsIsSynth) != 0; }
  bool ProgramsAreChunks() const { return plugin_.ProgramChunks(); }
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
  bool HasEditor() const { return plugin_.HasEditor(); }
  bool EditorRect(vst2::ERect* rect);
  bool OpenEditor(std::uint64_t parent_window);
  void EditorIdle();
  void CloseEditor();
  bool editor_open() const { return editor_open_; }
  // The last size the plug-in asked for with audioMasterSizeWindow (0 x 0 before any; the call is
  // answered 0, as every hosted plug-in sees it). Thread-safe.
  struct EditorSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
  };
  EditorSize requested_editor_size() const;

  // What the plug-in sent through the host callback (copies; thread-safe).
  std::vector<RecordedAutomation> automation() const;
  std::vector<RecordedHostCall> host_calls() const;
  // Called with each host call as it is recorded, on the plug-in's thread and inside its call
  // (as a host answers it), outside the recordings' lock; empty: none. Thread-safe. Returns once
  // no other thread is inside the observer it replaces, so the caller may then destroy what that
  // observer reaches.
  using HostCallObserver = std::function<void(const RecordedHostCall&)>;
  void set_host_call_observer(HostCallObserver observer);
  std::vector<TimedMidi> midi_output() const;  // frames are absolute sample positions
  void ClearRecordings();
  std::int64_t sample_position() const { return sample_position_.load(std::memory_order_acquire); }
  const HostSettings& settings() const { return settings_; }
  void set_tempo(double bpm) { settings_.tempo = bpm; }
  // Time spent inside the plug-in's event and processing calls of ProcessBlock while timed
  // (off by default: the two clock readings of each block are a host's cost a render pays).
  void set_timed(bool timed) { timed_ = timed; }
  bool timed() const { return timed_; }
  double plugin_seconds() const { return plugin_seconds_; }

  // The host callback every hosted plug-in receives (tests call it as a plug-in would).
  static vst2::audioMasterCallback Callback();

 private:
  HostedPlugin() : plugin_(this) {}
  // VST_HostApp: what the wrapper forwards.
  void RequestIdle() override {}
  void StopIdle() override {}
  void ProcessEvents(const vst2::VstEvents* events) override;
  const vst2::VstTimeInfo* GetTime(int filter) override;
  int GetSampleRate() override;
  int GetBlockSize() override;
  int OpenFileSelector(bool, std::u16string_view, std::u16string*) override { return 0; }
  void Automate(int index, float value) override;
  void BeginEdit(int index) override;
  void EndEdit(int index) override;
  void UpdateDisplay() override;
  // Records the call (takes mutex_), then tells the observer.
  void RecordHostCall(std::int32_t opcode, int index, float value);
  // The transport at the start of the last block (under mutex_).
  void UpdateTimeInfo();

  VstHostedPlugin plugin_;
  std::string path_;
  bool resumed_ = false;
  bool editor_open_ = false;
  HostSettings settings_;  // rate and block size guarded by mutex_
  // The start of the next block and of the last block begun: written by the driving thread
  // only, read by the plug-in's threads (its MIDI output, its time).
  std::atomic<std::int64_t> sample_position_{0};
  std::atomic<std::int64_t> block_start_{0};
  bool timed_ = false;
  double plugin_seconds_ = 0.0;
  vst2::VstTimeInfo time_info_{};  // guarded by mutex_, made when the plug-in asks
  mutable std::mutex mutex_;

  // Events handed to the plug-in for one block; reserved up front so blocks do not allocate.
  vst2::VstEventList events_{64};

  std::vector<RecordedAutomation> automation_;  // guarded by mutex_
  std::vector<RecordedHostCall> host_calls_;    // guarded by mutex_
  HostCallObserver observer_;                   // guarded by mutex_
  int observing_ = 0;                           // calls inside an observer; guarded by mutex_
  std::condition_variable observed_;            // signalled as each of those ends
  std::vector<TimedMidi> midi_output_;          // guarded by mutex_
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
