// Every registered type with two or more signal inputs, each input streamed in turn while the
// others hold: the output follows the stream, and goes on following it when a held input reports
// its value again (the report that the reporting input's state alone would take for "nothing
// streams"). One table holds the held values under which each stream moves an output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "modules/built_in_modules.h"
#include "modules/signal/envelope_segments.h"
#include "platform/text/codepage.h"
#include "tests/support/bench_files.h"
#include "tests/support/fake_envelope_editor.h"
#include "tests/support/fake_soundfont_design.h"
#include "tests/support/module_bench.h"

namespace streamed_inputs_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;

// The held inputs take their values in [0, kStreamFrom); the streamed input streams from
// kStreamFrom; in the second copy of each case the held inputs report their values again at
// kReportAgain, in the middle of a sub-block at every host block. An output that follows must
// move after kReportAgain.
constexpr SampleTime kStreamFrom = 500;
constexpr SampleTime kReportAgain = 1037;

// What streams into the input from kStreamFrom, in volts: a ramp from its held value (or from
// `from`), or pulses between `low` and `high` that start low and rise first at
// kStreamFrom + `half`, after kReportAgain.
struct Signal {
  enum Kind { kRamp, kPulses } kind = kRamp;
  double rate = 1.0;  // volts per 1000 samples
  double from = std::numeric_limits<double>::quiet_NaN();
  double low = 0.0, high = 5.0;
  SampleTime half = 700;

  double VoltsAt(SampleTime t, double held) const {
    const SampleTime since = t - kStreamFrom;
    if (kind == kPulses) return (since / half) % 2 == 0 ? low : high;
    return (std::isnan(from) ? held : from) + rate * static_cast<double>(since) / 1000.0;
  }
};
Signal Ramp(double volts_per_1000 = 1.0) { return {.rate = volts_per_1000}; }
Signal RampFrom(double from, double volts_per_1000) {
  return {.rate = volts_per_1000, .from = from};
}
Signal Pulses() { return {.kind = Signal::kPulses}; }

// A held input: its value from sample 0 (volts for a signal input, else the pin's own value), and
// later values, all before kStreamFrom. A signal input given `ramp_until` streams a ramp from 0
// to the value until then and holds the value from there.
struct Held {
  const char16_t* pin;
  double value;
  std::vector<std::pair<SampleTime, double>> then = {};
  SampleTime ramp_until = 0;
};

// One streamed input: its signal, the row's held values it changes, and, where no held values
// let the stream move an output, why not.
struct Streamed {
  const char16_t* pin;
  Signal signal = Ramp();
  std::vector<Held> held = {};
  const char* still = nullptr;
};

// A held input whose report is an action of the type's own (each report of a high "Gate" starts
// a note of "Soundfont Oscillator"): the second copy leaves it unreported.
struct Acting {
  const char16_t* pin;
  const char* why;
};

using Make = std::function<ug_base*(ModuleBench&, const char16_t* type)>;
using Prepare = std::function<void(ModuleBench&)>;
using Attach = std::function<void(ModuleBench&, ug_base*)>;

// A type's row: the inputs it holds away from their defaults, the streamed inputs that are not a
// plain ramp from their held value (every other signal input is one), held inputs whose report
// acts, how a module is made (`make`: by default with its declared pins), what the bench needs
// (`prepare`, once) and each module (`attach`), how long it runs, and whether each module needs
// a container of its own.
struct Row {
  const char16_t* type;
  std::vector<Held> held = {};
  std::vector<Streamed> streamed = {};
  std::vector<Acting> acting = {};
  Make make = nullptr;
  Prepare prepare = nullptr;
  Attach attach = nullptr;
  int samples = 4000;
  bool alone = false;
};

// Types with two or more signal inputs that the table leaves out, and why.
struct Apart {
  const char16_t* type;
  const char* why;
};
const Apart kApart[] = {
    {u"Audio Out", "no output: it writes a file or a sound card"},
    {u"Sound Out", "no output: it writes a sound card"},
    {u"Wave Recorder", "no output: it writes a file"},
    {u"Button", "obsolete: a design that holds it has it disabled"},
    {u"Switch2_obs", "obsolete: a design that holds it has it disabled"},
};

