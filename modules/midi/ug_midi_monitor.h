// "MIDI Monitor" (`ug_midi_monitor`): every MIDI message that reaches "MIDI In" becomes one line of
// text on the module's console panel, sent as a "prnt" message through the DSP-to-GUI queue:
//
//   0:01+00000 C 1 Note On  ( 60,100)
//
// the time stamp of the message's sample (minutes, seconds and the sample within the second, at
// the integer sample rate; the one "Monitor" prints), "C" and the channel for channel messages,
// and the message's description (FormatMessage). Open prints "Sound ON". Messages of every
// channel are printed: "Channel" is declared and not used.
//
// A message is never read past its own bytes: data bytes a short message lacks read as 0. A
// controller number above 127 prints "Cntlr: ILEGAL CNTRLR" without reaching the name table.
// Lines are formatted without the C locale into a fixed buffer (wv::FormatTo), so a line costs no
// allocation on the audio thread; when the panel does not drain the queue, its bounded overflow
// drops whole lines (counted). Off the run list between messages.
//
// Audio thread once open; never allocates.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kit/module_kit.h"

class ug_midi_monitor : public kit::Module<ug_midi_monitor> {
 public:
  enum PinId { kMidiIn = 0, kChannel = 1 };
  static constexpr int kLineBytes = 256;
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void HandleEvent(WavoricEvent* event) override;

  // The line of one message at the module's clock, printed.
  void FormatMessage(int length, const std::uint8_t* bytes);
  // The description of one message (no time stamp, no line break) into `buffer`; answers the
  // length.
  static std::size_t Describe(std::span<char> buffer, int length, const std::uint8_t* bytes);
  // One "prnt" message: a 32-bit count of UTF-16 units, then the units of the ASCII text.
  void Print(std::string_view text);

 private:
  std::int16_t channel_ = -1;
};
