// The default instrument's skin, drawn here rather than shipped as image files: the panel
// background with its titled sections, and the knob images the panel's "Slider" modules use
// ("knob_med", "knob_sm"). It travels inside the design (the document header's skins block), so
// the plug-in needs no files beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/design_writer/design_writer.h"

namespace wvdesigns {

// A titled area of the default panel: left, top, right, bottom in panel pixels, and a note drawn
// after the title (none when null).
struct PanelSection {
  const char16_t* title;
  std::array<std::int32_t, 4> rect;
  const char16_t* note = nullptr;
};

// The panel's size and sections, left to right and top to bottom.
inline constexpr std::int32_t kPanelWidth = 1016;
inline constexpr std::int32_t kPanelHeight = 392;
inline constexpr PanelSection kPanelSections[] = {
    {u"OSCILLATORS", {8, 8, 460, 136}},
    {u"FILTER", {468, 8, 846, 136}},
    {u"PROGRAM", {854, 8, 1008, 136}},
    {u"FILTER ENVELOPE", {8, 144, 312, 272}},
    {u"AMP ENVELOPE", {320, 144, 624, 272}},
    {u"VOICE", {632, 144, 862, 272}},
    {u"MASTER", {870, 144, 1008, 272}},
    {u"KEYBOARD",
     {8, 280, 1008, 384},
     u"T (top left) latches: clicked keys stay down until clicked again"},
};
enum PanelSectionIndex {
  kOscillatorSection,
  kFilterSection,
  kProgramSection,
  kFilterEnvelopeSection,
  kAmpEnvelopeSection,
  kVoiceSection,
  kMasterSection,
  kKeyboardSection
};

// The place of control `index` (0, 1, ...) of section `section`: cells of kCellWidth side by
// side below the section's title.
inline constexpr std::int32_t kCellWidth = 74;
inline constexpr std::int32_t kCellHeight = 100;
std::array<std::int32_t, 4> ControlCell(int section, int index);

// The output meter's bar graph: kMeterSegments segments of 4 pixels.
inline constexpr std::int32_t kMeterSegments = 22;
inline constexpr std::int32_t kMeterWidth = 12;
inline constexpr std::int32_t kMeterHeight = 4 * kMeterSegments;

// The skin "Wavoric": the background of kPanelWidth x kPanelHeight with its sections and their
// titles, "knob_med" (64 frames of 40 x 40) and "knob_sm" (64 frames of 24 x 24), both turned by
// vertical drags over 270 degrees, "bar_graph1", the peak meter's bar graph, and the text style
// "tty" of the self-drawn panels (Arial 12 in a light grey, for their black window). The other
// styles are the stand-in's (black Arial 12), drawn on the light panel and controls.
wvtools::SkinRecord DefaultSkin();

}  // namespace wvdesigns