// A WAVE file of 0.5 s for the file players, made once per bench.
void MakeWaveFile(ModuleBench& bench) {
  bench.Files().Sox("tone.wav", "-r 44100 -b 16 -c 1", "synth 0.5 sine 440");
}
void PlayWaveFile(ModuleBench& bench, ug_base* player) {
  bench.Drive(player, u"File Name").HoldText(u"tone");
}

// "Soundfont Oscillator" with a bank of one looped sample through a fake design object.
void GiveSoundFont(ModuleBench& bench, ug_base* oscillator) {
  std::vector<std::int16_t> sine(2000);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = static_cast<std::int16_t>(12000.0 * std::sin(0.031 * static_cast<double>(i)));
  }
  wvtest::Sf2Sample sample;
  sample.name = "S";
  sample.data = std::move(sine);
  sample.loop_start = 0;
  sample.loop_end = 2000;
  sample.key = 69;
  const std::uint16_t kSampleModes = 54;  // the generator of the loop mode: 1 loops throughout
  auto* design = bench.AttachDesignObject<wvtest::FakeSoundFontDesign>(oscillator);
  design->SetBank(wvtest::LoadSf2Bank(wvtest::OneInstrumentPerPreset(
      {sample}, {{{{kSampleModes, 1}, {SoundFontBank::kGenSampleId, 0}}}})));
  design->Bank()->SetChannelBank(0, 0);
  design->Bank()->SetChannelProgram(0, 0);
}

// "Multistage Env" with the default shape published by a fake envelope editor.
void GiveEnvelopeTable(ModuleBench& bench, ug_base* envelope) {
  auto* editor = bench.AttachDesignObject<wvtest::FakeEnvelopeEditor>(envelope);
  editor->SetModule(envelope);
  editor->Publish(BuildEnvelopeSegmentTable(DefaultEnvelopeShape()));
}

// Hi-hat notes (closed 42, pedal 44, open 46 on channel 10) after kReportAgain, each reading its
// own decay input.
void PlayHiHats(ModuleBench& bench, ug_base* trigger) {
  wvtest::Driver& midi = bench.Drive(trigger, u"MIDI In");
  SampleTime at = 1200;
  for (int round = 0; round < 2; ++round) {
    for (const std::uint8_t key : {42, 44, 46}) {
      midi.Send(at, {0x99, key, 100});
      midi.Send(at + 50, {0x89, key, 0});
      at += 400;
    }
  }
}

// "Step Counter" and "Step Counter2" with four wires on their auto-duplicating "Out".
ug_base* WithFourOutputs(ModuleBench& bench, const char16_t* type) {
  std::vector<ModuleBench::DesignPin> pins{{DR_IN, DT_AUDIO}, {DR_IN, DT_AUDIO}};
  for (int i = 0; i < 4; ++i) pins.push_back({DR_OUT, DT_AUDIO});
  return bench.AddWithPins(type, pins);
}

// Envelope times (EnvelopeTimeLaw): at 44.1 kHz a segment takes about 110 samples for 10 V at
// -2 V and about 13,900 at 5 V.
constexpr double kShort = -2.0;
constexpr double kLong = 5.0;

const char16_t* const kEightStageRates[] = {u"Rate 0", u"Rate 1", u"Rate 2", u"Rate 3",
                                            u"Rate 4", u"Rate 5", u"Rate 6", u"Rate 7"};
const char16_t* const kEightStageLevels[] = {u"Level 0", u"Level 1", u"Level 2", u"Level 3",
                                             u"Level 4", u"Level 5", u"Level 6", u"Level 7"};

// "8 Stage Env": every segment fast but the one whose pins stream, from a gate that rises at 100;
// for a segment after the sustain (2) the gate falls again before the stream.
Row EightStage() {
  Row row{.type = u"8 Stage Env",
          .held = {{u"Gate", 0.0, {{100, 5.0}}}, {u"Sus Seg", 2}, {u"End Seg", 7}}};
  const double levels[] = {10, 6, 8, 2, 4, 6, 3, 0};
  for (int k = 0; k < 8; ++k) {
    row.held.push_back({kEightStageRates[k], kShort});
    row.held.push_back({kEightStageLevels[k], levels[k]});
    std::vector<Held> held = {{kEightStageRates[k], kLong}};
    // Level 0 near the start, so that its segment reaches it during the run.
    if (k == 0) held.push_back({kEightStageLevels[0], 2.0});
    if (k > 2) held.push_back({u"Gate", 0.0, {{100, 5.0}, {400, 0.0}}});
    row.streamed.push_back({kEightStageRates[k], Ramp(), held});
    row.streamed.push_back(
        {kEightStageLevels[k], Ramp(), held,
         k == 7 ? "the end segment falls to 0 whatever its level pin says" : nullptr});
  }
  row.streamed.push_back({u"Gate", Pulses()});
  return row;
}

