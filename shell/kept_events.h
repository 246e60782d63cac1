// The host's events kept for the next block: every list a host gives with effProcessEvents
// between two processing calls belongs to the next block, in the order given (a host may give a
// block's events in several calls: one per port or track, a program change in one call and the
// notes in another). Each list is copied as it is given, so the host may free or reuse its list
// once the call returns.
//
// Storage is made once, with the effect: room for kEvents events and kSysexBytes bytes of SysEx
// between two blocks (48 KiB: 2048 events of 16 bytes, a full panic of note-offs for 128 keys on
// 16 channels; 16 KiB of SysEx, a bank dump of 4 KiB three times over, where the design's own
// SysEx, the patch automators' parameter messages, takes a few bytes). Overflow: what does not
// fit is dropped and counted (DroppedEvents), never stored elsewhere; the events kept are the
// earliest given, whole (a SysEx message is kept whole or not at all, so one larger than the
// storage never is).
//
// Threads: one giver at a time (effProcessEvents, whichever thread calls it) and one taker (the
// block, on the audio thread); both are lock-free and never allocate. A second giver calling at
// the same moment as the first (which hosts do not do) has its list dropped and counted, so the
// storage is never written by two threads. A suspend (any thread) only marks the events given so
// far as the host's no longer; the next block drops them and takes those given after the mark.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace wv::vst2 {
struct VstEvents;
}

class KeptEvents {
 public:
  static constexpr int kEvents = 2048;
  static constexpr int kSysexBytes = 16 * 1024;

  // One event as the block feeds it: a short message of up to three bytes, or SysEx bytes.
  struct Event {
    std::int32_t delta = 0;        // as the host gave it
    std::int32_t sysex_bytes = 0;  // 0: a short message
    // A short message packed (status in bits 0-7, data 1 in 8-15, data 2 in 16-23), or the SysEx
    // storage's write position at the message's first byte (counted from the start, never
    // wrapped).
    std::uint64_t word = 0;
  };

  KeptEvents();
  KeptEvents(const KeptEvents&) = delete;
  KeptEvents& operator=(const KeptEvents&) = delete;

  // Any thread, one at a time: copies the list's MIDI and SysEx events (others are skipped).
  void Keep(const wv::vst2::VstEvents& events);
  // Any thread: the events given so far are the host's no longer.
  void DropAllGiven() {
    discardBefore_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
  }
  // The block (one thread at a time): calls `feed(event, sysex)` for every event kept since the
  // last take and not dropped, in the order given (`sysex` points at a SysEx event's bytes, null
  // for a short message, whose bytes `event.word` packs), then hands the room back.
  template <typename Feed>
  void Take(Feed&& feed);
  void TakeAndDrop() {
    Take([](const Event&, const std::uint8_t*) {});
  }

  std::int64_t DroppedEvents() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::unique_ptr<std::array<Event, kEvents>> events_;
  std::unique_ptr<std::array<std::uint8_t, kSysexBytes>> sysex_;
  std::atomic<bool> giving_{false};
  // Positions, counted from the start and never wrapped: the giver's (events written, SysEx
  // bytes written) and the taker's (events read, SysEx bytes handed back).
  alignas(64) std::atomic<std::uint64_t> written_{0};
  std::uint64_t sysexWritten_ = 0;  // the giver's
  alignas(64) std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> sysexRead_{0};
  std::atomic<std::uint64_t> discardBefore_{0};
  std::atomic<std::int64_t> dropped_{0};
};

template <typename Feed>
void KeptEvents::Take(Feed&& feed) {
  const std::uint64_t end = written_.load(std::memory_order_acquire);
  std::uint64_t at = read_.load(std::memory_order_relaxed);
  const std::uint64_t dropped_before = discardBefore_.load(std::memory_order_acquire);
  if (at == end) return;
  std::uint64_t sysex_read = sysexRead_.load(std::memory_order_relaxed);
  for (; at != end; ++at) {
    const Event& event = (*events_)[static_cast<std::size_t>(at % kEvents)];
    const bool sysex = event.sysex_bytes > 0;
    if (at >= dropped_before) {
      feed(event, sysex ? sysex_->data() + event.word % kSysexBytes : nullptr);
    }
    if (sysex) sysex_read = event.word + static_cast<std::uint64_t>(event.sysex_bytes);
  }
  sysexRead_.store(sysex_read, std::memory_order_release);
  read_.store(end, std::memory_order_release);
}
