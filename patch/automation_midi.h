// Automation as MIDI: how "MIDI Automator Output" turns a parameter's automation (automation id,
// normalised value, SysEx template) and program changes into MIDI messages. These are the
// message-building rules alone; when to send (wires, the last send time, "Send All On Patch
// Change") is the module's.
//
// Messages go out on channel max(channel, 0) (channel -1, all, sends on MIDI channel 1), except
// program changes, which always carry status 0xC0.
//
// Threads: any; nothing allocates.
#pragma once

#include <cstdint>
#include <string_view>

// Receives the messages one at a time (a short message, or one SysEx string).
class IMidiMessageSink {
 public:
  virtual ~IMidiMessageSink() = default;
  virtual void WriteMidi(const std::uint8_t* bytes, int length) = 0;
};

namespace automation_midi {

inline constexpr int kMaxSysexBytes = 64;

// A 14-bit controller value: the MSB on controller c, then the LSB on its companion (98 for 99,
// 100 for 101, c + 32 below 32; the others have none).
void SendController14(int channel, int controller, int value14, IMidiMessageSink& sink);
// A controller from a normalised value: 99 (NRPN) and 101 (RPN) first select `number` and then
// send data entry (6) scaled by 16383; other controllers scale by 16256, so 1.0 gives 127 and,
// below 32, an LSB of 0. A negative controller sends nothing. x is taken within 0..1.
void SendController(int channel, int controller, int number, float x, IMidiMessageSink& sink);
// The SysEx bytes of a template: "0".."9", "A".."F" are hex digits packed two to a byte, high
// nibble first; "v" a nibble of the value byte (x * 255 rounded: its high nibble in a high
// position, its low nibble in a low one); "m" the channel's low nibble (0 for -1); every other
// character is skipped. At most kMaxSysexBytes bytes; an unpaired last nibble is dropped. No
// framing is added: the template carries F0 and F7. Answers the byte count.
int BuildSysex(std::u16string_view text, float x, int channel, std::uint8_t* out);
// The automation id's message(s): controller (kind 2), RPN (3), NRPN (4), SysEx template (5),
// pitch bend (6), polyphonic aftertouch (23). Ids below 0x02000000 or above 0x17FFFFFF and the
// other kinds send nothing. Answers whether anything was sent.
bool SendAutomation(int channel, int automation_id, float x, std::u16string_view sysex,
                    IMidiMessageSink& sink);
// 0xC0, program: always MIDI channel 1.
void SendProgramChange(int program, IMidiMessageSink& sink);

}  // namespace automation_midi
