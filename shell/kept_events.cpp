#include "shell/kept_events.h"

#include <algorithm>
#include <cstring>

#include "hosting/vst/ug_vst_plugin.h"
#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"

static_assert(KeptEvents::kSysexBytes == ug_vst_plugin::kBytesFromPluginPerSubBlock,
              "a SysEx the hosted road carries is kept whole");

namespace kept_events_cpp {
namespace {

// The place of a message that ends a sound in the ender room: a note-off (or a note-on of
// velocity 0) by channel and key, an ending controller by channel and kind; -1 for any other
// message (data bytes with the top bit set are no MIDI, and end nothing).
int EnderKey(std::uint32_t message) {
  const std::uint32_t status = message & 0xF0;
  const std::uint32_t channel = message & 0x0F;
  const std::uint32_t d1 = (message >> 8) & 0xFF;
  const std::uint32_t d2 = (message >> 16) & 0xFF;
  if (d1 > 127 || d2 > 127) return -1;
  if (status == 0x80 || (status == 0x90 && d2 == 0)) return static_cast<int>(channel * 128 + d1);
  if (status != 0xB0) return -1;
  int kind = -1;
  switch (d1) {
    case 64:                    // sustain
    case 66:                    // sostenuto
    case 69:                    // hold 2
      if (d2 >= 64) return -1;  // pressed, not released
      kind = d1 == 64 ? 0 : (d1 == 66 ? 1 : 2);
      break;
    case 120:  // all sound off
      kind = 3;
      break;
    case 121:  // reset all controllers
      kind = 4;
      break;
    case 123:  // all notes off
      kind = 5;
      break;
    default:
      return -1;
  }
  return 16 * 128 + static_cast<int>(channel) * KeptEvents::kEndingControllers + kind;
}

}  // namespace
}  // namespace kept_events_cpp

KeptEvents::KeptEvents()
    : events_(std::make_unique<std::array<Event, kSlots>>()),
      sysex_(std::make_unique<std::array<std::uint8_t, kSysexBytes>>()) {}

void KeptEvents::ForgetKept() {
  lastProgram_ = kNone;
  latestOther_ = -1;
  ForgetSeen();
}

void KeptEvents::ForgetSeen() {
  if (!anySeen_) return;
  seen_.fill(0);
  anySeen_ = false;
}

bool KeptEvents::SeenSinceOtherEvent(int key) {
  std::uint64_t& word = seen_[static_cast<std::size_t>(key) / 64];
  const std::uint64_t bit = std::uint64_t{1} << (key % 64);
  if ((word & bit) != 0) return true;
  word |= bit;
  anySeen_ = true;
  return false;
}

