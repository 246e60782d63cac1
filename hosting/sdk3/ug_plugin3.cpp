/*
 * Drives one module instance through its life and answers the calls it makes back to its host.
 * Attach must come before Open, which makes the record array that ProcessSpan fills. From then on
 * DoProcess cuts a block into spans, and ProcessSpan hands each span's events and buffers to the
 * module and moves clock forward. While the module runs, its pin writes come back through SetPin
 * and are turned into engine time with buffer_offset_, so that field must match the buffers last
 * given. Calls into the module depend on disabled_, which is set once and never cleared here.
 */
#include "hosting/sdk3/ug_plugin3.h"

#include <algorithm>
#include <cstring>

#include "engine/inter_thread_queue.h"
#include "engine/lookup_table.h"
#include "engine/message_stream.h"
#include "engine/uplug.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/sdk3/sdk3_call.h"
#include "hosting/switched_off.h"
#include "kit/file_service.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/paths.h"

// What the interface promises a message to the panel may hold is what the queue to the panel
// takes in one piece.
static_assert(sdk3::kMaxValueBytes == kLargestPanelMessage);

namespace ug_plugin3_cpp {
namespace {

constexpr char16_t kHostId[] = u"Wavoric";
// Texts a module hands over are read up to this many characters.
constexpr std::size_t kMaxSdk3Text = 4096;

// The view borrows the module's memory and is valid only while that text is. Null gives an empty
// view, and a text without a terminator ends at 4096 characters.
std::u16string_view Sdk3Text(const char16_t* text) {
  if (text == nullptr) return {};
  std::size_t length = 0;
  while (length < kMaxSdk3Text && text[length] != u'\0') ++length;
  return {text, length};
}

// Whether `size` bytes can be a value of the datatype.
bool FitsDatatype(int datatype, int32_t size) {
  // The four-byte types and the double must match exactly: a float pin takes 4 bytes and refuses
  // 8. Text is counted in bytes of UTF-16, so 6 bytes are three code units and 5 are refused.
  // Other datatypes take whatever size is not negative.
  switch (datatype) {
    case DT_FLOAT:
    case DT_INT:
    case DT_BOOL:
    case DT_ENUM:
      return size == 4;
    case DT_DOUBLE:
      return size == 8;
    case DT_TEXT:
      return size >= 0 && size % 2 == 0;
    default:
      return size >= 0;
  }
}

// For these types parm1 holds a plug index, which ProcessSpan must translate into a pin id.
bool IsPinEventType(int type) {
  return type == UET_EVENT_SETPIN || type == UET_EVENT_STREAMING_START ||
         type == UET_EVENT_STREAMING_STOP || type == UET_EVENT_MIDI;
}

}  // namespace
}  // namespace ug_plugin3_cpp

// module_ is cleared before Release, so a call that comes back during it finds no module to enter.
// host_ is still alive here, since members are destroyed after this body, and an exception from
// Release is swallowed because one leaving a destructor would end the process.
ug_plugin3::~ug_plugin3() {
  if (module_ != nullptr) {
    gmpi::IMpDspModule* module = module_;
    module_ = nullptr;
    sdk3::CallModuleIgnoringResult([&] { return module->Release(); });
  }
}

void ug_plugin3::Attach(Module_Info3* info, gmpi::IMpDspModule* module) {
  info_ = info;
  module_ = module;
}

std::unique_ptr<ug_base> ug_plugin3::Create() const { return std::make_unique<ug_plugin3>(); }

// The new instance comes from the module's record, not from Create, which makes an object with no
// module attached. Without a record, or when the record yields nothing, the result is null and
// nothing is linked into the clone chain.
std::unique_ptr<ug_base> ug_plugin3::Clone() {
  if (info_ == nullptr) return nullptr;
  std::unique_ptr<ug_base> clone(info_->CreateDspObject());
  if (clone == nullptr) return nullptr;
  AddClone(clone.get());
  return clone;
}

template <typename Call>
void ug_plugin3::Guarded(Call call) noexcept {
  // Both conditions are tested before the call runs, so callers may use module_ inside their
  // lambda without a test of their own.
  if (disabled_ || module_ == nullptr) return;
  if (!sdk3::CallModuleIgnoringResult(call)) Disable();
}

