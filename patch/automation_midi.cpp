/*
 * Builds MIDI bytes from an automation id and a value and hands them to a sink, keeping no state
 * between calls. SendAutomation picks the message by the id's kind and passes controllers, RPN and
 * NRPN through SendController to SendController14, which splits a 14-bit value over two short
 * messages. Pitch bend and aftertouch go straight to Short, and SysEx bytes are collected in a
 * local buffer. Short masks its data bytes to seven bits, so callers may pass it wider values.
 */
#include "patch/automation_midi.h"

#include "patch/automation_ids.h"

namespace automation_midi {

namespace automation_midi_cpp {
namespace {

int OutChannel(int channel) { return (channel < 0 ? 0 : channel) & 0x0F; }

// x within 0..1 (NaN as 0), so that the scaled value always converts.
float Unit(float x) {
  if (!(x >= 0.0f)) return 0.0f;
  return x > 1.0f ? 1.0f : x;
}

// x * scale + 0.5, truncated.
int Scale(float x, float scale) { return static_cast<int>(Unit(x) * scale + 0.5f); }

void Short(int status, int data1, int data2, IMidiMessageSink& sink) {
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(status),
                                 static_cast<std::uint8_t>(data1 & 0x7F),
                                 static_cast<std::uint8_t>(data2 & 0x7F)};
  sink.WriteMidi(bytes, 3);
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace
}  // namespace automation_midi_cpp

void SendController14(int channel, int controller, int value14, IMidiMessageSink& sink) {
  int companion = -1;
  if (controller == 99) {
    companion = 98;
  } else if (controller == 101) {
    companion = 100;
  } else if (controller < 32) {
    companion = controller + 32;
  }
  const int status = 0xB0 + automation_midi_cpp::OutChannel(channel);
  // The MSB goes first. The LSB call passes the whole value and relies on Short's mask: 300 is
  // sent as 2, then 44 (2 * 128 + 44).
  automation_midi_cpp::Short(status, controller, value14 >> 7, sink);
  if (companion >= 0) automation_midi_cpp::Short(status, companion, value14, sink);
}

void SendController(int channel, int controller, int number, float x, IMidiMessageSink& sink) {
  if (controller < 0) return;
  int value = 0;
  if (controller == 99 || controller == 101) {
    SendController14(channel, controller, number, sink);
    // The parameter is now selected, so the value follows on 6, whose companion is 38; an RPN or
    // NRPN makes four short messages in all.
    controller = 6;
    value = automation_midi_cpp::Scale(x, 16383.0f);
  } else {
    value = automation_midi_cpp::Scale(x, 16256.0f);
  }
  SendController14(channel, controller, value & 0xFFFF, sink);
}

int BuildSysex(std::u16string_view text, float x, int channel, std::uint8_t* out) {
  const int v = automation_midi_cpp::Scale(x, 255.0f);
  const int channel_nibble = channel < 0 ? 0 : channel & 0x0F;
  int count = 0;
  bool high = true;
  int pending = 0;
  for (char16_t c : text) {
    int nibble = automation_midi_cpp::HexDigit(c);
    if (c == u'v') {
      // At x = 0.5, v is 128 (0x80): "vv" packs to 0x80, while "0v" takes just the low nibble and
      // gives 0x00.
      nibble = high ? (v >> 4) & 0x0F : v & 0x0F;
    } else if (c == u'm') {
      nibble = channel_nibble;
    }
    // Spaces land here, and so do lowercase "a" to "f", without disturbing a pending high nibble.
    if (nibble < 0) continue;
    if (high) {
      pending = nibble << 4;
      high = false;
      continue;
    }
    out[count++] = static_cast<std::uint8_t>(pending | nibble);
    high = true;
    // Stopping right after the write keeps count within the buffer, so `out` must have room for
    // kMaxSysexBytes.
    if (count == kMaxSysexBytes) break;
  }
  return count;
}

bool SendAutomation(int channel, int id, float x, std::u16string_view sysex,
                    IMidiMessageSink& sink) {
  if (id < 0x02000000 || id > 0x17FFFFFF) return false;
  const int n = id & 0x3FFF;
  switch (automation::KindOf(id)) {
    case automation::kController:
      SendController(channel, id & 0x7F, 0, x, sink);
      return true;
    case automation::kRpn:
      SendController(channel, 101, n, x, sink);
      return true;
    case automation::kNrpn:
      SendController(channel, 99, n, x, sink);
      return true;
    case automation::kSysex: {
      std::uint8_t bytes[kMaxSysexBytes];
      const int count = BuildSysex(sysex, x, channel, bytes);
      if (count > 0) sink.WriteMidi(bytes, count);
      return count > 0;
    }
    case automation::kPitchBend: {
      const int h = automation_midi_cpp::Scale(x, 16383.0f);
      // Pitch bend carries its LSB first, the reverse of the controller pairs. x = 0.5 gives 8192,
      // sent as 0, then 64.
      automation_midi_cpp::Short(0xE0 + automation_midi_cpp::OutChannel(channel), h, h >> 7, sink);
      return true;
    }
    case automation::kAftertouch:
      automation_midi_cpp::Short(0xA0 + automation_midi_cpp::OutChannel(channel), id & 0x7F,
                                 automation_midi_cpp::Scale(x, 127.0f), sink);
      return true;
    default:
      return false;
  }
}

void SendProgramChange(int program, IMidiMessageSink& sink) {
  const std::uint8_t bytes[2] = {0xC0, static_cast<std::uint8_t>(program & 0x7F)};
  sink.WriteMidi(bytes, 2);
}

}  // namespace automation_midi
