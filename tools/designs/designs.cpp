#include "tools/designs/designs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_doc.h"
#include "tools/design_writer/design_writer.h"
#include "tools/designs/default_skin.h"
#include "tools/designs/graph_writer.h"

namespace wvdesigns {
namespace designs_cpp {
namespace {

// The voice every design here plays: MIDI in, the key's pitch and gate, a saw through a ladder
// low-pass whose "Pitch" takes two wires, a VCA, and the two outputs. Answers the modules whose
// settings differ between the designs.
struct Voice {
  GraphWriter::ModuleId keys, oscillator, filter, filter_envelope, amp_envelope, vca;
};

Voice WriteVoice(GraphWriter& g, int voices) {
  Voice v{};
  // The host's MIDI comes in, and the two channels go out, through the root container's pins,
  // which the plug-in wires to "VST Input" and "VST Output".
  g.BoundaryPin(u"MIDI In", DR_IN, DT_MIDI);
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  g.BoundaryPin(u"Right", DR_OUT, DT_AUDIO);
  const auto midi = g.IoMod();
  const auto automator = g.Add(u"WV Patch Automator", u"Patch Automator");
  v.keys = g.Add(u"Midi to CV", u"Keys");
  v.oscillator = g.Add(u"Oscillator", u"Oscillator");
  v.filter = g.Add(u"Moog Filter", u"Filter");
  v.filter_envelope = g.Add(u"ADSR", u"Filter Envelope");
  v.amp_envelope = g.Add(u"ADSR", u"Amp Envelope");
  v.vca = g.Add(u"VCA", u"VCA");
  const auto left = g.Add(u"Voice Combiner", u"Left");
  const auto right = g.Add(u"Voice Combiner", u"Right");

  const std::string count = std::to_string(voices);
  g.Set(v.keys, u"Polyphony", std::u16string(count.begin(), count.end()));
  g.Set(v.keys, u"Polyphony Reserve", u"0");
  g.Set(v.oscillator, u"Waveform", u"1");  // Saw

  g.Connect(midi, u"MIDI In", v.keys, u"MIDI In");
  g.Connect(midi, u"MIDI In", automator, u"MIDI In");
  g.Connect(v.keys, u"Gate", v.filter_envelope, u"Gate");
  g.Connect(v.keys, u"Gate", v.amp_envelope, u"Gate");
  g.Connect(v.keys, u"Pitch", v.oscillator, u"Pitch");
  g.Connect(v.oscillator, u"Audio Out", v.filter, u"Signal");
  g.Connect(v.filter_envelope, u"Signal Out", v.filter, u"Pitch");
  g.Connect(v.filter, u"Output", v.vca, u"Signal");
  g.Connect(v.amp_envelope, u"Signal Out", v.vca, u"Volume");
  g.Connect(v.vca, u"Output", left, u"In");
  g.Connect(v.vca, u"Output", right, u"In");
  g.Connect(left, u"Out", g.IoMod(), u"Left");
  g.Connect(right, u"Out", g.IoMod(), u"Right");
  return v;
}

wvtools::DocumentHeaderRecord Header(std::u16string title) {
  wvtools::DocumentHeaderRecord header;
  header.title = std::move(title);
  header.unique_id = kUniqueId;
  header.vendor = kVendor;
  header.product = kProduct;
  header.plugin_flags = CWavoricDocBase::kPluginIsSynth | CWavoricDocBase::kPluginStereoOutputs;
  header.program_count = 16;
  return header;
}

// Sets an "ADSR" so that each segment lasts the time given: the attack rises 0 -> 1, the decay
// falls 1 -> sustain, the release falls sustain -> 0; `level` is "Overall Level" in volts.
void SetEnvelope(GraphWriter& g, GraphWriter::ModuleId adsr, double attack_s, double decay_s,
                 double sustain, double release_s, double level) {
  g.Set(adsr, u"Attack", SegmentVolts(attack_s, 0.0, 1.0));
  g.Set(adsr, u"Decay", SegmentVolts(decay_s, 1.0, sustain));
  g.Set(adsr, u"Sustain", sustain * 10.0);
  g.Set(adsr, u"Release", SegmentVolts(release_s, sustain, 0.0));
  g.Set(adsr, u"Overall Level", level);
}

}  // namespace
}  // namespace designs_cpp

void RegisterDesignModules() {
  // Every type the plug-in knows, the panel's control types among them (a design may hold the
  // panel's GUI modules, such as the program list).
  RegisterPluginTypes();
}

double SegmentVolts(double seconds, double from, double to) {
  const double per_full_travel = seconds / std::fabs(to - from);
  return (1200.0 * std::log2(per_full_travel) + 8000.0) / 1200.0;
}

namespace designs_cpp {
namespace {

// The default instrument's controls, each a patch parameter with one value per program. Knobs
// ("Slider") read in musical units and the design converts them to the volts the modules take;
// lists ("List Entry") name their steps, times among them, since a list's items are the one
// place a value carries its unit as text. Hosts list the parameters by `name` (with the knob's
// unit), the panel titles them by `title`.
enum Control {
  kOsc1Wave,
  kOsc2Wave,
  kOsc2Pitch,
  kOsc2Detune,
  kOsc2Level,
  kPulseWidth,
  kCutoff,
  kResonance,
  kEnvAmount,
  kKeyTrack,
  kVelCutoff,
  kFilterAttack,
  kFilterDecay,
  kFilterSustain,
  kFilterRelease,
  kAmpAttack,
  kAmpDecay,
  kAmpSustain,
  kAmpRelease,
  kVoice,
  kGlide,
  kVelocity,
  kMasterVolume,
  // Added after the others, so their host indices and the handles chunks keep them by stay.
  kBendRange,
  kControlCount
};

enum class Kind { kKnob, kWaveList, kTimeList, kGlideList, kVoiceList, kBendList };

struct ControlSpec {
  const char16_t* name;   // as hosts list it
  const char16_t* title;  // as the panel shows it
  Kind kind;
  double lo, hi;      // a knob's range, in its unit
  int section, cell;  // where on the panel: the section and the cell in it
};

constexpr ControlSpec kControls[kControlCount] = {
    {u"Osc 1 Wave", u"Wave 1", Kind::kWaveList, 0, 0, kOscillatorSection, 0},
    {u"Osc 2 Wave", u"Wave 2", Kind::kWaveList, 0, 0, kOscillatorSection, 1},
    {u"Osc 2 Pitch (st)", u"Pitch 2 st", Kind::kKnob, -24, 24, kOscillatorSection, 2},
    {u"Osc 2 Detune (ct)", u"Detune 2 ct", Kind::kKnob, -50, 50, kOscillatorSection, 3},
    {u"Osc 2 Level (%)", u"Level 2 %", Kind::kKnob, 0, 100, kOscillatorSection, 4},
    {u"Pulse Width (%)", u"Width %", Kind::kKnob, 5, 95, kOscillatorSection, 5},
    {u"Cutoff (oct)", u"Cutoff oct", Kind::kKnob, 0, 4.5, kFilterSection, 0},
    {u"Resonance (%)", u"Reso %", Kind::kKnob, 0, 100, kFilterSection, 1},
    {u"Filter Env Amount (oct)", u"Env oct", Kind::kKnob, 0, 8, kFilterSection, 2},
    {u"Key Track (%)", u"Keys %", Kind::kKnob, 0, 100, kFilterSection, 3},
    {u"Velocity to Cutoff (oct)", u"Vel Cutoff oct", Kind::kKnob, 0, 4, kFilterSection, 4},
    {u"Filter Attack", u"Attack", Kind::kTimeList, 0, 0, kFilterEnvelopeSection, 0},
    {u"Filter Decay", u"Decay", Kind::kTimeList, 0, 0, kFilterEnvelopeSection, 1},
    {u"Filter Sustain (%)", u"Sustain %", Kind::kKnob, 0, 100, kFilterEnvelopeSection, 2},
    {u"Filter Release", u"Release", Kind::kTimeList, 0, 0, kFilterEnvelopeSection, 3},
    {u"Amp Attack", u"Attack", Kind::kTimeList, 0, 0, kAmpEnvelopeSection, 0},
    {u"Amp Decay", u"Decay", Kind::kTimeList, 0, 0, kAmpEnvelopeSection, 1},
    {u"Amp Sustain (%)", u"Sustain %", Kind::kKnob, 0, 100, kAmpEnvelopeSection, 2},
    {u"Amp Release", u"Release", Kind::kTimeList, 0, 0, kAmpEnvelopeSection, 3},
    {u"Voice Mode", u"Voice", Kind::kVoiceList, 0, 0, kVoiceSection, 0},
    {u"Glide", u"Glide", Kind::kGlideList, 0, 0, kVoiceSection, 1},
    {u"Velocity Range (dB)", u"Vel Range dB", Kind::kKnob, 0, 30, kVoiceSection, 2},
    {u"Master Volume (dB)", u"Volume dB", Kind::kKnob, -36, 6, kMasterSection, 0},
    // Listed by hosts after "Voice Mode" (hosts sort by name), so the others keep their indices;
    // on the panel beside the keys, where a keyboard's bender sits.
    {u"Voice Pitch Bend (st)", u"Bend st", Kind::kBendList, 0, 0, kKeyboardSection, 0},
};

// The bend ranges "Midi to CV" offers ("Bend Range"): 0 to 12 semitones.
constexpr char16_t kBendRangeList[] = u"range 0,12";

// The waveforms of "Oscillator", in its own order.
constexpr char16_t kWaveList[] = u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise";
enum Wave { kSine, kSaw, kRamp, kTriangle, kPulse, kNoise };

// Segment times of the envelopes, each the time of a full travel (0 to 1 or 1 to 0): a decay or
// release from a sustain level below the top takes that share of it.
constexpr double kTimesMs[] = {1,   2,   3,   5,   7,   10,   15,   20,   30,   50,   70,   100,
                               150, 200, 300, 500, 700, 1000, 1500, 2000, 3000, 5000, 7000, 10000};
// Glide times; the first step is no glide.
constexpr double kGlideMs[] = {0,   5,   10,  20,  30,  50,   70,   100,
                               150, 200, 300, 500, 700, 1000, 1500, 2000};
// The voice modes of the note source: every key a voice of its own; one voice that restarts its
// envelopes for each key; one voice that glides between overlapping keys without restarting them.
enum VoiceMode { kPoly, kMono, kLegato };
const std::vector<std::u16string> kVoiceItems = {u"Poly", u"Mono", u"Legato"};

std::u16string TimeText(double ms) {
  char text[32];
  if (ms < 1000.0) {
    std::snprintf(text, sizeof text, "%g ms", ms);
  } else {
    std::snprintf(text, sizeof text, ms < 10000.0 ? "%.1f s" : "%.0f s", ms / 1000.0);
  }
  return std::u16string(text, text + std::strlen(text));
}

// The items of a list of times; `off` names a first item of 0 ms.
template <std::size_t N>
std::vector<std::u16string> TimeItems(const double (&ms)[N], const char16_t* off) {
  std::vector<std::u16string> items;
  for (double t : ms)
    items.push_back(t == 0.0 && off != nullptr ? std::u16string(off) : TimeText(t));
  return items;
}

// An enum list of `items` valued 0, 1, ...
std::u16string ListText(const std::vector<std::u16string>& items) {
  std::u16string list;
  for (const std::u16string& item : items) list += (list.empty() ? u"" : u",") + item;
  return list;
}

// The list step whose time is nearest `ms` (on a log scale; 0 picks a step of 0 ms).
template <std::size_t N>
double StepOf(const double (&steps)[N], double ms) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < N; ++i) {
    const auto far = [&](double step) {
      return step == 0.0 || ms == 0.0 ? (step == ms ? 0.0 : 1e9) : std::fabs(std::log(step / ms));
    };
    if (far(steps[i]) < far(steps[best])) best = i;
  }
  return static_cast<double>(best);
}

struct Program {
  const char16_t* name;
  double values[kControlCount];
};

// The programs, in the controls' units: waves (see Wave), semitones, cents, percent, octaves
// (cutoff above middle C at full velocity, envelope and velocity amounts), milliseconds for the
// list times (the nearest step is stored), the voice mode, decibels, the bend range in semitones.
// One program per row, the columns as the header names them.
// clang-format off
constexpr Program kPrograms[] = {
    //                 w1 w2   st  ct lvl  pw  cut res  env trk vcut   fA    fD   fS    fR    aA    aD   aS    aR  voice    glide vel  vol  bend
    {u"Soft Saw",     {1, 1, 0, 7, 0, 50, 1, 15, 2.5, 70, 1, 5, 300, 20, 600, 5, 600, 80, 300, kPoly, 0, 16, -8.9, 2}},
    {u"Bright Saw",   {1, 1, 0, 9, 80, 50, 3, 25, 3, 70, 2, 2, 400, 40, 300, 2, 500, 85, 250, kPoly, 0, 16, -12.5, 2}},
    {u"Pluck",        {1, 4, 0, 5, 50, 40, 2, 15, 3.5, 70, 2, 5, 400, 0, 250, 2, 1000, 0, 250, kPoly, 0, 18, -9.4, 2}},
    {u"Warm Pad",     {1, 1, 0, 6, 90, 50, 1.5, 15, 1.5, 40, 1, 700, 1500, 60, 1500, 300, 1000, 90, 1500, kPoly, 0, 14, -13, 2}},
    {u"Glass Pad",    {3, 0, 12, 4, 60, 50, 3.5, 40, 1, 60, 2, 500, 2000, 50, 2000, 200, 1500, 80, 2000, kPoly, 0, 14, -11, 2}},
    {u"Square Lead",  {4, 4, 0, 5, 50, 50, 3, 15, 2.5, 80, 2, 1, 400, 40, 200, 1, 300, 90, 200, kLegato, 70, 16, -15.2, 2}},
    {u"Fifth Lead",   {1, 1, 7, 4, 70, 50, 3, 35, 2.5, 80, 2, 1, 300, 50, 200, 1, 300, 90, 200, kMono, 50, 16, -9.4, 2}},
    {u"Thin Pulse",   {4, 1, 0, 8, 40, 30, 3.5, 10, 2, 70, 1.5, 1, 500, 50, 300, 1, 400, 85, 300, kPoly, 0, 16, -16.5, 2}},
    {u"Saw Bass",     {1, 1, -12, 5, 70, 50, 2, 20, 4, 50, 2, 1, 200, 10, 100, 1, 500, 80, 100, kMono, 30, 16, -8.5, 2}},
    {u"Hollow Bass",  {4, 4, -12, 0, 60, 30, 2, 10, 1, 50, 1.5, 20, 500, 50, 150, 15, 700, 85, 150, kLegato, 20, 16, -13.7, 2}},
    {u"Acid Bass",    {1, 1, 0, 0, 0, 50, 1.5, 75, 4.5, 60, 1.5, 1, 300, 0, 100, 1, 500, 85, 100, kLegato, 100, 16, -6, 2}},
    {u"Sub Bass",     {0, 3, -12, 0, 40, 50, 2, 0, 0, 50, 2, 1, 100, 100, 100, 5, 300, 100, 150, kMono, 30, 14, -13.2, 2}},
    {u"Bell Pluck",   {3, 0, 19, 0, 60, 50, 4, 10, 1, 80, 2.5, 1, 1500, 0, 1500, 1, 2000, 0, 1500, kPoly, 0, 18, -13.3, 2}},
    {u"Soft Keys",    {3, 1, 12, 3, 30, 50, 3, 10, 2, 70, 2, 3, 800, 20, 400, 3, 1500, 30, 400, kPoly, 0, 18, -9.6, 2}},
    {u"Brass",        {1, 1, 0, 5, 80, 50, 2.5, 15, 3, 70, 2, 70, 500, 60, 200, 30, 500, 85, 200, kPoly, 0, 14, -13.7, 2}},
    {u"Noise Sweep",  {5, 1, 0, 0, 10, 50, 1, 70, 5, 0, 1, 400, 3000, 40, 2000, 150, 2000, 90, 2000, kPoly, 0, 14, -14.4, 2}},
};
// clang-format on

// What a program's row stores for control `c`: list times as their step.
double StoredValue(int c, double value) {
  switch (kControls[c].kind) {
    case Kind::kTimeList:
      return StepOf(kTimesMs, value);
    case Kind::kGlideList:
      return StepOf(kGlideMs, value);
    default:
      return value;
  }
}

}  // namespace
}  // namespace designs_cpp

