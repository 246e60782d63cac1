#include "engine/voice_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ug_base.h"

namespace voice_list_test {
namespace {

// A note source stand-in: records the voice events it handles.
class NoteReceiver : public ug_base {
 public:
  NoteReceiver() { flags |= UGF_POLY_SOURCE | UGF_POLYPHONIC; }
  struct Seen {
    int type;
    int parm1;
    int parm2;
    int parm3;
  };
  void HandleEvent(WavoricEvent* e) override {
    seen.push_back({e->eventType, e->parm1, e->parm2, e->parm3});
    ug_base::HandleEvent(e);
  }
  // Handles every queued event, whatever its time.
  void Drain() {
    clock = SampleTime{1} << 40;
    DoProcess(0, 0);
  }
  int Count(int type) const {
    return static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [type](const Seen& s) { return s.type == type; }));
  }
  std::vector<Seen> seen;
};

class RecordingVoiceList : public VoiceList {
 public:
  // `voice_count` voices, each with its own note receiver.
  explicit RecordingVoiceList(int voice_count) {
    for (int i = 1; i < voice_count; ++i) AddVoice();
    for (auto& v : voices) {
      auto receiver = std::make_unique<NoteReceiver>();
      receivers.push_back(receiver.get());
      v->AddModule(std::move(receiver));
      v->state = Voice::kFree;  // as after the engine's first suspend
    }
  }
  struct Report {
    SampleTime time;
    int voice;
    VoiceParameter which;
    float value;
  };
  void SetVoiceParameter(SampleTime time, int voice_index, VoiceParameter which,
                         float value) override {
    reports.push_back({time, voice_index, which, value});
  }
  std::vector<int> SoundingKeys() const {
    std::vector<int> keys;
    for (const auto& v : voices) {
      if (v->state == Voice::kSounding && v->IsKeyHeld()) keys.push_back(v->key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  std::vector<int> PendingKeys() const {
    std::vector<int> keys;
    for (int k = 0; k < kKeyCount; ++k) {
      if (pendingVelocity[k] != 0) keys.push_back(k);
    }
    return keys;
  }
  int CountState(int state) const {
    return static_cast<int>(std::count_if(voices.begin(), voices.end(),
                                          [state](const auto& v) { return v->state == state; }));
  }
  std::vector<NoteReceiver*> receivers;
  std::vector<Report> reports;
};

constexpr int kMonoLast = VoiceList::kPriorityLast * 256 + VoiceList::kMono;
constexpr int kMonoLowest = VoiceList::kPriorityLowest * 256 + VoiceList::kMono;
constexpr int kMonoHighest = VoiceList::kPriorityHighest * 256 + VoiceList::kMono;

// One step of a scenario.
struct Step {
  enum Op { kOn, kOff, kMonoOff, kPedal, kVoiceOff, kFreeVoice } op;
  SampleTime time;
  int key;      // kFreeVoice: the voice last playing this key
  int arg = 0;  // kOn: mode word; kMonoOff: priority; kPedal: down
};

struct Scenario {
  const char* name;
  int polyphony;
  int reserve;
  int voice_count;
  std::vector<Step> steps;
  std::vector<int> sounding;  // keys of voices sounding with their key down, sorted
  std::vector<int> pending;
  int deactivated;
};

std::vector<Step> HoldKeys(int first_key, int count, SampleTime first_time, SampleTime spacing,
                           int mode = VoiceList::kSoftSteal) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    steps.push_back({Step::kOn, first_time + i * spacing, first_key + i, mode});
  }
  return steps;
}

std::vector<Step> Concat(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<int> Range(int first, int count) {
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(first + i);
  return keys;
}

void RunStep(RecordingVoiceList& list, const Step& s) {
  switch (s.op) {
    case Step::kOn:
      list.NoteOn(s.time, s.key, 100, s.arg);
      break;
    case Step::kOff:
      list.NoteOffFromMidi(s.time, s.key, 0.5f, false, 0);
      break;
    case Step::kMonoOff:
      list.NoteOffFromMidi(s.time, s.key, 0.5f, true, s.arg);
      break;
    case Step::kPedal:
      list.SetHoldPedal(s.time, s.arg != 0);
      break;
    case Step::kVoiceOff:
      list.VoiceOff(s.time, s.key);
      break;
    case Step::kFreeVoice: {
      // What the voice monitor's events do, followed by the note source's retrigger.
      Voice* v = list.GetVoice(list.FindVoice(s.key));
      if (v == nullptr) break;
      list.OnDeactivateVoice(v, s.time, v->noteSerial);
      list.OnSuspendVoice(v, s.time, v->noteSerial);
      list.RetriggerPendingNotes(s.time);
      break;
    }
  }
}

TEST(VoiceListTest, AllocationScenarios) {
  const std::vector<Scenario> scenarios = {
      {"ninth key later steals the oldest, sounds in a reserve voice",
       8,
       3,
       11,
       Concat(HoldKeys(60, 8, 0, 1), {{Step::kOn, 100, 68}}),
       Range(61, 8),
       {},
       1},
      {"with every voice taken the key takes the voice of the oldest at once",
       8,
       3,
       11,
       Concat(HoldKeys(60, 8, 0, 1), HoldKeys(68, 4, 100, 1)),
       Range(64, 8),
       {},
       3},
      {"a key that found no voice starts once a voice is freed",
       8,
       0,
       8,
       Concat(HoldKeys(60, 9, 0, 0), {{Step::kOff, 10, 60}, {Step::kFreeVoice, 20, 60}}),
       Range(61, 8),
       {},
       0},
      {"nine keys at one sample: the ninth waits and nothing is stolen",
       8,
       0,
       8,
       HoldKeys(60, 9, 0, 0),
       Range(60, 8),
       {68},
       0},
      {"nine keys at one sample with a free reserve voice: still nothing stolen",
       8,
       3,
       11,
       HoldKeys(60, 9, 0, 0),
       Range(60, 8),
       {68},
       0},
      {"soft steal restarts a repeated key in its own voice",
       8,
       3,
       11,
       {{Step::kOn, 0, 60, VoiceList::kSoftSteal}, {Step::kOn, 10, 60, VoiceList::kSoftSteal}},
       {60},
       {},
       0},
      {"hard steal releases the old voice and takes another",
       8,
       3,
       11,
       {{Step::kOn, 0, 60, VoiceList::kHardSteal}, {Step::kOn, 10, 60, VoiceList::kHardSteal}},
       {60},
       {},
       1},
      {"overlap sounds a repeated key twice",
       8,
       3,
       11,
       {{Step::kOn, 0, 60, VoiceList::kOverlap}, {Step::kOn, 10, 60, VoiceList::kOverlap}},
       {60, 60},
       {},
       0},
      {"mono last: C E G, release G: E sounds",
       1,
       0,
       1,
       {{Step::kOn, 0, 60, kMonoLast},
        {Step::kOn, 1, 64, kMonoLast},
        {Step::kOn, 2, 67, kMonoLast},
        {Step::kMonoOff, 3, 67, VoiceList::kPriorityLast}},
       {64},
       {},
       0},
      {"mono last: then release E: C sounds",
       1,
       0,
       1,
       {{Step::kOn, 0, 60, kMonoLast},
        {Step::kOn, 1, 64, kMonoLast},
        {Step::kOn, 2, 67, kMonoLast},
        {Step::kMonoOff, 3, 67, VoiceList::kPriorityLast},
        {Step::kMonoOff, 4, 64, VoiceList::kPriorityLast}},
       {60},
       {},
       0},
      {"mono lowest: E pressed over a held C is not played",
       1,
       0,
       1,
       {{Step::kOn, 0, 60, kMonoLowest}, {Step::kOn, 1, 64, kMonoLowest}},
       {60},
       {},
       0},
      {"mono lowest: releasing C starts E",
       1,
       0,
       1,
       {{Step::kOn, 0, 60, kMonoLowest},
        {Step::kOn, 1, 64, kMonoLowest},
        {Step::kMonoOff, 2, 60, VoiceList::kPriorityLowest}},
       {64},
       {},
       0},
      {"mono highest: releasing G returns to C",
       1,
       0,
       1,
       {{Step::kOn, 0, 60, kMonoHighest},
        {Step::kOn, 1, 67, kMonoHighest},
        {Step::kMonoOff, 2, 67, VoiceList::kPriorityHighest}},
       {60},
       {},
       0},
      {"a note-off under the hold pedal does not end the note",
       8,
       0,
       8,
       {{Step::kOn, 0, 60}, {Step::kPedal, 1, 0, 1}, {Step::kOff, 2, 60}},
       {60},
       {},
       0},
      {"releasing the pedal ends it",
       8,
       0,
       8,
       {{Step::kOn, 0, 60}, {Step::kPedal, 1, 0, 1}, {Step::kOff, 2, 60}, {Step::kPedal, 3, 0, 0}},
       {},
       {},
       0},
      {"every voice deactivated, none free: the key takes one at once",
       2,
       0,
       2,
       {{Step::kOn, 0, 60},
        {Step::kOn, 1, 62},
        {Step::kVoiceOff, 2, 60},
        {Step::kVoiceOff, 2, 62},
        {Step::kOn, 3, 64}},
       {64},
       {},
       1},
      {"one voice, released: the next key takes it at once",
       1,
       0,
       1,
       {{Step::kOn, 0, 60}, {Step::kOff, 5, 60}, {Step::kOn, 10, 62}},
       {62},
       {},
       0},
      {"hard steal with no free voice restarts the key in its own voice",
       2,
       0,
       2,
       {{Step::kOn, 0, 60, VoiceList::kHardSteal},
        {Step::kOn, 1, 62, VoiceList::kHardSteal},
        {Step::kOn, 10, 62, VoiceList::kHardSteal},
        {Step::kOn, 20, 62, VoiceList::kHardSteal}},
       {60, 62},
       {},
       0},
      {"a key outside 0..127 is refused",
       8,
       0,
       8,
       {{Step::kOn, 0, 128},
        {Step::kOn, 0, 300},
        {Step::kOff, 1, 200},
        {Step::kMonoOff, 1, 999, 3}},
       {},
       {},
       0},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    RecordingVoiceList list(sc.voice_count);
    list.SetPolyphony(sc.polyphony);
    list.SetPolyphonyReserve(sc.reserve);
    for (const Step& s : sc.steps) RunStep(list, s);
    EXPECT_EQ(list.SoundingKeys(), sc.sounding);
    EXPECT_EQ(list.PendingKeys(), sc.pending);
    EXPECT_EQ(list.CountState(Voice::kDeactivated), sc.deactivated);
  }
}

TEST(VoiceListTest, StolenVoiceGetsNoteOffAndIsReportedInactive) {
  RecordingVoiceList list(11);
  for (const Step& s : HoldKeys(60, 8, 0, 1)) RunStep(list, s);
  const int victim = list.FindVoice(60);
  ASSERT_GE(victim, 0);
  list.reports.clear();
  Voice* ninth = list.NoteOn(100, 68, 90, VoiceList::kSoftSteal);
  ASSERT_NE(ninth, nullptr);
  EXPECT_NE(ninth->index, victim);
  list.receivers[victim]->Drain();
  EXPECT_EQ(list.receivers[victim]->Count(UET_NOTE_OFF), 1);
  // The victim: inactive with its gate down; the new voice: active, its key, gate up.
  std::vector<std::tuple<int, VoiceParameter, float>> got;
  for (const auto& r : list.reports) got.emplace_back(r.voice, r.which, r.value);
  const std::vector<std::tuple<int, VoiceParameter, float>> want = {
      {victim, VoiceParameter::kActive, 0.0f},       {victim, VoiceParameter::kGate, 0.0f},
      {ninth->index, VoiceParameter::kActive, 1.0f}, {ninth->index, VoiceParameter::kKeyId, 68.0f},
      {ninth->index, VoiceParameter::kGate, 1.0f},
  };
  EXPECT_EQ(got, want);
  auto* receiver = list.receivers[ninth->index];
  receiver->Drain();
  ASSERT_EQ(receiver->Count(UET_NOTE_ON), 1);
  EXPECT_EQ(receiver->seen.back().parm1, 68);
  EXPECT_EQ(receiver->seen.back().parm2, 90);
}

TEST(VoiceListTest, AllNotesOffReachesEveryNoteReceiver) {
  RecordingVoiceList list(4);
  list.NoteOn(0, 60, 100, 0);
  list.NoteOn(1, 62, 100, 0);
  EXPECT_EQ(list.NoteOff(5, 0x8000 | 0x7F, 0), 0);
  for (NoteReceiver* r : list.receivers) {
    r->Drain();
    ASSERT_EQ(r->Count(UET_NOTE_OFF), 1);
    EXPECT_NE(r->seen.back().parm1 & 0x8000, 0);
  }
  for (const auto& v : list.voices) EXPECT_EQ(v->releaseTime, 5);
}

TEST(VoiceListTest, ReleasedWaitingKeyDoesNotStartLater) {
  RecordingVoiceList list(1);
  list.SetPolyphony(1);
  list.SetPolyphonyReserve(0);
  list.NoteOn(0, 60, 100, 0);
  EXPECT_EQ(list.NoteOn(0, 62, 100, 0), nullptr);
  EXPECT_EQ(list.PendingVelocity(62), 100);
  // Released while waiting: a later start would hang with no note-off to come.
  EXPECT_LT(list.NoteOff(1, 62, 0), 0);
  EXPECT_EQ(list.PendingVelocity(62), 0);
}

TEST(VoiceListTest, MonoRoadWithNoVoiceOnTheKeyIsSafe) {
  RecordingVoiceList list(2);
  // Nothing plays key 70: the voice lookup answers -1 and nothing is marked.
  list.NoteOffMonoMode(3, 70, kMonoLast);
  list.NoteOffMonoMode(3, -1, 0);
  list.NoteOffMonoMode(3, 128, 0);
  for (const auto& v : list.voices) EXPECT_EQ(v->releaseTime, 0);
  list.KeyPressure(0, 400, 10);
  list.VoiceOff(0, -3);
  EXPECT_EQ(list.CountState(Voice::kDeactivated), 0);
}

TEST(VoiceListTest, HeldVoiceIgnoresMonitorEventsAndSuspendAsksForRetrigger) {
  RecordingVoiceList list(2);
  list.SetPolyphony(2);
  list.SetPolyphonyReserve(0);
  list.receivers[0]->flags |= UGF_AUTOMATOR;
  Voice* v = list.NoteOn(0, 60, 100, 0);
  ASSERT_NE(v, nullptr);
  list.OnDeactivateVoice(v, 10, v->noteSerial);
  list.OnSuspendVoice(v, 10, v->noteSerial);
  EXPECT_EQ(v->state, Voice::kSounding);  // the key is still down

  list.NoteOff(20, 60, 0);
  const std::uint32_t decided = v->noteSerial;  // as a monitor would have decided now
  list.NoteOn(21, 62, 100, 0);                  // takes the other voice
  ASSERT_EQ(list.NoteOn(21, 64, 100, 0), v);    // takes the released voice at once
  list.NoteOn(21, 66, 100, 0);                  // every voice holds a key struck now: waits
  ASSERT_EQ(list.PendingKeys(), std::vector<int>{66});
  // Decided before the voice took 64: neither may end the new note once its key is up.
  list.NoteOff(25, 64, 0);
  list.OnDeactivateVoice(v, 26, decided);
  list.OnSuspendVoice(v, 26, decided);
  EXPECT_EQ(v->state, Voice::kSounding);
  list.receivers[0]->seen.clear();
  list.OnDeactivateVoice(v, 30, v->noteSerial);
  EXPECT_EQ(v->state, Voice::kDeactivated);
  list.OnSuspendVoice(v, 31, v->noteSerial);
  EXPECT_EQ(v->state, Voice::kFree);
  EXPECT_EQ(v->releaseTime, 0);
  list.receivers[0]->Drain();
  EXPECT_EQ(list.receivers[0]->Count(UET_PARTNER_NOTIFY), 1);
}

// Hard steal with a free voice: the old voice ends its note (a note-off, it rings out) and
// another voice takes the key; the key stays down.
TEST(VoiceListTest, HardStealEndsTheOldNote) {
  RecordingVoiceList list(4);
  Voice* first = list.NoteOn(0, 60, 100, VoiceList::kHardSteal);
  ASSERT_NE(first, nullptr);
  Voice* second = list.NoteOn(10, 60, 100, VoiceList::kHardSteal);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(first->state, Voice::kDeactivated);
  EXPECT_TRUE(list.IsKeyHeld(60));
  list.receivers[first->index]->Drain();
  EXPECT_EQ(list.receivers[first->index]->Count(UET_NOTE_OFF), 1);
  // Restarted in its own voice (no other is takeable): no note-off there.
  RecordingVoiceList one(1);
  one.SetPolyphony(1);
  one.SetPolyphonyReserve(0);
  Voice* v = one.NoteOn(0, 60, 100, VoiceList::kHardSteal);
  EXPECT_EQ(one.NoteOn(10, 60, 100, VoiceList::kHardSteal), v);
  one.receivers[0]->Drain();
  EXPECT_EQ(one.receivers[0]->Count(UET_NOTE_OFF), 0);
  EXPECT_EQ(one.receivers[0]->Count(UET_NOTE_ON), 2);
}

// A voice the monitor has declared silent is taken before a sounding one is stolen, and a new
// voice (sounding with no key, as made) plays no note: it is taken without a steal.
TEST(VoiceListTest, SilentVoicesAreTakenBeforeAnyIsStolen) {
  RecordingVoiceList list(2);
  list.SetPolyphony(1);
  list.SetPolyphonyReserve(1);
  Voice* a = list.NoteOn(0, 60, 100, 0);
  ASSERT_NE(a, nullptr);
  list.NoteOff(10, 60, 0);
  list.OnDeactivateVoice(a, 20, a->noteSerial);
  Voice* b = list.NoteOn(30, 62, 100, 0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b, a);
  EXPECT_EQ(list.NoteOn(40, 64, 100, 0), a) << "the silent voice, not the held one";
  EXPECT_EQ(b->state, Voice::kDeactivated) << "stolen at the polyphony limit";
  list.receivers[b->index]->Drain();
  EXPECT_EQ(list.receivers[b->index]->Count(UET_NOTE_OFF), 1);

  RecordingVoiceList fresh(3);
  for (const auto& v : fresh.voices) {
    v->state = Voice::kSounding;  // as made, before the monitors free them
    v->idle = true;
  }
  fresh.SetPolyphony(3);
  fresh.SetPolyphonyReserve(0);
  for (int key : {60, 62, 64}) ASSERT_NE(fresh.NoteOn(0, key, 100, 0), nullptr);
  EXPECT_EQ(fresh.SoundingKeys(), (std::vector<int>{60, 62, 64}));
  int active_reports = 0;
  for (const auto& r : fresh.reports) {
    EXPECT_FALSE(r.which == VoiceParameter::kActive && r.value == 0.0f) << "nothing stolen";
    if (r.which == VoiceParameter::kActive && r.value == 1.0f) ++active_reports;
  }
  EXPECT_EQ(active_reports, 3);
}

// A note is a key on a channel. The same key on two channels takes two voices even in hard-steal
// mode (which restarts a key in its own voice and releases its others), and the note-on carries
// its channel; a note-off, the hold pedal, All Notes Off and a waiting key each act on their own
// channel's notes; the mono priorities compare keys whatever channels hold them.
TEST(VoiceListTest, NotesAreKeysOnChannels) {
  RecordingVoiceList list(4);
  list.SetPolyphony(4);
  list.SetPolyphonyReserve(0);
  Voice* c1 = list.NoteOn(0, 60, 100, VoiceList::kHardSteal, -1, 0);
  Voice* c2 = list.NoteOn(1, 60, 100, VoiceList::kHardSteal, -1, 1);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c2, nullptr);
  EXPECT_NE(c1, c2);
  EXPECT_EQ(c1->state, Voice::kSounding) << "channel 2's C4 stole channel 1's";
  EXPECT_EQ(c2->channel, 1);
  list.receivers[c2->index]->Drain();
  ASSERT_FALSE(list.receivers[c2->index]->seen.empty());
  EXPECT_EQ(list.receivers[c2->index]->seen.back().parm3, 1) << "the note-on's channel";
  EXPECT_TRUE(list.IsKeyHeld(60, 0));
  EXPECT_TRUE(list.IsKeyHeld(60, 1));

  // Channel 1's pedal; both C4s released: channel 1's sustained, channel 2's ended.
  list.SetHoldPedal(10, true, 0);
  list.NoteOffFromMidi(11, 60, 0.0f, false, 0, 1);
  list.NoteOffFromMidi(11, 60, 0.0f, false, 0, 0);
  EXPECT_TRUE(c1->IsKeyHeld() && c1->sustained);
  EXPECT_FALSE(c2->IsKeyHeld());
  EXPECT_FALSE(list.IsKeyHeld(60, 0));
  list.SetHoldPedal(12, false, 1);
  EXPECT_TRUE(c1->sustained) << "another channel's pedal";
  list.ChannelNotesOff(13, 1);
  EXPECT_TRUE(c1->sustained) << "another channel's All Notes Off";
  list.ChannelNotesOff(14, 0);
  EXPECT_FALSE(c1->IsKeyHeld());

  // A waiting key ends with its own channel's All Notes Off only.
  RecordingVoiceList one(1);
  one.SetPolyphony(1);
  one.SetPolyphonyReserve(0);
  ASSERT_NE(one.NoteOn(0, 60, 100, VoiceList::kHardSteal, -1, 0), nullptr);
  EXPECT_EQ(one.NoteOn(0, 62, 90, VoiceList::kHardSteal, -1, 3), nullptr);
  EXPECT_EQ(one.PendingVelocity(62, 3), 90);
  one.ChannelNotesOff(1, 0);
  EXPECT_EQ(one.PendingVelocity(62, 3), 90);
  one.ChannelNotesOff(1, 3);
  EXPECT_EQ(one.PendingVelocity(62, 3), 0);

  // Mono, lowest note first: E4 on channel 2 over C4 held on channel 1 does not sound; C4's
  // note-off hands the voice to E4, on its channel.
  RecordingVoiceList mono(1);
  ASSERT_NE(mono.NoteOn(0, 60, 100, kMonoLowest, -1, 0), nullptr);
  mono.NoteOn(5, 64, 100, kMonoLowest, -1, 1);
  EXPECT_EQ(mono.voices[0]->key, 60);
  mono.NoteOffFromMidi(10, 60, 0.0f, true, VoiceList::kPriorityLowest, 0);
  EXPECT_EQ(mono.voices[0]->key, 64);
  EXPECT_EQ(mono.voices[0]->channel, 1);
}

// Keys waiting for a voice end with all notes off, and with a note-off under the hold pedal:
// started later, they would get no note-off.
TEST(VoiceListTest, WaitingKeysEndWithAllNotesOffAndUnderThePedal) {
  RecordingVoiceList list(2);
  list.SetPolyphony(2);
  list.SetPolyphonyReserve(0);
  for (int key : {60, 62, 64, 65}) list.NoteOn(0, key, 100, 0);
  ASSERT_EQ(list.PendingKeys(), (std::vector<int>{64, 65}));
  list.SetHoldPedal(1, true);
  list.NoteOffFromMidi(2, 64, 0.0f, false, 0);
  EXPECT_EQ(list.PendingKeys(), std::vector<int>{65});
  list.NoteOff(3, 0x8000 | 0x7F, 0);
  EXPECT_TRUE(list.PendingKeys().empty());
}

TEST(VoiceListTest, PerKeyPinValueReachesTheVoicePlayingTheKey) {
  RecordingVoiceList list(3);
  for (int i = 0; i < 3; ++i) {
    list.receivers[i]->handle = 42;  // clones share their master's handle
    list.receivers[i]
        ->AddPlug(std::make_unique<UPlug>(list.receivers[i], DR_IN, DT_FLOAT))
        ->CreateValueStorage(32);
  }
  Voice* v = list.NoteOn(0, 61, 100, 0);
  ASSERT_NE(v, nullptr);
  const float value = 0.75f;
  EXPECT_TRUE(list.SetVoicePinValue(1, 42, 0, 61, 4, &value));
  EXPECT_FALSE(list.SetVoicePinValue(1, 42, 0, 62, 4, &value));   // no voice plays 62
  EXPECT_FALSE(list.SetVoicePinValue(1, 42, 5, 61, 4, &value));   // no such pin
  EXPECT_FALSE(list.SetVoicePinValue(1, 42, 0, 500, 4, &value));  // no such key
  NoteReceiver* r = list.receivers[v->index];
  r->Drain();
  EXPECT_FLOAT_EQ(*r->GetPlug(0)->VariableAs<float>(), 0.75f);
  // The patch automator keys its values by key alone: a note on another channel gets them too.
  Voice* other = list.NoteOn(2, 64, 100, 0, -1, 5);
  ASSERT_NE(other, nullptr);
  const float second = 0.25f;
  EXPECT_TRUE(list.SetVoicePinValue(3, 42, 0, 64, 4, &second));
  list.receivers[other->index]->Drain();
  EXPECT_FLOAT_EQ(*list.receivers[other->index]->GetPlug(0)->VariableAs<float>(), 0.25f);
}

TEST(VoiceListTest, VoiceSortsItsModulesAscendingEqualOrdersReversed) {
  Voice voice(nullptr, 0);
  const int orders[] = {8, 0, 4, 0, 8};
  std::vector<ug_base*> made;
  for (int order : orders) {
    auto m = std::make_unique<ug_base>();
    m->sortorder = order;
    made.push_back(m.get());
    voice.AddModule(std::move(m));
  }
  voice.SortModules();
  std::vector<ug_base*> got;
  for (const auto& m : voice.Modules()) got.push_back(m.get());
  EXPECT_EQ(got, (std::vector<ug_base*>{made[3], made[1], made[2], made[4], made[0]}));
}

TEST(VoiceListTest, VoiceCountClampedToPerVoiceStorage) {
  VoiceList list;
  list.SetPolyphony(128);
  list.SetPolyphonyReserve(32);
  EXPECT_EQ(list.GetClonedVoiceCount(), VoiceList::kMaxVoices);
  list.SetPolyphony(500);
  list.SetPolyphonyReserve(-4);
  EXPECT_EQ(list.GetPolyphony(), 128);
  EXPECT_EQ(list.GetPolyphonyReserve(), 0);
  list.SetPolyphony(8);
  list.SetPolyphonyReserve(3);
  EXPECT_EQ(list.GetClonedVoiceCount(), 11);
  while (list.AddVoice() != nullptr) {
  }
  EXPECT_EQ(list.GetVoiceCount(), VoiceList::kMaxVoices);
}

}  // namespace

}  // namespace voice_list_test
