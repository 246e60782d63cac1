#include "engine/ug_base.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/inter_thread_queue.h"
#include "engine/interface_object.h"
#include "engine/lookup_table.h"
#include "engine/message_stream.h"
#include "engine/samp_block.h"
#include "engine/shared_values.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"

ug_base::ug_base(IWvAudioMaster* engine) : EventProcessor(engine) {}

ug_base::~ug_base() {
  // A message to this module's handle must not reach freed memory.
  if (master != nullptr) master->ForgetTarget(this);
  UnlinkFromCloneChain();
  DeletePlugs();
}

int ug_base::BlockSize() const noexcept { return master != nullptr ? master->GetBlockSize() : 0; }

// Runs the process function between the time stamps of pending events, handling the events due at
// each instant in between. An event stamped before the clock is overdue: it is handled before any
// further sample. Events stamped at the end of the run or later wait for the next run. A handler
// that keeps posting events due at once to its own module cannot make this spin: after
// kMaxPassesPerInstant passes at one instant, such events wait for the next split point or run.
void ug_base::DoProcess(int buffer_offset, int sample_count) {
  // Most runs have no event: the whole run goes to the process function. Kept apart from the
  // loop below so that this road costs no more than the call itself.
  // Clones with a group form run together when no event falls inside the run (events later on,
  // such as a timed self-call a second away, stay where they are).
  if (groupProcess != nullptr && process == groupFor) {
    const WavoricEvent* first = PeekFirstEvent();
    if ((first == nullptr || first->timeStamp >= clock + sample_count) &&
        RunGroups(buffer_offset, sample_count)) {
      return;
    }
  }
  if (!HasPendingEvents()) {
    // The end is taken before the call: a process function may move the clock on its own as it
    // works through the run (the envelopes do), and the run still ends where it ends.
    const SampleTime end = clock + sample_count;
    if (sample_count > 0) (this->*process)(buffer_offset, sample_count);
    clock = end;
    return;
  }
  ProcessBetweenEvents(buffer_offset, sample_count);
}

// The groups of a run are the leader and every sibling that JoinsGroupOf it, in chain order,
// cut into calls of `limit` clones. Forming them reads every clone of the chain; so the chain's
// master keeps the groups of the last run and the next run takes them as they are while nothing
// that decides them can have changed: the same leader at the run's start they were left for, no
// change counted on the chain since they were formed (a clone joining or leaving the run list,
// an event queued or taken off a queue, a new process function), the same lane width, and no
// member's pending event before the run's end.
bool ug_base::RunGroups(int buffer_offset, int sample_count) noexcept {
  KeptGroups* kept = cloneMaster->kept_.get();
  if (kept == nullptr) return false;  // not in a chain of two or more
  const int width = master != nullptr ? master->GetLaneWidth() : 0;
  if (width < 2 || sample_count <= 0) return false;
  const SampleTime start = clock;
  const SampleTime end = clock + sample_count;
  if (kept->valid && kept->changes == *groupChanges && kept->width == width && end <= kept->until) {
    if (kept->leader == this && kept->start == start) {
      // The group form as the run starts: a call may change the leader's process function
      // (an envelope's segment ending), not the others'.
      const GroupFunction group = groupProcess;
      const int total = static_cast<int>(kept->members.size());
      ug_base* const* members = kept->members.data();
      for (int at = 0; total - at >= 2; at += kept->limit) {
        RunLanes(group, members + at, std::min(kept->limit, total - at), width, buffer_offset,
                 sample_count, end);
      }
      kept->start = end;
      ++groupsReused;
      return true;
    }
    // The clone the kept groups leave alone: nothing joins it.
    if (kept->single == this && kept->start == end) return false;
  }
  return FormGroups(width, buffer_offset, sample_count);
}