std::vector<std::u16string> DefaultProgramNames() {
  std::vector<std::u16string> names;
  for (const designs_cpp::Program& program : designs_cpp::kPrograms)
    names.emplace_back(program.name);
  return names;
}

namespace designs_cpp {
namespace {
std::vector<std::uint8_t> WriteDefaultDesign();
}  // namespace
}  // namespace designs_cpp

std::vector<std::uint8_t> DefaultDesign() {
  // Drawn and written once per process: the skin's images take far longer than a copy, and the
  // tests play the design many times over.
  static const std::vector<std::uint8_t> design = designs_cpp::WriteDefaultDesign();
  return design;
}

namespace designs_cpp {
namespace {

// Fixed voltages, one "Fixed Values" plug each, made on first use and shared.
class Volts {
 public:
  explicit Volts(GraphWriter& g) : g_(g), module_(g.Add(u"Fixed Values", u"Fixed Volts")) {}
  // The plug holding `volts` (the first is the module's own, the others its copies, named by
  // their value).
  std::u16string operator()(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", volts);
    const std::u16string name(text, text + std::strlen(text));
    if (const auto made = plugs_.find(name); made != plugs_.end()) return made->second;
    const std::u16string plug = plugs_.empty() ? u"Spare Value" : name;
    if (!plugs_.empty()) g_.AddPlugOf(module_, u"Spare Value", plug);
    g_.Set(module_, plug, volts);
    plugs_.emplace(name, plug);
    return plug;
  }
  GraphWriter::ModuleId module() const { return module_; }