void ug_plugin3::Disable() noexcept {
  if (disabled_) return;
  // Set before the report, so that a second failure during it returns at once.
  disabled_ = true;
  // The record grants one report for all instances of its type. An instance without a record
  // reports for itself, with an empty id.
  if (info_ != nullptr && !info_->TakeFailureReport()) return;
  ReportSwitchedOff(*this, info_ != nullptr ? info_->GetId() : std::u16string());
}

template <typename MakeText>
void ug_plugin3::ReportLimit(sdk3::Limit kind, MakeText make_text) noexcept {
  // The report is claimed first, so the text is built only when it will be shown; a module
  // repeating a refused request costs no formatting.
  if (info_ == nullptr || !info_->TakeLimitReport(kind)) return;
  // Building the text allocates and may throw, which in a noexcept function would end the process.
  // The message is given up instead.
  try {
    const std::u16string text = make_text(info_->GetId());
    if (master != nullptr) {
      ShowMessage(text, wv::kMbIconError);
    } else {
      wv::ShowMessage(text, wv::kMbIconError);
    }
  } catch (...) {
  }
}

void ug_plugin3::SilenceOutputs(int buffer_offset, int sample_count) noexcept {
  for (const auto& plug : plugs) {
    if (plug->direction != DR_OUT || plug->datatype != DT_AUDIO) continue;
    float* samples = plug->GetSamplePtr();
    if (samples != nullptr)
      std::fill(samples + buffer_offset, samples + buffer_offset + sample_count, 0.0f);
  }
}

void ug_plugin3::GiveBuffers(int buffer_offset) noexcept {
  for (const auto& plug : plugs) {
    if (plug->datatype != DT_AUDIO) continue;
    float* samples = plug->GetSamplePtr();
    if (samples == nullptr) continue;
    // The module counts samples from 0 in each Process call, so it gets a pointer already moved to
    // the span: at offset 32 its sample 0 is the buffer's sample 32.
    float* at = samples + buffer_offset;
    const int32_t id = plug->id;
    Guarded([&] { return module_->SetBuffer(id, at); });
  }
  // Remembered even when the module is disabled; ProcessSpan compares against it and AbsoluteTime
  // adds it.
  buffer_offset_ = buffer_offset;
}

int ug_plugin3::Open() {
  ug_base::Open();
  // Kept across a repeated Open, so the array is made once per instance.
  if (records_ == nullptr) records_ = std::make_unique<gmpi::MpEvent[]>(kEventRecords);
  if (message_.capacity() < 1024) message_.reserve(1024);
  GiveBuffers(0);
  int32_t result = 0;
  if (!disabled_ && module_ != nullptr) {
    // Not made through Guarded, because the module's own result has to be returned. An exception
    // disables the module and leaves the result at 0.
    try {
      result = module_->Open();
    } catch (...) {
      Disable();
    }
  }
  return result;
}

// More due events than records: the call is split at the first event left over, so that every
// event reaches the module in a call of its own time. Only where more than kEventRecords events
// share one sample are the ones beyond the array dropped.
void ug_plugin3::DoProcess(int buffer_offset, int sample_count) {
  const SampleTime start = clock;
  const SampleTime end = clock + sample_count;
  if (sample_count <= 0) {
    clock = end;
    return;
  }
  while (clock < end) {
    SampleTime span_end = end;
    int pending = 0;
    for (const WavoricEvent* e = PeekFirstEvent(); e != nullptr && e->timeStamp < end;
         e = NextInChain(e)) {
      if (++pending > kEventRecords) {
        // The event left over sets the end of this span. With 300 events due and the 257th at
        // clock + 40, the span is 40 samples long and holds only events before that time; any that
        // share the 257th's time wait with it for the next span. An event at clock itself cannot
        // end the span, which would then be empty and the loop would not advance.
        if (e->timeStamp > clock) span_end = e->timeStamp;
        break;
      }
    }
    // ProcessSpan sets clock to span_end, which is what moves this loop on. The samples already
    // done are added to the offset.
    ProcessSpan(buffer_offset + static_cast<int>(clock - start), span_end);
  }
}