bool ug_base::FormGroups(int width, int buffer_offset, int sample_count) noexcept {
  KeptGroups& kept = *cloneMaster->kept_;
  const SampleTime start = clock;
  const SampleTime end = clock + sample_count;
  const int limit = std::min(width, kMaxLaneWidth) * groupSpan;
  // Counted before the calls: a change they make (a clone falling asleep, an event posted)
  // forms the groups again next run.
  const std::uint32_t changes = *groupChanges;
  const GroupFunction group = groupProcess;
  ug_base* lanes[kMaxGroupClones];
  lanes[0] = this;
  int count = 1;
  bool led = false;
  // Whether every clone left out stays out until a change is counted; and the earliest event
  // pending on a member.
  bool keepable = true;
  SampleTime until = std::numeric_limits<SampleTime>::max();
  if (const WavoricEvent* first = PeekFirstEvent()) until = first->timeStamp;
  kept.valid = false;
  kept.members.clear();
  kept.members.push_back(this);
  for (ug_base* c : cloneMaster->chain_) {
    if (c == this) continue;
    switch (c->JoinsGroupOf(*this, start, end)) {
      case Join::kYes:
        break;
      case Join::kNotUntilAChange:
        continue;
      case Join::kNotThisRun:
        keepable = false;
        continue;
    }
    if (const WavoricEvent* first = c->PeekFirstEvent()) until = std::min(until, first->timeStamp);
    kept.members.push_back(c);
    lanes[count++] = c;
    if (count == limit) {
      RunLanes(group, lanes, count, width, buffer_offset, sample_count, end);
      led = true;
      count = 0;
    }
  }
  if (count >= 2) {
    RunLanes(group, lanes, count, width, buffer_offset, sample_count, end);
    led = true;
  }
  // A single sibling left over runs on its own when the walk reaches it.
  if (led && keepable) {
    kept.valid = true;
    kept.leader = this;
    kept.single = count == 1 ? lanes[0] : nullptr;
    kept.start = end;
    kept.until = until;
    kept.changes = changes;
    kept.width = width;
    kept.limit = limit;
    ++groupsFormed;
  }
  return led;
}

ug_base::Join ug_base::JoinsGroupOf(const ug_base& leader, SampleTime start,
                                    SampleTime end) const noexcept {
  // Each reason to stay out is one that lasts until a change is counted on the chain (a new
  // process function, the run list, an event), except those of this run alone (the clock).
  if (process != leader.process || groupProcess != leader.groupProcess || groupFor != process) {
    return Join::kNotUntilAChange;
  }
  // Only siblings at the leader's place in the run order: a clone sorted apart from its master
  // (as voice clones of the multistage envelope are) may be fed by modules between the two.
  if (sortorder != leader.sortorder) return Join::kNotUntilAChange;
  if (suspended || IsAsleep() || prevInRunList == nullptr) return Join::kNotUntilAChange;
  // Due to run now and not yet run: on the run list (behind the head, which has run) and at the
  // run's start. Not the leader's clock: the leader's first group call moves it to the run's end,
  // where every sibling the walk has already passed stands, and such a sibling would run twice
  // and keep its mark into the next run, which it would then miss.
  if (ranAhead || clock != start) return Join::kNotThisRun;
  const WavoricEvent* first = PeekFirstEvent();
  return first == nullptr || first->timeStamp >= end ? Join::kYes : Join::kNotUntilAChange;
}

void ug_base::RunLanes(GroupFunction group, ug_base* const* lanes, int count, int lane_width,
                       int buffer_offset, int sample_count, SampleTime end) noexcept {
  for (int k = 0; k < count; ++k) {
    if (lanes[k] != this) lanes[k]->ranAhead = true;
  }
  group(lanes, count, lane_width, buffer_offset, sample_count);
  for (int k = 0; k < count; ++k) lanes[k]->clock = end;
  groupedRuns += count;
}

void ug_base::ProcessBetweenEvents(int buffer_offset, int sample_count) {
  const SampleTime end = clock + sample_count;
  int passes = 0;
  bool defer_due = false;
  for (;;) {
    WavoricEvent* next = PeekFirstEvent();
    if (defer_due) {
      while (next != nullptr && next->timeStamp <= clock) next = NextInChain(next);
    }
    if (next == nullptr) break;
    if (next->timeStamp > clock) {
      const SampleTime start = clock;
      const int n = static_cast<int>(std::min(next->timeStamp, end) - start);
      if (n > 0) {
        (this->*process)(buffer_offset, n);
        buffer_offset += n;
        clock = start + n;
      }
      if (clock >= end) return;
      passes = 0;
      defer_due = false;
    }
    if (++passes > kMaxPassesPerInstant) {
      defer_due = true;
      continue;
    }
    HandleDueEvents(clock);
  }
  const int remaining = static_cast<int>(end - clock);
  if (remaining > 0) (this->*process)(buffer_offset, remaining);
  clock = end;
}