 private:
  GraphWriter& g_;
  GraphWriter::ModuleId module_;
  std::map<std::u16string, std::u16string> plugs_;  // a value's name -> its plug
};

// `from`'s output scaled: out = in x `factor` (a "Level Adj" with the factor's volts, 10 V being
// a factor of 1).
GraphWriter::ModuleId Scaled(GraphWriter& g, Volts& volts, GraphWriter::ModuleId from,
                             const std::u16string& out, double factor,
                             const std::u16string& title) {
  const auto scale = g.Add(u"Level Adj", title);
  g.Connect(from, out, scale, u"Input 1");
  g.Connect(volts.module(), volts(10.0 * factor), scale, u"Input 2");
  return scale;
}

// A list's choice as a voltage: a "Switch (Many->1)" whose inputs, in the list's order, are
// fixed voltages, each named by its item (the list takes its items from the switch's inputs).
GraphWriter::ModuleId ListVolts(GraphWriter& g, Volts& volts, GraphWriter::ModuleId list,
                                const std::vector<std::u16string>& items,
                                const std::vector<double>& values, const std::u16string& title) {
  const auto choose = g.Add(u"Switch (Many->1)", title);
  g.Connect(list, u"Choice", choose, u"Choice");
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::u16string input = u"Spare Input";
    if (i > 0) {
      const std::string name = "Step " + std::to_string(i);
      input = std::u16string(name.begin(), name.end());
      g.AddPlugOf(choose, u"Spare Input", input);
    }
    g.NamePlug(choose, input, items[i]);
    g.Connect(volts.module(), volts(values[i]), choose, input);
  }
  return choose;
}

// The soft knee on one output (levels in full scale, 1.0 = 10 V = 0 dBFS): below `knee` the signal
// passes untouched, to the bit (its gain is exactly 1); above it the excess e = |x| - knee is bent
// to knee + e d / (e + d), d = ceiling - knee, which leaves the knee with a slope of 1 and comes
// ever closer to `ceiling` without reaching it, however loud the input. As a gain on the input:
// y = x (1 - r / max(|x|, knee)), r = e^2 / (e + d). The input is held to +-100 (+40 dBFS, where
// nothing of the instrument reaches) first, so no product in the chain can overflow. Every
// module is one of the design's own maths; "Multiply" gives 10 a b and "Divide" a / (10 b) in
// full-scale units, which the chain pairs up.
GraphWriter::ModuleId SoftKnee(GraphWriter& g, Volts& volts, GraphWriter::ModuleId from,
                               const std::u16string& out, double knee, double ceiling,
                               const std::u16string& side) {
  const auto held = g.Add(u"Clipper", side + u" Knee Input");
  g.Connect(from, out, held, u"Signal In");
  g.Set(held, u"Hi Limit", 1000.0);
  g.Set(held, u"Lo Limit", -1000.0);
  const auto level = g.Add(u"Rectifier", side + u" Knee Level");
  g.Connect(held, u"Signal Out", level, u"Signal in");
  // e = max(|x| - knee, 0).
  const auto excess = g.Add(u"Clipper", side + u" Knee Excess");
  g.Connect(level, u"Signal Out", excess, u"Signal In");
  g.Connect(volts.module(), volts(-10.0 * knee), excess, u"Signal In");
  g.Set(excess, u"Hi Limit", 1000.0);
  g.Set(excess, u"Lo Limit", 0.0);
  // r = (10 e^2) / (10 (e + d)).
  const auto square = g.Add(u"Multiply", side + u" Knee Square");
  g.Connect(excess, u"Signal Out", square, u"Input 1");
  g.Connect(excess, u"Signal Out", square, u"Input 2");
  const auto bent = g.Add(u"Divide", side + u" Knee Bend");
  g.Connect(square, u"Output", bent, u"Input 1");
  g.Connect(excess, u"Signal Out", bent, u"Input 2");
  g.Connect(volts.module(), volts(10.0 * (ceiling - knee)), bent, u"Input 2");
  // r / max(|x|, knee), as 10 x (r / (10 max(|x|, knee))).
  const auto floor = g.Add(u"Clipper", side + u" Knee Floor");
  g.Connect(level, u"Signal Out", floor, u"Signal In");
  g.Set(floor, u"Hi Limit", 1000.0);
  g.Set(floor, u"Lo Limit", 10.0 * knee);
  const auto share = g.Add(u"Divide", side + u" Knee Share");
  g.Connect(bent, u"Output", share, u"Input 1");
  g.Connect(floor, u"Signal Out", share, u"Input 2");
  const auto share10 = g.Add(u"Multiply", side + u" Knee Share x 10");
  g.Connect(share, u"Output", share10, u"Input 1");
  g.Connect(volts.module(), volts(10.0), share10, u"Input 2");
  const auto gain = g.Add(u"Subtract", side + u" Knee Gain");
  g.Connect(volts.module(), volts(10.0), gain, u"Input 1");
  g.Connect(share10, u"Output", gain, u"Input 2");
  const auto bent_out = g.Add(u"Level Adj", side + u" Knee");
  g.Connect(held, u"Signal Out", bent_out, u"Input 1");
  g.Connect(gain, u"Output", bent_out, u"Input 2");
  return bent_out;
}

// The readout under a knob, in its unit's steps: decibels to a tenth, semitones, cents and
// percent whole, octaves to a hundredth. A "Text To Float" writes the knob's value with those
// decimals into a "TextEntry3" in the readout's place (the knob's own readout writes three
// decimals below 1, negative values included, and two below 100); a value typed there sets the
// knob.
void Readout(GraphWriter& g, GraphWriter::ModuleId knob, const ControlSpec& spec,
             const std::array<std::int32_t, 4>& cell) {
  const std::u16string title(spec.title);
  const auto ends_with = [&](std::u16string_view unit) {
    return title.size() >= unit.size() &&
           title.compare(title.size() - unit.size(), unit.size(), unit) == 0;
  };
  const char16_t* decimals = ends_with(u" dB") ? u"1" : ends_with(u" oct") ? u"2" : u"0";
  g.Set(knob, u"Show Readout", u"0");
  const auto text = g.Add(u"Text To Float", title + u" Text", "ui_text_to_float", {0, 0, 0, 0});
  g.Set(text, u"Decimal Places", decimals);
  const std::int32_t middle = (cell[0] + cell[2]) / 2;
  const auto readout = g.Add(u"TextEntry3", title + u" Readout", "CUG2",
                             {middle - 26, cell[1] + 53, middle + 26, cell[1] + 71});
  g.ConnectOutput(knob, u"patchValue", text, u"Value");
  g.Connect(text, u"Text", readout, u"Text");
}

// The default design, written afresh.
std::vector<std::uint8_t> WriteDefaultDesign() {
  RegisterDesignModules();
  GraphWriter g;
  g.SetRootTitle(u"Wavoric");
  const wvtools::SkinRecord skin = DefaultSkin();
  g.SetRootSkin(skin.name);
  g.BoundaryPin(u"MIDI In", DR_IN, DT_MIDI);
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  g.BoundaryPin(u"Right", DR_OUT, DT_AUDIO);
  const auto midi = g.IoMod();
  Volts volts(g);

  GraphWriter::ModuleId control[kControlCount];
  for (int c = 0; c < kControlCount; ++c) {
    const ControlSpec& spec = kControls[c];
    GraphWriter::Parameter parameter;
    parameter.name = spec.name;
    for (const Program& program : kPrograms) {
      parameter.values.push_back(StoredValue(c, program.values[c]));
    }
    const std::array<std::int32_t, 4> cell = ControlCell(spec.section, spec.cell);
    if (spec.kind == Kind::kKnob) {
      for (const Program& program : kPrograms) {
        // A value beyond its knob would be lost the first time the knob is touched.
        if (program.values[c] < spec.lo || program.values[c] > spec.hi) {
          throw std::logic_error("a program's value lies outside its knob's range");
        }
      }
      control[c] = g.Add(u"Slider", spec.title, "Ctl_Slider", cell);
      g.Set(control[c], u"Lo Value", spec.lo);
      g.Set(control[c], u"Hi Value", spec.hi);
      g.Set(control[c], u"Appearance", u"3");  // Knob
      parameter.minimum = spec.lo;
      parameter.maximum = spec.hi;
      Readout(g, control[c], spec, cell);
    } else {
      control[c] = g.Add(u"List Entry", spec.title, "Ctl_Combo", cell);
      switch (spec.kind) {
        case Kind::kWaveList:
          parameter.enum_list = kWaveList;
          break;
        case Kind::kTimeList:
          parameter.enum_list = ListText(TimeItems(kTimesMs, nullptr));
          break;
        case Kind::kGlideList:
          parameter.enum_list = ListText(TimeItems(kGlideMs, u"Off"));
          break;
        case Kind::kBendList:
          parameter.enum_list = kBendRangeList;
          break;
        default:
          parameter.enum_list = ListText(kVoiceItems);
          break;
      }
    }
    parameter.module = control[c];
    parameter.pin = u"patchValue";
    g.AddParameter(std::move(parameter));
  }
  const auto out = [&](Control c) -> std::u16string {
    return kControls[c].kind == Kind::kKnob ? u"Signal Out" : u"Choice";
  };

  // The program selector: the patch automator relays the programs (its panel object draws
  // nothing), a "ListEntry3" lists them by name and chooses one.
  const auto& program_area = kPanelSections[kProgramSection].rect;
  const auto automator = g.Add(u"WV Patch Automator", u"Patch Automator", "CUG2", {0, 0, 0, 0});
  g.Connect(midi, u"MIDI In", automator, u"MIDI In");
  const auto programs =
      g.Add(u"ListEntry3", u"Program", "CUG2",
            {program_area[0] + 6, program_area[1] + 26, program_area[2] - 6, program_area[1] + 46});
  g.Connect(automator, u"Program", programs, u"Choice");
  g.Connect(automator, u"Program Names List", programs, u"Item List");

  // The note source: 16 voices; the voice mode chooses its mono mode and envelope retrigger, the
  // glide list its portamento time (the note source glides between overlapping keys in its mono
  // modes only).
  const auto keys = g.Add(u"Midi to CV", u"Keys");
  g.Set(keys, u"Polyphony", std::u16string(u"16"));
  g.Set(keys, u"Polyphony Reserve", u"0");
  g.Connect(midi, u"MIDI In", keys, u"MIDI In");
  // The panel's keyboard plays the voices too.
  const auto& keyboard_area = kPanelSections[kKeyboardSection].rect;
  const auto keyboard = g.Add(u"KeyBoard", u"Keyboard", "Ctl_Keyboard2",
                              {ControlCell(kKeyboardSection, 1)[0] + 6, keyboard_area[1] + 22,
                               keyboard_area[2] - 6, keyboard_area[3] - 6});
  g.Connect(keyboard, u"MIDI Out", keys, u"MIDI In");
  // "On=1,Off=0" from a voltage: 0 V picks On, 10 V Off.
  const std::vector<double> mono_volts = {10.0, 0.0, 0.0};     // Poly, Mono, Legato
  const std::vector<double> restart_volts = {0.0, 0.0, 10.0};  // retrigger but in Legato
  const auto mono = g.Add(u"Voltage To List", u"Mono Mode");
  g.Connect(ListVolts(g, volts, control[kVoice], kVoiceItems, mono_volts, u"Mono Volts"), u"Output",
            mono, u"Signal in");
  g.Connect(mono, u"List Out", keys, u"Mono Mode");
  const auto restart = g.Add(u"Voltage To List", u"Retrigger");
  g.Connect(ListVolts(g, volts, control[kVoice], kVoiceItems, restart_volts, u"Retrigger Volts"),
            u"Output", restart, u"Signal in");
  g.Connect(restart, u"List Out", keys, u"Retrigger");
  // The portamento time law: T = 2^(V - 8.667) seconds (8.667 V one second); 0 V no glide.
  std::vector<double> glide_volts;
  for (double ms : kGlideMs)
    glide_volts.push_back(ms == 0.0 ? 0.0 : std::log2(ms / 1000.0) + 26.0 / 3.0);
  g.Connect(ListVolts(g, volts, control[kGlide], TimeItems(kGlideMs, u"Off"), glide_volts,
                      u"Glide Volts"),
            u"Output", keys, u"Portamento Time");
  // The bend range: the list takes its items from the pin. RPN 0 from a controller sets a
  // channel's range in the note source, until the list is set again.
  g.Connect(control[kBendRange], out(kBendRange), keys, u"Bend Range");

  // Two oscillators: the second a number of semitones and cents off the key, at its own level.
  // The pulse width in percent: -10 V to 10 V is 0 to 100 %.
  const auto osc1 = g.Add(u"Oscillator", u"Oscillator 1");
  const auto osc2 = g.Add(u"Oscillator", u"Oscillator 2");
  g.Connect(keys, u"Pitch", osc1, u"Pitch");
  g.Connect(keys, u"Pitch", osc2, u"Pitch");
  // Every note starts both oscillators at a phase of its own, whatever the voice played before:
  // the gate's rise resets them ("Sync"), and the phase they reset to is the key's, the pitch held
  // as the gate rose ("Phase Mod") times a depth that turns each semitone into 0.382 of a cycle
  // (the golden section), so the notes of a chord struck at one instant start spread over the
  // cycle instead of in step. A legato note (the gate stays up) carries the phase on.
  const auto note_phase = g.Add(u"Sample and Hold", u"Note Phase");
  g.Connect(keys, u"Pitch", note_phase, u"Audio");
  g.Connect(keys, u"Gate", note_phase, u"Hold");
  constexpr double kCyclesPerSemitone = 0.38196601125;
  for (const auto osc : {osc1, osc2}) {
    g.Connect(keys, u"Gate", osc, u"Sync");
    g.Connect(note_phase, u"Output", osc, u"Phase Mod");
    g.Set(osc, u"PM Depth", 10.0 * 120.0 * kCyclesPerSemitone);
  }
  g.Connect(Scaled(g, volts, control[kOsc2Pitch], out(kOsc2Pitch), 1.0 / 12.0, u"Semitones"),
            u"Output", osc2, u"Pitch");
  // The modulation wheel (CC 1) of the note's channel is vibrato: one sine at 5.5 Hz for every
  // voice, each voice's depth its channel's wheel, a full wheel swinging the oscillators' pitch
  // 50 cents each way (MIDI's default modulation depth). A wheel at 0 leaves the pitch untouched:
  // the voice's product is a held 0. The sine is the phase-distortion oscillator's cosine at
  // depth 0 (an "Oscillator" would take a place in the count that seeds every oscillator's
  // noise); its DC filter, one pole at 7 Hz, passes 5.5 / sqrt(5.5^2 + 7^2) of the 5 V peak.
  constexpr double kVibratoHz = 5.5;
  constexpr double kVibratoCents = 50.0;
  constexpr double kDcFilterHz = 7.0;
  const auto vibrato_wave = g.Add(u"Phase Dist Osc", u"Vibrato");
  g.Set(vibrato_wave, u"Wave1", u"0");
  g.Set(vibrato_wave, u"Wave2", u"-1");
  g.Set(vibrato_wave, u"Modulation Depth", 0.0);
  g.Connect(volts.module(), volts(5.0 + std::log2(kVibratoHz / 440.0)), vibrato_wave, u"Pitch");
  const double vibrato_peak_volts =
      5.0 * kVibratoHz / std::sqrt(kVibratoHz * kVibratoHz + kDcFilterHz * kDcFilterHz);
  // The sine's peak to the depth in octaves (1 V each).
  const auto vibrato_depth = Scaled(g, volts, vibrato_wave, u"Audio Out",
                                    kVibratoCents / 1200.0 / vibrato_peak_volts, u"Vibrato Depth");
  const auto vibrato = g.Add(u"Level Adj", u"Vibrato Wheel");
  g.Connect(vibrato_depth, u"Output", vibrato, u"Input 1");
  g.Connect(keys, u"Modulation", vibrato, u"Input 2");
  for (const auto osc : {osc1, osc2}) g.Connect(vibrato, u"Output", osc, u"Pitch");
  g.Connect(Scaled(g, volts, control[kOsc2Detune], out(kOsc2Detune), 1.0 / 1200.0, u"Cents"),
            u"Output", osc2, u"Pitch");
  g.Connect(control[kOsc1Wave], out(kOsc1Wave), osc1, u"Waveform");
  g.Connect(control[kOsc2Wave], out(kOsc2Wave), osc2, u"Waveform");
  const auto width = Scaled(g, volts, control[kPulseWidth], out(kPulseWidth), 0.2, u"Width");
  for (const auto osc : {osc1, osc2}) {
    g.Connect(width, u"Output", osc, u"Pulse Width");
    g.Connect(volts.module(), volts(-10.0), osc, u"Pulse Width");
  }
  const auto osc2_level = g.Add(u"Level Adj", u"Osc 2 Mix");
  g.Connect(osc2, u"Audio Out", osc2_level, u"Input 1");
  g.Connect(Scaled(g, volts, control[kOsc2Level], out(kOsc2Level), 0.1, u"Osc 2 Gain"), u"Output",
            osc2_level, u"Input 2");

  // The ladder low-pass on 1 V per octave: middle C (4.25 V) plus the cutoff in octaves, the key's
  // distance from middle C by the key-track amount, the filter envelope by its amount, less the
  // velocity's distance from full (1 - velocity, velocity 0 to 1) by its amount: the knob sets the
  // cutoff of a note at full velocity and softer notes sit below it, so the knob's top leaves a
  // middle C below the ladder's top at any velocity.
  const auto filter = g.Add(u"Moog Filter", u"Filter");
  const auto filter_envelope = g.Add(u"ADSR", u"Filter Envelope");
  g.Connect(osc1, u"Audio Out", filter, u"Signal");
  g.Connect(osc2_level, u"Output", filter, u"Signal");
  constexpr double kMiddleC = 4.25;
  g.Connect(volts.module(), volts(kMiddleC), filter, u"Pitch");
  g.Connect(control[kCutoff], out(kCutoff), filter, u"Pitch");
  // The key tracking, amount x (pitch - middle C), as the voice's amount x pitch and the part
  // all voices share, -amount x middle C: one module less in every voice.
  const auto track_amount =
      Scaled(g, volts, control[kKeyTrack], out(kKeyTrack), 0.1, u"Track Amount");
  const auto track = g.Add(u"Level Adj", u"Key Track");
  g.Connect(keys, u"Pitch", track, u"Input 1");
  g.Connect(track_amount, u"Output", track, u"Input 2");
  const auto track_from_c = g.Add(u"Level Adj", u"Key Track From C");
  g.Connect(volts.module(), volts(-kMiddleC), track_from_c, u"Input 1");
  g.Connect(track_amount, u"Output", track_from_c, u"Input 2");
  g.Connect(track, u"Output", filter, u"Pitch");
  g.Connect(track_from_c, u"Output", filter, u"Pitch");
  g.Connect(filter_envelope, u"Signal Out", filter, u"Pitch");
  const auto velocity_cutoff = g.Add(u"Level Adj", u"Velocity Cutoff");
  g.Connect(keys, u"Velocity", velocity_cutoff, u"Input 1");
  g.Connect(control[kVelCutoff], out(kVelCutoff), velocity_cutoff, u"Input 2");
  g.Connect(velocity_cutoff, u"Output", filter, u"Pitch");
  // The part all voices share, -amount.
  const auto full_velocity_cutoff =
      Scaled(g, volts, control[kVelCutoff], out(kVelCutoff), -1.0, u"Full Velocity Cutoff");
  g.Connect(full_velocity_cutoff, u"Output", filter, u"Pitch");
  g.Connect(Scaled(g, volts, control[kResonance], out(kResonance), 0.1, u"Resonance Volts"),
            u"Output", filter, u"Resonance");
  g.Connect(keys, u"Gate", filter_envelope, u"Gate");
  // The envelope sweeps within the room the note leaves below the ladder's top (10 V, 14.08 kHz,
  // where it holds): its amount is held to the distance from the cutoff without the envelope
  // (middle C, the knob, the key tracking and the velocity) up to 9.9 V. So the sweep keeps its
  // shape at every setting instead of resting on the top, and the knob's whole travel (0 to 4.5
  // octaves, 6.2 kHz at middle C at full velocity) changes the sound of the middle keys.
  constexpr double kFilterTop = 9.9;
  const auto room = g.Add(u"Subtract", u"Filter Room");
  g.Connect(volts.module(), volts(kFilterTop - kMiddleC), room, u"Input 1");
  g.Connect(control[kCutoff], out(kCutoff), room, u"Input 2");
  g.Connect(track, u"Output", room, u"Input 2");
  g.Connect(track_from_c, u"Output", room, u"Input 2");
  g.Connect(velocity_cutoff, u"Output", room, u"Input 2");
  g.Connect(full_velocity_cutoff, u"Output", room, u"Input 2");
  // min(amount, max(room, 0)): the high limit is tested first.
  const auto env_amount = g.Add(u"Clipper", u"Envelope In Room");
  g.Connect(room, u"Output", env_amount, u"Signal In");
  g.Connect(control[kEnvAmount], out(kEnvAmount), env_amount, u"Hi Limit");
  g.Set(env_amount, u"Lo Limit", 0.0);
  g.Connect(env_amount, u"Signal Out", filter_envelope, u"Overall Level");

  // The envelopes: list times through the time law (V = log2(T) + 6.667 for T seconds of full
  // travel), sustain in percent.
  std::vector<double> time_volts;
  for (double ms : kTimesMs) time_volts.push_back(std::log2(ms / 1000.0) + 20.0 / 3.0);
  const auto amp_envelope = g.Add(u"ADSR", u"Amp Envelope");
  const Control filter_segments[] = {kFilterAttack, kFilterDecay, kFilterSustain, kFilterRelease};
  const Control amp_segments[] = {kAmpAttack, kAmpDecay, kAmpSustain, kAmpRelease};
  const char16_t* segment_pins[] = {u"Attack", u"Decay", u"Sustain", u"Release"};
  for (int s = 0; s < 4; ++s) {
    for (const auto& [envelope, c] : {std::pair{filter_envelope, filter_segments[s]},
                                      std::pair{amp_envelope, amp_segments[s]}}) {
      const std::u16string title = std::u16string(kControls[c].name) + u" Volts";
      const auto segment =
          kControls[c].kind == Kind::kKnob
              ? Scaled(g, volts, control[c], out(c), 0.1, title)
              : ListVolts(g, volts, control[c], TimeItems(kTimesMs, nullptr), time_volts, title);
      g.Connect(segment, u"Output", envelope, segment_pins[s]);
    }
  }
  g.Connect(keys, u"Gate", amp_envelope, u"Gate");
  // The voice's level at the top of its envelope: 5 dB below the full 10 V (the instrument's gain
  // and the soft knee after the voices set the output's level and hold its peaks; the programs'
  // volumes level them against each other).
  constexpr double kVoiceLevelDb = -5.0;
  // The channel volume (CC 7) of the note's channel, a gain on MIDI's curve (10 V at 127), scales
  // that level: held, it costs the voice nothing, and at 127 it is the level itself to the bit.
  const auto voice_level = g.Add(u"Level Adj", u"Channel Volume");
  g.Connect(volts.module(), volts(10.0 * std::pow(10.0, kVoiceLevelDb / 20.0)), voice_level,
            u"Input 1");
  g.Connect(keys, u"Volume", voice_level, u"Input 2");
  g.Connect(voice_level, u"Output", amp_envelope, u"Overall Level");

  const auto vca = g.Add(u"VCA", u"VCA");
  g.Set(vca, u"Response Curve", u"2");  // Linear
  g.Connect(filter, u"Output", vca, u"Signal");
  g.Connect(amp_envelope, u"Signal Out", vca, u"Volume");
  // Velocity on the decibel law (10 V is 0 dB, 3.889 dB per volt below): full velocity plays at
  // 0 dB, velocity v at -range x (1 - v), that is 10 V - r + v x r volts with r the range in
  // volts of the law: the voice's v x r and the part all voices share, 10 V - r.
  const auto range_volts =
      Scaled(g, volts, control[kVelocity], out(kVelocity), 1.0 / 3.8888888, u"Velocity Volts");
  const auto velocity_level = g.Add(u"Level Adj", u"Velocity Level");
  g.Connect(keys, u"Velocity", velocity_level, u"Input 1");
  g.Connect(range_volts, u"Output", velocity_level, u"Input 2");
  const auto full_velocity = g.Add(u"Subtract", u"Full Velocity Level");
  g.Connect(volts.module(), volts(10.0), full_velocity, u"Input 1");
  g.Connect(range_volts, u"Output", full_velocity, u"Input 2");
  const auto velocity_vca = g.Add(u"VCA", u"Velocity VCA");
  g.Set(velocity_vca, u"Response Curve", u"3");  // Decibel
  g.Connect(vca, u"Output", velocity_vca, u"Signal");
  g.Connect(velocity_level, u"Output", velocity_vca, u"Volume");
  g.Connect(full_velocity, u"Output", velocity_vca, u"Volume");

  // The voices summed, then the master volume on the decibel law (10 V is 0 dB) and the
  // instrument's own gain, which brings a C-E-G triad at velocity 100 to about -20 LUFS in the
  // median program, the level of instruments beside it; then the soft knee, which leaves every
  // sample below -3 dBFS as it is (a single note and a triad never reach it) and holds the rest
  // below -0.4 dBFS, whatever keys are struck.
  const auto master_volts = Scaled(g, volts, control[kMasterVolume], out(kMasterVolume),
                                   1.0 / 3.8888888, u"Master Volts");
  constexpr double kInstrumentGainDb = 9.5;
  constexpr double kKneeDb = -3.0;
  constexpr double kCeilingDb = -0.4;
  const char16_t* sides[] = {u"Left", u"Right"};
  for (const char16_t* side : sides) {
    const auto sum = g.Add(u"Voice Combiner", side);
    const auto master = g.Add(u"VCA", std::u16string(side) + u" Master");
    g.Set(master, u"Response Curve", u"3");  // Decibel
    g.Connect(velocity_vca, u"Output", sum, u"In");
    g.Connect(sum, u"Out", master, u"Signal");
    g.Connect(master_volts, u"Output", master, u"Volume");
    g.Connect(volts.module(), volts(10.0 + kInstrumentGainDb / 3.8888888), master, u"Volume");
    const auto knee = SoftKnee(g, volts, master, u"Output", std::pow(10.0, kKneeDb / 20.0),
                               std::pow(10.0, kCeilingDb / 20.0), side);
    g.Connect(knee, u"Output", g.IoMod(), side);
    if (side == sides[0]) {
      // The output's level on the panel, beside the master volume.
      const auto& master_area = kPanelSections[kMasterSection].rect;
      const auto meter = g.Add(u"Peak Meter", u"Out", "Ctl_PeakMeter",
                               {master_area[2] - 6 - kMeterWidth, master_area[1] + 24,
                                master_area[2] - 6, master_area[3] - 6});
      g.Set(meter, u"Show Title On Panel", u"0");
      // The reading is the meter's own, not a control: hosts do not list it. The module sends
      // ten times its display value (0 to about 100 on its decibel scale, where 0.5 reads 90):
      // the bar spans the display's 0 to 100.
      g.AddParameter({.module = meter,
                      .pin = u"patchValue",
                      .name = u"Out",
                      .values = {0.0},
                      .minimum = 0.0,
                      .maximum = 1000.0,
                      .is_private = true});
      g.Connect(knee, u"Output", meter, u"Signal in");
    }
  }
  // A controller's volume fader (CC 7) is MIDI's channel volume, which each voice plays for its
  // note's channel (above): it scales the channel's notes without touching a program's "Master
  // Volume", the program's own level trim. The effect's one volume for every channel stays off.
  wvtools::DocumentHeaderRecord header = Header(u"Default");
  header.panel_width = kPanelWidth;
  header.panel_height = kPanelHeight;
  header.skins = {skin};
  return g.Finish(header, DefaultProgramNames());
}

}  // namespace
}  // namespace designs_cpp

