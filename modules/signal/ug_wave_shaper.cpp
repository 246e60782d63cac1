#include "modules/signal/ug_wave_shaper.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/lookup_table.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"

namespace wave_shaper {
namespace ug_wave_shaper_cpp {
namespace {

// ULookup::SetValue's rule: no denormals in tables.
inline void Store(float* table, int index, float value) {
  table[index] = (value != 0.0f && std::fabs(value) < 1e-20f) ? 0.0f : value;
}

// FNV-1a over the text's code units.
std::uint64_t HashText(std::u16string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (char16_t c : text) {
    h = (h ^ static_cast<std::uint64_t>(c & 0xFF)) * 1099511628211ull;
    h = (h ^ static_cast<std::uint64_t>(c >> 8)) * 1099511628211ull;
  }
  return (h ^ text.size()) * 1099511628211ull;
}

}  // namespace

// One sample: t = (in + 0.5) x 512 in double, limited to 0..512 (NaN fails both comparisons and
// reads entry 0), interpolated between the two entries at its floor; an exact entry is returned
// as it stands.
inline float ShapeOne(const float* table, float in) noexcept {
  double t = (static_cast<double>(in) + 0.5) * 512.0;
  t = t > 0.0 ? t : 0.0;
  t = t < 512.0 ? t : 512.0;
  const int n = static_cast<int>(t);  // t >= 0: truncation is the floor
  const double f = t - n;
  const double a = table[n];
  const double between = a + f * (static_cast<double>(table[n + 1]) - a);
  return f == 0.0 ? table[n] : static_cast<float>(between);
}
}  // namespace ug_wave_shaper_cpp

// Four samples at a time with the same results. in x 512 is exact in single precision, so it is
// limited to -256..256 there (maxps answers its second operand for NaN: NaN becomes -256) and
// t = that + 256 in double equals the limited (in + 0.5) x 512. Each sample's entry and the next
// come in one 64-bit load (the table has 514 entries, so n = 512 still reads inside it).
void Shape(const float* table, const float* in, float* out, int count) noexcept {
  const __m128 scale = _mm_set1_ps(512.0f);
  const __m128 low = _mm_set1_ps(-256.0f);
  const __m128 high = _mm_set1_ps(256.0f);
  const __m128d middle = _mm_set1_pd(256.0);
  const __m128d zero = _mm_setzero_pd();
  alignas(16) int n[4];
  // [a, b] of one sample: entries n and n + 1 widened to double.
  const auto pair = [table](int k) {
    return _mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + k))));
  };
  // a + f (b - a) in double, or a itself where f is 0 (an infinite or NaN b must not reach it).
  const auto lerp = [zero](__m128d ab0, __m128d ab1, __m128d f) {
    const __m128d a = _mm_unpacklo_pd(ab0, ab1);
    const __m128d b = _mm_unpackhi_pd(ab0, ab1);
    const __m128d y = _mm_add_pd(a, _mm_mul_pd(f, _mm_sub_pd(b, a)));
    const __m128d exact = _mm_cmpeq_pd(f, zero);
    return _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(exact, a), _mm_andnot_pd(exact, y)));
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in + i), scale), low), high);
    const __m128d t_lo = _mm_add_pd(_mm_cvtps_pd(x), middle);
    const __m128d t_hi = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), middle);
    const __m128i n_lo = _mm_cvttpd_epi32(t_lo);
    const __m128i n_hi = _mm_cvttpd_epi32(t_hi);
    const __m128d f_lo = _mm_sub_pd(t_lo, _mm_cvtepi32_pd(n_lo));
    const __m128d f_hi = _mm_sub_pd(t_hi, _mm_cvtepi32_pd(n_hi));
    _mm_store_si128(reinterpret_cast<__m128i*>(n), _mm_unpacklo_epi64(n_lo, n_hi));
    const __m128 y_lo = lerp(pair(n[0]), pair(n[1]), f_lo);
    const __m128 y_hi = lerp(pair(n[2]), pair(n[3]), f_hi);
    _mm_storeu_ps(out + i, _mm_movelh_ps(y_lo, y_hi));
  }
  for (; i < count; ++i) out[i] = ug_wave_shaper_cpp::ShapeOne(table, in[i]);
}

// Each segment runs from the next entry not yet written (i) to the point's position X1 in table
// units; its slope is taken over that span, and its level at X0 (the previous point's position)
// is the previous point's level. Every step is computed in extended precision and rounded to a
// float.
void BuildPointTable(std::u16string_view text, float* table) noexcept {
  using Wide = long double;
  wv::ShapePoints points{};
  wv::ParseShapePoints(points, text);
  const float c = 0.01f;
  float x0 = 0.0f;
  int i = 0;
  for (int k = 0; k < wv::kShapePointCount - 1; ++k) {
    const wv::ShapePoint& p = points[static_cast<std::size_t>(k)];
    const wv::ShapePoint& q = points[static_cast<std::size_t>(k + 1)];
    const float x1 = static_cast<float>(static_cast<Wide>(q.x) * 512 * c);
    // The position limited to the table before truncation (NaN as 0).
    const float limited = x1 > 0.0f ? std::min(x1, 512.0f) : 0.0f;
    const int end = static_cast<int>(limited);
    if (end > i) {
      const float dy = static_cast<float>(static_cast<Wide>(q.y) - p.y);
      const float d = static_cast<float>(static_cast<Wide>(i) - x1);
      const float slope = static_cast<float>(static_cast<Wide>(dy) * c / d);
      const float intercept =
          static_cast<float>((0.5L - static_cast<Wide>(p.y) * c) - static_cast<Wide>(slope) * x0);
      for (; i < end; ++i) {
        ug_wave_shaper_cpp::Store(
            table, i,
            static_cast<float>(static_cast<Wide>(intercept) + static_cast<Wide>(i) * slope));
      }
    }
    x0 = x1;
  }
  ug_wave_shaper_cpp::Store(table, 512,
                            static_cast<float>(2 * static_cast<Wide>(table[511]) - table[510]));
}