void ug_base::HandleDueEvents(SampleTime now) noexcept {
  WavoricEvent* due = DetachDueEvents(now);
  // Every pin value of the instant is in place before any of its events is handled.
  for (WavoricEvent* e = due; e != nullptr; e = NextInChain(e)) {
    if (e->eventType == UET_EVENT_SETPIN) ApplySetPinEvent(*e);
  }
  while (due != nullptr) {
    WavoricEvent* e = due;
    due = NextInChain(e);
    HandleEvent(e);
    RecycleEvent(e);
  }
}

void ug_base::HandleEvent(WavoricEvent* event) {
  switch (event->eventType) {
    case UET_EVENT_SETPIN:
    case UET_EVENT_STREAMING_START:
    case UET_EVENT_STREAMING_STOP: {
      UPlug* plug = GetPlug(event->parm1);
      if (plug == nullptr) return;
      const state_type new_state =
          event->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
      plug->state = new_state;
      pinValueAtOnce_ = event->eventType == UET_EVENT_SETPIN && event->parm4 == kPinValueAtOnce;
      OnPlugStateChange(event->timeStamp,
                        plug->connectors.empty() ? nullptr : plug->connectors.front(), new_state);
      pinValueAtOnce_ = false;
      if (new_state == ST_STATIC) plug->state = ST_STOP;
      break;
    }
    case UET_UI_NOTIFY:
      OnNotify(event->parm1, event->parm2);
      break;
    case UET_CALL_MEMBER:
      if (event->call != nullptr) (this->*(event->call))();
      break;
    case UET_DEACTIVATE_VOICE:
      // Posted by a voice monitor to the voice's note receiver, parm1 the voice's note serial
      // when the monitor decided; the voice's own list decides.
      if (event->voice != nullptr) {
        event->voice->owner->OnDeactivateVoice(event->voice, event->timeStamp,
                                               static_cast<std::uint32_t>(event->parm1));
      }
      break;
    case UET_SUSPEND:
      if (event->voice != nullptr) {
        event->voice->owner->OnSuspendVoice(event->voice, event->timeStamp,
                                            static_cast<std::uint32_t>(event->parm1));
      }
      break;
    default:
      break;
  }
}

void ug_base::ReceiveUiMessage(int id, my_input_stream& payload) {
  if (suspended && !IsAsleep()) Resume();
  OnUiMessage(id, payload);
}

void ug_base::OnUiMessage(int id, my_input_stream& payload) {
  if (id == MessageId("noti")) {
    if (master != nullptr) master->OnNotifyMessage(this, payload);
  } else if (id == MessageId("pdef")) {
    std::int32_t plug_index = -1;
    std::u16string text;
    payload >> plug_index;
    if (payload.ReadString(text) && plug_index >= 0 && plug_index < GetPlugCount()) {
      ApplyPinDefault(plug_index, text);
    }
  }
}

void ug_base::OnNotify(int code, int value) {
  if (code == 1) FlushPendingOutputs();
}

UPlug* ug_base::GetPlug(int index) const noexcept {
  if (index < 0 || index >= GetPlugCount()) {
    assert(false && "pin index outside the pin array");
    return nullptr;
  }
  return plugs[index].get();
}

UPlug* ug_base::FindPlugById(int id) const noexcept {
  for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
    if ((*it)->id == id) return it->get();
  }
  return nullptr;
}

UPlug* ug_base::AddPlug(std::unique_ptr<UPlug> plug) {
  plug->index = GetPlugCount();
  if (plug->id == -1) plug->id = plug->index;
  plug->owner = this;
  plugs.push_back(std::move(plug));
  return plugs.back().get();
}

void ug_base::DeletePlugs() {
  for (auto& plug : plugs) plug->DisconnectAll();
  plugs.clear();
}

void ug_base::OnPlugsCreated() {
  for (auto& plug : plugs) {
    if (plug->datatype == DT_AUDIO) plug->CreateValueStorage(BlockSize());
  }
}

bool ug_base::NeedsPolyphony() const {
  for (const auto& plug : plugs) {
    if (plug->direction == DR_IN && (plug->pinFlags & PF_NON_LINEAR) &&
        (plug->pinFlags & PF_POLY_FED)) {
      return true;
    }
  }
  return false;
}

