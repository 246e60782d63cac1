// The designs the plug-in ships and measures, written in the stored format by the design writer:
// the default design (the instrument the template plug-in carries) and the reference patch (the
// voice graph the reference benchmark plays, for a given number of voices).
//
// Both are one top container "Main" holding the root container; MIDI from the host feeds a
// "Midi to CV" and a "WV Patch Automator". The reference patch plays per voice a saw
// "Oscillator", a "Moog Filter" whose "Pitch" is met by two wires (the engine puts its adder
// there), a filter "ADSR", an amplitude "ADSR" and a "VCA", summed by two "Voice Combiner"s into
// the design's two audio outputs. The default design is the instrument a musician plays: two
// oscillators, the filter and both envelopes under 19 knobs and lists that are host parameters,
// 16 programs, its own skin, a program list, a keyboard and an output meter on its panel
// (docs/tools.md, "The default design and the reference patch").
//
// The module types are read from the process-wide registry, so register the plug-in's types first
// (RegisterDesignModules does, once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wvdesigns {

// Registers every type the plug-in registers (built-in modules, panel controls, design objects)
// in the process-wide registry, once.
void RegisterDesignModules();

inline constexpr int kDefaultVoices = 16;
inline constexpr char16_t kUniqueId[] = u"WvDm";
inline constexpr char16_t kVendor[] = u"Wavoric";
inline constexpr char16_t kProduct[] = u"Wavoric";

// The program names the default design's patch manager carries (the rest are "Init").
std::vector<std::u16string> DefaultProgramNames();

// The default design: 16 voices, synth and stereo-output flags, our own unique id and vendor.
// Written on the first call; later calls answer a copy of the same bytes.
std::vector<std::uint8_t> DefaultDesign();

// The reference patch for `voices` voices (1..128): saw, ladder on "1 Volt/kHz" with a cutoff of
// 200 Hz + 4800 Hz x the filter envelope, linear VCA, voice gain 0.5 / sqrt(voices).
std::vector<std::uint8_t> ReferencePatch(int voices);

// The rate voltage an "ADSR" segment needs to travel from level `from` to level `to` (0..1) in
// `seconds`, by the envelope time law: T = seconds / |to - from| per full travel, and
// V = (1200 log2(T) + 8000) / 1200.
double SegmentVolts(double seconds, double from, double to);

}  // namespace wvdesigns