bool KeptEvents::ReplaceLastProgramChange(std::uint32_t message, std::int32_t delta,
                                          std::uint64_t written) {
  // Only the event kept last, of the same channel, not later than this one; nothing kept for a
  // later sample before it (checked when it was kept).
  if (lastProgram_ == kNone || lastProgram_ + 1 != written) return false;
  if ((lastProgramWord_ & 0x0F) != (message & 0x0F)) return false;
  if (std::max(delta, 0) < std::max(lastProgramDelta_, 0)) return false;
  const std::uint64_t word = ShortWord(message, delta);
  std::uint64_t expected = lastProgramWord_;
  Event& slot = (*events_)[static_cast<std::size_t>(lastProgram_ % kSlots)];
  // Fails once the taker claimed it: it is played, and this one needs a place of its own.
  if (!slot.word.compare_exchange_strong(expected, word, std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
    lastProgram_ = kNone;
    return false;
  }
  lastProgramWord_ = word;
  lastProgramDelta_ = delta;
  return true;
}

void KeptEvents::Keep(const wv::vst2::VstEvents& events) {
  const int count = std::max(events.numEvents, 0);
  if (giving_.exchange(true, std::memory_order_acquire)) {
    dropped_.fetch_add(count, std::memory_order_relaxed);
    return;
  }
  std::uint64_t written = written_.load(std::memory_order_relaxed);
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  const std::uint64_t sysex_read = sysexRead_.load(std::memory_order_acquire);
  const std::uint64_t discard = discardBefore_.load(std::memory_order_acquire);
  if (discard != seenDiscard_ || read == written) {
    seenDiscard_ = discard;
    ForgetKept();
  }
  wv::vst2::VstEvent* const* pointers = wv::vst2::EventPointers(events);
  std::int64_t dropped = 0;
  for (int i = 0; i < count; ++i) {
    const wv::vst2::VstEvent* event = pointers[i];
    if (event == nullptr) continue;
    if (event->type != wv::vst2::kVstMidiType && event->type != wv::vst2::kVstSysExType) continue;
    const std::int32_t delta = event->deltaFrames;
    const std::uint64_t held = written - read;
    Event& kept = (*events_)[static_cast<std::size_t>(written % kSlots)];
    if (event->type == wv::vst2::kVstMidiType) {
      const auto* midi = reinterpret_cast<const wv::vst2::VstMidiEvent*>(event);
      std::uint32_t message = 0;
      for (int k = 0; k < 3; ++k) {
        message |= std::uint32_t{static_cast<std::uint8_t>(midi->midiData[k])} << (8 * k);
      }
      const bool program = IsProgramChange(message);
      if (program && ReplaceLastProgramChange(message, delta, written)) continue;
      const int ender = kept_events_cpp::EnderKey(message);
      if (held < static_cast<std::uint64_t>(kEvents)) {
        // Anything may sound again after an event of another kind.
        if (ender < 0) ForgetSeen();
      } else if (ender < 0 || held >= static_cast<std::uint64_t>(kSlots) ||
                 SeenSinceOtherEvent(ender)) {
        ++dropped;
        continue;
      }
      kept.word.store(ShortWord(message, delta), std::memory_order_relaxed);
      kept.delta = delta;
      kept.sysex_bytes = 0;
      if (program && std::max(delta, 0) >= latestOther_) {
        lastProgram_ = written;
        lastProgramWord_ = ShortWord(message, delta);
        lastProgramDelta_ = delta;
      } else {
        lastProgram_ = kNone;
        if (!program) latestOther_ = std::max(latestOther_, std::max(delta, 0));
      }
    } else {
      const auto* sysex = reinterpret_cast<const wv::vst2::VstMidiSysexEvent*>(event);
      const int bytes = sysex->dumpBytes;
      if (sysex->sysexDump == nullptr || bytes <= 0) continue;
      // Kept whole in one piece: a message that would run past the storage's end starts at its
      // beginning instead. Storage holding nothing takes a message of its whole size.
      const auto size = static_cast<std::uint64_t>(kSysexBytes);
      const auto length = static_cast<std::uint64_t>(bytes);
      std::uint64_t at = sysexWritten_;
      if (at % size + length > size) at += size - at % size;
      const bool room =
          sysex_read == sysexWritten_ ? length <= size : at + length - sysex_read <= size;
      if (held >= static_cast<std::uint64_t>(kEvents) || length > size || !room) {
        ++dropped;
        continue;
      }
      ForgetSeen();
      std::memcpy(sysex_->data() + at % size, sysex->sysexDump, static_cast<std::size_t>(bytes));
      kept.word.store(at, std::memory_order_relaxed);
      kept.delta = delta;
      kept.sysex_bytes = bytes;
      sysexWritten_ = at + length;
      lastProgram_ = kNone;
      latestOther_ = std::max(latestOther_, std::max(delta, 0));
    }
    ++written;
  }
  written_.store(written, std::memory_order_release);
  giving_.store(false, std::memory_order_release);
  if (dropped > 0) dropped_.fetch_add(dropped, std::memory_order_relaxed);
}
