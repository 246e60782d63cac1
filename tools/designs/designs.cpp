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
#include "tools/design_writer/design_writer.h"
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
  static const bool done = [] {
    RegisterBuiltInModules({.container_design_factory = &CreateContainerDesignObject});
    RegisterDesignObjects(GetModuleDatabase());
    return true;
  }();
  (void)done;
}

double SegmentVolts(double seconds, double from, double to) {
  const double per_full_travel = seconds / std::fabs(to - from);
  return (1200.0 * std::log2(per_full_travel) + 8000.0) / 1200.0;
}

std::vector<std::u16string> DefaultProgramNames() {
  return {u"Soft Saw", u"Bright Saw", u"Dark Pad", u"Pluck"};
}

std::vector<std::uint8_t> DefaultDesign() {
  RegisterDesignModules();
  GraphWriter g;
  Voice v = WriteVoice(g, kDefaultVoices);
  g.Connect(v.keys, u"Pitch", v.filter, u"Pitch");
  // The filter follows the key on 1 V/octave and opens by up to 4 octaves with its envelope
  // (about 1.2 octaves at its sustain); moderate resonance.
  g.Set(v.filter, u"Resonance", 3.0);
  SetEnvelope(g, v.filter_envelope, 0.005, 0.5, 0.3, 0.3, 4.0);
  // Amplitude: a quick attack, a short decay to 70 %, a release of 0.3 s; peak gain 0.25 per
  // voice on the linear curve, so a few voices stay clear of clipping.
  SetEnvelope(g, v.amp_envelope, 0.003, 0.2, 0.7, 0.3, 2.5);
  g.Set(v.vca, u"Response Curve", u"2");  // Linear
  return g.Finish(Header(u"Default"), DefaultProgramNames());
}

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
