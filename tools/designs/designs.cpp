#include "tools/designs/designs.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "shell/wavoric_doc.h"
#include "shell/wv_vst.h"
#include "tools/design_writer/design_writer.h"
#include "tools/designs/default_skin.h"
#include "tools/designs/graph_writer.h"

namespace wvdesigns {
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

void RegisterDesignModules() {
  // Every type the plug-in knows, the panel's control types among them (a design may hold the
  // panel's GUI modules, such as the program list).
  RegisterPluginTypes();
}

double SegmentVolts(double seconds, double from, double to) {
  const double per_full_travel = seconds / std::fabs(to - from);
  return (1200.0 * std::log2(per_full_travel) + 8000.0) / 1200.0;
}

namespace {

// The default instrument's controls: a "Slider" (or, for a waveform, a "List Entry") per patch
// parameter, in the order the table below gives their values.
enum Control {
  kOsc1Wave,
  kPulseWidth,
  kOsc2Wave,
  kOsc2Detune,
  kOsc2Level,
  kGlide,
  kCutoff,
  kResonance,
  kEnvAmount,
  kFilterAttack,
  kFilterDecay,
  kFilterSustain,
  kFilterRelease,
  kAmpAttack,
  kAmpDecay,
  kAmpSustain,
  kAmpRelease,
  kVelocity,
  kMasterVolume,
  kControlCount
};

struct ControlSpec {
  const char16_t* name;  // the parameter's name, as hosts list it, and the module's title
  bool list;             // a waveform list ("List Entry") rather than a "Slider"
  double lo, hi;         // the slider's range in volts
  int section, cell;     // where on the panel: the section and the cell in it
};

// Volts, as the modules read them: pitch offsets on 1 V/octave, envelope segment rates on the
// envelope time law (0 V about 10 ms, 10 V about 10 s per full travel), levels 0..10 V.
constexpr ControlSpec kControls[kControlCount] = {
    {u"Osc 1 Wave", true, 0, 0, kOscillatorSection, 0},
    {u"Pulse Width", false, -9, 9, kOscillatorSection, 1},
    {u"Osc 2 Wave", true, 0, 0, kOscillatorSection, 2},
    {u"Osc 2 Detune", false, -1, 1, kOscillatorSection, 3},
    {u"Osc 2 Level", false, 0, 10, kOscillatorSection, 4},
    {u"Glide", false, 0, 10, kOscillatorSection, 5},
    {u"Cutoff", false, -3, 6, kFilterSection, 0},
    {u"Resonance", false, 0, 10, kFilterSection, 1},
    {u"Filter Env Amount", false, 0, 8, kFilterSection, 2},
    {u"Filter Attack", false, 0, 10, kFilterEnvelopeSection, 0},
    {u"Filter Decay", false, 0, 10, kFilterEnvelopeSection, 1},
    {u"Filter Sustain", false, 0, 10, kFilterEnvelopeSection, 2},
    {u"Filter Release", false, 0, 10, kFilterEnvelopeSection, 3},
    {u"Amp Attack", false, 0, 10, kAmpEnvelopeSection, 0},
    {u"Amp Decay", false, 0, 10, kAmpEnvelopeSection, 1},
    {u"Amp Sustain", false, 0, 10, kAmpEnvelopeSection, 2},
    {u"Amp Release", false, 0, 10, kAmpEnvelopeSection, 3},
    {u"Velocity", false, 0, 10, kMasterSection, 0},
    {u"Master Volume", false, 0, 10, kMasterSection, 1},
};

struct Program {
  const char16_t* name;
  double values[kControlCount];
};

// Waveforms: 0 sine, 1 saw, 2 ramp, 3 triangle, 4 pulse. Envelope times in volts (see above):
// 0 is about 10 ms, 3 about 60 ms, 5 about 0.3 s, 6.7 about 1 s, 8 about 2.5 s.
// clang-format off: one program per row, the columns as the header names them.
constexpr Program kPrograms[] = {
    //                 w1 pw  w2 det  lvl glide cut  res  env  fA   fD   fS   fR   aA   aD   aS   aR
    //                 vel  vol
    {u"Soft Saw", {1, 0, 1, 0.0, 0, 0, 0, 2, 3, 0.5, 5.5, 3, 5, 0.5, 5, 7, 5, 3, 7}},
    {u"Bright Saw", {1, 0, 1, 0.05, 8, 0, 3.5, 4, 4, 0, 5, 5, 5, 0, 5, 8, 4.5, 3, 6}},
    {u"Pluck", {1, 0, 1, 0.04, 6, 0, 0.5, 3, 6, 0, 3.5, 0, 3.5, 0, 4, 0, 4, 6, 7}},
    {u"Warm Pad", {1, 0, 1, 0.08, 9, 0, 0.5, 2, 2.5, 7, 8, 6, 8, 7, 7, 9, 8, 2, 7}},
    {u"Glass Pad", {3, 0, 0, 1, 6, 0, 2.5, 6, 2, 6.5, 7.5, 5, 8, 6.5, 7, 8, 8, 2, 7}},
    {u"Square Lead", {4, 0, 4, 0.01, 4, 3, 3, 3, 3, 0, 4.5, 4, 4, 0, 4, 9, 4, 4, 6}},
    {u"Sync Lead", {1, 0, 1, 0.58, 7, 4, 4, 5, 5, 0, 5, 4, 4, 0, 3, 9, 4, 4, 6}},
    {u"Thin Pulse", {4, 7, 4, 0.03, 6, 2, 3.5, 3, 2, 0, 5, 6, 4, 0, 4, 9, 4, 5, 6}},
    {u"Saw Bass", {1, 0, 1, -1, 8, 0, 0, 4, 5, 0, 4, 1, 3, 0, 4, 8, 3, 5, 7}},
    {u"Square Bass", {4, 0, 1, -1, 6, 0, -0.5, 2, 4, 0, 3.5, 1, 3, 0, 4, 9, 3, 5, 7}},
    {u"Acid Bass", {1, 0, 1, 0, 0, 2, -1, 8.5, 6, 0, 4, 0, 3, 0, 4, 8, 3, 6, 6}},
    {u"Sub Bass", {0, 0, 3, -1, 5, 0, 1, 0, 1, 0, 4, 5, 3, 0, 4, 10, 3, 4, 8}},
    {u"Bell Pluck", {3, 0, 0, 1.58, 5, 0, 3, 2, 3, 0, 5, 0, 6, 0, 6, 0, 6.5, 5, 7}},
    {u"Soft Keys", {3, 0, 1, 0.01, 5, 0, 2.5, 1, 3, 0, 5, 2, 4, 0.5, 6, 4, 5, 6, 6}},
    {u"Brass", {1, 0, 1, 0.03, 7, 0, 1, 2, 4, 4, 5, 5, 4, 3.5, 5, 8, 4.5, 4, 6}},
    {u"Noise Sweep", {5, 0, 1, 0, 2, 0, 0, 7, 7, 8.5, 8.5, 2, 7, 6, 7, 7, 7, 2, 5}},
};
// clang-format on

}  // namespace

std::vector<std::u16string> DefaultProgramNames() {
  std::vector<std::u16string> names;
  for (const Program& program : kPrograms) names.emplace_back(program.name);
  return names;
}

namespace {
std::vector<std::uint8_t> WriteDefaultDesign();
}  // namespace

std::vector<std::uint8_t> DefaultDesign() {
  // Drawn and written once per process: the skin's images take far longer than a copy, and the
  // tests play the design many times over.
  static const std::vector<std::uint8_t> design = WriteDefaultDesign();
  return design;
}

namespace {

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

