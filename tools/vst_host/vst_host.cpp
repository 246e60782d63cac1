/*
 * Runs a VST2 plug-in as a host would: HostedPlugin forwards calls to the wrapper plugin_, answers
 * the plug-in's calls back and records them. Render cuts a stretch of time into blocks, and
 * ProcessBlock hands each block's MIDI over before its audio, then moves the sample position on.
 * The plug-in must be resumed before blocks are accepted, and no block may exceed the set block
 * size. The mutex guards the recordings, the time info and the observer; it is released before the
 * observer runs or a new rate or block size is passed on, since either may lead back into methods
 * that lock it.
 */
#include "tools/vst_host/vst_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/text/codepage.h"

namespace wv::vsthost {
namespace vst_host_cpp {
namespace {

// Caps on what one plug-in may make the host record or read.
constexpr std::size_t kMaxRecorded = 1 << 20;
// Events beyond this count in a single call from the plug-in are dropped.
constexpr std::int32_t kMaxEventsPerCall = 1 << 16;
constexpr std::int32_t kMaxSysexBytes = 1 << 20;
constexpr int kMaxChannels = 256;
// This is 256 MiB; GetChunk treats a larger size as no chunk at all.
constexpr std::intptr_t kMaxChunkBytes = std::intptr_t{256} << 20;

// The length of a MIDI message from its status byte (running status is not used in VST events).
std::size_t MidiMessageLength(std::uint8_t status) {
  // A data byte where a status byte belongs counts as a message of one byte.
  if (status < 0x80) return 1;
  if (status < 0xC0) return 3;
  // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other channel
  // messages carry two.
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  if (status == 0xF2) return 3;
  // SysEx (0xF0) lands here too, so callers that want the whole dump must handle it before asking
  // for a length.
  return 1;
}

using Clock = std::chrono::steady_clock;

}  // namespace
}  // namespace vst_host_cpp

std::unique_ptr<HostedPlugin> HostedPlugin::Load(const std::string& path, std::string* error,
                                                 LoadError* error_kind) {
  // Reset first, so a successful load does not leave the caller reading an old error kind.
  if (error_kind) *error_kind = LoadError::kNone;
  std::unique_ptr<HostedPlugin> plugin(new HostedPlugin());
  plugin->path_ = path;
  VstHostedPlugin::LoadReport report;
  // Zero means success. Otherwise the report supplies the reason, and the unfinished object is
  // destroyed on return.
  if (plugin->plugin_.Load(wv::Utf8ToUtf16(path), &report) != 0) {
    if (error) *error = wv::Utf16ToUtf8(report.text);
    if (error_kind) *error_kind = report.error;
    return nullptr;
  }
  return plugin;
}

HostedPlugin::~HostedPlugin() {
  if (plugin_.IsLoaded()) {
    // Shutdown goes from the editor to processing to the library, each step only if it was started
    // and not yet undone.
    if (editor_open_) CloseEditor();
    if (resumed_) Suspend();
  }
  // Here, while this owner is whole: the wrapper calls back into it while unloading.
  plugin_.Unload();
}

vst2::audioMasterCallback HostedPlugin::Callback() { return &VstHostedPlugin::AudioMasterCallback; }

std::intptr_t HostedPlugin::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                     void* ptr, float opt) {
  return plugin_.Dispatch(opcode, index, value, ptr, opt);
}

// Sends nothing to the plug-in, so calling it has no effect.
void HostedPlugin::Open() {}

void HostedPlugin::SetSampleRate(double rate) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(rate > 0.0)) return;
  {
    std::lock_guard lock(mutex_);
    settings_.sample_rate = rate;
  }
  // Called without the lock because the plug-in may answer by asking for the rate or the time, and
  // both take the mutex. The new rate is already stored, so such a call sees it.
  plugin_.SetSampleRate(static_cast<float>(rate));
}

// This size is also the upper limit for the frames ProcessBlock accepts; zero and negative sizes
// are ignored.
void HostedPlugin::SetBlockSize(std::int32_t size) {
  if (size <= 0) return;
  {
    std::lock_guard lock(mutex_);
    settings_.block_size = size;
  }
  plugin_.SetBlockSize(size);
  // One note-on and one note-off per sample is far beyond what renders send; more still works,
  // at the cost of one allocation in that block.
  events_.Reserve(std::max(64, size));
}