void ug_plugin3::ProcessSpan(int buffer_offset, SampleTime end) noexcept {
  // The due events (before `end`) as records, in time order; engine events the base handles
  // (suspend, notifications, voice deactivation, timed calls) are handled first.
  gmpi::MpEvent* records = records_.get();
  int used = 0;
  // The limit is the last sample of the span, so an event stamped exactly `end` stays queued for
  // the next one.
  WavoricEvent* chain = DetachDueEvents(end - 1);
  for (WavoricEvent* event = chain; event != nullptr; event = NextInChain(event)) {
    const int type = event->eventType;
    if (type == UET_SUSPEND || type == UET_UI_NOTIFY || type == UET_DEACTIVATE_VOICE ||
        type == UET_CALL_MEMBER) {
      // The event is not consumed here: it goes on to the module as a record too.
      ug_base::HandleEvent(event);
    }
    // The loop goes on when the array is full, so that the base still handles its events further
    // down the chain.
    if (records == nullptr || used >= kEventRecords) continue;
    gmpi::MpEvent& record = records[used];
    // Times count from the start of this span: with clock at 1000, an event at 1040 gets time 40.
    record.time = static_cast<int32_t>(event->timeStamp - clock);
    record.type = type;
    record.parm1 = event->parm1;
    record.parm2 = event->parm2;
    record.parm3 = event->parm3;
    record.parm4 = event->parm4;
    // Points into the engine event, which is why the chain is recycled only after Process has
    // returned.
    record.extra_data = event->ExtraData();
    record.next = nullptr;
    if (ug_plugin3_cpp::IsPinEventType(type)) {
      // The module knows its pins by id, the engine by plug index.
      if (UPlug* plug = GetPlug(event->parm1)) {
        record.parm1 = plug->id;
        // The plug's state follows the stream events as they are delivered, so the engine's view
        // agrees with what the module is told.
        if (type == UET_EVENT_STREAMING_START) plug->state = ST_RUN;
        if (type == UET_EVENT_STREAMING_STOP) plug->state = ST_STATIC;
      }
    }
    if (used > 0) records[used - 1].next = &record;
    ++used;
  }
  // Buffers are given again only when the offset has moved, which saves a SetBuffer call per audio
  // pin on most runs at a steady offset.
  if (buffer_offset != buffer_offset_) GiveBuffers(buffer_offset);
  const int count = static_cast<int>(end - clock);
  const gmpi::MpEvent* first = used > 0 ? records : nullptr;
  Guarded([&] { module_->Process(count, first); });
  // Tested after the call, so this covers a module disabled earlier as well as one that threw just
  // now and may have left its outputs half written.
  if (disabled_) SilenceOutputs(buffer_offset, count);
  // Moved only after Process, since the record times above and the span length are measured from
  // the old value.
  clock = end;
  while (chain != nullptr) {
    // The link is read before the event is recycled, as it may not be used afterwards.
    WavoricEvent* next = NextInChain(chain);
    RecycleEvent(chain);
    chain = next;
  }
}

void ug_plugin3::OnUiMessage(int id, my_input_stream& payload) {
  ug_base::OnUiMessage(id, payload);
  if (id != MessageId("sdk")) return;
  std::int32_t message_id = 0;
  // The buffer grows only for a message larger than any before.
  if (!ReadSdkPayload(payload, &message_id, &message_)) return;
  const auto count = static_cast<std::int32_t>(message_.size());
  const void* bytes = message_.data();
  // The payload is read once, into this instance's buffer, and each clone from here down the chain
  // receives the same bytes. Guarding is per clone: one that throws is disabled and the others
  // still get the message.
  for (ug_base* m = this; m != nullptr; m = m->nextClone) {
    auto* clone = dynamic_cast<ug_plugin3*>(m);
    if (clone == nullptr) continue;
    // A clone that is suspended but not asleep is resumed before it receives the message; one that
    // is asleep gets the message without being resumed.
    if (clone->suspended && !clone->IsAsleep()) clone->Resume();
    clone->Guarded([&] { return clone->module_->ReceiveMessageFromGui(message_id, count, bytes); });
  }
}

int ug_plugin3::PinCheck(int pin_id, int direction, int datatype) {
  // A missing record, an unknown pin and a mismatch all take the same path to the message and -1.
  const InterfaceObject* pin = info_ != nullptr ? info_->FindPin(pin_id) : nullptr;
  if (pin != nullptr && pin->GetDatatype() == datatype && pin->GetDirection() == direction)
    return 0;
  const std::u16string text =
      wv::FormatWide("SDK3 Module '%s'. pin %d : XML file don't match InitPin()",
                     info_ != nullptr ? info_->GetName() : std::u16string(), pin_id);
  if (master != nullptr) {
    ShowMessage(text, wv::kMbIconError);
  } else {
    wv::ShowMessage(text, wv::kMbIconError);
  }
  return -1;
}

