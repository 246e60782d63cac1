#include "modules/signal/envelope_segments.h"

#include <cmath>

EnvelopeShape DefaultEnvelopeShape() {
  return EnvelopeShape{{{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}}, 1};
}

std::vector<ug_env_seg> BuildEnvelopeSegmentTable(const EnvelopeShape& shape) {
  constexpr float kShortest = 0.0001f;
  std::vector<ug_env_seg> table;
  table.reserve(shape.points.size() + 1);
  float previous_time = 0.0f;
  float previous_level = 0.0f;
  for (std::size_t i = 0; i < shape.points.size(); ++i) {
    const EnvelopePoint& point = shape.points[i];
    float dt = std::fabs(point.time - previous_time);
    if (!(dt > kShortest)) dt = kShortest;  // NaN too
    std::int32_t kind =
        static_cast<int>(i) == shape.sustain_point ? kSegmentSustain : kSegmentOrdinary;
    if (i + 1 == shape.points.size()) kind = kSegmentLast;
    table.push_back({point.level, std::fabs(point.level - previous_level) / dt, kind});
    previous_time = point.time;
    previous_level = point.level;
  }
  table.push_back(kTerminatingSegment);
  return table;
}

EnvelopeSegmentPublisher::~EnvelopeSegmentPublisher() {
  newest_.store(nullptr);
  for (auto& table : tables_) FreeTable(std::move(table));
}

const EnvelopeSegmentTable* EnvelopeSegmentPublisher::Publish(std::vector<ug_env_seg> entries) {
  if (entries.empty()) entries.push_back(kTerminatingSegment);
  if (entries.size() > kMaxSegmentTableEntries) entries.resize(kMaxSegmentTableEntries);
  tables_.push_back(std::make_unique<EnvelopeSegmentTable>(std::move(entries)));
  const EnvelopeSegmentTable* table = tables_.back().get();
  newest_.store(table);
  Collect();
  return table;
}

// Why this is safe without a lock (all operations sequentially consistent): a take raises
// `takers_`, loads the newest table, raises its holders, then lowers `takers_`. When Collect,
// after the newest changed, reads `takers_` as 0, every take either finished before that read
// (its holder count is visible, so the table stays) or starts after it and loads a newer table.
int EnvelopeSegmentPublisher::Collect() {
  if (takers_.load() != 0) return 0;
  const EnvelopeSegmentTable* newest = newest_.load();
  int freed = 0;
  for (auto it = tables_.begin(); it != tables_.end();) {
    if (it->get() != newest && (*it)->holders_.load() == 0) {
      FreeTable(std::move(*it));
      it = tables_.erase(it);
      ++freed;
    } else {
      ++it;
    }
  }
  return freed;
}

const EnvelopeSegmentTable* EnvelopeSegmentPublisher::TakeNewestSegments() noexcept {
  takers_.fetch_add(1);
  const EnvelopeSegmentTable* table = newest_.load();
  if (table != nullptr) table->holders_.fetch_add(1);
  takers_.fetch_sub(1);
  return table;
}

void EnvelopeSegmentPublisher::ReleaseSegments(const EnvelopeSegmentTable* table) noexcept {
  if (table != nullptr) table->holders_.fetch_sub(1);
}
