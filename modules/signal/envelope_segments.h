// Envelope segment tables: what "Multistage Env" plays, how a drawn shape becomes one, and how
// the design side hands new tables to the running voices.
//
// A table is one ug_env_seg per drawn point, in order, then the terminating entry {0, 10, 2}:
// each entry's level is its point's level (1.0 = 10 V), its rate the level change per second
// from the previous point (the first starts from time 0, level 0), its kind 1 for the sustain
// point, 2 for the last point, 0 otherwise. BuildEnvelopeSegmentTable is that rule, shared by
// the envelope editor and the tests' fake.
//
// The hand-over: the module's design object provides IEnvelopeSegmentSource. The design side
// publishes tables (EnvelopeSegmentPublisher::Publish) and then sends notify code 7 to the module;
// the module takes the newest table at Open and on code 7 and gives back the one it held. A
// published table never changes and carries its length. The audio thread only moves atomic
// counts: it never locks, allocates or frees. The publishing side frees a table only when it is
// not the newest, no module holds it and no take is under way (so none can still take it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// One segment of a table, 12 bytes as the design side builds it.
struct ug_env_seg {
  float level;        // target level of the segment (1.0 = 10 V)
  float rate;         // level change per second, not negative
  std::int32_t kind;  // kSegmentOrdinary, kSegmentSustain or kSegmentLast
};
static_assert(sizeof(ug_env_seg) == 12);

inline constexpr std::int32_t kSegmentOrdinary = 0;
inline constexpr std::int32_t kSegmentSustain = 1;
inline constexpr std::int32_t kSegmentLast = 2;
// Ends every built table; a table of this entry alone rests at 0.
inline constexpr ug_env_seg kTerminatingSegment{0.0f, 10.0f, kSegmentLast};
// Segment indices are 16-bit, and the rest sits one past the end segment: longer tables are cut.
inline constexpr std::size_t kMaxSegmentTableEntries = 32766;

// One drawn point: seconds from the envelope's start, and the level reached there.
struct EnvelopePoint {
  float time;
  float level;
};
struct EnvelopeShape {
  std::vector<EnvelopePoint> points;
  int sustain_point = -1;  // index into points; -1: none
};

// The default shape "(0.1,1.0)S(0.4,0.8)(1.0,0.0)": up to 10 V at 0.1 s, down to 8 V at 0.4 s and
// hold there, down to 0 at 1.0 s.
EnvelopeShape DefaultEnvelopeShape();

// The table of a shape. dt = |time - previous time|, at least 0.0001 (a smaller dt or NaN
// becomes 0.0001); rate = |level - previous level| / dt. Any thread; allocates.
std::vector<ug_env_seg> BuildEnvelopeSegmentTable(const EnvelopeShape& shape);

// A published table: immutable, with its length. Its count of holders is moved by the audio
// thread and read by the publisher.
class EnvelopeSegmentTable {
 public:
  explicit EnvelopeSegmentTable(std::vector<ug_env_seg> entries) : entries_(std::move(entries)) {}
  std::span<const ug_env_seg> Entries() const noexcept { return entries_; }
  // Modules holding the table now.
  int Holders() const noexcept { return holders_.load(); }

 private:
  friend class EnvelopeSegmentPublisher;
  const std::vector<ug_env_seg> entries_;
  mutable std::atomic<int> holders_{0};
};

// What "Multistage Env" asks of its design object.
class IEnvelopeSegmentSource {
 public:
  // Audio thread (or set-up). The newest published table, now held by the caller until it gives
  // it back; null when none has been published. Never locks, allocates or frees.
  virtual const EnvelopeSegmentTable* TakeNewestSegments() noexcept = 0;
  // Audio thread (or set-up). Gives back a table taken here (null: nothing). Never frees.
  virtual void ReleaseSegments(const EnvelopeSegmentTable* table) noexcept = 0;

 protected:
  ~IEnvelopeSegmentSource() = default;
};

// The publishing side of the hand-over, for a design object to own. Publish and Collect run on
// the design side (one thread at a time); Take and Release on the audio thread. The publisher
// must outlive the modules that take from it.
class EnvelopeSegmentPublisher : public IEnvelopeSegmentSource {
 public:
  EnvelopeSegmentPublisher() = default;
  virtual ~EnvelopeSegmentPublisher();
  EnvelopeSegmentPublisher(const EnvelopeSegmentPublisher&) = delete;
  EnvelopeSegmentPublisher& operator=(const EnvelopeSegmentPublisher&) = delete;

  // Makes `entries` the newest table (no entries: the terminating entry alone; more than
  // kMaxSegmentTableEntries: cut), then frees what it can. Design side; allocates.
  const EnvelopeSegmentTable* Publish(std::vector<ug_env_seg> entries);
  // Frees every table that is not the newest and that no module holds, unless a take is under
  // way (then the next call frees them). Answers how many it freed. Design side.
  int Collect();
  // Tables alive (the newest included). Design side.
  int TableCount() const { return static_cast<int>(tables_.size()); }

  const EnvelopeSegmentTable* TakeNewestSegments() noexcept override;
  void ReleaseSegments(const EnvelopeSegmentTable* table) noexcept override;

 protected:
  // Frees one table no one holds or can take. Design side.
  virtual void FreeTable(std::unique_ptr<EnvelopeSegmentTable> table) { table.reset(); }

 private:
  std::vector<std::unique_ptr<EnvelopeSegmentTable>> tables_;  // oldest first; design side only
  std::atomic<const EnvelopeSegmentTable*> newest_{nullptr};
  std::atomic<int> takers_{0};  // takes under way on the audio thread
};