// No reference is counted: the host is a member of this object and its AddRef and Release do
// nothing, so the pointer is valid only as long as this object lives.
int32_t ug_plugin3::QueryInterface(const gmpi::Identifier& iid, void** object) {
  if (object == nullptr) return gmpi::MP_NOSUPPORT;
  if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_HOST) {
    *object = &host_;
    return gmpi::MP_OK;
  }
  *object = nullptr;
  return gmpi::MP_NOSUPPORT;
}

UPlug* ug_plugin3::OutputOfPin(int32_t pin_id) const noexcept {
  for (const auto& plug : plugs) {
    // The direction is part of the match, so a module cannot write to one of its input pins.
    if (plug->id == pin_id && plug->direction == DR_OUT) return plug.get();
  }
  return nullptr;
}

SampleTime ug_plugin3::AbsoluteTime(int32_t time) const noexcept {
  const SampleTime start =
      (master != nullptr ? master->GetSubBlockStart() : clock) + buffer_offset_;
  // With a sub-block starting at 48000 and an offset of 32, time 5 becomes 48037, and time -3 is
  // raised to 0 and becomes 48032.
  return start + std::max<int32_t>(time, 0);
}

int32_t ug_plugin3::SetPin(int32_t time, int32_t pin_id, int32_t size, const void* data) {
  UPlug* plug = OutputOfPin(pin_id);
  if (plug == nullptr) return gmpi::MP_OK;  // a pin the module does not have: nothing happens
  if (size > sdk3::kMaxValueBytes) {
    ReportLimit(sdk3::kLimitPinValue, [&](const std::u16string& id) {
      return wv::FormatWide(
          "Module %s sent a value of %d bytes to its pin %d: refused (at most "
          "%d bytes).",
          id, size, pin_id, sdk3::kMaxValueBytes);
    });
    return gmpi::MP_FAIL;
  }
  // A negative size passes the bound above and is refused here. Null data is accepted only with
  // size 0, such as an empty text.
  if (!ug_plugin3_cpp::FitsDatatype(plug->datatype, size) || (size > 0 && data == nullptr))
    return gmpi::MP_FAIL;
  SendPinData(AbsoluteTime(time), plug, size, data);
  return gmpi::MP_OK;
}

int32_t ug_plugin3::SetPinStreaming(int32_t time, int32_t pin_id, int32_t is_streaming) {
  UPlug* plug = OutputOfPin(pin_id);
  if (plug == nullptr) return gmpi::MP_OK;
  plug->SetState(AbsoluteTime(time), is_streaming != 0 ? ST_RUN : ST_STATIC);
  return gmpi::MP_OK;
}

int32_t ug_plugin3::ModuleSleep() {
  Suspend();
  return gmpi::MP_OK;
}

int32_t ug_plugin3::SendMessageToGui(int32_t id, int32_t size, const void* data) {
  if (size > sdk3::kMaxValueBytes) {
    ReportLimit(sdk3::kLimitMessageToPanel, [&](const std::u16string& module) {
      return wv::FormatWide(
          "Module %s sent a message of %d bytes to its panel: refused (at "
          "most %d bytes).",
          module, size, sdk3::kMaxValueBytes);
    });
    return gmpi::MP_FAIL;
  }
  if (master == nullptr || size < 0 || (size > 0 && data == nullptr)) return gmpi::MP_FAIL;
  // The id and size go ahead of the payload as two 32-bit integers.
  const std::int32_t head[2] = {id, size};
  // The design object's handle is used where there is one, so that clones address the same panel.
  const int target = designObject != nullptr ? designObject->GetHandle() : handle;
  if (master->SendToGui(target, "sdk", head, sizeof head, data, size)) return gmpi::MP_OK;
  // The queue holds a largest message beside 4 MiB of others: this one found the panel that far
  // behind (or no panel at all).
  ReportLimit(sdk3::kLimitPanelQueueFull, [&](const std::u16string& module) {
    return wv::FormatWide(
        "Module %s sent a message of %d bytes to its panel: refused (the panel has not taken the "
        "messages before it).",
        module, size);
  });
  return gmpi::MP_FAIL;
}

int32_t ug_plugin3::GetBlockSize(int32_t* block_size) {
  if (block_size != nullptr) *block_size = BlockSize();
  return gmpi::MP_OK;
}

