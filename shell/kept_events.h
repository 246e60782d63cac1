// The host's events kept for the next block: every list a host gives with effProcessEvents
// between two processing calls belongs to the next block, in the order given (a host may give a
// block's events in several calls: one per port or track, a program change in one call and the
// notes in another). Each list is copied as it is given, so the host may free or reuse its list
// once the call returns.
//
// Storage is made once, with the effect (about 130 KiB): room for kEvents events of any kind
// between two blocks, and past it kEnderRoom more for events that end a sound (a note-off, a
// note-on of velocity 0, sustain, sostenuto or hold 2 released, all sound off, reset all
// controllers, all notes off), so a stop's full panic (note-offs for 128 keys on 16 channels)
// and every channel's controller resets find room whatever came before them. Once the first
// kEvents are taken, only such events are kept, and each at most once: between two of the same
// (one key's note-off, one channel's pedal release or reset) nothing was kept that could sound
// again, so the second ends nothing. And kSysexBytes of SysEx, the most one sub-block of a
// hosted plug-in's road carries (ug_vst_plugin::kBytesFromPluginPerSubBlock): a message is kept
// whole in one piece, so one of that size is kept when no other SysEx waits. What does not fit
// is dropped and counted (DroppedEvents), never stored elsewhere; the earliest given are kept.
//
// A program change right after another of the same channel (nothing kept between them, none
// earlier in the list for a later sample, itself not earlier) takes the first one's place
// instead of a place of its own: only the last of a run of program changes builds the program,
// so 10,000 of them before a block cost one. Those of other channels keep their places: a design
// may hand each channel's to a hosted plug-in that keeps a program per channel; the instrument's
// program memory, which every channel's chooses, brings such a run down to the last itself
// ("WV Patch Automator").
//
// Threads: one giver at a time (effProcessEvents, whichever thread calls it) and one taker (the
// block, on the audio thread); both are lock-free and never allocate. A second giver calling at
// the same moment as the first (which hosts do not do) has its list dropped and counted, so the
// storage is never written by two threads. The one place both write is the word of a kept
// program change, which the giver replaces and the taker claims, each with one atomic step: a
// change the taker claimed first is kept anew. A suspend (any thread) only marks the events given
// so far as the host's no longer; the next block drops them and takes those given after the
// mark.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/wv_audio_master.h"

namespace wv::vst2 {
struct VstEvents;
}

class KeptEvents {
 public:
  // Events of any kind between two blocks.
  static constexpr int kEvents = 2048;
  // The kinds of controller message that end a sound on a channel: sustain (64), sostenuto (66)
  // and hold 2 (69) released, all sound off (120), reset all controllers (121), all notes off
  // (123).
  static constexpr int kEndingControllers = 6;
  // Room past kEvents for events that end a sound, each kept at most once: a note-off of every
  // key on every channel and each ending controller of every channel.
  static constexpr int kEnderRoom = 16 * 128 + 16 * kEndingControllers;
  static constexpr int kSlots = kEvents + kEnderRoom;
  static constexpr int kSysexBytes = 65536;
  static_assert(kSysexBytes <= WvAudioMaster::kLargestPayload,
                "a kept SysEx passes the engine without allocating");

  KeptEvents();
  KeptEvents(const KeptEvents&) = delete;
  KeptEvents& operator=(const KeptEvents&) = delete;

  // Any thread, one at a time: copies the list's MIDI and SysEx events (others are skipped).
  void Keep(const wv::vst2::VstEvents& events);
  // Any thread: the events given so far are the host's no longer.
  void DropAllGiven() {
    discardBefore_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
  }
  // The block (one thread at a time): calls `feed(delta, message, sysex, sysex_bytes)` for every
  // event kept since the last take and not dropped, in the order given (`delta` as the host gave
  // it; a short message packed in `message`, status in bits 0-7, data 1 in 8-15 and data 2 in
  // 16-23, with `sysex` null; or a SysEx message's bytes), then hands the room back.
  template <typename Feed>
  void Take(Feed&& feed);
  void TakeAndDrop() {
    Take([](std::int32_t, std::uint32_t, const std::uint8_t*, int) {});
  }

