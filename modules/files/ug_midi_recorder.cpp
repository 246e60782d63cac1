/*
 * Records incoming channel messages as a single-track MIDI file whose ticks are milliseconds.
 * HandleEvent unpacks and checks each message, WriteEvent turns its sample time into a delta and
 * encodes it, and Put collects the bytes in a buffer that Flush writes out. The header needs the
 * track's length, so OpenFile reserves its place and FinishFile fills it in last, before
 * committing the file. A null file_ means nothing is being recorded, and both WriteEvent and
 * FinishFile then do nothing.
 */
#include "modules/files/ug_midi_recorder.h"

#include <algorithm>
#include <cstring>

#include "engine/audio_master_interface.h"
#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/wavoric_event.h"
#include "kit/file_service.h"
#include "kit/ug_midi_device.h"

namespace ug_midi_recorder_cpp {
namespace {

constexpr std::uint32_t kLongestDelta = (1u << 28) - 1;  // what four VLQ bytes hold
// A delta of 0 and the end-of-track event, so the track ends at the time of its last message.
constexpr std::uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};

void PutBig32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace
}  // namespace ug_midi_recorder_cpp

ug_midi_recorder::~ug_midi_recorder() = default;  // an unfinished file is removed, not renamed

void ug_midi_recorder::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::TextIn(u"File Name", &file_name_, IO_FILENAME)
                             .Default(u"wavoric")
                             .Metadata(u"mid")
                             .Notes(u"A MIDI (*.mid) file."),
                         kit::MidiIn(u"MIDI In").Default(u""),
                         kit::EnumIn(u"Channel", &channel_, ug_midi_device::kChannelList,
                                     IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
                             .Default(u"-1")
                             .Notes(u"MIDI Channel"),
                     });
}

int ug_midi_recorder::Open() {
  ug_base::Open();
  // The pins' start-up values arrive as events at this sample, ahead of this call.
  ScheduleCall(clock, &ug_midi_recorder::Begin);
  return 0;
}

// The file is completed here and not in the destructor, so a module destroyed without Close leaves
// no finished recording.
int ug_midi_recorder::Close() {
  FinishFile();
  return ug_base::Close();
}

void ug_midi_recorder::HandleEvent(WavoricEvent* event) {
  if (event->eventType != UET_EVENT_MIDI) {
    ug_base::HandleEvent(event);
    return;
  }
  // Short messages only: SysEx is not recorded.
  if (event->parm2 < 1 || event->parm2 > 4) return;
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  static_assert(sizeof bytes == sizeof event->parm3);
  std::memcpy(bytes, &event->parm3, sizeof bytes);
  const int kind = bytes[0] & 0xF0;
  // Program change (C0) and channel pressure (D0) carry one data byte, the other channel messages
  // two. A lone clock byte (F8) falls short of 3 and is dropped here.
  const int needed = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
  if (event->parm2 < needed) return;  // a message without its data bytes
  WriteEvent(event->timeStamp,
             bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16));
}

int ug_midi_recorder::OpenFile() {
  event_bytes_ = 0;
  last_ms_ = 0;
  buffered_ = 0;
  IFileService* files = master != nullptr ? master->GetFileService() : nullptr;
  // The message below shows this name if there is no file service to fill in a path.
  std::u16string path = file_name_;
  file_ = files != nullptr ? files->CreateForWriting(file_name_, u"mid", &path) : nullptr;
  if (file_ == nullptr) {
    ShowMessage(u"File open error : " + path);
    if (master != nullptr) master->RequestStop();
    return 1;
  }
  // Room for the header, written at the end.
  const std::uint8_t placeholder[kHeaderBytes] = {};
  // Written directly and not through Put, so that event_bytes_ counts track data alone.
  if (!file_->Write(placeholder, sizeof placeholder)) Fail();
  return 0;
}

