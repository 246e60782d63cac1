#include "hosting/vst/ug_vst_plugin.h"

#include <algorithm>
#include <cstring>

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "platform/system/gui_lock.h"
#include "platform/text/fourcc.h"
#include "platform/text/numbers.h"

namespace ug_vst_plugin_cpp {
namespace {

// The 14-bit value that stands for 1.0: 127 x 128. Values above it (low bits set with the high
// bits at 127) are 1.0 too.
constexpr float kFullScale = 16256.0f;

constexpr std::u16string_view kChannelsOutgrown =
    u"VST Plugin: the plug-in reports more channels than it was opened with, or an impossible "
    u"number; it is silenced.";
constexpr std::u16string_view kMidiFlood =
    u"VST Plugin: the plug-in sent more MIDI in one sub-block than a design takes (1024 events "
    u"or 65536 bytes); the rest is dropped.";
constexpr std::u16string_view kMidiLost =
    u"VST Plugin: some MIDI did not reach the plug-in (more than 4096 events for one call, or a "
    u"message without a VST event form); a note-off of a note it plays is never dropped.";
constexpr std::u16string_view kMidiOutsideCall =
    u"VST Plugin: the plug-in sent MIDI outside its processing call (from its editor or a thread "
    u"of its own); a design takes the plug-in's MIDI only from inside the call, so it is dropped.";
// The largest sample a plug-in's output may hold: far above any signal (1.0 is 10 V, full scale;
// 1000 is 60 dB over it), far below what breaks the modules downstream.
constexpr float kSampleBound = 1000.0f;

constexpr std::u16string_view kFewerOutputs =
    u"VST Plugin: the plug-in reports fewer outputs than it was opened with; each output it no "
    u"longer writes is silenced.";

}  // namespace
}  // namespace ug_vst_plugin_cpp

ug_vst_plugin::ug_vst_plugin()
    : events_(kEventsPerCall),
      fromPlugin_(kEventsFromPluginPerSubBlock),
      fromPluginBytes_(kBytesFromPluginPerSubBlock) {
  std::fill(std::begin(firstEntry_), std::end(firstEntry_), -1);
}

// The kept events belong to the pool, which goes with the module.
ug_vst_plugin::~ug_vst_plugin() = default;

void ug_vst_plugin::SetPlugin(VstHostedPlugin* plugin, IVstParameterList* parameters) {
  plugin_ = plugin;
  parameters_ = parameters;
  const int count = parameters_ != nullptr ? std::max(parameters_->Count(), 0) : 0;
  // Each parameter is listed under at most four controller numbers.
  entries_.assign(static_cast<std::size_t>(count) * 4, MapEntry{nullptr, -1});
}

void ug_vst_plugin::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::MidiIn(u"MIDI In").Notes(u"MIDI Input Plug"),
          kit::EnumIn(u"Channel", &channel_, u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                      IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
              .Default(u"-1")
              .Notes(u"MIDI Channel"),
          kit::MidiOut(u"MIDI Out", &midiOut_).Notes(u"MIDI Output Plug"),
          // Groups: the design object repeats them once per channel of the plug-in.
          kit::AudioIn(u"Signal in", nullptr, IO_DYNAMIC | IO_NON_LINEAR_AUDIO_IN).Default(u"0"),
          kit::AudioOut(u"Signal Out", nullptr, IO_DYNAMIC),
          kit::BoolIn(u"ProcessReplacing Fix", &replacingFix_, IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Some Plugins malfunction in 'ProcessReplacing' mode. This works around "
                     u"the 'bug'"),
          kit::BoolIn(u"Data Alignment Fix", &alignmentFix_, IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Some Plugins expect audio aligned in memory. This fixes the problem "
                     u"(with some performance overhead)"),
          kit::BoolIn(u"MIDI Automation", &midiAutomation_, IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Enables Automation of incoming MIDI to plugin's paramters"),
          kit::BoolIn(u"Controls On Panel", &controlsOnPanel_, IO_MINIMISED).Default(u"0"),
      });
}

