// "WaveShaper" and "WaveShaper2": "Signal Out" = the input looked up in a 514-entry transfer table
// with linear interpolation. The table is built from the curve text the panel writes on "shape":
// eleven points for "WaveShaper" (BuildShapeTable, a straight segment between neighbours), a
// formula in x for "WaveShaper2" (an overriding BuildShapeTable, the formula at 513 positions from
// -5 V to +5 V).
//
// One table per design module: it lives in the instance's shared tables under the design module's
// handle, so every voice clone reads and writes the same table, and a new text rebuilds it for all
// at once (the first clone that sees the text builds it; the others find it built). Until the
// first text every entry is 0.
//
// Audio thread once open; the table is built there when its text arrives, without allocating.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/ug_control.h"
#include "kit/module_kit.h"
#include "modules/signal/shape_formula.h"

class ULookup;

class ug_wave_shaper : public kit::Module<ug_wave_shaper, ug_control> {
 public:
  enum PinId { kSignalIn = 0, kSignalOut = 1, kIgnoreProgramChange = 2, kShape = 3 };
  static constexpr int kTableSize = 514;
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // Takes the shared table (cleared when this is the clone master), then ug_base::Open.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Fills entries 0..512 of `table` from the shape text.
  virtual void BuildShapeTable(float* table);

  // Also the held road, for one sub-block before the module sleeps (StartStaticHold).
  void ProcessStream(int offset, int count);

  // The table's name in the instance's shared tables.
  static std::u16string TableName(int handle);
  const float* TableData() const { return table_data_; }
  const std::u16string& ShapeText() const { return shape_text_; }

 protected:
  wv::Evaluator& GetEvaluator() { return evaluator_; }

 private:
  // Rebuilds the shared table when the text differs from the one it was last built from.
  void UpdateTable(std::uint64_t hash);

  std::unique_ptr<ULookup> own_table_;  // without the engine's shared tables
  ULookup* table_ = nullptr;
  float* table_data_ = nullptr;
  float* input_ = nullptr;
  float* output_ = nullptr;
  std::u16string shape_text_;
  // The text this module saw last and, in the clone master, the text the shared table was built
  // from (hashes).
  bool seen_ = false;
  std::uint64_t seen_hash_ = 0;
  bool built_ = false;
  std::uint64_t built_hash_ = 0;
  wv::Evaluator evaluator_;
};

class ug_wave_shaper2 : public kit::Module<ug_wave_shaper2, ug_wave_shaper> {
 public:
  static const kit::ModuleType kType;
  void BuildShapeTable(float* table) override;
};

namespace wave_shaper {
// Shapes `count` samples: t = (in + 0.5) x 512 (in double), n = floor(t), f = t - n; below entry 0
// (NaN included) entry 0, from 512 on entry 512; out = table[n] + f (table[n + 1] - table[n]),
// exactly table[n] where f is 0.
void Shape(const float* table, const float* in, float* out, int count) noexcept;
// The point table of "WaveShaper" from a point text into entries 0..512 (entries the points do
// not reach keep their values).
void BuildPointTable(std::u16string_view text, float* table) noexcept;
// The formula table of "WaveShaper2" into entries 0..512.
void BuildFormulaTable(wv::Evaluator& evaluator, std::u16string_view text, float* table) noexcept;
}  // namespace wave_shaper