void ug_midi_recorder::WriteEvent(SampleTime time, std::uint32_t message) {
  if (file_ == nullptr) return;
  const auto status = static_cast<std::uint8_t>(message);
  std::uint8_t kind = status & 0xF0;
  if (kind >= 0xF0 || kind < 0x80) return;
  const auto data1 = static_cast<std::uint8_t>(message >> 8);
  const auto data2 = static_cast<std::uint8_t>(message >> 16);
  // A note-on with velocity 0 means note-off and is stored as one; the channel is added back from
  // the status below.
  if (kind == 0x90 && data2 == 0) kind = 0x80;
  const std::int64_t rate = master != nullptr ? TruncateSaturate32(master->GetSampleRate()) : 0;
  if (rate <= 0) return;
  // Each time is converted from the start of the recording, so rounding down does not add up over
  // many events.
  const std::int64_t ms = std::max<std::int64_t>(time, 0) * 1000 / rate;
  const auto delta = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(ms - last_ms_, 0, ug_midi_recorder_cpp::kLongestDelta));
  // Time never runs backwards: after 500 ms, an event at 490 gets delta 0 and this stays 500, so
  // one at 510 gets 10.
  last_ms_ = std::max(last_ms_, ms);

  // At most four delta bytes, a status and two data bytes.
  std::uint8_t bytes[7];
  std::size_t n = 0;
  // Seven bits per byte, highest first, with the top bit set on all but the last: 200 becomes 81
  // 48. Testing the whole remaining value, not just its seven bits, keeps zero groups in the
  // middle: 16384 becomes 81 80 00.
  for (int shift = 21; shift > 0; shift -= 7) {
    if (delta >> shift) bytes[n++] = static_cast<std::uint8_t>(0x80 | ((delta >> shift) & 0x7F));
  }
  bytes[n++] = static_cast<std::uint8_t>(delta & 0x7F);
  bytes[n++] = static_cast<std::uint8_t>(kind | (status & 0x0F));
  bytes[n++] = data1 & 0x7F;
  if (kind != 0xC0 && kind != 0xD0) bytes[n++] = data2 & 0x7F;
  if (!Put(bytes, n)) Fail();
}

void ug_midi_recorder::FinishFile() {
  if (file_ == nullptr) return;
  // The end marker passes through Put so that the track length includes it, and the flush comes
  // before the header so that a failed write never leads to a commit.
  if (!Put(ug_midi_recorder_cpp::kEndOfTrack, sizeof ug_midi_recorder_cpp::kEndOfTrack) ||
      !Flush()) {
    Fail();
    return;
  }
  std::uint8_t header[kHeaderBytes] = {'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                                       1,   0xE7, 0x28, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  // The track length sits in the last four header bytes, high byte first: 300 is stored as 00 00
  // 01 2C.
  ug_midi_recorder_cpp::PutBig32(header + 18, event_bytes_);
  if (!file_->WriteAt(0, header, sizeof header) || !file_->Commit()) {
    Fail();
    return;
  }
  file_.reset();
}

// `count` must not exceed the buffer's size, as nothing is checked again after the flush; the
// callers pass at most 7 bytes.
bool ug_midi_recorder::Put(const std::uint8_t* bytes, std::size_t count) {
  if (buffered_ + count > buffer_.size() && !Flush()) return false;
  std::memcpy(buffer_.data() + buffered_, bytes, count);
  buffered_ += count;
  event_bytes_ += static_cast<std::uint32_t>(count);
  return true;
}

bool ug_midi_recorder::Flush() {
  const bool written = buffered_ == 0 || file_->Write(buffer_.data(), buffered_);
  // Emptied even after a failed write: the callers then give up the whole file, so the bytes are
  // not tried again.
  buffered_ = 0;
  return written;
}

// The recording ends: the temporary file is removed and the previous file stays.
void ug_midi_recorder::Fail() {
  // With the file gone, later events and the FinishFile in Close return at once, so the error is
  // reported once per recording.
  file_.reset();
  ShowMessage(u"Error writing file");
  if (master != nullptr) master->RequestStop();
}

const kit::ModuleType ug_midi_recorder::kType{
    .id = u"MIDI Recorder",
    .class_name = u"ug_midi_recorder",
    .name_string_id = 481,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