int ug_vst_plugin::Open() {
  ug_base::Open();
  inputBlocks_.clear();
  outputBlocks_.clear();
  for (int i = 0; i < GetPlugCount(); ++i) {
    UPlug* plug = GetPlug(i);
    if (plug == nullptr || plug->datatype != DT_AUDIO) continue;
    (plug->direction == DR_IN ? inputBlocks_ : outputBlocks_).push_back(plug->GetSamplePtr());
  }
  const bool loaded = plugin_ != nullptr && plugin_->IsRunning();
  const int inputs =
      std::max(static_cast<int>(inputBlocks_.size()), loaded ? plugin_->NumInputs() : 0);
  const int outputs =
      std::max(static_cast<int>(outputBlocks_.size()), loaded ? plugin_->NumOutputs() : 0);
  // At least one entry each: the plug-in always gets valid arrays.
  inputPointers_.assign(static_cast<std::size_t>(std::max(inputs, 1)), nullptr);
  outputPointers_.assign(static_cast<std::size_t>(std::max(outputs, 1)), nullptr);
  const std::size_t block = static_cast<std::size_t>(std::max(BlockSize(), kStagedRun * 2));
  // The copies of the inputs the direct routines hand the plug-in (silence beyond the plugs),
  // and the outputs beyond the plugs.
  scratchIn_.assign(inputPointers_.size(), std::vector<float>(block, 0.0f));
  scratchOut_.assign(
      outputPointers_.size() - std::min(outputPointers_.size(), outputBlocks_.size()),
      std::vector<float>(block, 0.0f));
  stagedIn_.assign(inputPointers_.size(), std::vector<float>(kStagedRun, 0.0f));
  stagedOut_.assign(outputPointers_.size(), std::vector<float>(kStagedRun, 0.0f));
  stagedCount_ = 0;
  reported_ = false;
  fewerReported_ = false;
  badOutputReported_ = false;
  flooded_ = false;
  floodReported_ = false;
  lossReported_ = false;
  outsideCallReported_ = false;
  lostAtOpen_ = DroppedMidi();
  outsideCallAtOpen_ = outsideCall_.load(std::memory_order_relaxed);
  // A plug-in started afresh plays no note.
  ReleaseMidi();
  std::fill(std::begin(heldNotes_), std::end(heldNotes_), 0);
  heldCount_ = 0;
  openOutputs_ = loaded ? plugin_->NumOutputs() : 0;
  liveOutputs_ = static_cast<std::size_t>(openOutputs_);

  if (loaded) {
    const float rate = master != nullptr ? master->GetSampleRate() : 44100.0f;
    // Runs of 32 samples with "Data Alignment Fix": the plug-in is never told less.
    const int size = std::max(BlockSize(), kStagedRun);
    plugin_->SetSampleRate(rate);
    plugin_->SetBlockSize(size);
    plugin_->Resume();
    plugin_->SetSampleRate(rate);
    plugin_->SetBlockSize(size);
  }
  for (int i = 0; i < GetPlugCount(); ++i) {
    UPlug* plug = GetPlug(i);
    if (plug != nullptr && plug->datatype == DT_AUDIO && plug->direction == DR_OUT) {
      plug->SetState(clock, ST_RUN);
    }
  }
  const UPlug* channel_plug = FindPlugById(kChannel);
  const UPlug* automation_plug = FindPlugById(kMidiAutomation);
  channelPlug_ = channel_plug != nullptr ? channel_plug->index : -1;
  automationPlug_ = automation_plug != nullptr ? automation_plug->index : -1;
  staged_ = !alignmentFix_;  // forces the selection below
  SelectRoutine();
  BuildControllerMap();
  return 0;
}

int ug_vst_plugin::Close() {
  if (plugin_ != nullptr && plugin_->IsRunning()) plugin_->Suspend();
  ReleaseMidi();
  return ug_base::Close();
}

void ug_vst_plugin::SelectRoutine() {
  const bool replacing = plugin_ != nullptr && plugin_->CanReplacing() && !replacingFix_;
  const bool staged = alignmentFix_;
  if (staged != staged_) {
    // A fresh start of the staging: nothing staged, nothing to read.
    stagedCount_ = 0;
    for (auto& buffer : stagedIn_) std::fill(buffer.begin(), buffer.end(), 0.0f);
    for (auto& buffer : stagedOut_) std::fill(buffer.begin(), buffer.end(), 0.0f);
  }
  staged_ = staged;
  replacing_ = replacing;
  if (staged) {
    for (std::size_t i = 0; i < inputPointers_.size(); ++i) inputPointers_[i] = stagedIn_[i].data();
    for (std::size_t i = 0; i < outputPointers_.size(); ++i) {
      outputPointers_[i] = stagedOut_[i].data();
    }
    if (replacing) {
      SetProcess(&ug_vst_plugin::StagedRoutine<true>);
    } else {
      SetProcess(&ug_vst_plugin::StagedRoutine<false>);
    }
  } else if (replacing) {
    SetProcess(&ug_vst_plugin::DirectRoutine<true>);
  } else {
    SetProcess(&ug_vst_plugin::DirectRoutine<false>);
  }
}