IContainerPatchManager* ug_base::GetPatchManager() const {
  return parent != nullptr ? parent->GetPatchManager() : nullptr;
}

ug_base* ug_base::ProvideDriverModule(bool parameter_pin) {
  return parent != nullptr ? parent->ProvideDriverModule(parameter_pin) : nullptr;
}

bool ug_base::PostPinEvent(SampleTime time, int pin_index, int datatype, const void* data1,
                           int size1, const void* data2, int size2, bool at_once) noexcept {
  // A piece without bytes counts as empty.
  size1 = data1 != nullptr ? std::max(size1, 0) : 0;
  size2 = data2 != nullptr ? std::max(size2, 0) : 0;
  const bool asleep = IsAsleep();
  if (asleep && datatype != DT_MIDI) RemoveStalePinEvents(pin_index);
  const int total = size1 + size2;
  WavoricEvent* event = AllocateEvent(time, datatype == DT_MIDI ? UET_EVENT_MIDI : UET_EVENT_SETPIN,
                                      pin_index, total, 0, at_once ? kPinValueAtOnce : 0);
  if (event == nullptr) return false;
  if (total <= 4) {
    std::uint8_t inline_bytes[4] = {0, 0, 0, 0};
    if (size1 > 0 && data1 != nullptr) std::memcpy(inline_bytes, data1, size1);
    if (size2 > 0 && data2 != nullptr) std::memcpy(inline_bytes + size1, data2, size2);
    std::memcpy(&event->parm3, inline_bytes, 4);
  } else if (!SetEventPayload(event, data1, size1, data2, size2)) {
    RecycleEvent(event);
    return false;
  }
  AddEvent(event, !asleep);
  return true;
}

void ug_base::SendPinData(SampleTime time, UPlug* output, int size, const void* data,
                          bool at_once) noexcept {
  for (connector* wire : output->connectors) {
    UPlug* input = wire->to;
    input->owner->PostPinEvent(time, input->index, input->datatype, data, size, nullptr, 0,
                               at_once);
  }
}

void ug_base::SendPinValue(SampleTime time, UPlug* output) noexcept {
  const void* v = output->variable;
  std::int32_t word = 0;
  switch (output->datatype) {
    case DT_ENUM:
      if (v) word = *static_cast<const std::int16_t*>(v);
      SendPinData(time, output, 4, &word);
      break;
    case DT_BOOL:
      if (v) word = *static_cast<const bool*>(v) ? 1 : 0;
      SendPinData(time, output, 4, &word);
      break;
    case DT_FLOAT:
    case DT_INT:
      if (v) std::memcpy(&word, v, 4);
      SendPinData(time, output, 4, &word);
      break;
    case DT_DOUBLE: {
      double d = v ? *static_cast<const double*>(v) : 0.0;
      SendPinData(time, output, 8, &d);
      break;
    }
    case DT_TEXT: {
      const auto* text = static_cast<const std::u16string*>(v);
      const int bytes = text ? static_cast<int>(text->size() * 2) : 0;
      SendPinData(time, output, bytes, text ? text->data() : nullptr);
      break;
    }
    case DT_BLOB: {
      const auto* blob = static_cast<const MpBlob*>(v);
      SendPinData(time, output, blob ? blob->GetSize() : 0, blob ? blob->GetData() : nullptr);
      break;
    }
    default:
      SendPinData(time, output, 0, nullptr);
      break;
  }
}

void ug_base::FlushPendingOutputs() noexcept {
  for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
    UPlug* plug = it->get();
    if (plug->direction != DR_OUT || (plug->pinFlags & PF_VALUE_PENDING) == 0) continue;
    if (plug->datatype == DT_AUDIO) {
      plug->SetState(clock, ST_STATIC);
    } else {
      SendPinValue(clock, plug);
    }
    plug->pinFlags &= ~PF_VALUE_PENDING;
  }
}

