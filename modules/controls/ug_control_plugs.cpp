#include "modules/controls/ug_control_plugs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/audio_master_interface.h"
#include "engine/float_to_int.h"
#include "engine/module_registry.h"

namespace ug_control_plugs_cpp {
namespace {
// The running mean spans about this many samples.
constexpr int kAverageSpan = 1000;
// A change smaller than this is not worth a refresh.
constexpr float kRefreshThreshold = 0.00001f;
}  // namespace
}  // namespace ug_control_plugs_cpp

// Pin declarations: one dynamic template pin, which builds no run-time pin; the real pins come
// from the design's duplicated pins.
void ug_control_plugs::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {kit::AudioOut(u"", nullptr, IO_DYNAMIC | IO_RENAME | IO_PRIVATE)});
}

void ug_control_plugs::OnPlugsCreated() {
  for (auto& plug : plugs) plug->CreateValueStorage(BlockSize());
  watched_.clear();
  for (int i = 1; i < GetPlugCount(); ++i) {
    UPlug* plug = plugs[i].get();
    if (plug->datatype != DT_AUDIO || plug->direction != DR_IN) continue;
    auto record = std::make_unique<Watched>();
    record->pinIndex = i;
    watched_.push_back(std::move(record));
  }
}

int ug_control_plugs::Open() {
  // A rate of 0 (not yet known) still gives a check period of at least one sample.
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  checkPeriod_ = std::max(1, TruncateSaturate32(rate / 10.0f));
  ug_base::Open();
  SetProcess(&ug_control_plugs::ProcessAveraging);
  for (auto& record : watched_) record->samples = plugs[record->pinIndex]->GetSamplePtr();
  ScheduleCall(0, &ug_control_plugs::Check);
  checkScheduled_ = true;
  return 0;
}

// Running mean over about 1000 samples: the old mean weighs 1000 - count samples. A run longer
// than that (a sub-block as long as a prime host block) gives the old mean no weight at all, so
// the result is the run's own mean rather than a negative weight.
void ug_control_plugs::ProcessAveraging(int buffer_offset, int sample_count) {
  const int weight = std::max(ug_control_plugs_cpp::kAverageSpan - sample_count, 0);
  const float scale = 1.0f / static_cast<float>(weight + sample_count);
  for (auto& record : watched_) {
    if (record->samples == nullptr) continue;
    const float* in = record->samples + buffer_offset;
    float sum = 0.0f;
    for (int i = 0; i < sample_count; ++i) sum += in[i];
    record->average = (static_cast<float>(weight) * record->average + sum) * scale;
  }
}

void ug_control_plugs::Check() {
  bool any_changed = false;
  for (auto& record : watched_) {
    const float last = record->lastSent.load(std::memory_order_relaxed);
    if (std::fabs(last - record->average) >= ug_control_plugs_cpp::kRefreshThreshold) {
      record->lastSent.store(record->average, std::memory_order_relaxed);
      record->changed.store(true, std::memory_order_release);
      any_changed = true;
    }
  }
  if (any_changed) RequestUiRefresh();
  if (stopAfterCheck_) {
    checkScheduled_ = false;
    SetProcess(&ug_base::SleepProcess);
  } else {
    SetProcess(&ug_control_plugs::ProcessAveraging);
    ScheduleCall(clock + checkPeriod_, &ug_control_plugs::Check);
  }
  if (allStatic_) stopAfterCheck_ = true;
}

void ug_control_plugs::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  UPlug* input = wire != nullptr ? wire->to : nullptr;
  if (input != nullptr && input->owner == this && input->datatype != DT_AUDIO) {
    if (input->datatype == DT_TEXT && input->variable != nullptr) {
      // "updt": pin index, then the text as a character count and its UTF-16 code units.
      const auto* text = static_cast<const std::u16string*>(input->variable);
      const std::int32_t head[2] = {input->index, static_cast<std::int32_t>(text->size())};
      if (master != nullptr && handle != 0) {
        master->SendToGui(handle, "updt", head, sizeof head, text->data(),
                          static_cast<int>(text->size() * 2));
      }
    }
    RequestUiRefresh();
  }
  allStatic_ = std::none_of(plugs.begin(), plugs.end(), [](const auto& p) {
    return p->direction == DR_IN && p->datatype == DT_AUDIO && p->state == ST_RUN;
  });
  SetProcess(&ug_control_plugs::ProcessAveraging);
  if (!checkScheduled_) {
    ScheduleCall(checkPeriod_ + clock, &ug_control_plugs::Check);
    checkScheduled_ = true;
  }
  stopAfterCheck_ = false;
}

bool ug_control_plugs::TakeWatched(int i, float& value, bool& changed) {
  if (i < 0 || i >= WatchedCount()) return false;
  changed = watched_[i]->changed.exchange(false, std::memory_order_acquire);
  value = watched_[i]->lastSent.load(std::memory_order_relaxed);
  return true;
}

// Registration.
const kit::ModuleType ug_control_plugs::kType{
    .id = u"Control Plugs",
    .class_name = u"ug_control_plugs",
    .name_string_id = 521,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