void ug_vst_plugin::OnPlugStateChange(SampleTime, connector*, state_type) {
  // Only the two fix options change the routine; the others keep it as it is.
  const bool replacing = plugin_ != nullptr && plugin_->CanReplacing() && !replacingFix_;
  if (alignmentFix_ != staged_ || replacing != replacing_) SelectRoutine();
}

bool ug_vst_plugin::PassesChannel(int channel, std::uint8_t status) noexcept {
  return channel == -1 || (status & 0x0F) == channel || (status & 0xF0) == 0xF0;
}

void ug_vst_plugin::DoProcess(int buffer_offset, int sample_count) {
  // The budget for MIDI back from the plug-in is the sub-block's, however many calls it makes.
  blockEvents_ = 0;
  blockBytes_ = 0;
  // MIDI leaves the queue before the base loop sees it (the loop would cut the run at each
  // message): controllers for the parameters become controller events, the rest is kept for the
  // plug-in at its own time (the staging hands it over with the input of the same samples, so
  // it keeps the audio's delay).
  const SampleTime end = clock + sample_count;
  if (sample_count > 0 && HasPendingEvents() && PeekFirstEvent()->timeStamp < end) {
    // "Channel" and "MIDI Automation" as they stand at each message: a new value due before a
    // message in this block applies to it (the base loop writes the pins themselves later).
    std::int16_t channel = channel_;
    bool automation = midiAutomation_;
    WavoricEvent* kept_first = nullptr;
    WavoricEvent* kept_last = nullptr;
    WavoricEvent* due = DetachDueEvents(end - 1);
    while (due != nullptr) {
      WavoricEvent* event = due;
      due = NextInChain(due);
      if (event->eventType != UET_EVENT_MIDI) {
        if (event->eventType == UET_EVENT_SETPIN && event->parm1 == channelPlug_) {
          channel = static_cast<std::int16_t>(event->parm3);
        } else if (event->eventType == UET_EVENT_SETPIN && event->parm1 == automationPlug_) {
          automation = event->parm3 != 0;
        }
        // Everything else goes back in order, for the base loop.
        AddEvent(event, false);
        continue;
      }
      const int length = event->parm2;
      std::uint8_t inline_bytes[4];
      std::memcpy(inline_bytes, &event->parm3, 4);
      const bool inline_message = length > 0 && length <= 4;
      const bool channel_ok = inline_message && PassesChannel(channel, inline_bytes[0]);
      const int controller = inline_bytes[1];
      if (automation && channel_ok && inline_bytes[0] != 0xF0 && (inline_bytes[0] & 0xF0) == 0xB0 &&
          length >= 3 && controller < 128 && firstEntry_[controller] >= 0) {
        // The message's own event becomes the controller event, so no flood of controllers
        // needs an event more than it brought.
        event->eventType = kControllerEvent;
        event->parm1 = controller;
        event->parm2 = inline_bytes[2];
        AddEvent(event, false);
        continue;
      }
      const bool keep = (length > 4 && event->ExtraData() != nullptr) ||
                        (inline_message && (inline_bytes[0] == 0xF0 || channel_ok));
      if (!keep) {
        RecycleEvent(event);
        continue;
      }
      AppendToChain(kept_first, kept_last, event);
    }
    if (kept_first != nullptr) KeepMidi(kept_first, kept_last);
  }
  ug_base::DoProcess(buffer_offset, sample_count);
  ReportLosses();
}