void ug_base::ApplySetPinEvent(const WavoricEvent& event) noexcept {
  if (event.parm1 < 0 || event.parm1 >= GetPlugCount()) return;
  UPlug* plug = plugs[event.parm1].get();
  void* v = plug->variable;
  if (v == nullptr) return;
  const int size = event.parm2;
  const std::uint8_t* bytes =
      size <= 4 ? reinterpret_cast<const std::uint8_t*>(&event.parm3) : event.ExtraData();
  if (size > 4 && (bytes == nullptr || event.ExtraSize() < size)) return;
  switch (plug->datatype) {
    case DT_ENUM:
      *static_cast<std::int16_t*>(v) = static_cast<std::int16_t>(event.parm3);
      break;
    case DT_BOOL:
      *static_cast<bool*>(v) = event.parm3 != 0;
      break;
    case DT_FLOAT:
    case DT_INT:
      std::memcpy(v, &event.parm3, 4);
      break;
    case DT_DOUBLE:
      if (size >= 8) std::memcpy(v, bytes, 8);
      break;
    case DT_TEXT: {
      // Audio-thread allocation only when a text is longer than any before on this pin.
      auto* text = static_cast<std::u16string*>(v);
      const int units = size / 2;
      try {
        text->resize(units);
      } catch (...) {
        return;
      }
      if (units > 0) std::memcpy(text->data(), bytes, units * 2);
      break;
    }
    case DT_BLOB:
      try {
        static_cast<MpBlob*>(v)->SetValueRaw(size, bytes);
      } catch (...) {
      }
      break;
    default:
      break;
  }
}

void ug_base::ApplyPinDefault(int plug_index, std::u16string_view text) {
  UPlug* plug = GetPlug(plug_index);
  if (plug != nullptr) plug->SetDefault(text);
}

void ug_base::SleepProcess(int, int) {
  if (CanSuspend() && !HasPendingEvents() && !suspended) {
    if (master != nullptr) master->RemoveFromRunList(this);
    suspended = true;
  }
}

void ug_base::Suspend() {
  if (!HasPendingEvents() && !suspended) {
    if (master != nullptr) master->RemoveFromRunList(this);
    suspended = true;
  }
}

void ug_base::StartHoldAfterOneSample() noexcept {
  if (process != &ug_base::OneSampleThenHold && process != &ug_base::StaticFillProcess) {
    savedProcess = process;
  }
  staticCountdown = BlockSize();
  process = &ug_base::OneSampleThenHold;
  NoteGroupChange();
}

void ug_base::OneSampleThenHold(int buffer_offset, int sample_count) {
  if (sample_count <= 0) return;
  if (savedProcess != nullptr) {
    const SampleTime start = clock;
    (this->*savedProcess)(buffer_offset, 1);
    clock = start + 1;
  }
  process = &ug_base::StaticFillProcess;
  NoteGroupChange();
  if (sample_count > 1) StaticFillProcess(buffer_offset + 1, sample_count - 1);
}

// Copies the last sample written into the following positions, so that after one whole
// sub-block every position of each output block holds the value and the module may sleep.
// The sample before position 0 is the last of the block (a true modulo).
void ug_base::StaticFillProcess(int buffer_offset, int sample_count) {
  const int block_size = BlockSize();
  if (block_size <= 0) return;
  const int p = GetBlockPosition();
  const int n = std::min(sample_count, staticCountdown);
  if (n > 0 && p >= 0 && p + n <= block_size) {
    const int source = ((p - 1) % block_size + block_size) % block_size;
    for (auto& plug : plugs) {
      if (plug->datatype != DT_AUDIO || plug->direction != DR_OUT) continue;
      USampBlock* block = plug->GetSampleBlock();
      if (block == nullptr) continue;
      block->Fill(p, n, block->GetBlock()[source]);
    }
  }
  staticCountdown -= std::max(n, 0);
  if (staticCountdown <= 0) {
    process = &ug_base::SleepProcess;
    NoteGroupChange();
  }
}

void ug_base::SetProcessSelection(const ProcessSelection& selection) noexcept {
  if (process == selection.process && groupFor == selection.groupFor &&
      groupProcess == selection.group && groupSpan == selection.span) {
    return;
  }
  process = selection.process;
  groupFor = selection.groupFor;
  groupProcess = selection.group;
  groupSpan = selection.span;
  NoteGroupChange();
}

void ug_base::Sleep() {
  if (flags & UGF_NEVER_SLEEP) return;
  NoteGroupChange();
  if (master != nullptr) master->RemoveFromRunList(this);
  flags |= UGF_ASLEEP;
}

void ug_base::Wake() {
  if (!IsAsleep()) return;
  flags &= ~UGF_ASLEEP;
  NoteGroupChange();
  if (!suspended) {
    if (master != nullptr) master->InsertInRunList(this);
  } else if (HasPendingEvents()) {
    Resume();
  }
  if (staticCountdown > 0) staticCountdown = BlockSize();
}