  // The controls, each a patch parameter with one value per program.
  GraphWriter::ModuleId control[kControlCount];
  for (int c = 0; c < kControlCount; ++c) {
    const ControlSpec& spec = kControls[c];
    GraphWriter::Parameter parameter;
    parameter.name = spec.name;
    for (const Program& program : kPrograms) parameter.values.push_back(program.values[c]);
    const std::array<std::int32_t, 4> cell = ControlCell(spec.section, spec.cell);
    if (spec.list) {
      control[c] = g.Add(u"List Entry", spec.name, "Ctl_Combo", cell);
      parameter.enum_list = u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise";
    } else {
      control[c] = g.Add(u"Slider", spec.name, "Ctl_Slider", cell);
      g.Set(control[c], u"Lo Value", spec.lo);
      g.Set(control[c], u"Hi Value", spec.hi);
      g.Set(control[c], u"Appearance", u"3");  // Knob
      parameter.minimum = spec.lo;
      parameter.maximum = spec.hi;
    }
    parameter.module = control[c];
    parameter.pin = u"patchValue";
    g.AddParameter(std::move(parameter));
  }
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

  // The voice: two oscillators (the second detuned and at its own level) into a ladder low-pass
  // that follows the key, opened by its envelope; an amplitude envelope whose level follows the
  // velocity by the "Velocity" amount; 16 voices.
  const auto keys = g.Add(u"Midi to CV", u"Keys");
  g.Set(keys, u"Polyphony", std::u16string(u"16"));
  g.Set(keys, u"Polyphony Reserve", u"0");
  g.Connect(midi, u"MIDI In", keys, u"MIDI In");
  // The panel's keyboard plays the voices too.
  const auto& keyboard_area = kPanelSections[kKeyboardSection].rect;
  const auto keyboard = g.Add(
      u"KeyBoard", u"Keyboard", "Ctl_Keyboard2",
      {keyboard_area[0] + 6, keyboard_area[1] + 22, keyboard_area[2] - 6, keyboard_area[3] - 6});
  g.Connect(keyboard, u"MIDI Out", keys, u"MIDI In");
  g.Connect(control[kGlide], u"Signal Out", keys, u"Portamento Time");