void ug_vst_plugin::ReportLosses() noexcept {
  if (!lossReported_ && DroppedMidi() != lostAtOpen_) {
    lossReported_ = true;
    ShowMessage(ug_vst_plugin_cpp::kMidiLost);
  }
  if (flooded_ && !floodReported_) {
    floodReported_ = true;
    ShowMessage(ug_vst_plugin_cpp::kMidiFlood);
  }
  if (!outsideCallReported_ && outsideCall_.load(std::memory_order_relaxed) != outsideCallAtOpen_) {
    outsideCallReported_ = true;
    ShowMessage(ug_vst_plugin_cpp::kMidiOutsideCall);
  }
}

void ug_vst_plugin::KeepMidi(WavoricEvent* first, WavoricEvent* last) noexcept {
  if (keptFirst_ == nullptr) {
    keptFirst_ = first;
    keptLast_ = last;
    return;
  }
  if (keptLast_->timeStamp <= first->timeStamp) {
    SetNextInChain(keptLast_, first);
    keptLast_ = last;
    return;
  }
  // Earlier than some kept event (an event posted late): the two chains merged, the kept events
  // first among equal times.
  WavoricEvent* a = keptFirst_;
  WavoricEvent* b = first;
  WavoricEvent* head = nullptr;
  WavoricEvent* tail = nullptr;
  while (a != nullptr || b != nullptr) {
    WavoricEvent*& from = (b == nullptr || (a != nullptr && a->timeStamp <= b->timeStamp)) ? a : b;
    WavoricEvent* taken = from;
    from = NextInChain(taken);
    if (tail != nullptr) {
      SetNextInChain(tail, taken);
    } else {
      head = taken;
    }
    tail = taken;
  }
  SetNextInChain(tail, nullptr);
  keptFirst_ = head;
  keptLast_ = tail;
}

void ug_vst_plugin::ReleaseMidi() noexcept {
  for (WavoricEvent** chain : {&keptFirst_, &sent_}) {
    for (WavoricEvent* e = *chain; e != nullptr;) {
      WavoricEvent* next = NextInChain(e);
      RecycleEvent(e);
      e = next;
    }
    *chain = nullptr;
  }
  keptLast_ = nullptr;
}

