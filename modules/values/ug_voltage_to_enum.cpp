#include "modules/values/ug_voltage_to_enum.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/enum_list.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"

VoltageToListItems VoltageToListItems::FromList(std::u16string_view list) {
  VoltageToListItems items;
  it_enum_list it(list);
  if (it.IsRange()) {
    // What iterating the range yields: nothing when the maximum is below the minimum.
    items.range = true;
    items.minimum = it.RangeMinimum();
    items.count = it.RangeMaximum() >= it.RangeMinimum() ? it.Count64() : 0;
    return items;
  }
  for (it.First(); !it.IsDone(); it.Next()) {
    items.values.push_back(static_cast<std::int16_t>(it.CurrentItem()->value));
  }
  items.count = static_cast<std::int64_t>(items.values.size());
  return items;
}

ug_voltage_to_enum::ug_voltage_to_enum() { SetProcess(&ug_voltage_to_enum::Scan); }

// Pins.
void ug_voltage_to_enum::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Signal in", &input_, IO_LINEAR_INPUT).Default(u"0").Notes(u"Input signal"),
          kit::EnumOut(u"List Out", &list_out_, u"").Default(u"0"),
      });
}

// State. The list is the design's: read here, while the graph is built.
void ug_voltage_to_enum::OnPlugsCreated() {
  ug_base::OnPlugsCreated();
  if (auto* master_module = dynamic_cast<const ug_voltage_to_enum*>(cloneMaster);
      master_module != nullptr && master_module != this) {
    items_ = master_module->items_;
  } else {
    const std::u16string list =
        designObject != nullptr ? designObject->GetPinEnumList(DR_OUT, DT_ENUM, 0) : u"";
    items_ = std::make_shared<const VoltageToListItems>(VoltageToListItems::FromList(list));
  }
  item_count_ = items_ != nullptr ? static_cast<float>(items_->count) : 0.0f;
}

int ug_voltage_to_enum::Open() {
  ug_base::Open();
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  if (input_ == nullptr) input_ = zeros_.data();
  lower_bound_ = upper_bound_ = 1e8f;
  list_out_ = -32768;  // no list value: the first selection is always sent
  return 0;
}

// "Signal in" is the only input.
void ug_voltage_to_enum::OnPlugStateChange(SampleTime time, connector*, state_type state) {
  const UPlug* input = GetPlug(kSignalIn);
  if (input == nullptr) return;
  if (state == ST_RUN) {
    SetProcess(&ug_voltage_to_enum::Scan);
  } else {
    Select(time, input->GetCurrentSample());
    SetProcess(&ug_base::SleepProcess);
  }
}

void ug_voltage_to_enum::Select(SampleTime time, float x) noexcept {
  if (items_ == nullptr || items_->count <= 0 || x != x) return;
  const float position = std::floor((item_count_ - 1.0f) * x + 0.5f);
  // Limited as a float: NaN (one item, an infinite voltage) and anything before the list is the
  // first item, anything beyond it the last.
  const std::int64_t last = items_->count - 1;
  float limited = position;
  if (!(limited >= 0.0f)) limited = 0.0f;
  if (limited > static_cast<float>(last)) limited = static_cast<float>(last);
  const std::int64_t index = std::min(static_cast<std::int64_t>(limited), last);
  const std::int16_t value = items_->ValueAt(index);
  if (value == list_out_) return;
  list_out_ = value;
  if (UPlug* out = GetPlug(kListOut)) SendPinValue(time, out);
  // An infinite position would leave a band no voltage is ever inside.
  SetBounds(std::isfinite(position) ? position : limited);
}

void ug_voltage_to_enum::SetBounds(float position) noexcept {
  const float n = std::max(item_count_, 1.0f);
  const float s = 1.0f / n;
  const float t = s / 3.0f;
  lower_bound_ = s * position - t;
  upper_bound_ = s * (position + 1.0f) + t;
  if (position == 0.0f) lower_bound_ = -1e8f;
  if (position >= n - 1.0f) upper_bound_ = 1e8f;
}

// Four samples at a time against the band; a group with a sample outside it is taken sample by
// sample, since each selection moves the band.
void ug_voltage_to_enum::Scan(int buffer_offset, int sample_count) {
  const float* in = input_;
  const int end = buffer_offset + sample_count;
  const SampleTime start_time = clock - buffer_offset;
  auto one = [&](int i) {
    if (in[i] < lower_bound_ || in[i] > upper_bound_) Select(start_time + i, in[i]);
  };
  int i = buffer_offset;
  __m128 lower = _mm_set1_ps(lower_bound_);
  __m128 upper = _mm_set1_ps(upper_bound_);
  for (; i + 4 <= end; i += 4) {
    const __m128 x = _mm_loadu_ps(in + i);
    const __m128 outside = _mm_or_ps(_mm_cmplt_ps(x, lower), _mm_cmpgt_ps(x, upper));
    if (_mm_movemask_ps(outside) == 0) continue;
    for (int k = i; k < i + 4; ++k) one(k);
    lower = _mm_set1_ps(lower_bound_);
    upper = _mm_set1_ps(upper_bound_);
  }
  for (; i < end; ++i) one(i);
}

// Registration, last.
const kit::ModuleType ug_voltage_to_enum::kType{
    .id = u"Voltage To List",
    .class_name = u"ug_voltage_to_enum",
    .name_string_id = 499,
    .group_string_id = 299,
    .flags = CF_STRUCTURE_VIEW,
};