// The flag makes repeated calls harmless. Suspend undoes the two steps in reverse: processing
// stops before the plug-in is suspended.
void HostedPlugin::Resume() {
  if (resumed_) return;
  plugin_.Resume();
  plugin_.Dispatch(vst2::effStartProcess);
  resumed_ = true;
}

void HostedPlugin::Suspend() {
  if (!resumed_) return;
  plugin_.Dispatch(vst2::effStopProcess);
  plugin_.Suspend();
  resumed_ = false;
}

// The caller must hold mutex_, since settings_ and time_info_ are used here.
void HostedPlugin::UpdateTimeInfo() {
  vst2::VstTimeInfo& t = time_info_;
  t = vst2::VstTimeInfo{};
  // Uses the start of the current block rather than sample_position_, so the time stays the same
  // throughout one block.
  t.samplePos = static_cast<double>(block_start_.load(std::memory_order_acquire));
  t.sampleRate = settings_.sample_rate;
  t.tempo = settings_.tempo;
  // Seconds times beats per second: 120000 samples at 48000 Hz are 2.5 s, at tempo 120 that is
  // quarter note 5. The bar start is then floor(5 / 4) * 4 = 4.
  t.ppqPos = t.samplePos / settings_.sample_rate * settings_.tempo / 60.0;
  t.timeSigNumerator = 4;
  t.timeSigDenominator = 4;
  t.barStartPos = std::floor(t.ppqPos / 4.0) * 4.0;
  t.flags = vst2::kVstTransportPlaying | vst2::kVstPpqPosValid | vst2::kVstTempoValid |
            vst2::kVstBarsValid | vst2::kVstTimeSigValid;
}

// The argument is ignored and the same fields are filled each time. The pointer leads to a member
// that the next call overwrites.
const vst2::VstTimeInfo* HostedPlugin::GetTime(int) {
  std::lock_guard lock(mutex_);
  UpdateTimeInfo();
  return &time_info_;
}

int HostedPlugin::GetSampleRate() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(settings_.sample_rate);
}

int HostedPlugin::GetBlockSize() {
  std::lock_guard lock(mutex_);
  return settings_.block_size;
}

void HostedPlugin::Automate(int index, float value) {
  {
    std::lock_guard lock(mutex_);
    // Only indices of real parameters enter the automation list, while RecordHostCall below keeps
    // any index. The inner scope ends first because RecordHostCall takes the same mutex.
    if (plugin_.IsLoaded() && index >= 0 && index < NumParams() &&
        automation_.size() < vst_host_cpp::kMaxRecorded) {
      automation_.push_back({index, value});
    }
  }
  RecordHostCall(vst2::audioMasterAutomate, index, value);
}

void HostedPlugin::BeginEdit(int index) { RecordHostCall(vst2::audioMasterBeginEdit, index, 0.0f); }

void HostedPlugin::EndEdit(int index) { RecordHostCall(vst2::audioMasterEndEdit, index, 0.0f); }

void HostedPlugin::UpdateDisplay() { RecordHostCall(vst2::audioMasterUpdateDisplay, 0, 0.0f); }

namespace vst_host_cpp {
namespace {
// True on a thread while it is inside a host call observer.
thread_local bool observing_here = false;
}  // namespace
}  // namespace vst_host_cpp

// Observers run without the lock, so they may call methods that take it. The count observing_ is
// raised in the same locked section that copies the observer, which lets set_host_call_observer
// know that a copy is still in use. A full recording stops the list from growing but not the
// observer from being called.
void HostedPlugin::RecordHostCall(std::int32_t opcode, int index, float value) {
  const RecordedHostCall call{opcode, index, value};
  HostCallObserver observer;
  {
    std::lock_guard lock(mutex_);
    // Calls for indices outside the list are recorded as they came: tests look for them.
    if (host_calls_.size() < vst_host_cpp::kMaxRecorded) host_calls_.push_back(call);
    observer = observer_;
    if (observer) ++observing_;
  }
  if (!observer) return;
  // Calls can nest: an observer may set a parameter and the plug-in may report that back on the
  // same thread. Restoring the earlier value keeps the flag true until the outermost call ends.
  const bool outer = vst_host_cpp::observing_here;
  vst_host_cpp::observing_here = true;
  observer(call);
  vst_host_cpp::observing_here = outer;
  {
    std::lock_guard lock(mutex_);
    --observing_;
  }
  observed_.notify_all();
}

