#include "engine/wv_audio_master.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/message_stream.h"
#include "engine/ug_base.h"
#include "platform/system/design_resource.h"
#include "platform/system/file_rule.h"
#include "platform/system/gui_lock.h"

namespace wv_audio_master_cpp {
namespace {

std::uint32_t MillisecondStamp() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// "noti": time in ms, a word receivers ignore, a word that once held the module's address (0:
// receivers find the module by the message's handle), the code and the value.
constexpr std::int32_t kNotifyPayloadBytes = 20;

}  // namespace
}  // namespace wv_audio_master_cpp

LaneMode LaneModeFromText(const char* text) {
  if (text == nullptr) return LaneMode::kBest;
  if (std::strcmp(text, "clone") == 0) return LaneMode::kPerClone;
  if (std::strcmp(text, "sse2") == 0) return LaneMode::kSse2;
  if (std::strcmp(text, "avx2") == 0) return LaneMode::kAvx2;
  return LaneMode::kBest;
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

WvAudioMaster::WvAudioMaster(IAudioMasterHost* host)
    : EventProcessor(nullptr), host_(host), guiToDsp_(kGuiToDspBytes) {
  timeInfo_.tempo = 120.0;
  SetLaneMode(LaneModeFromText(std::getenv("WAVORIC_LANES")));
  eventPool_->ReservePayloads(kPayloadSpares, kLargestPayload);
  RegisterHandle(this, kMasterHandle);
}

// The run list is left alone: its processors belong to the containers and may be gone already.
WvAudioMaster::~WvAudioMaster() {
  handles_.clear();
  // Parameters outlive the engine: none may stay marked as waiting in a ring that is gone.
  TakeWaitingParameters();
}

void WvAudioMaster::TakeWaitingParameters() {
  for (int r = parameterRead_.load(); r != parameterWrite_.load(); r = (r + 1) % kParameterSlots) {
    if (QueuedParameter* p = parameterRing_[static_cast<std::size_t>(r)].exchange(nullptr)) {
      p->inRing_.store(false);
    }
  }
  parameterRead_.store(parameterWrite_.load());
  for (QueuedParameter* p = deferredParameters_.exchange(nullptr); p != nullptr;) {
    QueuedParameter* next = p->nextDeferred_.load();
    p->nextDeferred_.store(nullptr);
    p->inRing_.store(false);
    p = next;
  }
}

// The block itself below 96 samples; otherwise B, the smallest divisor of the block that is at
// least 96, unless a divisor below 96 but above roughly 192 - B exists, which is preferred.
int WvAudioMaster::ChooseSubBlockSize(int n) {
  if (n <= 0) return 0;
  if (n < 96) return n;
  const int q = n / 96;
  int d = q;
  while (n % d != 0) --d;
  const int b = n / d;
  const int l = std::max(192 - b, 30);
  const int m = n / l;
  for (int e = q + 1; e < m; ++e) {
    if (n % e == 0) return n / e;
  }
  return b;
}

bool WvAudioMaster::SetBlockSize(int host_block_size) {
  if (host_block_size <= 0) return false;
  subBlockSize_ = ChooseSubBlockSize(host_block_size);
  return true;
}

bool WvAudioMaster::SetSampleRate(float rate) {
  if (!(rate > 0.0f) || !std::isfinite(rate)) return false;
  sampleRate_ = rate;
  return true;
}

int WvAudioMaster::ServicePeriod(double seconds) const {
  const double samples = seconds * static_cast<double>(sampleRate_);
  if (!(samples >= subBlockSize_)) return subBlockSize_;  // also NaN
  if (samples > 1e9) return 1000000000;
  return static_cast<int>(samples);
}

void WvAudioMaster::SetLaneMode(LaneMode mode) {
  static const bool avx2 = ProcessorHasAvx2();
  switch (mode) {
    case LaneMode::kPerClone:
      laneWidth_ = 0;
      break;
    case LaneMode::kSse2:
      laneWidth_ = 4;
      break;
    case LaneMode::kAvx2:
    case LaneMode::kBest:
      laneWidth_ = avx2 ? 8 : 4;
      break;
  }
}

int WvAudioMaster::Start(ug_base* root) {
  now_ = subBlockStart_ = runEnd_ = 0;
  clock = 0;
  stopRequested_.store(false);
  stopping_.store(false);
  outOfStep_.store(false);
  parameterPendingA_.store(false);
  master = this;
  runList_.Clear();
  vendorText_ = host_ != nullptr ? host_->GetVendorText() : std::u16string();
  if (root != nullptr) {
    root->master = this;
    root->Open();
  }
  runList_.FitOrderCopy();
  return 0;
}

bool WvAudioMaster::RequestStop() {
  stopRequested_.store(true, std::memory_order_release);
  parameterPendingA_.store(true, std::memory_order_release);
  return true;
}

bool WvAudioMaster::ProcessBlock(int sample_count) {
  wv::AudioThreadScope audio_thread;
  if (stopRequested_.load(std::memory_order_acquire)) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  // What the panel sent before the block began is in it: every message published, then the host
  // changes queued from other threads, which came after the messages the panel had sent by then.
  if (!guiToDsp_.IsEmpty()) guiToDsp_.Dispatch(*this);
  if (parameterPendingA_.load(std::memory_order_acquire) &&
      parameterPendingA_.exchange(false, std::memory_order_acq_rel)) {
    if (parameterPendingB_.exchange(false, std::memory_order_acq_rel)) DrainParameterRing();
  }
  sample_count = std::max(sample_count, 0);
  blockStart_ = now_;
  SampleTime boundary = subBlockStart_ + subBlockSize_;
  int done = 0;
  do {
    if (now_ >= boundary) {
      subBlockStart_ = boundary;
      boundary += subBlockSize_;
    }
    const int length = static_cast<int>(std::min<SampleTime>(boundary - now_, sample_count - done));
    runEnd_ = now_ + length;
    runList_.Run(static_cast<int>(now_ - subBlockStart_), length, now_);
    now_ += length;
    done += length;
  } while (done < sample_count);
  return true;
}

void WvAudioMaster::InsertInRunList(EventProcessor* processor) {
  runList_.Insert(processor, now_, runEnd_);
}

void WvAudioMaster::RemoveFromRunList(EventProcessor* processor) { runList_.Remove(processor); }

void WvAudioMaster::ResumeProcessor(EventProcessor* processor) {
  if (processor->suspended) InsertInRunList(processor);
}

// The parameter ring. A producer reserves slot `w` by moving the write index on with a
// compare-and-exchange, after checking that the slot after it is not the reader's: one slot
// stays free, so a reserved slot has always been emptied by the reader. The reader takes slots
// in order and stops at the first empty one (reserved but not yet stored): that one waits for
// the next drain.
void WvAudioMaster::QueueParameter(QueuedParameter* parameter) {
  if (parameter == nullptr) return;
  if (!parameter->inRing_.exchange(true, std::memory_order_acq_rel)) {
    int w = parameterWrite_.load(std::memory_order_relaxed);
    bool reserved = false;
    for (;;) {
      const int next = (w + 1) % kParameterSlots;
      if (next == parameterRead_.load(std::memory_order_acquire)) break;  // full
      if (parameterWrite_.compare_exchange_weak(w, next, std::memory_order_acq_rel,
                                                std::memory_order_relaxed)) {
        reserved = true;
        break;
      }
    }
    if (reserved) {
      parameterRing_[static_cast<std::size_t>(w)].store(parameter, std::memory_order_release);
    } else {
      // Full: the change waits in the side list instead of overwriting a slot.
      QueuedParameter* head = deferredParameters_.load(std::memory_order_relaxed);
      do {
        parameter->nextDeferred_.store(head, std::memory_order_relaxed);
      } while (!deferredParameters_.compare_exchange_weak(
          head, parameter, std::memory_order_release, std::memory_order_relaxed));
    }
  }
  // Raised also when the parameter was already waiting: a change queued before the engine ran
  // must not wait for some other parameter to move.
  if (IsRunning()) {
    parameterPendingB_.store(true, std::memory_order_release);
    parameterPendingA_.store(true, std::memory_order_release);
  }
}

void WvAudioMaster::DrainParameterRing() {
  int r = parameterRead_.load(std::memory_order_relaxed);
  for (;;) {
    auto& slot = parameterRing_[static_cast<std::size_t>(r)];
    QueuedParameter* p = slot.load(std::memory_order_acquire);
    if (p == nullptr) break;
    slot.store(nullptr, std::memory_order_relaxed);
    r = (r + 1) % kParameterSlots;
    parameterRead_.store(r, std::memory_order_release);
    // Cleared before applying: a change made from here on queues the parameter again.
    p->inRing_.exchange(false, std::memory_order_acq_rel);
    p->ApplyQueued();
  }
  // Taking the whole list at once leaves nothing for another taker to race with.
  QueuedParameter* deferred = deferredParameters_.exchange(nullptr, std::memory_order_acq_rel);
  while (deferred != nullptr) {
    QueuedParameter* next = deferred->nextDeferred_.load(std::memory_order_relaxed);
    deferred->nextDeferred_.store(nullptr, std::memory_order_relaxed);
    deferred->inRing_.exchange(false, std::memory_order_acq_rel);
    deferred->ApplyQueued();
    deferred = next;
  }
}

void WvAudioMaster::RegisterHandle(dsp_msg_target* object, int handle) {
  if (object == nullptr) return;
  handles_[handle] = object;
  object->handle = handle;
}

int WvAudioMaster::RegisterModule(dsp_msg_target* object) {
  const int handle = nextHandle_--;
  RegisterHandle(object, handle);
  return handle;
}

void WvAudioMaster::RegisterModule(ug_base* module, int handle) {
  if (module == nullptr) return;
  if (handle == 0) {
    module->handle = 0;
    return;
  }
  RegisterHandle(module, handle);
}

std::string IAudioMasterHost::PluginFolderUtf8() { return wv::OwnLibraryFolder(); }

std::u16string IAudioMasterHost::ResolveFilePath(std::u16string_view name,
                                                 std::u16string_view default_extension) const {
  return wv::WithDefaultExtension(name, default_extension);
}

std::u16string WvAudioMaster::ResolveFilePath(std::u16string_view name,
                                              std::u16string_view default_extension) const {
  if (host_ != nullptr) return host_->ResolveFilePath(name, default_extension);
  return wv::WithDefaultExtension(name, default_extension);
}

int WvAudioMaster::RegisterModuleWithNewHandle(ug_base* module) {
  return module != nullptr ? RegisterModule(static_cast<dsp_msg_target*>(module)) : 0;
}

void WvAudioMaster::UnregisterHandle(int handle) {
  if (handle != kMasterHandle) handles_.erase(handle);
}

void WvAudioMaster::ForgetTarget(dsp_msg_target* object) noexcept {
  if (object == nullptr || object->handle == 0 || object->handle == kMasterHandle) return;
  const auto it = handles_.find(object->handle);
  if (it != handles_.end() && it->second == object) handles_.erase(it);
}

dsp_msg_target* WvAudioMaster::FindModule(int handle) const {
  const auto it = handles_.find(handle);
  return it != handles_.end() ? it->second : nullptr;
}

void WvAudioMaster::OnInterThreadMessage(int handle, int id, my_input_stream& payload) {
  // What the receiver does not read is skipped by the queue.
  if (dsp_msg_target* target = FindModule(handle)) target->ReceiveUiMessage(id, payload);
}

void WvAudioMaster::ServiceQueues() {
  guiToDsp_.Dispatch(*this);
  if (otherThreadPending_.load(std::memory_order_acquire)) MoveOtherThreadMessages();
  if (host_ != nullptr) {
    if (interThreadQue* queue = host_->DspToGuiQueue()) queue->Flush();
  }
}

void WvAudioMaster::FlushMessagesToGui() {
  if (otherThreadPending_.load(std::memory_order_acquire)) MoveOtherThreadMessages();
  if (host_ != nullptr) {
    if (interThreadQue* queue = host_->DspToGuiQueue()) queue->Flush();
  }
}

void WvAudioMaster::FlushGuiToDsp() {
  std::lock_guard<std::mutex> lock(guiWriter_);
  guiToDsp_.Flush();
}

bool WvAudioMaster::SendGuiMessage(int handle, const char* id, const void* payload, int bytes) {
  bytes = payload != nullptr ? std::max(bytes, 0) : 0;
  std::lock_guard<std::mutex> lock(guiWriter_);
  const std::int64_t dropped = guiToDsp_.DroppedMessages();
  my_msg_que_output_stream out(guiToDsp_, handle, id);
  out << static_cast<std::int32_t>(bytes);
  out.Write(payload, bytes);
  out.Send();
  return guiToDsp_.DroppedMessages() == dropped;
}

void WvAudioMaster::SendNotify(ug_base* module, int code, int value) {
  if (module == nullptr) return;
  if (wv::IsAudioThread()) {
    // Already where the module lives: no queue needed.
    if (!IsRunning()) {
      module->OnNotify(code, value);
    } else {
      module->PostEvent(runEnd_, UET_UI_NOTIFY, code, value, 0, 0, true);
    }
    return;
  }
  const std::int32_t words[5] = {static_cast<std::int32_t>(wv_audio_master_cpp::MillisecondStamp()),
                                 0, 0, code, value};
  SendGuiMessage(module->handle, "noti", words, wv_audio_master_cpp::kNotifyPayloadBytes);
}

void WvAudioMaster::OnNotifyMessage(ug_base* module, my_input_stream& payload) {
  std::int32_t words[5] = {};
  for (auto& word : words) payload >> word;
  if (payload.Failed() || module == nullptr) return;
  if (!IsRunning()) {
    module->OnNotify(words[3], words[4]);
  } else {
    module->PostEvent(runEnd_, UET_UI_NOTIFY, words[3], words[4], 0, 0, true);
  }
}

void WvAudioMaster::QueuePinDefault(ug_base* module, int plug_index, std::u16string_view text) {
  if (module == nullptr) return;
  if (wv::IsAudioThread()) {
    module->ApplyPinDefault(plug_index, text);
    return;
  }
  my_string_output_stream payload;
  payload << static_cast<std::int32_t>(plug_index);
  payload.WriteString(text);
  SendGuiMessage(module->handle, "pdef", payload.bytes().data(),
                 static_cast<int>(payload.bytes().size()));
}

// Panel messages. The application's queue has one writer, the audio thread: there they go
// straight in; other threads leave them in a locked list that the audio thread moves over.
bool WvAudioMaster::WriteToGui(int handle, const char* id, const my_string_output_stream& payload) {
  return SendToGui(handle, id, payload.bytes().data(), static_cast<int>(payload.bytes().size()),
                   nullptr, 0);
}

bool WvAudioMaster::SendToGui(int handle, const char* id, const void* head, int head_bytes,
                              const void* tail, int tail_bytes) {
  head_bytes = head != nullptr ? std::max(head_bytes, 0) : 0;
  tail_bytes = tail != nullptr ? std::max(tail_bytes, 0) : 0;
  if (!wv::IsAudioThread()) {
    try {
      std::string bytes;
      if (head_bytes > 0) bytes.append(static_cast<const char*>(head), head_bytes);
      if (tail_bytes > 0) bytes.append(static_cast<const char*>(tail), tail_bytes);
      std::lock_guard<std::mutex> lock(otherThreadMutex_);
      otherThreadMessages_.push_back({handle, MessageId(id), std::move(bytes)});
      otherThreadPending_.store(true, std::memory_order_release);
      return true;
    } catch (...) {
      droppedUi_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  }
  interThreadQue* queue = host_ != nullptr ? host_->DspToGuiQueue() : nullptr;
  if (queue == nullptr) {
    droppedUi_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const std::int64_t dropped = queue->DroppedMessages();
  my_msg_que_output_stream out(*queue, handle, id);
  out << static_cast<std::int32_t>(head_bytes + tail_bytes);
  if (head_bytes > 0) out.Write(head, head_bytes);
  if (tail_bytes > 0) out.Write(tail, tail_bytes);
  out.Send();
  if (queue->DroppedMessages() != dropped) {
    droppedUi_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void WvAudioMaster::MoveOtherThreadMessages() {
  std::unique_lock<std::mutex> lock(otherThreadMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // the next service takes them
  interThreadQue* queue = host_ != nullptr ? host_->DspToGuiQueue() : nullptr;
  for (const OtherThreadMessage& m : otherThreadMessages_) {
    if (queue == nullptr) {
      droppedUi_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    const std::int64_t dropped = queue->DroppedMessages();
    my_msg_que_output_stream out(*queue);
    out << static_cast<std::int32_t>(m.handle) << m.id
        << static_cast<std::int32_t>(m.payload.size());
    out.Write(m.payload.data(), static_cast<int>(m.payload.size()));
    out.Send();
    if (queue->DroppedMessages() != dropped) droppedUi_.fetch_add(1, std::memory_order_relaxed);
  }
  otherThreadMessages_.clear();  // keeps its capacity: no allocation on the next pass
  otherThreadPending_.store(false, std::memory_order_release);
}

// "mbox" under the engine's handle: the text (character count, UTF-16 code units), then the
// message-box flags. The application shows the box on the GUI thread; the engine never shows one
// itself. From another thread the message waits with the other panel messages until the audio
// thread moves it into the application's queue.
void WvAudioMaster::ShowMessageBox(std::u16string_view text, unsigned flags) {
  if (!wv::IsAudioThread()) {
    try {
      my_string_output_stream payload;
      payload.WriteString(text);
      payload << static_cast<std::uint32_t>(flags);
      WriteToGui(kMasterHandle, "mbox", payload);
    } catch (...) {
      droppedUi_.fetch_add(1, std::memory_order_relaxed);
    }
    return;
  }
  interThreadQue* queue = host_ != nullptr ? host_->DspToGuiQueue() : nullptr;
  if (queue == nullptr) {
    droppedUi_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Written straight into the queue: nothing allocates on the audio thread beyond the queue's
  // own bounded overflow.
  const std::int64_t dropped = queue->DroppedMessages();
  my_msg_que_output_stream out(*queue, kMasterHandle, "mbox");
  out << static_cast<std::int32_t>(my_output_stream::StringBytes(text) + 4);
  out.WriteString(text);
  out << static_cast<std::uint32_t>(flags);
  out.Send();
  if (queue->DroppedMessages() != dropped) droppedUi_.fetch_add(1, std::memory_order_relaxed);
}

void WvAudioMaster::SendUiRefresh(int handle) {
  my_string_output_stream payload;  // four bytes: fits the string's own buffer, no allocation
  payload << static_cast<std::int32_t>(0);
  WriteToGui(handle, "refr", payload);
}

const wv::vst2::VstTimeInfo* WvAudioMaster::GetTimeInfo(std::int32_t filter) {
  using namespace wv::vst2;
  if (host_ == nullptr) return nullptr;
  const std::intptr_t answer = host_->CallHostCallback(
      audioMasterGetTime, 0, filter | kVstPpqPosValid | kVstBarsValid, nullptr, 0.0f);
  if (answer == 0) return nullptr;
  timeInfo_ = *reinterpret_cast<const VstTimeInfo*>(answer);
  const double delta = static_cast<double>(subBlockStart_ - blockStart_);
  timeInfo_.samplePos += delta;
  if ((filter & kVstPpqPosValid) != 0) {
    // Clocks (24 per quarter note) per sample.
    const double k = timeInfo_.tempo * 24.0 / (static_cast<double>(sampleRate_) * 60.0);
    if ((timeInfo_.flags & kVstTransportPlaying) != 0 && std::isfinite(k) && k > 0.0) {
      const double g = timeInfo_.ppqPos * 24.0 + delta * k;
      timeInfo_.ppqPos = g / 24.0;
      if ((filter & kVstBarsValid) != 0) timeInfo_.barStartPos = std::floor(g / 24.0);
      const double to_clock = (std::floor(g) - g) / k;
      timeInfo_.samplesToNextClock = std::isfinite(to_clock) && std::fabs(to_clock) < 2e9
                                         ? static_cast<std::int32_t>(to_clock)
                                         : 0;
    }
    timeInfo_.flags |= kVstPpqPosValid;
  }
  return &timeInfo_;
}

std::intptr_t WvAudioMaster::CallHost(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                      void* ptr, float opt) {
  using namespace wv::vst2;
  if (host_ == nullptr) return 0;
  switch (opcode) {
    case audioMasterVersion:
    case audioMasterGetTime:
    case audioMasterGetSampleRate:
    case audioMasterGetBlockSize:
    case audioMasterGetVendorVersion:
      return host_->CallHostCallback(opcode, index, value, ptr, opt);
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
    case audioMasterCanDo:
      // These read or fill the text behind `ptr`.
      return ptr != nullptr ? host_->CallHostCallback(opcode, index, value, ptr, opt) : 0;
    default:
      // Anything that would change the host's state on behalf of a plug-in it does not know.
      return 0;
  }
}
