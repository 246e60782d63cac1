/*
 * Packs MIDI messages into VST 2 event records and keeps a block of pointers to them in the layout
 * the interface expects. Reserve builds the records and the block as a pair; Add then fills the
 * next record through FillVstEvent, stores its pointer and raises numEvents, which is the list's
 * only count. Clear resets that count and leaves the storage and the drop counter as they are.
 */
#include "platform/vst2/vst_event_list.h"

#include <algorithm>
#include <cstring>

namespace wv::vst2 {

namespace vst_event_list_cpp {
namespace {
// byteSize counts the record after its first two fields, as both sides of the interface fill it
// for MIDI events; SysEx records carry the same number.
constexpr std::int32_t kEventByteSize = 24;
}  // namespace
}  // namespace vst_event_list_cpp

bool FillVstEvent(VstEventRecord& record, std::int32_t deltaFrames, const std::uint8_t* bytes,
                  int length) noexcept {
  if (bytes == nullptr || length <= 0) return false;
  if (bytes[0] == 0xF0) {
    VstMidiSysexEvent& sysex = record.sysex;
    std::memset(&sysex, 0, sizeof sysex);
    sysex.type = kVstSysExType;
    sysex.byteSize = vst_event_list_cpp::kEventByteSize;
    sysex.deltaFrames = deltaFrames;
    sysex.dumpBytes = length;
    // The receiver only reads the bytes; the interface has no const.
    sysex.sysexDump = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes));
    return true;
  }
  if (length > 4) return false;
  VstMidiEvent& midi = record.midi;
  std::memset(&midi, 0, sizeof midi);
  midi.type = kVstMidiType;
  midi.byteSize = vst_event_list_cpp::kEventByteSize;
  midi.deltaFrames = deltaFrames;
  midi.midiData[1] = static_cast<char>(0xFF);
  midi.midiData[2] = static_cast<char>(0xFF);
  std::memcpy(midi.midiData, bytes, static_cast<std::size_t>(length));
  return true;
}

VstEventList::VstEventList(int capacity) { Reserve(capacity); }

void VstEventList::Reserve(int capacity) {
  capacity = std::max(capacity, 1);
  if (capacity == capacity_) return;
  // During construction there is no block yet, so Size() must not be read. Shrinking from 10 to 4
  // with 7 events held keeps the first 4; the other 3 go without being added to dropped_.
  const int held = block_ ? std::min(Size(), capacity) : 0;
  auto records = std::make_unique<VstEventRecord[]>(static_cast<std::size_t>(capacity));
  const std::size_t words =
      VstEventsSize(static_cast<std::size_t>(capacity)) / sizeof(std::uintptr_t);
  auto block = std::make_unique<std::uintptr_t[]>(words);  // zeroed
  auto* events = reinterpret_cast<VstEvents*>(block.get());
  for (int i = 0; i < held; ++i) {
    records[static_cast<std::size_t>(i)] = records_[static_cast<std::size_t>(i)];
    // The copied records live at new addresses, so each pointer is set afresh; one taken from the
    // old block would dangle once records_ is replaced below.
    EventPointers(*events)[i] = &records[static_cast<std::size_t>(i)].event;
  }
  events->numEvents = held;
  records_ = std::move(records);
  block_ = std::move(block);
  capacity_ = capacity;
}

void VstEventList::Clear() noexcept {
  VstEvents* events = Block();
  events->numEvents = 0;
  events->reserved = 0;
}

bool VstEventList::Add(std::int32_t deltaFrames, const std::uint8_t* bytes, int length) noexcept {
  VstEvents* events = Block();
  const int count = events->numEvents;
  if (count >= capacity_) {
    ++dropped_;
    return false;
  }
  VstEventRecord& record = records_[static_cast<std::size_t>(count)];
  if (!FillVstEvent(record, deltaFrames, bytes, length)) {
    ++dropped_;
    return false;
  }
  // The pointer is stored before the count rises, so numEvents covers only entries that are
  // filled.
  EventPointers(*events)[count] = &record.event;
  events->numEvents = count + 1;
  return true;
}

}  // namespace wv::vst2