const std::vector<Row>& Table() {
  // "Signal" ramps to the value it then holds, and the low cutoff (13.75 Hz) keeps the filter
  // settling through the run: a filter presets its state to a signal held from the start, and
  // takes a held signal's change into a settled filter as settled at once (its decay watcher).
  const std::vector<Held> filter = {{u"Signal", 5.0, {}, 300}, {u"Pitch", 0.0}};
  const std::vector<Held> clock_steps = {
      {u"Clock", 0.0, {{100, 5.0}, {150, 0.0}, {200, 5.0}, {250, 0.0}}}};
  const char* on_the_clock =
      "read only at a rising edge of \"Clock\", which a held clock no "
      "longer makes once the stream begins";
  const char* on_the_gate =
      "read only at an edge of \"Gate\", which a held gate no longer makes "
      "once the stream begins";
  static const std::vector<Row> rows = {
      {.type = u"1 Pole HP", .held = filter},
      {.type = u"1 Pole LP", .held = filter},
      EightStage(),
      {.type = u"ADSR",
       .held = {{u"Gate", 5.0}},
       .streamed = {{u"Gate", Pulses()},
                    {u"Attack", Ramp(), {{u"Attack", kLong}}},
                    {u"Decay", Ramp(), {{u"Attack", kShort}, {u"Decay", kLong}}},
                    {u"Sustain", Ramp(), {{u"Attack", kShort}, {u"Decay", kShort}}},
                    {u"Release",
                     Ramp(),
                     {{u"Attack", kShort},
                      {u"Decay", kShort},
                      {u"Gate", 5.0, {{300, 0.0}}},
                      {u"Release", kLong}}}}},
      {.type = u"All Pass", .held = filter},
      {.type = u"Audio In",
       .held = {{u"Mode", 0}, {u"Gate", 5.0}},
       .streamed = {{u"Gate", Pulses()}},
       .prepare = MakeWaveFile,
       .attach = PlayWaveFile},
      {.type = u"Binary Counter",
       .streamed = {{u"Clock", Pulses()}, {u"Reset", Pulses(), clock_steps}}},
      {.type = u"Clipper",
       .streamed = {{u"Hi Limit", Ramp(), {{u"Signal In", 8.0}}},
                    {u"Lo Limit", Ramp(), {{u"Signal In", -5.0}}}}},
      {.type = u"Comparator",
       .streamed = {{u"Input A", RampFrom(7.0, 1.0)}, {u"Input B", RampFrom(9.0, -1.0)}}},
      {.type = u"Decade Counter",
       .streamed = {{u"Clock", Pulses()}, {u"Reset", Pulses(), clock_steps}}},
      {.type = u"Delay",
       .held = {{u"Delay Time (secs)", 0.02},
                {u"Signal In", 0.0, {{100, 5.0}, {200, 0.0}}},
                {u"Feedback", 8.0}},
       .streamed = {{u"Modulation", Ramp(-1.0)}}},
      {.type = u"Delay2",
       .held = {{u"Delay Time (secs)", 0.02},
                {u"Signal In", 0.0, {{100, 5.0}, {200, 0.0}}},
                {u"Feedback", 8.0}},
       .streamed = {{u"Modulation", Ramp(-1.0)}}},
      {.type = u"Divide"},
      {.type = u"Drum Trigger", .attach = PlayHiHats, .alone = true},
      {.type = u"LED Indicator",
       .streamed = {{u"Signal in", Ramp(5.0)},
                    {u"Threshold", RampFrom(5.0, -2.0), {{u"Signal in", 2.0}}}},
       .samples = 16000},
      {.type = u"Level Adj"},
      {.type = u"Monostable",
       .streamed = {{u"Signal in", Pulses()},
                    {u"Pulse Length",
                     Ramp(),
                     {{u"Signal in", 0.0, {{400, 5.0}}}},
                     "read at the rising edge of \"Signal in\""}}},
      {.type = u"Moog Filter",
       .held = filter,
       .streamed =
           {{u"Boost/Cut", Ramp(), {}, "never read: kept for the pin order of stored designs"}}},
      {.type = u"Multiply"},
      {.type = u"Multistage Env",
       .held = {{u"Gate", 5.0}},
       .streamed = {{u"Gate", Pulses()}},
       .attach = GiveEnvelopeTable},
      {.type = u"Oscillator",
       .held = {{u"Waveform", 4}},
       .streamed = {{u"Sync", Pulses()}, {u"PM Depth", Ramp(), {{u"Phase Mod", 3.0}}}}},
      {.type = u"Pan", .held = {{u"Input", 5.0}}},
      {.type = u"Parametric EQ", .held = {filter[0], filter[1], {u"Boost/Cut", 1.0}}},
      {.type = u"Peak Follower",
       .held = {{u"Signal in", 5.0}},
       .streamed = {{u"Attack", Ramp(), {{u"Attack", 30.0}}},
                    {u"Decay", Ramp(), {{u"Signal in", 5.0, {{400, 0.0}}}, {u"Decay", 30.0}}}}},
      {.type = u"Phase Dist Osc"},
      {.type = u"Quantiser", .held = {{u"Signal In", 3.3}}},
      {.type = u"Ring Modulator"},
      {.type = u"SV Filter", .held = filter},
      {.type = u"Sample and Hold",
       .held = {{u"Audio", 3.0, {{300, 6.0}}}},
       .streamed = {{u"Audio",
                     Ramp(),
                     {},
                     "read only at a rising edge of \"Hold\", which a held hold no longer makes "
                     "once the stream begins"},
                    {u"Hold", Pulses()}}},
      {.type = u"Shift Register",
       .streamed = {{u"Clock", Pulses(), {{u"Input", 5.0}}},
                    {u"Input", Ramp(), {}, on_the_clock},
                    {u"Reset", Pulses(), {{u"Input", 5.0}, clock_steps[0]}}}},
      {.type = u"Soundfont Oscillator",
       .held = {{u"Gate", 5.0}},
       .streamed = {{u"Gate", Pulses()}, {u"Velocity", Ramp(), {}, on_the_gate}},
       .acting = {{u"Gate", "each report of a high gate starts a note"}},
       .attach = GiveSoundFont},
      {.type = u"Step Counter",
       .streamed = {{u"Clock", Pulses()}, {u"Reset", Pulses(), clock_steps}},
       .make = WithFourOutputs},
      {.type = u"Step Counter2",
       .streamed = {{u"Clock", Pulses()}, {u"Reset", Pulses(), clock_steps}},
       .make = WithFourOutputs},
      {.type = u"Subtract"},
      {.type = u"Trigger to MIDI",
       .streamed = {{u"Gate", Pulses()},
                    {u"Pitch", Ramp(), {}, on_the_gate},
                    {u"Velocity", Ramp(), {}, on_the_gate}}},
      {.type = u"VCA", .held = {{u"Signal", 5.0}}},
      {.type = u"Wave Player",
       .held = {{u"Gate", 5.0}},
       .streamed = {{u"Gate", Pulses()}},
       .prepare = MakeWaveFile,
       .attach = PlayWaveFile},
      {.type = u"X-Mix", .held = {{u"Input A", 5.0}, {u"Input B", -3.0}}},
  };
  return rows;
}

