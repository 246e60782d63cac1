/*
 * Copies the input to the output while comparing the samples with the input's announced state, and
 * turns the findings into console text. OnPlugStateChange writes status_check_, which PassThrough
 * reads to choose between sample-by-sample CheckStatus and the bulk copy of PassQuietly; both
 * paths keep denormal_count_ and previous_sample_ going for the next run. Open has to come first,
 * because it supplies the buffers, installs PassThrough and starts the two timed calls, which then
 * reschedule themselves. MIDI events take a separate path through HandleEvent to PrintMidi, and
 * all text ends in Print.
 */
#include "modules/meters/ug_monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/module_registry.h"
#include "engine/shared_values.h"
#include "engine/uplug.h"
#include "engine/wavoric_event.h"
#include "modules/common/time_stamp.h"
#include "platform/text/numbers.h"

namespace ug_monitor_cpp {
namespace {

// The longest line, in bytes and in UTF-16 units; longer texts are cut.
constexpr int kLineBytes = 256;

// Very small: not 0 (by bit pattern; under the processing guard such a sample compares equal to
// 0) and bits 20 to 30 all clear.
inline bool IsVerySmall(std::uint32_t bits) noexcept {
  // The first mask drops the sign, so 0x80000001 counts and negative zero, 0x80000000, does not.
  // The second also covers the top three mantissa bits: 0x000FFFFF still counts, while 0x00100000
  // does not although it is a denormal too.
  return (bits & 0x7FFFFFFFu) != 0 && (bits & 0x7FF00000u) == 0;
}

// UTF-8 into UTF-16 units, as many as fit; a malformed byte becomes U+FFFD.
int Utf8ToUnits(std::string_view text, char16_t* units, int capacity) noexcept {
  // The lead byte gives the first bits and the number of continuation bytes, each of which adds
  // six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC, one unit.
  int n = 0;
  std::size_t i = 0;
  while (i < text.size() && n < capacity) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    int extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    }
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      // The offending byte is not consumed here, so the outer loop decodes it afresh as a possible
      // lead byte; a broken sequence therefore cannot swallow the valid character after it.
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // A surrogate pair is written whole or not at all, so a cut text never ends in half a
      // character. For U+1F600 the remainder 0xF600 gives 0xD83D and 0xDE00.
      if (n + 2 > capacity) break;
      c -= 0x10000;
      units[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
      units[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      units[n++] = static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
    }
  }
  return n;
}

}  // namespace
}  // namespace ug_monitor_cpp

ug_monitor::ug_monitor() { flags |= UGF_VOICE_MONITOR_IGNORE; }