  const auto osc1 = g.Add(u"Oscillator", u"Oscillator 1");
  const auto osc2 = g.Add(u"Oscillator", u"Oscillator 2");
  g.Connect(keys, u"Pitch", osc1, u"Pitch");
  g.Connect(keys, u"Pitch", osc2, u"Pitch");
  g.Connect(control[kOsc2Detune], u"Signal Out", osc2, u"Pitch");
  g.Connect(control[kOsc1Wave], u"Choice", osc1, u"Waveform");
  g.Connect(control[kOsc2Wave], u"Choice", osc2, u"Waveform");
  g.Connect(control[kPulseWidth], u"Signal Out", osc1, u"Pulse Width");
  g.Connect(control[kPulseWidth], u"Signal Out", osc2, u"Pulse Width");
  const auto osc2_level = g.Add(u"Level Adj", u"Osc 2 Mix");
  g.Connect(osc2, u"Audio Out", osc2_level, u"Input 1");
  g.Connect(control[kOsc2Level], u"Signal Out", osc2_level, u"Input 2");

  const auto filter = g.Add(u"Moog Filter", u"Filter");
  const auto filter_envelope = g.Add(u"ADSR", u"Filter Envelope");
  g.Connect(osc1, u"Audio Out", filter, u"Signal");
  g.Connect(osc2_level, u"Output", filter, u"Signal");
  g.Connect(keys, u"Pitch", filter, u"Pitch");
  g.Connect(control[kCutoff], u"Signal Out", filter, u"Pitch");
  g.Connect(filter_envelope, u"Signal Out", filter, u"Pitch");
  g.Connect(control[kResonance], u"Signal Out", filter, u"Resonance");
  g.Connect(keys, u"Gate", filter_envelope, u"Gate");
  g.Connect(control[kEnvAmount], u"Signal Out", filter_envelope, u"Overall Level");
  const Control filter_segments[] = {kFilterAttack, kFilterDecay, kFilterSustain, kFilterRelease};
  const Control amp_segments[] = {kAmpAttack, kAmpDecay, kAmpSustain, kAmpRelease};
  const char16_t* segment_pins[] = {u"Attack", u"Decay", u"Sustain", u"Release"};
  const auto amp_envelope = g.Add(u"ADSR", u"Amp Envelope");
  for (int s = 0; s < 4; ++s) {
    g.Connect(control[filter_segments[s]], u"Signal Out", filter_envelope, segment_pins[s]);
    g.Connect(control[amp_segments[s]], u"Signal Out", amp_envelope, segment_pins[s]);
  }
  g.Connect(keys, u"Gate", amp_envelope, u"Gate");
  // The envelope's level: 10 V less the "Velocity" amount, plus the amount scaled by the key's
  // velocity (10 V at full velocity), so 0 plays every note at full level.
  const auto full = g.Add(u"Fixed Values", u"Full Level");
  g.Set(full, u"Spare Value", 10.0);
  const auto level_base = g.Add(u"Subtract", u"Level Base");
  g.Connect(full, u"Spare Value", level_base, u"Input 1");
  g.Connect(control[kVelocity], u"Signal Out", level_base, u"Input 2");
  const auto velocity_part = g.Add(u"Level Adj", u"Velocity Part");
  g.Connect(keys, u"Velocity", velocity_part, u"Input 1");
  g.Connect(control[kVelocity], u"Signal Out", velocity_part, u"Input 2");
  g.Connect(level_base, u"Output", amp_envelope, u"Overall Level");
  g.Connect(velocity_part, u"Output", amp_envelope, u"Overall Level");