std::string Narrow(std::u16string_view text) { return wv::Utf16ToUtf8(text); }

bool IsSignalInput(const InterfaceObject& pin) {
  return pin.GetDirection() == DR_IN && pin.GetDatatype() == DT_AUDIO;
}

// The signal inputs of a registered type, in pin order.
std::vector<std::u16string> SignalInputs(const Module_Info& info) {
  std::vector<std::u16string> names;
  for (const auto& [id, pin] : info.dsp_pins()) {
    if (IsSignalInput(*pin)) names.push_back(pin->GetNameRef());
  }
  return names;
}

double DefaultOf(const InterfaceObject& pin) {
  const std::string text = Narrow(pin.GetDefaultRef());
  return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

// One module of a case and the recorders on its outputs.
struct Copy {
  ug_base* module = nullptr;
  std::vector<Recorder*> outs;
  std::vector<std::string> names;  // of the outputs
};

// A streamed input of a row: the stream's copy, the copy whose held inputs report again, and the
// copy where nothing streams.
struct Case {
  std::u16string input;
  const char* still = nullptr;
  Copy streams, reported_again, held;
};

enum class Copying { kStreams, kReportedAgain, kHeld };

// The held values of a case: the row's, then the case's, by pin.
std::vector<Held> HeldValues(const Row& row, const Streamed& streamed) {
  std::vector<Held> values = row.held;
  for (const Held& h : streamed.held) {
    bool replaced = false;
    for (Held& v : values) {
      if (std::u16string_view(v.pin) == h.pin) {
        v = h;
        replaced = true;
      }
    }
    if (!replaced) values.push_back(h);
  }
  return values;
}

// Makes one copy: every input of the type driven (the held values given, else the pin's default;
// text and MIDI pins left to `attach`), every output but text and blobs recorded.
Copy MakeCopy(ModuleBench& bench, const Row& row, const Module_Info& info, const Streamed& streamed,
              Copying copying) {
  Copy copy;
  copy.module = row.make ? row.make(bench, row.type) : bench.Add(row.type);
  if (copy.module == nullptr) return copy;
  const std::vector<Held> values = HeldValues(row, streamed);
  for (const auto& [id, pin] : info.dsp_pins()) {
    const int datatype = pin->GetDatatype();
    UPlug* plug = copy.module->FindPlugById(id);
    if (pin->GetDirection() != DR_IN || plug == nullptr || plug->direction != DR_IN ||
        datatype == DT_MIDI || datatype == DT_TEXT || datatype == DT_BLOB) {
      continue;
    }
    const double scale = datatype == DT_AUDIO ? 0.1 : 1.0;  // volts to samples
    Held held{nullptr, DefaultOf(*pin)};
    for (const Held& v : values) {
      if (pin->GetNameRef() == v.pin) held = v;
    }
    wvtest::Driver& driver = bench.Drive(plug);
    if (held.ramp_until > 0) {
      const double volts = held.value;
      const SampleTime until = held.ramp_until;
      driver.Stream([volts, until](SampleTime t) {
        return static_cast<float>(volts * static_cast<double>(t) / static_cast<double>(until) / 10);
      });
      driver.Hold(held.value * scale, until);
    } else {
      driver.Hold(held.value * scale);
    }
    double last = held.value;
    for (const auto& [at, value] : held.then) {
      driver.Hold(value * scale, at);
      last = value;
    }
    if (pin->GetNameRef() == streamed.pin) {
      if (copying != Copying::kHeld) {
        const Signal signal = streamed.signal;
        driver.Stream(
            [signal, last](SampleTime t) {
              return static_cast<float>(signal.VoltsAt(t, last) / 10);
            },
            kStreamFrom);
      }
    } else if (datatype == DT_AUDIO && copying == Copying::kReportedAgain &&
               std::none_of(
                   row.acting.begin(), row.acting.end(),
                   [&name = pin->GetNameRef()](const Acting& a) { return name == a.pin; })) {
      driver.Hold(last * scale, kReportAgain);
    }
  }
  for (int index = 0; index < copy.module->GetPlugCount(); ++index) {
    UPlug* plug = copy.module->GetPlug(index);
    if (plug->direction == DR_OUT && plug->datatype != DT_TEXT && plug->datatype != DT_BLOB) {
      copy.outs.push_back(&bench.Record(plug));
      const InterfaceObject* pin = info.FindPin(plug->id);
      copy.names.push_back(pin != nullptr ? Narrow(pin->GetNameRef()) : std::to_string(index));
    }
  }
  if (row.attach) row.attach(bench, copy.module);
  return copy;
}

// Within this of each other two outputs follow alike: a report of a held value may re-plan a
// segment from where it stands (an envelope), which moves the last bits.
constexpr double kAlike = 1e-4;
// A stream moves an output when it takes it further than this from the held copy's.
constexpr double kMoved = 1e-3;

// How two copies' outputs compare from `from` on: the largest difference of their samples and
// values (another count of values or MIDI messages, or another message, counts as 1), and the
// first place where they differ by more than `tolerance`.
struct Comparison {
  double most = 0.0;
  std::string first;
};
Comparison Compare(const Copy& a, const Copy& b, SampleTime from, double tolerance) {
  Comparison c;
  auto note = [&](double difference, auto where) {
    c.most = std::max(c.most, difference);
    if (difference > tolerance && c.first.empty()) c.first = where();
  };
  for (std::size_t k = 0; k < a.outs.size() && k < b.outs.size(); ++k) {
    const Recorder& p = *a.outs[k];
    const Recorder& q = *b.outs[k];
    const std::string out = "\"" + a.names[k] + "\"";
    const std::size_t length = std::min(p.samples.size(), q.samples.size());
    for (auto t = static_cast<std::size_t>(from); t < length; ++t) {
      note(std::fabs(static_cast<double>(p.samples[t]) - q.samples[t]), [&] {
        return out + " at sample " + std::to_string(t) + ": " + std::to_string(p.samples[t]) +
               " where " + std::to_string(q.samples[t]) + " is due";
      });
    }
    std::vector<const wvtest::ValueChange*> pv, qv;
    for (const wvtest::ValueChange& v : p.values) {
      if (v.time >= from) pv.push_back(&v);
    }
    for (const wvtest::ValueChange& v : q.values) {
      if (v.time >= from) qv.push_back(&v);
    }
    for (std::size_t v = 0; v < std::max(pv.size(), qv.size()); ++v) {
      const bool both = v < pv.size() && v < qv.size() && pv[v]->time == qv[v]->time;
      note(both ? std::fabs(pv[v]->number - qv[v]->number) : 1.0,
           [&] { return out + ": value " + std::to_string(v) + " differs"; });
    }
    std::vector<const wvtest::MidiMessage*> pm, qm;
    for (const wvtest::MidiMessage& m : p.midi) {
      if (m.time >= from) pm.push_back(&m);
    }
    for (const wvtest::MidiMessage& m : q.midi) {
      if (m.time >= from) qm.push_back(&m);
    }
    for (std::size_t m = 0; m < std::max(pm.size(), qm.size()); ++m) {
      const bool same = m < pm.size() && m < qm.size() && pm[m]->time == qm[m]->time &&
                        pm[m]->bytes == qm[m]->bytes;
      note(same ? 0.0 : 1.0,
           [&] { return out + ": MIDI message " + std::to_string(m) + " differs"; });
    }
  }
  return c;
}

// Whether the last state an output announced at or before `t` is ST_RUN.
bool StreamsAt(const std::vector<wvtest::StateChange>& states, SampleTime t) {
  bool streams = false;
  for (const wvtest::StateChange& s : states) {
    if (s.time <= t) streams = s.state == ST_RUN;
  }
  return streams;
}

// The first announcement of a held value by `again` from kReportAgain on while the same output
// of `streams` streams, or an empty text.
std::string AnnouncedHeldWhileStreaming(const Copy& again, const Copy& streams) {
  for (std::size_t k = 0; k < again.outs.size() && k < streams.outs.size(); ++k) {
    for (const wvtest::StateChange& s : again.outs[k]->states) {
      if (s.time >= kReportAgain && s.state != ST_RUN &&
          StreamsAt(streams.outs[k]->states, s.time)) {
        return "\"" + again.names[k] + "\" announced held at sample " + std::to_string(s.time);
      }
    }
  }
  return {};
}

class StreamedInputsTest : public testing::TestWithParam<int> {};

// Every registered type with two or more signal inputs has a row (or is set apart, saying why),
// and the row names only inputs the type has.
TEST(StreamedInputsTable, HoldsEveryTypeWithTwoOrMoreSignalInputs) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  for (const std::u16string& id : registry.ModuleIds()) {
    const Module_Info* info = registry.FindModule(id);
    if (info->GetDspFactory() == nullptr || SignalInputs(*info).size() < 2) continue;
    int found = 0;
    for (const Row& row : Table()) found += id == row.type ? 1 : 0;
    for (const Apart& apart : kApart) found += id == apart.type ? 1 : 0;
    EXPECT_EQ(found, 1) << "\"" << Narrow(id) << "\" has " << found
                        << " rows in the table of streamed inputs (one is due: its held values, or "
                           "why it is set apart)";
  }
  for (const Row& row : Table()) {
    const Module_Info* info = registry.FindModule(row.type);
    ASSERT_NE(info, nullptr) << Narrow(row.type) << " is not registered";
    const std::vector<std::u16string> inputs = SignalInputs(*info);
    std::vector<const Held*> named;
    for (const Held& h : row.held) named.push_back(&h);
    for (const Streamed& s : row.streamed) {
      EXPECT_NE(std::find(inputs.begin(), inputs.end(), s.pin), inputs.end())
          << Narrow(row.type) << " has no signal input \"" << Narrow(s.pin) << "\"";
      for (const Held& h : s.held) named.push_back(&h);
    }
    for (const Held* h : named) {
      bool has = false;
      for (const auto& [id, pin] : info->dsp_pins()) {
        has = has || (pin->GetDirection() == DR_IN && pin->GetNameRef() == h->pin);
      }
      EXPECT_TRUE(has) << Narrow(row.type) << " has no input \"" << Narrow(h->pin) << "\"";
      for (const auto& [at, value] : h->then) {
        EXPECT_LT(at, kStreamFrom) << Narrow(row.type) << ": \"" << Narrow(h->pin)
                                   << "\" changes once the stream has begun";
      }
    }
  }
}