// Called from outside an observer, this returns only when no observer call is running, so whatever
// the old observer refers to may then be destroyed. Called from inside one, it returns at once and
// the old observer may still be running.
void HostedPlugin::set_host_call_observer(HostCallObserver observer) {
  std::unique_lock lock(mutex_);
  observer_ = std::move(observer);
  // An observer that replaces itself would wait for its own call.
  if (!vst_host_cpp::observing_here) observed_.wait(lock, [this] { return observing_ == 0; });
}

// Event frames are relative to this block, not to the start of the render. A refused block sends
// nothing to the plug-in and leaves the sample position where it was.
bool HostedPlugin::ProcessBlock(std::span<float* const> inputs, std::span<float* const> outputs,
                                std::int32_t frames, std::span<const TimedMidi> midi) {
  if (!plugin_.IsRunning() || !resumed_ || plugin_.Effect()->processReplacing == nullptr) {
    return false;
  }
  if (frames <= 0 || frames > settings_.block_size) return false;
  // The counts are capped before the narrowing to int, so a huge span cannot turn into a small or
  // negative number.
  if (!plugin_.ChannelsFit(
          static_cast<int>(std::min<std::size_t>(inputs.size(), vst_host_cpp::kMaxChannels)),
          static_cast<int>(std::min<std::size_t>(outputs.size(), vst_host_cpp::kMaxChannels)))) {
    return false;
  }
  // Allocates only when a block brings more events than SetBlockSize reserved for.
  if (midi.size() > static_cast<std::size_t>(events_.Capacity())) {
    events_.Reserve(static_cast<int>(midi.size()));
  }
  events_.Clear();
  for (const TimedMidi& message : midi) {
    if (message.bytes.empty()) continue;
    // An event outside the block is moved to its nearest edge: with 64 frames, frame 70 becomes 63
    // and frame -3 becomes 0.
    const auto delta =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(message.frame, 0, frames - 1));
    const std::uint8_t status = message.bytes[0];
    // Channel messages are cut to their length; SysEx goes whole.
    const int length = status == 0xF0
                           ? static_cast<int>(message.bytes.size())
                           : static_cast<int>(std::min<std::size_t>(
                                 message.bytes.size(), vst_host_cpp::MidiMessageLength(status)));
    events_.Add(delta, message.bytes.data(), length);
  }
  // With no channels on one side the plug-in still gets a valid pointer to an array, whose single
  // entry is null.
  float* no_buffer = nullptr;
  float** in = inputs.empty() ? &no_buffer : const_cast<float**>(inputs.data());
  float** out = outputs.empty() ? &no_buffer : const_cast<float**>(outputs.data());

  const std::int64_t block_start = sample_position_.load(std::memory_order_relaxed);
  // Published before the plug-in runs, because it may ask for the time while handling the events
  // or the audio.
  block_start_.store(block_start, std::memory_order_release);
  vst_host_cpp::Clock::time_point start;
  if (timed_) start = vst_host_cpp::Clock::now();
  // VST2 expects a block's events before the process call they belong to.
  if (!events_.Empty()) plugin_.ProcessEvents(events_.Block());
  plugin_.ProcessReplacing(in, out, frames);
  if (timed_)
    plugin_seconds_ += std::chrono::duration<double>(vst_host_cpp::Clock::now() - start).count();
  // Advanced only after processing, so MIDI the plug-in sends from inside the call is stamped
  // relative to the start of this block.
  sample_position_.store(block_start + frames, std::memory_order_release);
  return true;
}

bool HostedPlugin::EditorRect(vst2::ERect* rect) {
  const VstHostedPlugin::Rect answer = plugin_.EditGetRect();
  // A rectangle that did not come from the plug-in counts as none; OpenEditorInFrame then asks
  // again once the editor is open.
  if (!answer.fromPlugin) return false;
  if (rect != nullptr) {
    rect->left = static_cast<std::int16_t>(answer.left);
    rect->top = static_cast<std::int16_t>(answer.top);
    rect->right = static_cast<std::int16_t>(answer.right);
    rect->bottom = static_cast<std::int16_t>(answer.bottom);
  }
  return true;
}

