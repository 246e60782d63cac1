/*
 * Draws level lines, frequency marks and a curve from frames that a run-time module hands over.
 * CreateDspObject points the module at this object's link, through which it reaches the exchange;
 * Refresh copies a new frame into two level arrays, and Paint reads only those arrays. Each frame
 * fills both the linear and the logarithmic array, so a change of scale can be drawn without
 * waiting for new data. The module's pointer to the link must be cleared before the link is
 * destroyed.
 */
#include "controls/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "document/plug.h"
#include "engine/audio_master_interface.h"
#include "modules/meters/ug_freq_anal.h"
#include "panel/skin.h"
#include "panel/visual_ob.h"
#include "platform/gfx/device_context.h"
#include "platform/text/numbers.h"

namespace spectrum_cpp {
namespace {

constexpr wv::gfx::COLORREF kSpectrumGridColour = 0x005000;
constexpr wv::gfx::COLORREF kSpectrumCurveColour = 0x00FF00;
constexpr int kSpectrumShortTick = 8;

}  // namespace
}  // namespace spectrum_cpp

Ctl_FreqAn::Ctl_FreqAn(Module_Info* type) : Ctl_SelfDrawing(type) {
  SetDatatype(0);
  // The arrays have no initial values of their own, so this gives a paint before the first frame
  // defined levels. At -100 dB the curve lies below the window: with h = 50 the row is 70.
  linear_.fill(kSilence);
  log_.fill(kSilence);
}

// The link is a member and goes with this object, so the module has to let go of it here.
Ctl_FreqAn::~Ctl_FreqAn() { Detach(); }

const wv::ClassRecord& Ctl_FreqAn::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_FreqAn", 1, false, &Ctl_SelfDrawing::RuntimeClass(),
                                      &MakeDesignObject<Ctl_FreqAn>};
  return record;
}

void Ctl_FreqAn::Detach() {
  ug_base* module = GetDspObject();
  // Only a pointer to this object's own link is cleared; one that has been set to something else
  // stays.
  if (module != nullptr && module->designObject == &link_) module->designObject = nullptr;
}

ug_base* Ctl_FreqAn::CreateDspObject() {
  Detach();
  ug_base* module = CUG::CreateDspObject();
  // The cast also covers a null module: it yields null, and null is returned unchanged.
  if (dynamic_cast<ug_freq_anal*>(module) != nullptr) module->designObject = &link_;
  return module;
}

void Ctl_FreqAn::ClearDspObject() {
  Detach();
  CUG::ClearDspObject();
}

void Ctl_FreqAn::OnPlugValueChanged(IPlug* plug) {
  CControl::OnPlugValueChanged(plug);
  if (plug != nullptr && plug->GetName() == u"Freq Scale")
    CDocOb::Notify(kDocObProgramsChanged, nullptr);
}

void Ctl_FreqAn::Refresh() {
  // With no frame to take, the last levels stay and the base refresh still runs. The copies do not
  // check lengths, so a frame must not hold more values than the arrays.
  if (const SpectrumExchange::Frame* frame = exchange_.TakeNewest()) {
    std::copy(frame->spectrum.begin(), frame->spectrum.end(), linear_.begin());
    std::copy(frame->bands.begin(), frame->bands.end(), log_.begin());
  }
  Ctl_SelfDrawing::Refresh();
}

int Ctl_FreqAn::DisplaySampleRate() const {
  const ug_base* module = GetDspObject();
  if (module != nullptr && module->master != nullptr) {
    const float rate = module->master->GetSampleRate();
    // The range is checked before the cast because converting a float beyond int's range is
    // undefined. The lower bound also keeps the result at 1 or more, as Paint divides by it.
    if (std::isfinite(rate) && rate >= 1.0f && rate <= 1e7f) return static_cast<int>(rate);
  }
  return display_rate_ > 0 ? display_rate_ : 44100;
}

bool Ctl_FreqAn::IsLinear() {
  IPlug* plug = FindPlugByName(u"Freq Scale");
  return plug == nullptr || plug->GetDefaultValue() == u"0";
}

std::u16string Ctl_FreqAn::FrequencyLabel(int hz) {
  if (hz > 999) {
    // 1500 becomes "1.5k"; 2000 is first "2.0" and then "2k".
    std::u16string text = wv::FormatWide("%.1f", hz / 1000.0);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, u".0") == 0)
      text.resize(text.size() - 2);
    return text + u"k";
  }
  return wv::FormatWide("%.0f", static_cast<double>(hz));
}