// Each signal input of each row streams in turn in three copies of the type: the stream with
// the others held; the same with the held inputs reporting their values again at kReportAgain;
// and nothing streaming. The second must give the first's outputs (within kAlike), and the first
// must differ from the third after kReportAgain (by kMoved), unless the row says why the stream
// cannot move an output while the others hold.
TEST_P(StreamedInputsTest, EachInputStreamedWhileTheOthersHoldMovesTheOutputThroughTheirReports) {
  ModuleDatabase types;
  RegisterBuiltInModulesInto(types, {});
  for (const Row& row : Table()) {
    const Module_Info* info = types.FindModule(row.type);
    ASSERT_NE(info, nullptr) << Narrow(row.type);
    const std::vector<std::u16string> inputs = SignalInputs(*info);
    std::vector<std::unique_ptr<ModuleBench>> benches;
    auto bench_for = [&]() -> ModuleBench& {
      if (benches.empty() || row.alone) {
        benches.push_back(std::make_unique<ModuleBench>(GetParam()));
        RegisterBuiltInModulesInto(benches.back()->Registry(), {});
        if (row.prepare) row.prepare(*benches.back());
      }
      return *benches.back();
    };
    std::vector<Case> cases;
    for (const std::u16string& input : inputs) {
      Streamed streamed{nullptr};
      for (const Streamed& s : row.streamed) {
        if (input == s.pin) streamed = s;
      }
      streamed.pin = input.c_str();
      Case c;
      c.input = input;
      c.still = streamed.still;
      c.streams = MakeCopy(bench_for(), row, *info, streamed, Copying::kStreams);
      c.reported_again = MakeCopy(bench_for(), row, *info, streamed, Copying::kReportedAgain);
      c.held = MakeCopy(bench_for(), row, *info, streamed, Copying::kHeld);
      cases.push_back(std::move(c));
    }
    for (auto& bench : benches) {
      bench->Run(row.samples);
      EXPECT_FALSE(bench->StopRequested()) << Narrow(row.type) << ": the engine stopped";
    }
    for (const Case& c : cases) {
      SCOPED_TRACE("\"" + Narrow(row.type) + "\", \"" + Narrow(c.input) + "\" streamed");
      const Comparison again = Compare(c.reported_again, c.streams, 0, kAlike);
      EXPECT_LE(again.most, kAlike) << "the outputs part when the held inputs report their values "
                                    << "again at " << kReportAgain << ": " << again.first;
      const std::string held = AnnouncedHeldWhileStreaming(c.reported_again, c.streams);
      EXPECT_TRUE(held.empty()) << "an output stops streaming when the held inputs report their "
                                << "values again: " << held;
      const double moved = Compare(c.streams, c.held, kReportAgain, kMoved).most;
      if (c.still == nullptr) {
        EXPECT_GT(moved, kMoved) << "the stream moves no output after " << kReportAgain
                                 << " (give the row held values under which it does, or say why "
                                    "it cannot)";
      } else {
        EXPECT_LE(moved, kMoved) << "the stream moves an output, which the row says it cannot ("
                                 << c.still << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, StreamedInputsTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace streamed_inputs_test