bool HostedPlugin::OpenEditor(std::uint64_t parent_window) {
  const std::intptr_t answer = plugin_.EditOpen(parent_window);
  // Remembered so that the destructor closes only an editor that did open.
  editor_open_ = answer != 0;
  return editor_open_;
}

void HostedPlugin::EditorIdle() { plugin_.Dispatch(vst2::effEditIdle); }

void HostedPlugin::CloseEditor() {
  plugin_.EditClose();
  editor_open_ = false;
}

HostedPlugin::EditorSize HostedPlugin::requested_editor_size() const {
  const VstHostedPlugin::Size size = plugin_.RequestedEditorSize();
  return {size.width, size.height};
}

// The count comes from the plug-in, so it is clamped before it serves as a bound for indices.
// Automate calls this while holding mutex_, so it must not take the lock itself.
std::int32_t HostedPlugin::NumParams() const {
  return plugin_.IsLoaded()
             ? std::clamp(plugin_.Effect()->numParams, 0, VstHostedPlugin::kMaxParams)
             : 0;
}

std::int32_t HostedPlugin::VstVersion() { return plugin_.GetVstVersion(); }
std::int32_t HostedPlugin::Category() {
  return static_cast<std::int32_t>(plugin_.Dispatch(vst2::effGetPlugCategory));
}

// Reduced to 1 or 0, so the negative answer VST2 allows is never returned from here.
std::int32_t HostedPlugin::CanDo(std::string_view what) {
  return plugin_.CanDo(wv::Utf8ToUtf16(what)) ? 1 : 0;
}

std::string HostedPlugin::EffectName() { return plugin_.ReadText(vst2::effGetEffectName); }
std::string HostedPlugin::VendorString() { return plugin_.ReadText(vst2::effGetVendorString); }
std::string HostedPlugin::ProductString() { return plugin_.ReadText(vst2::effGetProductString); }
std::string HostedPlugin::ProgramName() { return plugin_.ReadText(vst2::effGetProgramName); }
std::string HostedPlugin::ProgramNameIndexed(std::int32_t index) {
  // An index out of range gives an empty string without asking the plug-in; the parameter texts
  // below do the same.
  if (index < 0 || index >= NumPrograms()) return {};
  return plugin_.ReadText(vst2::effGetProgramNameIndexed, index, -1);
}
std::string HostedPlugin::ParamName(std::int32_t index) {
  if (index < 0 || index >= NumParams()) return {};
  return plugin_.ReadText(vst2::effGetParamName, index);
}
std::string HostedPlugin::ParamLabel(std::int32_t index) {
  if (index < 0 || index >= NumParams()) return {};
  return plugin_.ReadText(vst2::effGetParamLabel, index);
}
std::string HostedPlugin::ParamDisplay(std::int32_t index) {
  if (index < 0 || index >= NumParams()) return {};
  return plugin_.ReadText(vst2::effGetParamDisplay, index);
}

std::int32_t HostedPlugin::GetProgram() { return plugin_.GetProgram(); }

void HostedPlugin::SetProgram(std::int32_t program) {
  if (program < 0 || program >= NumPrograms()) return;
  // The begin and end calls tell the plug-in that the parameter changes in between belong to one
  // program change.
  plugin_.Dispatch(vst2::effBeginSetProgram);
  plugin_.SetProgram(program);
  plugin_.Dispatch(vst2::effEndSetProgram);
}

float HostedPlugin::GetParameter(std::int32_t index) { return plugin_.GetParameter(index); }

void HostedPlugin::SetParameter(std::int32_t index, float value) {
  plugin_.SetParameter(index, value);
}