int ug_base::Open() {
  staticCountdown = BlockSize();
  if (master != nullptr) master->InsertInRunList(this);
  for (auto& plug : plugs) {
    if (plug->bufferMember != nullptr) *plug->bufferMember = plug->GetSamplePtr();
  }
  flags |= UGF_OPEN;
  PostEvent(0, UET_OPEN, 0, 0, 0, 0, true);
  return 0;
}

int ug_base::Close() {
  flags &= ~UGF_OPEN;
  return 0;
}

void ug_base::PostNotify(int code, int value) {
  if (master != nullptr) master->SendNotify(this, code, value);
}

std::u16string ug_base::GetClassName() const {
  return designObject != nullptr ? designObject->GetTitle() : GetTypeName();
}

Voice* ug_base::GetVoice() const noexcept {
  const auto* container = dynamic_cast<const ug_container*>(parent);
  if (container == nullptr || voiceNumber < 0 || voiceNumber >= container->GetVoiceCount()) {
    return nullptr;
  }
  return container->VoiceList::GetVoice(voiceNumber);
}

ug_base* ug_base::GetDownstreamModule() const noexcept {
  for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
    const UPlug& plug = **it;
    if (plug.direction == DR_OUT && !plug.connectors.empty())
      return plug.connectors.front()->to->owner;
  }
  return nullptr;
}

std::u16string ug_base::GetPath() const {
  // Iterative, and bounded by the depth a design can nest, so a damaged parent chain cannot spin.
  constexpr int kMaxDepth = 256;
  std::vector<const ug_base*> chain;
  for (const ug_base* m = this; m != nullptr && static_cast<int>(chain.size()) < kMaxDepth;
       m = m->parent) {
    chain.push_back(m);
  }
  std::u16string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += (*it)->GetClassName();
    path += u'/';
  }
  return path;
}

ULookup* ug_base::GetSincInterpolationTable() {
  ULookup* table = GetSharedLookup(u"Sine-C Interpolation", -1);
  if (table == nullptr || table->initialised) return table;
  constexpr int kRows = 32;
  constexpr int kTaps = 8;
  constexpr int kUsed = (kRows + 1) * kTaps + 1;  // 265 of 320 entries
  // pi rounded to single precision and used in double arithmetic: every entry depends on it.
  constexpr double kPi = 3.1415927410125732;
  table->SetSize(320);
  // Row i holds the taps for a position i/32 past the current sample: tap j is the sample at
  // offset j - 3, weighted by sinc(d) * cos^2(pi d / 8) with d = 3 - j + i/32.
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kTaps; ++j) {
      const double d = 3.0 - j + i / 32.0;
      const double x = kPi * d;
      const double cosine = std::cos(kPi * d / 8.0);
      table->SetValue(kTaps * i + j,
                      d == 0.0 ? 1.0f : static_cast<float>(std::sin(x) / x * cosine * cosine));
    }
  }
  // Row 32 is row 0 moved one sample on, so a position of 1.0 reads the next sample.
  table->SetValue(kRows * kTaps, 0.0f);
  for (int j = 0; j < kTaps - 1; ++j) table->SetValue(kRows * kTaps + 1 + j, table->GetValue(j));
  table->SetValue(kUsed - 1, table->GetValue(kTaps - 1));
  for (int row = 0; row <= kRows; ++row) {
    double sum = 0.0;
    for (int j = 0; j < kTaps; ++j) sum += table->GetValue(row * kTaps + j);
    for (int j = 0; j < kTaps; ++j) {
      const float v = static_cast<float>(table->GetValue(row * kTaps + j) / sum);
      table->SetValue(row * kTaps + j, std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v);
    }
  }
  table->initialised = true;
  return table;
}

void ug_base::ShowMessage(std::u16string_view text, unsigned flags_word) {
  if (master == nullptr) return;
  std::u16string message = GetClassName();
  message += u" : ";
  message += text;
  master->ShowMessageBox(message, flags_word);
}

void ug_base::RequestUiRefresh() {
  if (designObject == nullptr || master == nullptr) return;
  if (!designObject->RefreshPending().exchange(true))
    master->SendUiRefresh(designObject->GetHandle());
}
