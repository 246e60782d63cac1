/*
 * Writes each incoming MIDI message as a line of text and sends it to the panel. HandleEvent finds
 * the message bytes in the event and passes them to FormatMessage, which joins a time stamp, a
 * channel prefix and the text from Describe, then hands the line to Print. Print widens it to
 * 16-bit units and posts it through master. Events of other types go to ug_base. Open builds the
 * controller names that Describe looks up.
 */
#include "modules/midi/ug_midi_monitor.h"

#include <algorithm>
#include <cstring>

#include "engine/module_registry.h"
#include "engine/shared_values.h"
#include "kit/ug_midi_device.h"
#include "modules/common/time_stamp.h"
#include "platform/text/numbers.h"

namespace ug_midi_monitor_cpp {
namespace {

// The controller's name as the line shows it: from its " - " on when the entry has a dash
// after its first character, cut to 20 characters; else the whole entry ("  9" for a number
// without a name).
std::u16string_view ControllerLabel(int controller) {
  const std::u16string_view entry = GetControllerName(controller);
  const std::size_t dash = entry.find(u'-', 1);
  if (dash == std::u16string_view::npos) return entry;
  return entry.substr(dash, 20);
}

}  // namespace
}  // namespace ug_midi_monitor_cpp

void ug_midi_monitor::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::MidiIn(u"MIDI In").Default(u"").Notes(u"MIDI Input Plug"),
                         kit::EnumIn(u"Channel", &channel_, ug_midi_device::kChannelList,
                                     IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
                             .Default(u"-1")
                             .Notes(u"MIDI Channel"),
                     });
}

int ug_midi_monitor::Open() {
  ug_base::Open();
  // Has to precede the first message, since control changes look their names up in this table.
  BuildControllerNames();
  Print("Sound ON");
  SetProcess(&ug_base::SleepProcess);
  return 0;
}

void ug_midi_monitor::HandleEvent(WavoricEvent* event) {
  if (event->eventType != UET_EVENT_MIDI) {
    ug_base::HandleEvent(event);
    return;
  }
  // A negative length counts as 0; such a message still prints, because Describe reads its status
  // as 0.
  const int length = std::max(event->parm2, 0);
  if (length <= 4) {
    // Messages of up to 4 bytes travel inside parm3 itself; memcpy takes them in memory order,
    // without a cast to another pointer type.
    std::uint8_t bytes[4];
    static_assert(sizeof bytes == sizeof event->parm3);
    std::memcpy(bytes, &event->parm3, sizeof bytes);
    // Longer messages lie in the extra data. One whose extra data is absent or shorter than the
    // stated length prints nothing, so no read goes past the payload.
    FormatMessage(length, bytes);
  } else if (event->ExtraData() != nullptr && event->ExtraSize() >= length) {
    FormatMessage(length, event->ExtraData());
  }
}