void BuildFormulaTable(wv::Evaluator& evaluator, std::u16string_view text, float* table) noexcept {
  char bytes[wv::kShapeFormulaBytes];
  const std::string_view formula(bytes, wv::ShapeFormulaText(text, bytes));
  for (int i = 0; i <= 512; ++i) {
    const float x = static_cast<float>(((i * 0.001953125) - 0.5) * 10.0);
    const float y = wv::EvaluateShapeFormulaText(evaluator, formula, x);
    ug_wave_shaper_cpp::Store(table, i, static_cast<float>(static_cast<double>(y) * 0.1f));
  }
}

}  // namespace wave_shaper

// Pins.
void ug_wave_shaper::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Signal In", &input_, IO_NON_LINEAR_AUDIO_IN).Default(u"0"),
          kit::AudioOut(u"Signal Out", &output_),
          kit::BoolIn(u"Ignore Program Change", &ignoreProgramChange, IO_MINIMISED | IO_PRIVATE)
              .Default(u"0")
              .Notes(u"Prevents this control responding to patch changes from 'Patch "
                     u"Select' module"),
          kit::TextOut(u"shape", &shape_text_,
                       IO_PARAMETER_SCREEN | IO_UI_COMMUNICATION | IO_PRIVATE),
      });
}

std::u16string ug_wave_shaper::TableName(int handle) {
  char name[40];
  std::snprintf(name, sizeof name, "ug_wave_shaper Curve %x", static_cast<unsigned>(handle));
  return std::u16string(name, name + std::char_traits<char>::length(name));
}

// State.
int ug_wave_shaper::Open() {
  auto* master = static_cast<ug_wave_shaper*>(cloneMaster);
  if (master == this) {
    table_ = GetSharedLookup(TableName(handle), -1);
    if (table_ == nullptr) {  // an engine without shared tables: a table of this module's own
      own_table_ = std::make_unique<ULookup>();
      table_ = own_table_.get();
    }
    // The name may have served a design module of the same handle before: start from zeros.
    table_->SetSize(kTableSize);
    table_->initialised = true;
    built_ = false;
  } else {
    table_ = master->table_;
  }
  table_data_ = table_->data();
  // Held until the first report: Open starts the countdown.
  SetProcess(&ug_base::StaticHoldProcess<&ug_wave_shaper::ProcessStream>);
  const int result = ug_base::Open();
  if (input_ == nullptr || output_ == nullptr) SetProcess(&ug_base::SleepProcess);
  return result;
}

void ug_wave_shaper::UpdateTable(std::uint64_t hash) {
  auto* master = static_cast<ug_wave_shaper*>(cloneMaster);
  if (master->built_ && master->built_hash_ == hash) return;
  // The table is all zeros from Open until a first text arrives.
  if (master->built_ || !shape_text_.empty()) BuildShapeTable(table_data_);
  master->built_ = true;
  master->built_hash_ = hash;
}

void ug_wave_shaper::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  if (table_data_ == nullptr) return;
  const UPlug* in = GetPlug(kSignalIn);
  const bool streaming = in != nullptr && in->state == ST_RUN;
  const bool can_run = input_ != nullptr && output_ != nullptr;
  const std::uint64_t hash = wave_shaper::ug_wave_shaper_cpp::HashText(shape_text_);
  if (!seen_ || seen_hash_ != hash) {
    seen_ = true;
    seen_hash_ = hash;
    UpdateTable(hash);
    // A new curve: a held input is shaped again and announced at the module's clock, so the new
    // value reaches the output.
    if (can_run && !streaming) {
      StartStaticHold<&ug_wave_shaper::ProcessStream>();
      if (UPlug* out = GetPlug(kSignalOut)) out->SetState(clock, ST_STATIC);
    }
  }
  if (wire != nullptr && wire->to != in) return;  // a report of "shape"
  if (!can_run) return;
  if (streaming) {
    SetProcess(&ug_wave_shaper::ProcessStream);
  } else {
    StartStaticHold<&ug_wave_shaper::ProcessStream>();
  }
  if (UPlug* out = GetPlug(kSignalOut)) out->SetState(time, streaming ? ST_RUN : ST_STATIC);
}

void ug_wave_shaper::BuildShapeTable(float* table) {
  wave_shaper::BuildPointTable(shape_text_, table);
}

void ug_wave_shaper2::BuildShapeTable(float* table) {
  wave_shaper::BuildFormulaTable(GetEvaluator(), ShapeText(), table);
}

// Process.
void ug_wave_shaper::ProcessStream(int offset, int count) {
  wave_shaper::Shape(table_data_, input_ + offset, output_ + offset, count);
}

// Registration, last.
const kit::ModuleType ug_wave_shaper::kType{
    .id = u"WaveShaper",
    .class_name = u"ug_wave_shaper",
    .name_string_id = 447,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW | CF_PANEL_VIEW,
};

const kit::ModuleType ug_wave_shaper2::kType{
    .id = u"WaveShaper2",
    .class_name = u"ug_wave_shaper2",
    .name_string_id = 476,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW | CF_PANEL_VIEW,
};
