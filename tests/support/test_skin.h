// The test skin: a skin folder "default" written by the tests themselves (PNG files through
// wv::gfx::WritePngFile and image descriptors as the skin reads them), so image controls and
// control modules draw from known frames. Every frame of a colour image is one solid colour
// (TestSkinColour), distinct across images and frames, so a probe names the frame it sees.
//
// Images (frame size; descriptor):
// - "knob_med": 64 frames of 32 x 32, "knob_sm": 40 frames of 20 x 20 (knobs, dragged
//   vertically); "switch_rotary": 36 frames of 20 x 20, rotary. Each frame is a disc of its
//   colour; the pixels outside the disc are fully transparent.
// - "vslider_med": a 20 x 100 background frame (colour 0) and a 20 x 10 handle (colour 1) cut
//   from below it, range 10 90, vertical; "hslider_med": 100 x 20 and a 10 x 20 handle beside
//   it, range 0 90, horizontal.
// - "button" (40 x 20), "button_sm", "arrow_left", "arrow_right" (16 x 16): two frames, click
//   mode; "led" (12 x 12): two frames, no mode.
// - "bar_graph1": 10 x 52 frames, lit (colour 0) over unlit (colour 1), 9 segments, range 3 5.
// - "joystick_knob": a 20 x 20 grey coverage image, a disc of 255 on 0.
// - For the edges: "switch_step" (four 16 x 16 frames, step mode), "step_single" (one frame, step
//   mode) and "knob_overrun" (a 16 x 16 image under a 16 x 40 frame).
// - Descriptors at the ends of the 32-bit range, each on one 16 x 16 frame: "hostile_bar" (a
//   bar graph of frame height, padding, segments and range there; rotary), "hostile_sunken" (a
//   bar graph of negative frame size), "hostile_padding" (a rotary knob padded to both ends) and
//   "hostile_hslider" / "hostile_vslider" (sliders whose frame, handle, range and padding span
//   the range). They are drawn in the colours of "knob_med": no probe looks at them.
//
// The files go to a folder of this process below /tmp, removed when the process ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/gfx/color.h"

namespace wvtest {

// Writes the skin on the first call and hands its folder to the skin manager (as the plug-in's
// data folder: the images sit in <folder>/skins/default). Call it again after something else set
// the manager's data folder (an effect does, when it loads its design). Answers the data folder.
// Under the UI lock or on the test's thread while no editor runs.
const std::string& UseTestSkin();

// The colour of frame `frame` of the colour image `image` (0x00BBGGRR).
wv::gfx::COLORREF TestSkinColour(std::u16string_view image, int frame);

}  // namespace wvtest