int Ctl_FreqAn::LevelY(float level, int h) {
  if (!std::isfinite(level)) return h;
  // With h = 150, a level of -20 gives 25 * 150 / 75 = 50. The limits below are applied while the
  // value is still a double, so the cast cannot overflow.
  const double y = (5.0 - level) * h / 75.0 + 0.5;
  if (!(y > 0.0)) return 0;
  if (y > 1000.0) return 1000;
  return static_cast<int>(y);
}

void Ctl_FreqAn::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  if (visual == nullptr) return;
  const wv::gfx::RECT client = visual->GetClientArea();
  const int w = client.Width();
  const int h = client.Height();
  SkinFontSelector style(visual->GetSkin(), dc, u"tty", -1);
  const wv::gfx::Pen old_pen = dc.SelectObject(wv::gfx::Pen(1, spectrum_cpp::kSpectrumGridColour));

  // Levels 0, -20, -40, -60 dB.
  for (int k = 0; k < 4; ++k) {
    // The same scale as LevelY in whole numbers: h = 150 puts the lines at 10, 50, 90 and 130.
    const int y = (5 * h + 20 * h * k) / 75;
    dc.MoveTo(15, y);
    dc.LineTo(w, y);
    dc.TextOut(5, y - 5, wv::FormatWide("%d", -20 * k));
  }

  // Frequencies, labelled from the right while a label fits left of the one before.
  const int text_height = dc.GetTextMetrics().height;
  // Starts beyond the right edge so that the first mark gets a label.
  std::int64_t limit = static_cast<std::int64_t>(w) + 100;
  auto tick = [&](int f, int x) {
    if (x < limit) {
      const std::u16string label = FrequencyLabel(f);
      const int width = dc.GetTextExtentPoint32(label).cx;
      const int left = x - width / 2;
      dc.MoveTo(x, h);
      dc.LineTo(x, text_height);
      dc.TextOut(left, 0, label);
      // Leaves a label's width free to the left. A label 20 wide at x = 300 starts at 290 and sets
      // the limit to 270; one of equal width at 269 then ends at 279. This works only if the marks
      // come from right to left.
      limit = static_cast<std::int64_t>(left) - width;
    } else {
      dc.MoveTo(x, h);
      dc.LineTo(x, h - spectrum_cpp::kSpectrumShortTick);
    }
  };
  const bool linear = IsLinear();
  if (linear) {
    const int rate = DisplaySampleRate();
    // The whole-number division picks a round start at or below half the rate: 44100 gives 20000,
    // 96000 gives 45000. A rate below 10000 gives 0 and no marks.
    for (int f = (rate / 10000) * 5000; f > 10; f -= 1000) {
      tick(f, static_cast<int>(static_cast<std::int64_t>(f) * 2 * w / rate));
    }
  } else {
    int f = 20000;
    // One octave is w / 11 wide: with w = 110, 20 Hz falls at 10 and 40 Hz at 20.
    auto x_of = [w](int hz) { return static_cast<int>(w * std::log2(hz / 10.0) / 11.0 + 0.5); };
    // The three loops share f, so each goes on where the last stopped: 20000 to 2000, 1000 to 200,
    // then 100 to 20.
    for (; f > 1000; f -= 1000) tick(f, x_of(f));
    for (; f > 100; f -= 100) tick(f, x_of(f));
    for (; f > 10; f -= 10) tick(f, x_of(f));
  }

  dc.SelectObject(wv::gfx::Pen(1, spectrum_cpp::kSpectrumCurveColour));
  if (linear) {
    dc.MoveTo(-1, h);
    for (int i = 0; i < kLinearShown; ++i) {
      // Doubling the index spreads the first 512 of 1024 values over the width, matching the
      // linear marks, where half the sample rate is the right edge.
      dc.LineTo(static_cast<int>(static_cast<std::int64_t>(i) * 2 * w / kLinearSize),
                LevelY(linear_[static_cast<std::size_t>(i)], h));
    }
  } else {
    dc.MoveTo(-100, h);
    for (int i = 0; i < kLogSize; ++i) {
      dc.LineTo(static_cast<int>(static_cast<std::int64_t>(i) * w / kLogSize),
                LevelY(log_[static_cast<std::size_t>(i)], h));
    }
  }
  dc.SelectObject(old_pen);
  style.Restore(dc);
}

void Ctl_FreqAn::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr) *size = wv::gfx::SIZE{128, 50};
}
