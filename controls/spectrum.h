// Ctl_FreqAn: the design object of "Freq Analyser". It draws, in its owner-drawn window, the
// spectrum its run-time module (ug_freq_anal) computes: a level grid in dB, a frequency scale
// (linear, or logarithmic over 11 octaves from 10 Hz, by the "Freq Scale" plug) and the curve.
//
// The module hands each finished frame over through this object's SpectrumExchange (found
// through ISpectrumDisplay on the object's design link) and asks for a refresh; Refresh takes the
// newest frame into the display buffers (the linear one 1024 values, the logarithmic one 528,
// both -100 dB until the first frame) and repaints. The module is pointed away from the link
// before this object goes, so it never writes into a freed exchange.
//
// Levels map to y = (5 - dB) h / 75, rounded, limited to 0..1000; a level that is not a number
// is drawn at the bottom edge.
//
// GUI thread only (the exchange's reader side).
#pragma once

#include <array>
#include <string>

#include "controls/self_drawing.h"
#include "kit/spectrum_exchange.h"

class Ctl_FreqAn : public Ctl_SelfDrawing {
 public:
  static constexpr int kLinearSize = 1024;
  static constexpr int kLinearShown = 512;
  static constexpr int kLogSize = SpectrumExchange::kBandCount;  // 528
  static constexpr float kSilence = -100.0f;

  Ctl_FreqAn() : Ctl_FreqAn(nullptr) {}
  explicit Ctl_FreqAn(Module_Info* type);
  ~Ctl_FreqAn() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }

  // The module is pointed at this object's link (ISpectrumDisplay).
  ug_base* CreateDspObject() override;
  void ClearDspObject() override;
  // "Freq Scale" repaints.
  void OnPlugValueChanged(IPlug* plug) override;
  // Takes the newest frame, then code 28.
  void Refresh() override;

  void OnLButtonDown(CVisualOb*, unsigned, int, int) override {}
  void OnLButtonUp(CVisualOb*, unsigned, int, int) override {}
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  void GetPanelSize(wv::gfx::SIZE* size) override;

  // What the run-time module finds on its design object.
  IModuleDesignObject* Link() { return &link_; }
  SpectrumExchange& Exchange() { return exchange_; }
  const std::array<float, kLinearSize>& LinearLevels() const { return linear_; }
  const std::array<float, kLogSize>& LogLevels() const { return log_; }
  // The sample rate the linear scale uses: the engine's while a module runs, else this one
  // (44100 until set).
  void SetDisplaySampleRate(int rate) { display_rate_ = rate; }
  int DisplaySampleRate() const;
  // "Freq Scale" reads "0".
  bool IsLinear();

  // The label of a frequency: "%.1f" of kHz without a trailing ".0" and "k" above 999, else
  // "%.0f".
  static std::u16string FrequencyLabel(int hz);
  // The row of a level on a window h high: (5 - dB) h / 75 rounded, within 0..1000; not a number
  // gives h.
  static int LevelY(float level, int h);

 private:
  class SpectrumLink final : public CUG::DesignLink, public ISpectrumDisplay {
   public:
    explicit SpectrumLink(Ctl_FreqAn& owner) : DesignLink(owner), owner_(owner) {}
    SpectrumExchange& Spectrum() override { return owner_.exchange_; }

   private:
    Ctl_FreqAn& owner_;
  };
  void Detach();

  SpectrumExchange exchange_;
  SpectrumLink link_{*this};
  std::array<float, kLinearSize> linear_;
  std::array<float, kLogSize> log_;
  int display_rate_ = 44100;
};