std::size_t ug_midi_monitor::Describe(std::span<char> buffer, int length,
                                      const std::uint8_t* bytes) {
  const auto byte = [&](int i) -> int { return i < length ? bytes[i] : 0; };
  const int status = byte(0);
  const int d1 = byte(1);
  const int d2 = byte(2);
  int kind = status & 0xF0;
  if (kind == 0x90 && d2 == 0) kind = 0x80;  // a note-on of velocity 0 is a note-off
  switch (kind) {
    case 0x00:
      return wv::FormatTo(buffer, "Zeros bytes!");
    case 0x80:
      return wv::FormatTo(buffer, "Note Off (%3d,%3d)", d1, d2);
    case 0x90:
      return wv::FormatTo(buffer, "Note On  (%3d,%3d)", d1, d2);
    case 0xA0:
      return wv::FormatTo(buffer, "Poly After-touch (%d, %d)", d1, d2);
    case 0xB0:
      if (d1 > 127) return wv::FormatTo(buffer, "Cntlr: ILEGAL CNTRLR");
      return wv::FormatTo(buffer, "CC%d %d %s", d1, d2, ug_midi_monitor_cpp::ControllerLabel(d1));
    case 0xC0:
      // Programs are shown counted from 1: data byte 0 prints as 1.
      return wv::FormatTo(buffer, "Prg change (%3d)", d1 + 1);
    case 0xD0:
      return wv::FormatTo(buffer, "Channel Pressure (%3d)", d1);
    case 0xE0: {
      const int v = (d2 - 64) * 128 + d1;
      // The factor is 1 / 8192, so v = 4096 prints as 0.500.
      const auto ratio = static_cast<float>(v * 0.0001220703125);
      return wv::FormatTo(buffer, "Bender (%.3d) %.3f", v, static_cast<double>(ratio));
    }
    // System messages use the low nibble as part of their type, so they leave this switch and are
    // told apart by the full status below.
    case 0xF0:
      break;
    default:  // 0x10 to 0x70: data bytes where a status was expected
      return wv::FormatTo(buffer, "Byte = %02x %02x %02x", kind, d1, d2);
  }
  switch (status) {
    case 0xF0: {
      std::size_t n = wv::FormatTo(buffer, "SYSEX");
      // Shows at most 10 bytes, the 0xF0 included; a longer message ends in "...".
      for (int i = 0; i < std::min(length, 10); ++i) {
        // Clamping n keeps the subspan offset inside the buffer even if the running length has
        // passed its end, where subspan would be undefined.
        n += wv::FormatTo(buffer.subspan(std::min(n, buffer.size())), " %02X", bytes[i]);
      }
      if (length > 10) n += wv::FormatTo(buffer.subspan(std::min(n, buffer.size())), "...");
      return n;
    }
    case 0xF8:
      return wv::FormatTo(buffer, "CLOCK");
    case 0xFA:
      return wv::FormatTo(buffer, "CLOCK - Start");
    case 0xFB:
      return wv::FormatTo(buffer, "CLOCK - Continue");
    case 0xFC:
      return wv::FormatTo(buffer, "CLOCK - Stop");
    default:
      return wv::FormatTo(buffer, "SYSTEM (%x)", status);
  }
}

void ug_midi_monitor::FormatMessage(int length, const std::uint8_t* bytes) {
  char line[kLineBytes];
  const std::span<char> all(line, sizeof line - 1);  // room for the line break
  const float rate = master != nullptr ? master->GetSampleRate() : 1.0f;
  std::size_t n = FormatTimeStamp(all, clock, rate);
  const int status = length > 0 ? bytes[0] : 0;
  // Status 0x93 gives "C 4 "; system messages carry no channel and get no prefix.
  if (status < 0xF0) {
    n += wv::FormatTo(all.subspan(std::min(n, all.size())), "C%2d ", (status & 0x0F) + 1);
  }
  n += Describe(all.subspan(std::min(n, all.size())), length, bytes);
  // Caps n at 255, so the line break written next still fits in the 256 bytes.
  n = std::min(n, all.size());
  line[n++] = '\n';
  Print(std::string_view(line, n));
}

void ug_midi_monitor::Print(std::string_view text) {
  if (master == nullptr) return;
  char16_t units[kLineBytes];
  const auto count = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), kLineBytes));
  // The cast stops sign extension: where char is signed, byte 0xE9 would otherwise become 0xFFE9
  // and not 0x00E9.
  for (std::int32_t i = 0; i < count; ++i) units[i] = static_cast<unsigned char>(text[i]);
  // The count goes first as 4 bytes, then two bytes for each unit.
  master->SendToGui(handle, "prnt", &count, 4, units, count * 2);
}

// Registration. The panel's console is its design object once the panel layer registers it;
// until then the plain one.
const kit::ModuleType ug_midi_monitor::kType{
    .id = u"MIDI Monitor",
    .class_name = u"ug_midi_monitor",
    .name_string_id = 477,
    .group_string_id = 292,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};