int32_t ug_plugin3::GetSampleRate(float* sample_rate) {
  if (sample_rate != nullptr) *sample_rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::GetHandle(int32_t* value) {
  if (value != nullptr) *value = handle;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::GetHostId(int32_t capacity, char16_t* buffer) {
  // The id has seven characters, so a capacity of 8 takes it whole; a capacity of 4 gets three
  // characters and the terminator.
  sdk3::CopyToModule(ug_plugin3_cpp::kHostId, capacity, buffer);
  return gmpi::MP_OK;
}

int32_t ug_plugin3::GetHostVersion(int32_t* version) {
  if (version != nullptr) *version = gmpi::kHostVersion;
  return gmpi::MP_OK;
}

// The engine does not carry the design's vendor text: the module gets an empty text.
int32_t ug_plugin3::GetVendorName(int32_t capacity, char16_t* buffer) {
  sdk3::CopyToModule(u"", capacity, buffer);
  return gmpi::MP_OK;
}

int32_t ug_plugin3::ReservedQueryA(int32_t* value) {
  if (value != nullptr) *value = 0;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::IsPolyphonic(int32_t* polyphonic) {
  if (polyphonic != nullptr) *polyphonic = (flags & UGF_POLYPHONIC) != 0 ? 1 : 0;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::ReservedQueryB(int32_t* value) {
  if (value != nullptr) *value = 0;
  return gmpi::MP_OK;
}

int32_t ug_plugin3::AllocateSharedMemory(const char16_t* name, void** data, float sample_rate,
                                         int32_t size, int32_t* need_initialise) {
  // Cleared before the checks, so a refused request leaves a null pointer and no demand to fill
  // the table.
  if (data != nullptr) *data = nullptr;
  if (need_initialise != nullptr) *need_initialise = 0;
  // An empty table, or one beyond the bound, is refused before the name is taken: the name stays
  // free for a request that fits.
  if (size <= 0 || size > sdk3::kMaxSharedTableFloats) {
    ReportLimit(sdk3::kLimitSharedTable, [&](const std::u16string& id) {
      return wv::FormatWide(
          "Module %s asked for a shared table of %d floats: refused (a "
          "table holds 1 to %d floats).",
          id, size, sdk3::kMaxSharedTableFloats);
    });
    return gmpi::MP_FAIL;
  }
  // The rate, truncated, is the table's key: one outside the integers (or NaN) names none.
  if (data == nullptr || !(sample_rate > -2147483648.0f && sample_rate < 2147483648.0f))
    return gmpi::MP_FAIL;
  // Name and truncated rate together pick the table: 44100.0 and 44100.7 share one, 48000 gets
  // another.
  ULookup* table = GetSharedLookup(ug_plugin3_cpp::Sdk3Text(name), static_cast<int>(sample_rate));
  if (table == nullptr) return gmpi::MP_FAIL;
  // The first request fixes the size and is told to fill the table. After a first request for 1024
  // floats, one for 512 gets the same memory with nothing to fill, and one for 2048 fails.
  if (!table->initialised) {
    table->SetSize(size);
    table->initialised = true;
    if (need_initialise != nullptr) *need_initialise = 1;
  } else if (size > table->size) {
    // A short table would be read past its end.
    return gmpi::MP_FAIL;
  }
  *data = table->data();
  return gmpi::MP_OK;
}

int32_t ug_plugin3::ResolveFilename(const char16_t* short_name, int32_t capacity,
                                    char16_t* buffer) {
  const std::u16string_view name = ug_plugin3_cpp::Sdk3Text(short_name);
  std::u16string resolved(name);
  // Without a file service of this kind, the module gets its own name back unchanged.
  if (auto* files =
          master != nullptr ? dynamic_cast<FileRuleService*>(master->GetFileService()) : nullptr) {
    const std::u16string file_name = wv::PathFileName(name);
    const std::size_t dot = file_name.rfind(u'.');
    // The extension is taken from the file name alone, so a dot in a folder name does not count:
    // "kick.wav" gives "wav" and "kick" gives an empty one.
    const std::u16string extension =
        dot == std::u16string::npos ? std::u16string() : file_name.substr(dot + 1);
    // When the rule yields no path, the name as given is kept.
    if (auto path = files->rule().ReadPath(name, extension)) resolved = wv::Utf8ToUtf16(*path);
  }
  sdk3::CopyToModule(resolved, capacity, buffer);
  return gmpi::MP_OK;
}