// Pins.
void ug_monitor::ListInterface(kit::PinList& pins) {
  // The entries follow the order of PinId, whose values the other methods pass to GetPlug; the two
  // have to change together.
  kit::Declare(
      pins, {
                kit::MidiIn(u"MIDI In").Notes(u"MIDI Input Plug"),
                kit::EnumIn(u"Channel", &channel_, u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                            IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
                    .Default(u"-1")
                    .Notes(u"MIDI Channel"),
                kit::AudioIn(u"Signal in", &input_, IO_LINEAR_INPUT)
                    .Default(u"0")
                    .Notes(u"Signal to Monitor, passed direct through to Output"),
                kit::AudioOut(u"Signal Out", &output_),
                kit::DoubleIn(u"Print Time", &print_time_, IO_MINIMISED)
                    .Default(u"0")
                    .Notes(u"Time in seconds between debug window printouts. (0 for none"),
                kit::BoolIn(u"Print Input Stat Changes", &print_state_changes_, IO_MINIMISED)
                    .Default(u"1")
                    .Notes(u"Print changes in input status to debug window"),
                kit::BoolIn(u"Print 'tick' processing", &print_ticks_, IO_MINIMISED)
                    .Default(u"0")
                    .Notes(u"Prints debug info for every processed sample (passthru routine)"),
                kit::EnumIn(u"Disp Mode", &disp_mode_,
                            u"Func List, Func Changes, In Voltage, Denormal Count")
                    .Default(u"2"),
                kit::BoolIn(u"Use Trace Window", &use_trace_window_, IO_MINIMISED)
                    .Default(u"0")
                    .Notes(u"Prints debug information to a trace window instead of the console"),
                kit::BoolIn(u"Engine Overload test", &overload_test_, IO_MINIMISED)
                    .Default(u"0")
                    .Notes(u"Overloads audio engine briefly when pressed"),
            });
}

int ug_monitor::PrintInterval(double print_time, float sample_rate) noexcept {
  // The product is taken in float and its fraction is cut off later: 0.5 s at 44100 Hz gives 22050
  // samples, while 0.00001 s gives 0.441 and so no periodic lines.
  const double samples = static_cast<double>(static_cast<float>(print_time) * sample_rate);
  if (!(samples >= 1.0)) return 0;  // NaN, 0, negative or below one sample: no periodic lines
  // Converting a double beyond the int range is undefined, so the limit has to be tested before
  // the cast.
  if (samples >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(samples);
}

// State.
int ug_monitor::Open() {
  ug_base::Open();
  // Both substitute buffers hold a full block, because PassThrough adds the buffer offset to the
  // pointers before it reads or writes.
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  if (input_ == nullptr) input_ = zeros_.data();
  if (output_ == nullptr) {
    discard_.assign(zeros_.size(), 0.0f);
    output_ = discard_.data();
  }
  BuildControllerNames();
  SetProcess(&ug_monitor::PassThrough);
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  // A tenth of a second, 4410 samples at 44100 Hz. The upper bound keeps the int conversion in
  // range, and the lower bound of 1 keeps the timed call moving forward when the rate is 0.
  refresh_interval_ = std::max(static_cast<int>(std::min(std::trunc(rate), 2e9f)) / 10, 1);
  // With a connection, the value comes straight from the source pin's variable, provided it is a
  // double; in the other cases print_time_ keeps what it holds. This has to precede the
  // PrintInterval call, which works from the result.
  print_time_ = [this] {
    const UPlug* in = GetPlug(kPrintTime);
    if (in == nullptr) return print_time_;
    const UPlug* source = in->IsConnected() ? in->connectors.front()->from : in;
    return source != nullptr && source->datatype == DT_DOUBLE && source->variable != nullptr
               ? *source->VariableAs<double>()
               : print_time_;
  }();
  print_interval_ = PrintInterval(print_time_, rate);
  // OnPrintTimer renews itself once started, so leaving out this first call is what turns periodic
  // lines off.
  if (print_interval_ > 0) ScheduleCall(clock + print_interval_, &ug_monitor::OnPrintTimer);
  ScheduleCall(clock + refresh_interval_, &ug_monitor::OnRefreshTimer);
  Print("Open");
  return 0;
}

// Printing.
void ug_monitor::Print(std::string_view text) {
  if (master == nullptr) return;
  char16_t units[ug_monitor_cpp::kLineBytes];
  const std::int32_t count = ug_monitor_cpp::Utf8ToUnits(text, units, ug_monitor_cpp::kLineBytes);
  // The message is the unit count in 4 bytes followed by the units at 2 bytes each: "Open" sends a
  // count of 4 and 8 bytes of text. Without a master the text is dropped above.
  master->SendToGui(handle, "prnt", &count, 4, units, count * 2);
}

template <typename... Args>
void ug_monitor::PrintFormatted(std::string_view format, const Args&... args) {
  char line[ug_monitor_cpp::kLineBytes];
  const std::size_t n = wv::FormatTo(line, format, args...);
  Print(std::string_view(line, n));
}

void ug_monitor::PrintTimeStamp(SampleTime time) {
  char stamp[48];
  const float rate = master != nullptr ? master->GetSampleRate() : 1.0f;
  Print(std::string_view(stamp, FormatTimeStamp(stamp, time, rate)));
}

void ug_monitor::PrintMidi(int length, const std::uint8_t* bytes) {
  // Missing bytes read as 0, so short messages need no length tests below and a null pointer is
  // never followed when length is 0; that case ends in the 0x00 branch.
  const auto byte = [&](int i) -> int { return i < length ? bytes[i] : 0; };
  const int status = byte(0);
  const int b1 = byte(1);
  const int b2 = byte(2);
  int kind = status & 0xF0;
  if (kind == 0x90 && b2 == 0) kind = 0x80;  // a note-on of velocity 0 is a note-off
  char line[ug_monitor_cpp::kLineBytes];
  const float rate = master != nullptr ? master->GetSampleRate() : 1.0f;
  std::size_t n = FormatTimeStamp(line, clock, rate);
  // Text is appended at n, behind the time stamp. This span is good for one append only; later
  // ones build a new span from the updated n, or they would overwrite the first.
  const std::span<char> rest(line + n, sizeof line - n);
  switch (kind) {
    case 0x00:
      n += wv::FormatTo(rest, "Zeros bytes!");
      break;
    case 0x80:
      n += wv::FormatTo(rest, "Note Off (%3d,%3d)", b1, b2);
      break;
    case 0x90:
      n += wv::FormatTo(rest, "Note On  (%3d,%3d)", b1, b2);
      break;
    case 0xA0:
      n += wv::FormatTo(rest, "Patern (%d)", b1);
      break;
    case 0xB0: {
      const std::u16string_view name = GetControllerName(b1);
      n += wv::FormatTo(rest, "Control (%s 0x%02x )", name.substr(0, 20), b2);
      break;
    }
    case 0xC0:
      n += wv::FormatTo(rest, "Prg change (%3d)", b1);
      break;
    case 0xD0:
      n += wv::FormatTo(rest, "Channel Pressure (%3d)", b1);
      break;
    case 0xE0:
      n += wv::FormatTo(rest, "Bender (%3d)", b1);
      break;
    case 0xF0:
      // From 0xF0 up the low four bits select the message instead of a channel, so the whole
      // status byte is compared.
      switch (status) {
        case 0xF0: {
          n += wv::FormatTo(rest, "SYSEX");
          // A message of 12 bytes shows its first 10, including the leading F0, and then the dots;
          // one of exactly 10 has no dots.
          const int shown = std::min(length, 10);
          for (int i = 0; i < shown; ++i)
            n += wv::FormatTo(std::span<char>(line + n, sizeof line - n), " %02X", bytes[i]);
          if (length > 10) n += wv::FormatTo(std::span<char>(line + n, sizeof line - n), "...");
          break;
        }
        case 0xF8:
          n += wv::FormatTo(rest, "CLOCK");
          break;
        case 0xFA:
          n += wv::FormatTo(rest, "CLOCK - Start");
          break;
        case 0xFB:
          n += wv::FormatTo(rest, "CLOCK - Continue");
          break;
        case 0xFC:
          n += wv::FormatTo(rest, "CLOCK - Stop");
          break;
        default:
          n += wv::FormatTo(rest, "SYSTEM (%x)", status);
          break;
      }
      break;
    default:  // 0x10 to 0x70
      n += wv::FormatTo(rest, "Byte = %02x %02x %02x", kind, b1, b2);
      break;
  }
  n += wv::FormatTo(std::span<char>(line + n, sizeof line - n), "\n");
  Print(std::string_view(line, n));
}

// Events.
void ug_monitor::HandleEvent(WavoricEvent* event) {
  if (event->eventType != UET_EVENT_MIDI) {
    ug_base::HandleEvent(event);
    return;
  }
  // The length decides where the bytes are: up to 4 lie inside parm3 in memory order, longer
  // messages in the extra data. If that data is absent or shorter than the length, nothing is
  // printed, which keeps PrintMidi from reading past its end.
  const int length = event->parm2;
  if (length <= 0) {
    PrintMidi(0, nullptr);
  } else if (length <= 4) {
    std::uint8_t bytes[4];
    static_assert(sizeof bytes == sizeof event->parm3);
    std::memcpy(bytes, &event->parm3, sizeof bytes);
    PrintMidi(length, bytes);
  } else if (event->ExtraData() != nullptr && event->ExtraSize() >= length) {
    PrintMidi(length, event->ExtraData());
  }
}

void ug_monitor::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  const UPlug* pin = wire != nullptr ? wire->to : nullptr;
  if (pin == nullptr) return;
  if (pin == GetPlug(kSignalIn)) {
    // A stop is treated like a fresh static announcement, so the next sample gets the check for
    // value 1. This is set even when printing of state changes is off, since PassThrough depends
    // on it.
    status_check_ = state == ST_STOP ? 1 : static_cast<int>(state);
    if (print_state_changes_) {
      PrintTimeStamp(clock);
      PrintFormatted("Inp %s.   %.3g V", GetStatString(state), pin->GetCurrentSample() * 10.0f);
      reported_state_ = state;
      RequestUiRefresh();
    }
    // The output takes the state unchanged, ST_STOP included, whether or not a line was printed.
    if (UPlug* out = GetPlug(kSignalOut)) out->SetState(clock, state);
  } else if (pin == GetPlug(kOverloadTest) && overload_test_) {
    // The test's purpose: stall the audio thread so that the engine overloads.
    std::this_thread::sleep_for(std::chrono::milliseconds(kOverloadMilliseconds));
  }
}

void ug_monitor::OnPrintTimer() {
  const UPlug* in = GetPlug(kSignalIn);
  if (disp_mode_ == kInVoltage) {
    const float x = in != nullptr ? in->GetCurrentSample() : 0.0f;
    // Only a changed voltage gives a line, so a steady input prints once however many ticks pass.
    if (!volts_printed_ || x != printed_volts_) {
      volts_printed_ = true;
      printed_volts_ = x;
      PrintFormatted("%f Volts\n", x * 10.0f);
    }
  } else if (disp_mode_ == kDenormalCount && denormal_count_ != printed_count_) {
    printed_count_ = denormal_count_;
    PrintFormatted("%d Denormals\n", denormal_count_);
  }
  // Rescheduled in every mode, and disp_mode_ is read afresh at each tick, so a mode change takes
  // effect at the next one.
  ScheduleCall(clock + print_interval_, &ug_monitor::OnPrintTimer);
}

void ug_monitor::OnRefreshTimer() {
  if (reported_state_ != refreshed_state_) {
    RequestUiRefresh();
    refreshed_state_ = reported_state_;
  }
  // A reported state of 1 lasts for one tick. Starting from 0, the first tick refreshes and stores
  // 1, and the next finds 0 against 1 and refreshes once more.
  if (reported_state_ == 1) reported_state_ = 0;
  ScheduleCall(clock + refresh_interval_, &ug_monitor::OnRefreshTimer);
}

// Process function.
void ug_monitor::PassThrough(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  float* out = output_ + buffer_offset;
  int i = 0;
  // A status check is due at the first sample (no announcement yet), after a static
  // announcement, and while the input is declared static; each sample is checked on its own.
  while (i < sample_count && (status_check_ <= 1 && status_check_ >= kNoStatusYet)) {
    const float x = in[i];
    std::uint32_t bits;
    std::memcpy(&bits, &x, 4);
    if (ug_monitor_cpp::IsVerySmall(bits)) ++denormal_count_;
    // This has to run before previous_sample_ is overwritten, or each sample would be compared
    // with itself.
    CheckStatus(clock + i, x);
    previous_sample_ = x;
    out[i] = x;
    ++i;
  }
  if (i < sample_count) {
    PassQuietly(in + i, out + i, sample_count - i);
    // Keeps the last sample of the bulk copy, so that a check at the start of the next run
    // compares neighbouring samples.
    previous_sample_ = in[sample_count - 1];
  }
}

void ug_monitor::CheckStatus(SampleTime time, float x) {
  // The startup message appears once, since kNoStatusReported lies outside the range that
  // PassThrough checks; a later announcement replaces it.
  if (status_check_ == kNoStatusYet) {
    Print("Inp Status ERR. No Status received at startup.");
    status_check_ = kNoStatusReported;
  } else if (status_check_ == 1) {
    // A static announcement is expected to come with a new value, so an equal one is reported. The
    // move to 0 then lets the following samples be held to that value.
    if (x == previous_sample_) {
      PrintTimeStamp(time);
      PrintFormatted("Unnesc ST_STATIC. Input %.2f V ->  %.2f V", previous_sample_ * 10.0f,
                     x * 10.0f);
    }
    status_check_ = 0;
  } else if (status_check_ <= 0 && status_check_ > kNoStatusYet) {
    // Each differing sample is reported, and the comparison is with its direct predecessor: 0.5
    // followed by 0.25 prints 5.0000 V -> 2.5000 V, and a further 0.25 prints nothing.
    if (x != previous_sample_) {
      PrintTimeStamp(time);
      PrintFormatted("Stat-ERR. Input %.4f V -> %.4f V", previous_sample_ * 10.0f, x * 10.0f);
    }
  }
}

void ug_monitor::PassQuietly(const float* in, float* out, int count) noexcept {
  // Counted locally and added to the member once after the loop.
  std::int32_t small = 0;
  for (int i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, in + i, 4);
    small += ug_monitor_cpp::IsVerySmall(bits) ? 1 : 0;
    out[i] = in[i];
  }
  denormal_count_ += small;
}

// Registration.
const kit::ModuleType ug_monitor::kType{
    .id = u"Monitor",
    .class_name = u"ug_monitor",
    .name_string_id = 420,
    .group_string_id = 324,
    .flags = CF_STRUCTURE_VIEW | CF_PANEL_VIEW,
};