  const auto vca = g.Add(u"VCA", u"VCA");
  g.Set(vca, u"Response Curve", u"2");  // Linear
  g.Connect(filter, u"Output", vca, u"Signal");
  g.Connect(amp_envelope, u"Signal Out", vca, u"Volume");

  // The voices summed, then the master volume (10 V is unity gain), half per voice so a
  // chord stays clear of clipping.
  const char16_t* sides[] = {u"Left", u"Right"};
  for (const char16_t* side : sides) {
    const auto sum = g.Add(u"Voice Combiner", side);
    const auto master = g.Add(u"Level Adj", std::u16string(side) + u" Master");
    const auto trim = g.Add(u"Level Adj", std::u16string(side) + u" Trim");
    g.Connect(vca, u"Output", sum, u"In");
    g.Connect(sum, u"Out", master, u"Input 1");
    g.Connect(control[kMasterVolume], u"Signal Out", master, u"Input 2");
    g.Connect(master, u"Output", trim, u"Input 1");
    g.Set(trim, u"Input 2", 5.0);
    g.Connect(trim, u"Output", g.IoMod(), side);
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
      g.Connect(trim, u"Output", meter, u"Signal in");
    }
  }
  wvtools::DocumentHeaderRecord header = Header(u"Default");
  header.panel_width = kPanelWidth;
  header.panel_height = kPanelHeight;
  header.skins = {skin};
  return g.Finish(header, DefaultProgramNames());
}

}  // namespace

std::vector<std::uint8_t> ReferencePatch(int voices) {
  if (voices < 1 || voices > 128) throw std::invalid_argument("voices out of 1..128");
  RegisterDesignModules();
  GraphWriter g;
  Voice v = WriteVoice(g, voices);
  // Cutoff linear in Hz: 1 V/kHz, 0.2 V fixed plus the filter envelope scaled to 0..4.8 V
  // ("Overall Level" 4.8), so 200 Hz at rest, 5 kHz at the peak and 1400 Hz at sustain.
  g.Set(v.filter, u"Freq Scale", u"1");
  g.Set(v.filter, u"Resonance", 5.0);
  const auto offset = g.Add(u"Fixed Values", u"Cutoff Offset");
  g.Set(offset, u"Spare Value", 0.2);
  g.Connect(offset, u"Spare Value", v.filter, u"Pitch");
  SetEnvelope(g, v.filter_envelope, 0.010, 0.400, 0.25, 0.200, 4.8);
  // The amplitude envelope's level carries the voice gain 0.5 / sqrt(N) (10 V is gain 1 on the
  // linear curve).
  SetEnvelope(g, v.amp_envelope, 0.005, 0.300, 0.6, 0.200, 10.0 * 0.5 / std::sqrt(voices));
  g.Set(v.vca, u"Response Curve", u"2");  // Linear
  return g.Finish(Header(u"Reference"), {});
}

}  // namespace wvdesigns