bool ug_vst_plugin::Admit(const std::uint8_t* bytes, int length) noexcept {
  // Kept true: events in the list + notes held <= the list's capacity, so a note-off of a held
  // note always finds room.
  const int taken = events_.Size() + heldCount_;
  const int capacity = events_.Capacity();
  const std::uint8_t status = bytes[0];
  const int kind = status & 0xF0;
  if (length >= 3 && (kind == 0x80 || kind == 0x90)) {
    const int note = (status & 0x0F) << 7 | (bytes[1] & 0x7F);
    std::uint64_t& word = heldNotes_[note >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (note & 63);
    const bool held = (word & bit) != 0;
    if (kind == 0x90 && bytes[2] != 0) {
      if (taken + (held ? 1 : 2) > capacity) return false;
      if (!held) {
        word |= bit;
        ++heldCount_;
      }
      return true;
    }
    if (held) {
      word &= ~bit;
      --heldCount_;
      return true;
    }
  }
  return taken + 1 <= capacity;
}

void ug_vst_plugin::SendEvents(SampleTime start, int count) noexcept {
  // What the last call was handed is the plug-in's no longer.
  for (WavoricEvent* e = sent_; e != nullptr;) {
    WavoricEvent* next = NextInChain(e);
    RecycleEvent(e);
    e = next;
  }
  sent_ = nullptr;
  events_.Clear();
  WavoricEvent* sent_last = nullptr;
  while (keptFirst_ != nullptr && keptFirst_->timeStamp - start < count) {
    WavoricEvent* event = keptFirst_;
    keptFirst_ = NextInChain(event);
    if (keptFirst_ == nullptr) keptLast_ = nullptr;
    AppendToChain(sent_, sent_last, event);
    const int length = event->parm2;
    const std::uint8_t* bytes =
        length > 4 ? event->ExtraData() : reinterpret_cast<const std::uint8_t*>(&event->parm3);
    if (bytes == nullptr || length <= 0) continue;
    if (!Admit(bytes, length)) {
      ++droppedMidi_;
      continue;
    }
    const auto delta = static_cast<std::int32_t>(std::max<SampleTime>(event->timeStamp - start, 0));
    events_.Add(delta, bytes, length);
  }
  if (!events_.Empty() && plugin_ != nullptr) plugin_->ProcessEvents(events_.Block());
}

void ug_vst_plugin::DiscardEvents(SampleTime start, int count) noexcept {
  while (keptFirst_ != nullptr && keptFirst_->timeStamp - start < count) {
    WavoricEvent* event = keptFirst_;
    keptFirst_ = NextInChain(event);
    RecycleEvent(event);
  }
  if (keptFirst_ == nullptr) keptLast_ = nullptr;
}

bool ug_vst_plugin::CanCall() noexcept {
  if (plugin_ == nullptr || !plugin_->IsRunning()) {
    if (plugin_ != nullptr && plugin_->HasFailed() && !reported_) {
      reported_ = true;
      // Built once, at the failure (texts are made on the audio thread only when reported).
      const std::u16string text = plugin_->TakeFailureMessage();
      if (!text.empty()) ShowMessage(text);
    }
    return false;
  }
  if (!plugin_->ChannelsFit(static_cast<int>(inputPointers_.size()),
                            static_cast<int>(outputPointers_.size()))) {
    if (!reported_) {
      reported_ = true;
      ShowMessage(ug_vst_plugin_cpp::kChannelsOutgrown);
    }
    return false;
  }
  // Fewer outputs: the call writes only those; the routines silence the rest.
  const int outputs = plugin_->NumOutputs();
  liveOutputs_ = static_cast<std::size_t>(outputs);
  if (outputs < openOutputs_ && !fewerReported_) {
    fewerReported_ = true;
    ShowMessage(ug_vst_plugin_cpp::kFewerOutputs);
  }
  return true;
}

template <bool kReplacing>
void ug_vst_plugin::Call(float** inputs, float** outputs, int count, SampleTime time) noexcept {
  inCall_ = true;
  callTime_ = time;
  callCount_ = std::max(count, 1);
  if constexpr (kReplacing) {
    plugin_->ProcessReplacing(inputs, outputs, count);
  } else {
    plugin_->Process(inputs, outputs, count);
  }
  inCall_ = false;
  SendFromPlugin();
  // A plug-in that threw inside the call is silent from now on; its message goes out once.
  if (plugin_->HasFailed()) CanCall();
}

void ug_vst_plugin::SendFromPlugin() noexcept {
  if (fromPluginCount_ == 0) return;
  const auto first = fromPlugin_.begin();
  const auto last = first + fromPluginCount_;
  const auto earlier = [](const FromPlugin& a, const FromPlugin& b) {
    return a.time < b.time || (a.time == b.time && a.order < b.order);
  };
  // Once, stably (arrival order among equal times): each event then goes to the back of the
  // queues it reaches.
  if (!std::is_sorted(first, last, earlier)) std::sort(first, last, earlier);
  for (auto it = first; it != last; ++it) {
    const std::uint8_t* bytes = it->offset < 0 ? it->bytes : fromPluginBytes_.data() + it->offset;
    midiOut_.SendBytes(it->time, bytes, it->length);
  }
  fromPluginCount_ = 0;
  fromPluginUsed_ = 0;
}

void ug_vst_plugin::KeepOutputsWithinBound(float* const* outputs, std::size_t count,
                                           int sample_count) noexcept {
  int bad = -1;  // the first output with such a sample
  for (std::size_t i = 0; i < count; ++i) {
    if (!CopyWithinBound(outputs[i], outputs[i], sample_count, ug_vst_plugin_cpp::kSampleBound) &&
        bad < 0)
      bad = static_cast<int>(i);
  }
  if (bad < 0 || badOutputReported_) return;
  badOutputReported_ = true;
  // Built once an Open, at the first such sample.
  try {
    ShowMessage(wv::FormatWide(
        "VST Plugin: output %d of the plug-in gave samples that are not numbers, are infinite "
        "or lie beyond ±1000; the design gets silence in their place. (%s).",
        bad + 1, plugin_ != nullptr ? plugin_->Path() : std::u16string()));
  } catch (...) {
  }
}

void ug_vst_plugin::Silence(int buffer_offset, int sample_count) {
  for (float* block : outputBlocks_) {
    std::fill(block + buffer_offset, block + buffer_offset + sample_count, 0.0f);
  }
}

template <bool kReplacing>
void ug_vst_plugin::DirectRoutine(int buffer_offset, int sample_count) {
  if (!CanCall()) {
    DiscardEvents(clock, sample_count);
    Silence(buffer_offset, sample_count);
    return;
  }
  SendEvents(clock, sample_count);
  const auto count = static_cast<std::size_t>(sample_count);
  const std::size_t ins = inputBlocks_.size();
  const std::size_t outs = outputBlocks_.size();
  // The plug-in reads copies, refreshed for every call: an input plug's block is the output of
  // the module feeding it, which other modules read too (or a default held for the whole run),
  // and a plug-in may write into its inputs. Inputs beyond the plugs get silence.
  for (std::size_t i = 0; i < inputPointers_.size(); ++i) {
    float* copy = scratchIn_[i].data();
    if (i < ins && inputBlocks_[i] != nullptr) {
      std::memcpy(copy, inputBlocks_[i] + buffer_offset, count * sizeof(float));
    } else {
      std::fill(copy, copy + count, 0.0f);
    }
    inputPointers_[i] = copy;
  }
  for (std::size_t i = 0; i < outs; ++i) outputPointers_[i] = outputBlocks_[i] + buffer_offset;
  for (std::size_t i = outs; i < outputPointers_.size(); ++i) {
    outputPointers_[i] = scratchOut_[i - outs].data();
  }
  if constexpr (!kReplacing) {
    for (float* out : outputPointers_) std::fill(out, out + count, 0.0f);
  } else {
    // Plugs past the plug-in's present outputs are not written by the call: silence, never the
    // last run over again.
    for (std::size_t i = liveOutputs_; i < outs; ++i) {
      std::fill(outputPointers_[i], outputPointers_[i] + count, 0.0f);
    }
  }
  Call<kReplacing>(inputPointers_.data(), outputPointers_.data(), sample_count, clock);
  KeepOutputsWithinBound(outputPointers_.data(), outs, sample_count);
}

template <bool kReplacing>
void ug_vst_plugin::StagedRoutine(int buffer_offset, int sample_count) {
  // The staging is a 32-sample run the plug-in has not been given yet and the output of the run
  // before it: sample k of the run being staged goes in as the previous run's sample k comes
  // out. So every output sample is the plug-in's output for the input exactly kStagedRun
  // samples earlier, whatever the lengths of the module's runs, and the MIDI handed with a run
  // (at its own times) and sent back from it keeps that delay too. Before the first call the
  // previous run is silence: one stretch of kStagedRun samples where the staging starts.
  const std::size_t ins = std::min(inputBlocks_.size(), stagedIn_.size());
  const std::size_t outs = std::min(outputBlocks_.size(), stagedOut_.size());
  int done = 0;
  while (done < sample_count) {
    const int c = std::min(kStagedRun - stagedCount_, sample_count - done);
    const auto bytes = static_cast<std::size_t>(c) * sizeof(float);
    // The plug-in's inputs beyond the plugs are staged as silence too, refreshed for every call
    // (a plug-in may write into its inputs).
    for (std::size_t i = 0; i < stagedIn_.size(); ++i) {
      float* staged = stagedIn_[i].data() + stagedCount_;
      if (i < ins && inputBlocks_[i] != nullptr) {
        std::memcpy(staged, inputBlocks_[i] + buffer_offset + done, bytes);
      } else {
        std::fill(staged, staged + c, 0.0f);
      }
    }
    for (std::size_t i = 0; i < outs; ++i) {
      std::memcpy(outputBlocks_[i] + buffer_offset + done, stagedOut_[i].data() + stagedCount_,
                  bytes);
    }
    stagedCount_ += c;
    done += c;
    if (stagedCount_ < kStagedRun) continue;
    // A whole run staged, and the previous run's output all read: the call writes over it.
    const SampleTime run_start = clock + done - kStagedRun;
    // Checked before every call: a plug-in may change its channel counts inside the previous
    // call of this same run.
    if (CanCall()) {
      SendEvents(run_start, kStagedRun);
      if constexpr (!kReplacing) {
        for (float* out : outputPointers_) std::fill(out, out + kStagedRun, 0.0f);
      } else {
        for (std::size_t i = liveOutputs_; i < outputPointers_.size(); ++i) {
          std::fill(outputPointers_[i], outputPointers_[i] + kStagedRun, 0.0f);
        }
      }
      // The call's output reaches the module's outputs one run later.
      Call<kReplacing>(inputPointers_.data(), outputPointers_.data(), kStagedRun,
                       run_start + kStagedRun);
      KeepOutputsWithinBound(outputPointers_.data(), outs, kStagedRun);
    } else {
      DiscardEvents(run_start, kStagedRun);
      for (float* out : outputPointers_) std::fill(out, out + kStagedRun, 0.0f);
    }
    stagedCount_ = 0;
  }
}

void ug_vst_plugin::ReceiveFromPlugin(const wv::vst2::VstEvents* events) noexcept {
  if (events == nullptr) return;
  // Another thread (a plug-in's worker or editor) never reaches "MIDI Out": only the audio
  // thread, inside the call, may post to the modules downstream. The test of the thread comes
  // first, so that no other thread reads the call's state.
  if (!wv::IsAudioThread() || !inCall_) {
    const std::int64_t count = std::max(events->numEvents, 0);
    droppedFromPlugin_.fetch_add(count, std::memory_order_relaxed);
    if (count > 0) outsideCall_.fetch_add(count, std::memory_order_relaxed);
    return;
  }
  // The sub-block's budget: every event looked at (null and unknown ones too) takes one of
  // kEventsFromPluginPerSubBlock, every message kept its bytes of kBytesFromPluginPerSubBlock.
  // What does not fit is dropped and counted; events past the budget are not even read.
  const int count = std::max(events->numEvents, 0);
  const int looked_at = std::min(count, kEventsFromPluginPerSubBlock - blockEvents_);
  blockEvents_ += looked_at;
  std::int64_t dropped = count - looked_at;
  wv::vst2::VstEvent* const* list = EventPointers(*events);
  for (int i = 0; i < looked_at; ++i) {
    const wv::vst2::VstEvent* event = list[i];
    if (event == nullptr) continue;
    const std::uint8_t* bytes = nullptr;
    int length = 0;
    if (event->type == wv::vst2::kVstMidiType) {
      const auto* midi = reinterpret_cast<const wv::vst2::VstMidiEvent*>(event);
      bytes = reinterpret_cast<const std::uint8_t*>(midi->midiData);
      length = ShortMidiMessageLength(bytes[0]);
    } else if (event->type == wv::vst2::kVstSysExType) {
      const auto* sysex = reinterpret_cast<const wv::vst2::VstMidiSysexEvent*>(event);
      if (sysex->sysexDump == nullptr || sysex->dumpBytes <= 0) continue;
      bytes = reinterpret_cast<const std::uint8_t*>(sysex->sysexDump);
      length = sysex->dumpBytes;
    } else {
      continue;
    }
    if (length > kBytesFromPluginPerSubBlock - blockBytes_) {
      ++dropped;
      continue;
    }
    blockBytes_ += length;
    // Kept until the call returns (the plug-in's bytes are its own only during this callback):
    // a short message in its record, a SysEx in the byte store. Inside the call's samples: a
    // delta past them (or a garbage one) would leave an event waiting downstream for hours. The
    // budget bounds both stores.
    FromPlugin& kept = fromPlugin_[static_cast<std::size_t>(fromPluginCount_)];
    kept.time = callTime_ + std::clamp(event->deltaFrames, 0, callCount_ - 1);
    kept.order = fromPluginCount_++;
    kept.length = length;
    if (event->type == wv::vst2::kVstMidiType) {
      std::memcpy(kept.bytes, bytes, 4);  // midiData holds 4 bytes whatever the length
      kept.offset = -1;
    } else if (length <= 4) {
      std::memcpy(kept.bytes, bytes, static_cast<std::size_t>(length));
      kept.offset = -1;
    } else {
      std::memcpy(fromPluginBytes_.data() + fromPluginUsed_, bytes,
                  static_cast<std::size_t>(length));
      kept.offset = fromPluginUsed_;
      fromPluginUsed_ += length;
    }
  }
  if (dropped > 0) {
    droppedFromPlugin_.fetch_add(dropped, std::memory_order_relaxed);
    flooded_ = true;
  }
}

void ug_vst_plugin::OnNotify(int code, int value) {
  if (code == kNotifyControllersChanged) {
    BuildControllerMap();
    return;
  }
  ug_base::OnNotify(code, value);
}

void ug_vst_plugin::BuildControllerMap() noexcept {
  std::fill(std::begin(firstEntry_), std::end(firstEntry_), -1);
  if (parameters_ == nullptr) return;
  int used = 0;
  const auto list = [&](int number, IVstParameterProxy* parameter) {
    if (number < 0 || number > 127 || used >= static_cast<int>(entries_.size())) return;
    entries_[static_cast<std::size_t>(used)] = {parameter, firstEntry_[number]};
    firstEntry_[number] = used++;
  };
  // From the last to the first, each put in front: every list runs in the design's order.
  const int count = std::min(parameters_->Count(), static_cast<int>(entries_.size() / 4));
  for (int i = count - 1; i >= 0; --i) {
    IVstParameterProxy* parameter = parameters_->At(i);
    if (parameter == nullptr) continue;
    const int id = parameter->GetControllerId();
    if (id == -1) continue;
    const int kind = (id >> 24) & 0xFF;
    if (kind == IVstParameterProxy::kKindCc) {
      const int number = id & 0xFF;
      if (number > 127) continue;  // no such controller
      list(number, parameter);
      if (number < 32) list(number + 32, parameter);
    } else if (kind == IVstParameterProxy::kKindRpn) {
      for (int number : {101, 100, 6, 38}) list(number, parameter);
    } else if (kind == IVstParameterProxy::kKindNrpn) {
      for (int number : {99, 98, 6, 38}) list(number, parameter);
    }
  }
}

void ug_vst_plugin::HandleEvent(WavoricEvent* event) {
  if (event->eventType != kControllerEvent) {
    ug_base::HandleEvent(event);
    return;
  }
  ApplyController(event->parm1, event->parm2 & 0x7F);
}

void ug_vst_plugin::ApplyController(int controller, int value) noexcept {
  // Parameter numbers are 14 bits; setting one half keeps the other (-1 becomes a number once
  // both halves have arrived).
  switch (controller) {
    case 98:
      nrpnNumber_ = (nrpnNumber_ & 0x3F80) | value;
      rpnNumber_ = -1;
      return;
    case 99:
      nrpnNumber_ = (nrpnNumber_ & 0x7F) | value << 7;
      rpnNumber_ = -1;
      return;
    case 100:
      rpnNumber_ = (rpnNumber_ & 0x3F80) | value;
      nrpnNumber_ = -1;
      return;
    case 101:
      rpnNumber_ = (rpnNumber_ & 0x7F) | value << 7;
      nrpnNumber_ = -1;
      return;
    default:
      break;
  }
  if (controller < 0 || controller > 127) return;
  bool changed = false;
  for (int at = firstEntry_[controller]; at >= 0;
       at = entries_[static_cast<std::size_t>(at)].next) {
    IVstParameterProxy* parameter = entries_[static_cast<std::size_t>(at)].parameter;
    const int id = parameter->GetControllerId();
    const int kind = (id >> 24) & 0xFF;
    // The controller that carries the parameter's high 7 bits.
    int high = -1;
    if (kind == IVstParameterProxy::kKindCc) {
      high = id & 0xFF;
    } else if (kind == IVstParameterProxy::kKindRpn) {
      if (rpnNumber_ == (id & 0xFFFF)) high = 6;
    } else if (kind == IVstParameterProxy::kKindNrpn) {
      if (nrpnNumber_ == (id & 0xFFFF)) high = 6;
    }
    int midi = parameter->GetMidiValue() & 0x3FFF;
    if (high >= 0 && controller == high) {
      midi = (midi & 0x7F) | value << 7;
    } else if (high >= 0 && high < 32 && controller == high + 32) {
      midi = (midi & 0x3F80) | value;
    } else {
      continue;
    }
    parameter->SetMidiValue(midi);
    if (plugin_ != nullptr) {
      plugin_->SetParameter(
          parameter->GetParameterIndex(),
          std::min(static_cast<float>(midi) / ug_vst_plugin_cpp::kFullScale, 1.0f));
    }
    parameter->MarkChanged();
    changed = true;
  }
  if (changed) RequestUiRefresh();
}

// Registration.
const kit::ModuleType ug_vst_plugin::kType{
    .id = u"VST Plugin",
    .class_name = u"ug_vst_plugin",
    .name_string_id = 440,
    .group_string_id = 32829,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW | CF_CONTROL_VIEW_MISC,
};