std::vector<std::uint8_t> ReferencePatch(int voices) {
  if (voices < 1 || voices > 128) throw std::invalid_argument("voices out of 1..128");
  RegisterDesignModules();
  GraphWriter g;
  designs_cpp::Voice v = designs_cpp::WriteVoice(g, voices);
  // Cutoff linear in Hz: 1 V/kHz, 0.2 V fixed plus the filter envelope scaled to 0..4.8 V
  // ("Overall Level" 4.8), so 200 Hz at rest, 5 kHz at the peak and 1400 Hz at sustain.
  g.Set(v.filter, u"Freq Scale", u"1");
  g.Set(v.filter, u"Resonance", 5.0);
  const auto offset = g.Add(u"Fixed Values", u"Cutoff Offset");
  g.Set(offset, u"Spare Value", 0.2);
  g.Connect(offset, u"Spare Value", v.filter, u"Pitch");
  designs_cpp::SetEnvelope(g, v.filter_envelope, 0.010, 0.400, 0.25, 0.200, 4.8);
  // The amplitude envelope's level carries the voice gain 0.5 / sqrt(N) (10 V is gain 1 on the
  // linear curve).
  designs_cpp::SetEnvelope(g, v.amp_envelope, 0.005, 0.300, 0.6, 0.200,
                           10.0 * 0.5 / std::sqrt(voices));
  g.Set(v.vca, u"Response Curve", u"2");  // Linear
  return g.Finish(designs_cpp::Header(u"Reference"), {});
}

}  // namespace wvdesigns