  // Events dropped since construction: for want of room, a second giver's, and what a SysEx
  // larger than the room holds.
  std::int64_t DroppedEvents() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  // One kept event. A short message's word packs its three bytes (bits 0-23) and the delta the
  // host gave (bits 32-63), so a program change taking another's place changes both at once; a
  // SysEx's word is the storage's write position at its first byte (counted from the start, never
  // wrapped), its delta and size beside it.
  struct Event {
    std::atomic<std::uint64_t> word{0};
    std::int32_t delta = 0;
    std::int32_t sysex_bytes = 0;  // 0: a short message
  };
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  // The word of a program change the taker claimed (no message is all zero bytes with status 0).
  static constexpr std::uint64_t kClaimed = 0;
  static constexpr int kSeenWords = (kEnderRoom + 63) / 64;

  static std::uint64_t ShortWord(std::uint32_t message, std::int32_t delta) {
    return message | std::uint64_t{static_cast<std::uint32_t>(delta)} << 32;
  }
  static bool IsProgramChange(std::uint64_t word) { return (word & 0xF0) == 0xC0; }
  // The giver: nothing kept before can be taken over or matched any more (all was taken, or a
  // suspend dropped it).
  void ForgetKept();
  // The giver: a program change of `message` at `delta` takes the place of the one kept last,
  // when that one is of its channel and may give way. False when it cannot.
  bool ReplaceLastProgramChange(std::uint32_t message, std::int32_t delta, std::uint64_t written);
  // The giver: whether an event that ends a sound (its key in the ender room) was kept already
  // since the last event of another kind; marks it kept.
  bool SeenSinceOtherEvent(int key);
  void ForgetSeen();

  std::unique_ptr<std::array<Event, kSlots>> events_;
  std::unique_ptr<std::array<std::uint8_t, kSysexBytes>> sysex_;
  std::atomic<bool> giving_{false};
  // Positions, counted from the start and never wrapped: the giver's (events written, SysEx
  // bytes written) and the taker's (events read, SysEx bytes handed back).
  alignas(64) std::atomic<std::uint64_t> written_{0};
  std::uint64_t sysexWritten_ = 0;  // the giver's
  // The giver's own: the program change kept last, when it may still give way (its slot, word
  // and delta), the latest delta of the other events kept since all were taken, the suspend mark
  // last seen and the enders kept since the last event of another kind.
  std::uint64_t lastProgram_ = kNone;
  std::uint64_t lastProgramWord_ = 0;
  std::int32_t lastProgramDelta_ = 0;
  std::int32_t latestOther_ = -1;
  std::uint64_t seenDiscard_ = 0;
  bool anySeen_ = false;
  std::array<std::uint64_t, kSeenWords> seen_{};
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
    Event& event = (*events_)[static_cast<std::size_t>(at % kSlots)];
    const bool play = at >= dropped_before;
    if (event.sysex_bytes > 0) {
      const std::uint64_t position = event.word.load(std::memory_order_relaxed);
      if (play) feed(event.delta, 0u, sysex_->data() + position % kSysexBytes, event.sysex_bytes);
      sysex_read = position + static_cast<std::uint64_t>(event.sysex_bytes);
      continue;
    }
    std::uint64_t word = event.word.load(std::memory_order_acquire);
    // A program change is claimed: the giver cannot put another in its place once it is played.
    if (IsProgramChange(word)) word = event.word.exchange(kClaimed, std::memory_order_acq_rel);
    if (play) {
      feed(static_cast<std::int32_t>(word >> 32), static_cast<std::uint32_t>(word & 0xFFFFFF),
           nullptr, 0);
    }
  }
  sysexRead_.store(sysex_read, std::memory_order_release);
  read_.store(end, std::memory_order_release);
}
