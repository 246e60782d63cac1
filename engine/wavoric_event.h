// The timed event of the engine: everything that happens to a run-time module between two
// samples (a new pin value, a stream that starts or stops, MIDI, a note, a notification, a timed
// self-call) is a WavoricEvent in the module's queue.
//
// Events are never stored in files or messages, so the record is laid out for x86-64: the voice
// of voice events and the member function of timed calls have slots of their own (a pointer and
// a member-function pointer do not fit in 32 bits), and a payload of more than 4 bytes lives in a
// buffer the event owns. Events come from the receiving processor's pool (EventProcessor), which
// recycles them with their payload buffers, so steady-state traffic allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/sample_time.h"

class EventProcessor;
class Voice;

enum UET_TYPE : int {
  UET_SUSPEND = 1,
  UET_RUN_FUNCTION = 3,
  UET_IO_FUNC = 4,
  UET_UI_NOTIFY = 5,
  UET_PROG_CHANGE = 6,
  UET_NOTE_ON = 7,
  UET_NOTE_OFF = 8,
  UET_PITCH_BEND = 10,
  UET_AFTERTOUCH = 11,
  UET_DRUM_TRIGGER = 14,
  UET_VST_CONTROLLER = 15,
  UET_PARTNER_NOTIFY = 19,
  UET_CALL_MEMBER = 21,
  UET_QUEUE_SERVICE = 22,
  UET_DEACTIVATE_VOICE = 23,
  // All Sound Off reaches a voice's modules that end their sound on it (EndsSoundOnSoundOff).
  UET_SOUND_OFF = 24,
  // A MIDI channel's controller, from a note source's clone master to each of its copies (parm1
  // the controller number, parm2 the channel 0..15, parm3 the 14-bit value, MSB x 128 + LSB).
  UET_CHANNEL_CONTROLLER = 25,
  UET_EVENT_SETPIN = 100,
  UET_EVENT_STREAMING_START = 101,
  UET_EVENT_STREAMING_STOP = 102,
  UET_EVENT_MIDI = 103,
  UET_OPEN = 104,
};

// parm4 of a pin event whose value a program change or a load sent: a module that smooths its
// changes takes it at once (the program plays from the event's sample).
constexpr int kPinValueAtOnce = 1;

// Pin events are the only ones the queue coalesces.
constexpr bool IsPinEvent(int type) {
  return type >= UET_EVENT_SETPIN && type <= UET_EVENT_STREAMING_STOP;
}

// A member function of the receiving processor taking no arguments (UET_CALL_MEMBER).
using EventCallback = void (EventProcessor::*)();

class WavoricEvent {
 public:
  WavoricEvent() = default;
  ~WavoricEvent();
  WavoricEvent(const WavoricEvent&) = delete;
  WavoricEvent& operator=(const WavoricEvent&) = delete;

  SampleTime timeStamp = 0;
  int eventType = 0;
  int parm1 = 0;  // pin events: pin index in the receiving module
  int parm2 = 0;  // pin events: payload size in bytes
  int parm3 = 0;  // pin events: the payload itself when it is at most 4 bytes
  int parm4 = 0;  // pin events: kPinValueAtOnce for a program's value, else 0

 private:
  int extra_size_ = 0;

 public:
  // The voice and the member function belong to different event types, so they share a slot.
  union {
    Voice* voice = nullptr;  // UET_SUSPEND, UET_DEACTIVATE_VOICE
    EventCallback call;      // UET_CALL_MEMBER
  };

  // The payload of more than 4 bytes; null when there is none.
  const std::uint8_t* ExtraData() const {
    return extra_size_ > 0 ? extra_ + kExtraHeader : nullptr;
  }
  int ExtraSize() const { return extra_size_; }
  // Copies two pieces (so wrapped ring data needs no copy by the caller) into the owned buffer.
  // The buffer keeps its capacity when the event is recycled (a buffer lent by the pool goes back
  // to it, EventPool::SetPayload). Answers false when memory ran out (nothing thrown). Audio
  // thread; allocates only when a payload is larger than any before.
  bool SetExtraData(const void* first, int first_size, const void* second,
                    int second_size) noexcept;

 private:
  friend class EventProcessor;
  friend class EventPool;
  void Reset(SampleTime time, int type, int p1, int p2, int p3, int p4) noexcept;
  // The bytes the owned buffer holds (0 without one).
  std::size_t Capacity() const noexcept {
    std::size_t capacity = 0;
    if (extra_ != nullptr) std::memcpy(&capacity, extra_, kExtraHeader);
    return capacity;
  }

  // The owned buffer: its capacity (a std::size_t) in front of the payload, so that the record
  // keeps one pointer for it. Null until a payload of more than 4 bytes first arrives.
  static constexpr std::size_t kExtraHeader = sizeof(std::size_t);
  std::uint8_t* extra_ = nullptr;
  WavoricEvent* prev_ = nullptr;
  WavoricEvent* next_ = nullptr;
};