std::vector<std::uint8_t> HostedPlugin::GetChunk(bool preset) {
  void* data = nullptr;
  const std::intptr_t size = plugin_.GetChunk(&data, preset);
  // No data, a size of zero or less and a size over the cap all give an empty vector, so callers
  // cannot tell them apart.
  if (data == nullptr || size <= 0 || size > vst_host_cpp::kMaxChunkBytes) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The memory belongs to the plug-in, so the bytes are copied before it runs again.
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::intptr_t HostedPlugin::SetChunk(std::span<const std::uint8_t> bytes, bool preset) {
  // The plug-in may keep reading while it parses; it gets its own copy for the call.
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  // An empty chunk goes out as a null pointer with size 0.
  return plugin_.SetChunk(copy.empty() ? nullptr : copy.data(),
                          static_cast<std::intptr_t>(copy.size()), preset);
}

std::vector<RecordedAutomation> HostedPlugin::automation() const {
  // Returns a copy made under the lock, because the plug-in may add entries from another thread
  // while the caller reads.
  std::lock_guard lock(mutex_);
  return automation_;
}

std::vector<RecordedHostCall> HostedPlugin::host_calls() const {
  std::lock_guard lock(mutex_);
  return host_calls_;
}

std::vector<TimedMidi> HostedPlugin::midi_output() const {
  std::lock_guard lock(mutex_);
  return midi_output_;
}

void HostedPlugin::ClearRecordings() {
  // The sample position is left alone, so MIDI recorded afterwards keeps counting from the start
  // of processing.
  std::lock_guard lock(mutex_);
  automation_.clear();
  host_calls_.clear();
  midi_output_.clear();
}

// Takes MIDI the plug-in sends to the host. Frames are stored as absolute positions: with the
// block starting at 1024, a delta of 10 is recorded as 1034.
void HostedPlugin::ProcessEvents(const vst2::VstEvents* events) {
  if (events == nullptr) return;
  std::lock_guard lock(mutex_);
  // A negative count from the plug-in becomes 0.
  const std::int32_t count = std::clamp(events->numEvents, 0, vst_host_cpp::kMaxEventsPerCall);
  vst2::VstEvent* const* list = EventPointers(*events);
  for (std::int32_t i = 0; i < count; ++i) {
    const vst2::VstEvent* event = list[i];
    if (event == nullptr || midi_output_.size() >= vst_host_cpp::kMaxRecorded) continue;
    TimedMidi message;
    message.frame =
        sample_position_.load(std::memory_order_acquire) + std::max(event->deltaFrames, 0);
    if (event->type == vst2::kVstMidiType) {
      const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(event);
      const auto status = static_cast<std::uint8_t>(midi->midiData[0]);
      // The length is at most 3, which stays within the four data bytes of a VST2 MIDI event.
      const std::size_t length = vst_host_cpp::MidiMessageLength(status);
      for (std::size_t b = 0; b < length; ++b) {
        message.bytes.push_back(static_cast<std::uint8_t>(midi->midiData[b]));
      }
    } else if (event->type == vst2::kVstSysExType) {
      const auto* sysex = reinterpret_cast<const vst2::VstMidiSysexEvent*>(event);
      if (sysex->sysexDump == nullptr || sysex->dumpBytes <= 0 ||
          sysex->dumpBytes > vst_host_cpp::kMaxSysexBytes) {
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

bool Render(HostedPlugin& plugin, std::int64_t frames, std::span<const TimedMidi> midi,
            const std::vector<std::vector<float>>& input, const BlockSink& sink, std::string* error,
            RenderTiming* timing) {
  // The plug-in's calls are timed only for a caller that asks.
  struct TimedWhile {
    HostedPlugin& plugin;
    bool was;
    // Runs on every return path, so the caller's timing setting comes back even when a block is
    // refused.
    ~TimedWhile() { plugin.set_timed(was); }
  } timed_while{plugin, plugin.timed()};
  if (timing != nullptr) plugin.set_timed(true);
  const auto loop_start = vst_host_cpp::Clock::now();
  // The plug-in's seconds add up over its lifetime; the difference at the end covers this render
  // alone.
  const double plugin_before = plugin.plugin_seconds();
  double sink_seconds = 0.0;
  const std::int32_t block = plugin.settings().block_size;
  const int num_in = std::max(plugin.NumInputs(), 0);
  const int num_out = std::max(plugin.NumOutputs(), 0);
  frames = std::max<std::int64_t>(frames, 0);
  // Checked before the buffers are allocated, since the counts come from the plug-in.
  if (num_in > vst_host_cpp::kMaxChannels || num_out > vst_host_cpp::kMaxChannels) {
    if (error) {
      *error = "the plug-in reports " + std::to_string(num_in) + " inputs and " +
               std::to_string(num_out) + " outputs (at most " +
               std::to_string(vst_host_cpp::kMaxChannels) + " each)";
    }
    return false;
  }

  // Events sorted by time and cut to blocks up front, so the loop only hands out spans.
  std::vector<TimedMidi> sorted;
  for (const TimedMidi& m : midi) {
    // Events at or past the end are dropped, while those before the start move to frame 0.
    if (m.bytes.empty() || m.frame >= frames) continue;
    sorted.push_back({std::max<std::int64_t>(m.frame, 0), m.bytes});
  }
  // Stability matters: events on the same frame keep the caller's order, so a note-off given
  // before a note-on stays before it.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });

  std::vector<std::vector<float>> in_buffers(num_in, std::vector<float>(block, 0.0f));
  std::vector<std::vector<float>> out_buffers(num_out, std::vector<float>(block, 0.0f));
  std::vector<float*> in_ptrs, out_ptrs;
  for (auto& b : in_buffers) in_ptrs.push_back(b.data());
  for (auto& b : out_buffers) out_ptrs.push_back(b.data());

  std::size_t next_event = 0;
  for (std::int64_t done = 0; done < frames;) {
    // The last block may be shorter: 1000 frames in blocks of 512 run as 512 and 488.
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(block, frames - done));
    const std::size_t first_event = next_event;
    while (next_event < sorted.size() && sorted[next_event].frame < done + n) {
      // Made relative to the block as ProcessBlock expects: frame 600 in the block starting at 512
      // becomes 88. Events not yet reached stay absolute, which the loop condition relies on.
      sorted[next_event].frame -= done;
      ++next_event;
    }
    for (int c = 0; c < num_in; ++c) {
      float* dst = in_buffers[c].data();
      // Clearing first leaves silence where the input is missing or ends inside the block.
      std::fill(dst, dst + n, 0.0f);
      if (input.empty()) continue;
      // Input channels are reused in turn when the plug-in has more: a mono input feeds both sides
      // of a stereo plug-in.
      const std::vector<float>& src = input[c % input.size()];
      if (done < static_cast<std::int64_t>(src.size())) {
        const auto available =
            std::min<std::int64_t>(n, static_cast<std::int64_t>(src.size()) - done);
        std::copy(src.begin() + done, src.begin() + done + available, dst);
      }
    }
    const std::span<const TimedMidi> block_events(sorted.data() + first_event,
                                                  next_event - first_event);
    // On refusal the sink has already received the earlier blocks, and the timing is not filled
    // in.
    if (!plugin.ProcessBlock(in_ptrs, out_ptrs, n, block_events)) {
      if (error) *error = "the plug-in refused a block (not resumed or no processReplacing)";
      return false;
    }
    if (sink && timing != nullptr) {
      const auto sink_start = vst_host_cpp::Clock::now();
      // The buffers are reused for the next block, so a sink that wants to keep the samples must
      // copy them.
      sink(out_ptrs, n);
      sink_seconds +=
          std::chrono::duration<double>(vst_host_cpp::Clock::now() - sink_start).count();
    } else if (sink) {
      sink(out_ptrs, n);
    }
    done += n;
  }
  if (timing) {
    timing->plugin_seconds = plugin.plugin_seconds() - plugin_before;
    timing->sink_seconds = sink_seconds;
    // Counted from before the sorting and the allocation of buffers, so the total is more than
    // plug-in and sink time together.
    timing->total_seconds =
        std::chrono::duration<double>(vst_host_cpp::Clock::now() - loop_start).count();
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
  // Each block is appended to its channel. If Render fails midway, the output keeps the blocks
  // finished before that.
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
  // Key and velocity are masked to seven bits, not clamped: key 128 becomes 0. Velocity 128 also
  // becomes 0, which MIDI reads as a note-off.
  const auto k = static_cast<std::uint8_t>(key & 0x7F);
  midi->push_back({start, {0x90, k, static_cast<std::uint8_t>(velocity & 0x7F)}});
  // A negative length counts as 0. Both messages then share a frame, and the stable sort in Render
  // keeps the note-on first.
  midi->push_back({start + std::max<std::int64_t>(length, 0), {0x80, k, 0}});
}

}  // namespace wv::vsthost
