// Every event the host gives plays at its time, through the built default plug-in's VST 2 entry
// as hosts call it (44.1 kHz, 512-frame blocks): each block adds (process) or replaces
// (processReplacing) as its own entry says, whatever came before, across a suspend; a block of
// no frames plays nothing and keeps every event for the next block with frames; a stop's full
// panic and every channel's resets end every sound however many events came before them in the
// block, and what is dropped is reported once per resume; of 10,000 program changes before a
// block the last is the program. The host's events as the effect keeps them (KeptEvents): which
// program changes give way, which events find room past the block's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/wide_string.h"
#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"
#include "shell/kept_events.h"
#include "tests/shell/effect_in_process.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/measure.h"
#include "tools/designs/designs.h"
#include "tools/vst_host/vst_host.h"

namespace host_blocks_test {
namespace {

namespace vst = wv::vst2;
using wv::vsthost::HostedPlugin;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
using Message = std::vector<std::uint8_t>;

struct Timed {
  int delta;
  Message bytes;
};

// The built default plug-in, loaded, opened and resumed; its entries called by hand.
class Plugin {
 public:
  Plugin() {
    std::string error;
    plugin_ = HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
    EXPECT_NE(plugin_, nullptr) << error;
    if (plugin_ == nullptr) return;
    plugin_->Open();
    plugin_->SetSampleRate(kRate);
    plugin_->SetBlockSize(kBlock);
    plugin_->Resume();
    a_ = plugin_->effect();
  }
  bool Loaded() const { return a_ != nullptr; }
  HostedPlugin& Host() { return *plugin_; }

  void Give(const std::vector<Timed>& events) {
    vst::VstEventList list(static_cast<int>(std::max<std::size_t>(events.size(), 1)));
    for (const Timed& e : events)
      list.Add(e.delta, e.bytes.data(), static_cast<int>(e.bytes.size()));
    a_->dispatcher(a_, vst::effProcessEvents, 0, 0, list.Block(), 0.0f);
  }
  // One block into buffers holding `held` before it: both channels, left then right.
  std::vector<float> Replace(float held = 0.0f, int frames = kBlock) {
    return Run(held, frames, a_->processReplacing);
  }
  std::vector<float> Add(float held, int frames = kBlock) { return Run(held, frames, a_->process); }
  // `count` blocks; the last one's samples.
  std::vector<float> Blocks(int count) {
    std::vector<float> last;
    for (int b = 0; b < count; ++b) last = Replace();
    return last;
  }
  void Suspend() { a_->dispatcher(a_, vst::effMainsChanged, 0, 0, nullptr, 0.0f); }
  void Resume() { a_->dispatcher(a_, vst::effMainsChanged, 0, 1, nullptr, 0.0f); }
  int Program() {
    return static_cast<int>(a_->dispatcher(a_, vst::effGetProgram, 0, 0, nullptr, 0.0f));
  }

 private:
  std::vector<float> Run(float held, int frames, vst::AEffectProcessProc entry) {
    std::vector<float> left(static_cast<std::size_t>(std::max(frames, 1)), held);
    std::vector<float> right = left;
    float* outputs[] = {left.data(), right.data()};
    entry(a_, nullptr, outputs, frames);
    left.resize(static_cast<std::size_t>(std::max(frames, 0)));
    right.resize(left.size());
    left.insert(left.end(), right.begin(), right.end());
    return left;
  }

  std::unique_ptr<HostedPlugin> plugin_;
  vst::AEffect* a_ = nullptr;
};

// Whether two blocks hold the same bits (NaN included).
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<Timed> Chord(std::uint8_t velocity) {
  return {{0, {0x90, 60, velocity}}, {0, {0x90, 64, velocity}}, {0, {0x90, 67, velocity}}};
}

// Each block adds into the host's buffers (process) or overwrites them (processReplacing) as the
// entry the host called says: a host's buffers holding garbage, NaN or infinity never reach its
// output through processReplacing, however the blocks before it were called and across a suspend
// and resume. The reference instance replaces into silence throughout.
TEST(HostBlocks, EachBlockAddsOrReplacesAsItsEntrySays) {
  Plugin played;
  Plugin reference;
  ASSERT_TRUE(played.Loaded() && reference.Loaded());
  played.Give(Chord(100));
  reference.Give(Chord(100));
  struct Step {
    bool add;
    float held;
    bool suspend_first;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Step steps[] = {{true, 0.25f, false}, {false, nan, false}, {false, 1e30f, false},
                        {true, -0.5f, false}, {false, inf, true},  {true, 0.125f, false},
                        {false, nan, false},  {false, -inf, false}};
  int step = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(step++);
    if (s.suspend_first) {
      for (Plugin* p : {&played, &reference}) {
        p->Suspend();
        p->Resume();
      }
    }
    const std::vector<float> want = reference.Replace();
    const std::vector<float> got = s.add ? played.Add(s.held) : played.Replace(s.held);
    if (!s.add) {
      EXPECT_TRUE(SameBits(got, want)) << "written over what the buffers held";
      continue;
    }
    std::vector<float> added = want;
    for (float& x : added) x += s.held;
    EXPECT_TRUE(SameBits(got, added)) << "added to what the buffers held";
  }
  EXPECT_GT(wvtest::Rms(reference.Replace()), 1e-3) << "the chord sounds throughout";
}

// A block of 0 frames (hosts call one to hand over events or values) plays nothing and keeps every
// event given before it for the next block with frames, at its delta from that block's start:
// notes and their note-offs, and the All-Notes-Off of a resume, sound bit for bit as in an
// instance given the same blocks without the empty ones; a MIDI program change is the program
// after the next block. (Bit for bit only up to a program change: the panel side takes one in
// its idle pass, whose time differs from instance to instance.)
TEST(HostBlocks, AZeroFrameBlockKeepsEveryEventForTheNextBlock) {
  Plugin played;
  Plugin reference;
  ASSERT_TRUE(played.Loaded() && reference.Loaded());
  struct Step {
    int block;
    std::vector<Timed> events;
  };
  const std::vector<Step> steps = {
      {0, {{100, {0x90, 60, 100}}, {300, {0x90, 67, 90}}}},
      {20, {{0, {0x80, 60, 0}}, {17, {0x80, 67, 0}}}},
      {30, {{40, {0x90, 62, 110}}}},
      {60, {{200, {0x80, 62, 0}}}},
  };
  constexpr int kBlocks = 200;  // 2.3 s: every note has rung out
  std::size_t next = 0;
  std::vector<float> got;
  std::vector<float> want;
  int differing = -1;
  for (int b = 0; b < kBlocks; ++b) {
    if (b == 0) played.Replace(0.0f, 0);  // straight after the resume
    if (next < steps.size() && steps[next].block == b) {
      played.Give(steps[next].events);
      reference.Give(steps[next].events);
      ++next;
      played.Replace(0.0f, 0);
      played.Add(0.0f, 0);
    }
    got = played.Replace();
    want = reference.Replace();
    if (differing < 0 && !SameBits(got, want)) differing = b;
  }
  EXPECT_EQ(differing, -1) << "first block that differs";
  EXPECT_LT(wvtest::Rms(got), 1e-5) << "every note released";
  played.Give({{5, {0xC0, 5}}});
  played.Replace(0.0f, 0);
  EXPECT_EQ(played.Program(), 0);
  played.Replace();
  EXPECT_EQ(played.Program(), 5);
}

// Blocks until `seconds` have passed; the RMS of the last 50 ms.
double RmsAfter(Plugin& synth, double seconds) {
  const int blocks = static_cast<int>(seconds * kRate / kBlock);
  std::vector<float> tail;
  for (int b = 0; b < blocks; ++b) {
    std::vector<float> block = synth.Replace();
    block.resize(kBlock);  // the left channel
    tail.insert(tail.end(), block.begin(), block.end());
  }
  const std::size_t keep = kRate / 20;
  return wvtest::Rms(std::span<const float>(tail).last(std::min(keep, tail.size())));
}

// A stop with a full panic: a chord held by the sustain pedal on channel 1, then in one list
// (after as many other events as a block keeps, or none) a note-off of every key on every
// channel, then on every channel sustain, sostenuto and hold 2 released, all notes off, all sound
// off and reset all controllers: nothing sounds 3 s later.
TEST(HostBlocks, AFullPanicEndsEverySoundWhateverCameBeforeIt) {
  for (const int before : {0, KeptEvents::kEvents}) {
    SCOPED_TRACE(before);
    Plugin synth;
    ASSERT_TRUE(synth.Loaded());
    std::vector<Timed> down = Chord(110);
    down.insert(down.begin(), {0, {0xB0, 64, 127}});
    synth.Give(down);
    synth.Blocks(10);
    synth.Give({{0, {0x80, 60, 0}}, {0, {0x80, 64, 0}}, {0, {0x80, 67, 0}}});
    EXPECT_GT(RmsAfter(synth, 0.5), 1e-3) << "held by the pedal";
    std::vector<Timed> stop;
    for (int i = 0; i < before; ++i) stop.push_back({i % kBlock, {0xD0, 64}});
    for (int channel = 0; channel < 16; ++channel) {
      for (int key = 0; key < 128; ++key) {
        stop.push_back(
            {kBlock - 1,
             {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0}});
      }
    }
    for (int channel = 0; channel < 16; ++channel) {
      const auto status = static_cast<std::uint8_t>(0xB0 | channel);
      for (const std::uint8_t controller : {64, 66, 69, 123, 120, 121}) {
        stop.push_back({kBlock - 1, {status, controller, 0}});
      }
    }
    synth.Give(stop);
    EXPECT_LT(RmsAfter(synth, 3.0), 1e-5);
  }
}

// Of 10,000 MIDI program changes on one channel before a block the last is the program, and a
// chord struck after them sounds as in an instance given only that one (its level every 10 ms
// within 1 %; samples may differ, as the panel side takes the change in its idle pass).
TEST(HostBlocks, TheLastOf10000ProgramChangesIsTheProgram) {
  Plugin flooded;
  Plugin reference;
  ASSERT_TRUE(flooded.Loaded() && reference.Loaded());
  constexpr int kChanges = 10000;
  std::vector<Timed> changes;
  for (int k = 0; k < kChanges; ++k) {
    changes.push_back({k * kBlock / kChanges, {0xC0, static_cast<std::uint8_t>(k % 13)}});
  }
  const auto last = static_cast<std::uint8_t>((kChanges - 1) % 13);
  flooded.Give(changes);
  reference.Give({{kBlock - 1, {0xC0, last}}});
  flooded.Blocks(1);
  reference.Blocks(1);
  EXPECT_EQ(flooded.Program(), last);
  flooded.Give(Chord(100));
  reference.Give(Chord(100));
  std::vector<float> heard;
  std::vector<float> wanted;
  for (int b = 0; b < 40; ++b) {
    const std::vector<float> h = flooded.Replace();
    const std::vector<float> w = reference.Replace();
    heard.insert(heard.end(), h.begin(), h.begin() + kBlock);
    wanted.insert(wanted.end(), w.begin(), w.begin() + kBlock);
  }
  const std::vector<double> got = wvtest::RmsPerFrame(heard, kRate / 100);
  const std::vector<double> want = wvtest::RmsPerFrame(wanted, kRate / 100);
  ASSERT_GT(wvtest::Rms(wanted), 1e-3);
  for (std::size_t f = 0; f < want.size(); ++f) {
    EXPECT_NEAR(got[f], want[f], 0.01 * want[f] + 1e-6) << f * 10 << " ms";
  }
}

// A run of program changes before a block comes down to the last, whatever their channels (every
// channel chooses the instrument's one program, and nothing comes between them): 2,048 of them
// spread over the block's frames and over 1, 2 or 16 channels, under a sounding chord, play bit
// for bit as the last one alone at its frame, in that block and the next; and the program is the
// last. Each change taking effect at its own frame would move the chord's sound 2,048 times.
TEST(HostBlocks, ProgramChangesBeforeABlockComeDownToTheLastWhateverTheirChannels) {
  constexpr int kChanges = KeptEvents::kEvents;
  for (const int channels : {1, 2, 16}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    Plugin flooded;
    Plugin reference;
    ASSERT_TRUE(flooded.Loaded() && reference.Loaded());
    for (Plugin* p : {&flooded, &reference}) {
      p->Give(Chord(100));
      p->Blocks(4);
    }
    std::vector<Timed> changes;
    for (int k = 0; k < kChanges; ++k) {
      changes.push_back({k * kBlock / kChanges,
                         {static_cast<std::uint8_t>(0xC0 | (k % channels)),
                          static_cast<std::uint8_t>((k * 5 + 1) % 16)}});
    }
    const Timed last = changes.back();
    flooded.Give(changes);
    reference.Give({last});
    for (int b = 0; b < 3; ++b) {
      const std::vector<float> heard = flooded.Replace();
      const std::vector<float> wanted = reference.Replace();
      ASSERT_GT(wvtest::Rms(wanted), 1e-3);
      EXPECT_TRUE(SameBits(heard, wanted)) << "block " << b;
    }
    EXPECT_EQ(flooded.Program(), last.bytes[1]);
    EXPECT_EQ(flooded.Program(), reference.Program());
  }
}

// The default instrument built in this process (so that what its engine allocates and reports is
// seen here), resumed at kRate and kBlock; `Block` runs one host block into buffers of its own.
struct InProcess {
  InProcess() {
    if (!effect.Failed()) effect.Start(kRate, kBlock);
  }
  bool Started() const { return !effect.Failed(); }
  void Block() {
    float* outputs[] = {left.data(), right.data()};
    vst::AEffect* a = effect.AEffect();
    a->processReplacing(a, nullptr, outputs, kBlock);
  }
  wvtest::EffectInProcess effect{&wvtest::VersionOnlyHost, wvdesigns::DefaultDesign()};
  std::vector<float> left = std::vector<float>(kBlock);
  std::vector<float> right = std::vector<float>(kBlock);
};

// What is dropped for want of room is reported, through the engine's messages to the panel side,
// once per resume.
TEST(HostBlocks, ADropIsReportedOncePerResume) {
  wvtest::CaptureNotifier notifier;
  InProcess p;
  ASSERT_TRUE(p.Started());
  wvtest::EffectInProcess& effect = p.effect;
  const auto overflow = [&] {
    vst::VstEventList list(KeptEvents::kEvents + 10);
    const std::uint8_t pressure[] = {0xD0, 30};
    for (int i = 0; i < KeptEvents::kEvents + 10; ++i) list.Add(0, pressure, 2);
    effect.Call(vst::effProcessEvents, 0, 0, list.Block());
    p.Block();
  };
  const auto reports = [&] {
    int n = 0;
    for (const auto& m : notifier.messages) {
      if (m.text.find(u"MIDI from the host was dropped") != std::u16string::npos) ++n;
    }
    return n;
  };
  overflow();
  overflow();
  effect.Call(vst::effMainsChanged, 0, 0);  // shows what the blocks said
  EXPECT_EQ(reports(), 1);
  effect.Call(vst::effMainsChanged, 0, 1);
  p.Block();
  effect.Call(vst::effMainsChanged, 0, 0);
  EXPECT_EQ(reports(), 1) << "nothing dropped since";
  wv::ForgetSaidMessages();  // a second later
  effect.Call(vst::effMainsChanged, 0, 1);
  overflow();
  effect.Call(vst::effMainsChanged, 0, 0);
  EXPECT_EQ(reports(), 2);
  EXPECT_EQ(effect.Effect().KeptHostEvents().DroppedEvents(), 30);
}

// --- The host's events as kept for a block.

struct Fed {
  std::int32_t delta;
  Message bytes;
  bool operator==(const Fed&) const = default;
};

std::vector<Fed> TakeAll(KeptEvents& kept) {
  std::vector<Fed> fed;
  kept.Take([&](std::int32_t delta, std::uint32_t message, const std::uint8_t* sysex, int size) {
    if (sysex != nullptr) {
      fed.push_back({delta, Message(sysex, sysex + size)});
    } else {
      fed.push_back({delta,
                     {static_cast<std::uint8_t>(message), static_cast<std::uint8_t>(message >> 8),
                      static_cast<std::uint8_t>(message >> 16)}});
    }
  });
  return fed;
}

void KeepList(KeptEvents& kept, const std::vector<Timed>& events) {
  vst::VstEventList list(static_cast<int>(std::max<std::size_t>(events.size(), 1)));
  for (const Timed& e : events) list.Add(e.delta, e.bytes.data(), static_cast<int>(e.bytes.size()));
  kept.Keep(*list.Block());
}

Fed F(int delta, Message bytes) {
  bytes.resize(3, 0xFF);  // as the host's event carries a two-byte message
  return {delta, std::move(bytes)};
}

// A program change takes the place of the one kept just before it when that one is of its
// channel, nothing was kept between them, it is not for an earlier sample and nothing listed
// before it plays later: the last of a run builds the program, and no event plays under another
// program than it would have.
TEST(KeptEvents, AProgramChangeTakesThePlaceOfTheOneBeforeItOnlyWhereNothingHearsIt) {
  const Message note{0x90, 60, 100};
  struct Case {
    const char* what;
    std::vector<std::vector<Timed>> lists;
    std::vector<Fed> fed;
  };
  const Case cases[] = {
      {"a run of one channel",
       {{{0, {0xC0, 1}}, {5, {0xC0, 2}}, {9, {0xC0, 3}}}},
       {F(9, {0xC0, 3})}},
      {"a run over two lists", {{{0, {0xC0, 1}}}, {{3, {0xC0, 2}}}}, {F(3, {0xC0, 2})}},
      {"another channel's between",
       {{{0, {0xC0, 1}}, {1, {0xC1, 2}}, {2, {0xC0, 3}}}},
       {F(0, {0xC0, 1}), F(1, {0xC1, 2}), F(2, {0xC0, 3})}},
      {"a note between",
       {{{0, {0xC0, 1}}, {1, note}, {2, {0xC0, 2}}}},
       {F(0, {0xC0, 1}), F(1, note), F(2, {0xC0, 2})}},
      {"the second for an earlier sample",
       {{{10, {0xC0, 1}}, {5, {0xC0, 2}}}},
       {F(10, {0xC0, 1}), F(5, {0xC0, 2})}},
      {"a note listed before for a later sample",
       {{{20, note}, {10, {0xC0, 1}}, {30, {0xC0, 2}}}},
       {F(20, note), F(10, {0xC0, 1}), F(30, {0xC0, 2})}},
      {"a note listed before for the same sample",
       {{{10, note}, {10, {0xC0, 1}}, {10, {0xC0, 2}}}},
       {F(10, note), F(10, {0xC0, 2})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeptEvents kept;
    for (const auto& list : c.lists) KeepList(kept, list);
    EXPECT_EQ(TakeAll(kept), c.fed);
    EXPECT_EQ(kept.DroppedEvents(), 0);
  }
  // One taken is played: the next has a place of its own.
  KeptEvents kept;
  KeepList(kept, {{0, {0xC0, 1}}});
  EXPECT_EQ(TakeAll(kept), std::vector<Fed>{F(0, {0xC0, 1})});
  KeepList(kept, {{0, {0xC0, 2}}});
  EXPECT_EQ(TakeAll(kept), std::vector<Fed>{F(0, {0xC0, 2})});
}

// Past the room of a block only events that end a sound are kept, each once since the last event
// of another kind: a full panic and every channel's resets fit after a full block; other events
// and a second copy of one that ended the sound already are dropped and counted.
TEST(KeptEvents, EventsThatEndASoundFindRoomPastTheBlocks) {
  const auto full = [] {
    std::vector<Timed> events;
    for (int i = 0; i < KeptEvents::kEvents; ++i) events.push_back({0, {0xD0, 1}});
    return events;
  };
  struct Case {
    const char* what;
    std::vector<Timed> after;
    std::size_t fed;  // of `after`
  };
  std::vector<Timed> panic;
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key) {
      panic.push_back(
          {0, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0}});
    }
    for (const std::uint8_t controller : {64, 66, 69, 120, 121, 123}) {
      panic.push_back({0, {static_cast<std::uint8_t>(0xB0 | channel), controller, 0}});
    }
  }
  std::vector<Timed> twice = panic;
  twice.insert(twice.end(), panic.begin(), panic.end());
  const Case cases[] = {
      {"a full panic and the resets", panic, panic.size()},
      {"the same twice", twice, panic.size()},
      {"other events",
       {{0, {0xD0, 2}}, {0, {0x90, 60, 100}}, {0, {0xB0, 64, 127}}, {0, {0xB0, 7, 0}}},
       0},
      {"a note-on of velocity 0 is the key's note-off",
       {{0, {0x80, 60, 0}}, {0, {0x90, 60, 0}}, {0, {0x90, 61, 0}}},
       2},
      {"a note-on dropped between two note-offs",
       {{0, {0x80, 60, 0}}, {0, {0x90, 60, 9}}, {0, {0x80, 60, 0}}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeptEvents kept;
    KeepList(kept, full());
    KeepList(kept, c.after);
    const std::vector<Fed> fed = TakeAll(kept);
    ASSERT_EQ(fed.size(), KeptEvents::kEvents + c.fed);
    EXPECT_EQ(kept.DroppedEvents(), static_cast<std::int64_t>(c.after.size() - c.fed));
  }
  // Once room is handed back, an event of another kind is kept, and the same note-off again ends
  // the note it starts.
  KeptEvents kept;
  KeepList(kept, full());
  KeepList(kept, {{0, {0x80, 60, 0}}});
  TakeAll(kept);
  KeepList(kept, {{0, {0x90, 60, 100}}});
  KeepList(kept, full());
  KeepList(kept, {{0, {0x80, 60, 0}}});
  EXPECT_EQ(TakeAll(kept).back(), F(0, {0x80, 60, 0}));
}

// A SysEx message is kept whole up to the size a hosted plug-in's road carries (65,536 bytes,
// with no other SysEx waiting); one larger, or one that finds no room, is dropped and counted.
TEST(KeptEvents, SysexIsKeptWholeUpToTheHostedRoadsSize) {
  const auto sysex = [](int size) {
    Message bytes(static_cast<std::size_t>(size), 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
  };
  KeptEvents kept;
  KeepList(kept, {{3, sysex(10)}});
  TakeAll(kept);  // the storage's next message would run past its end
  KeepList(kept, {{7, sysex(KeptEvents::kSysexBytes)}});
  std::vector<Fed> fed = TakeAll(kept);
  ASSERT_EQ(fed.size(), 1u);
  EXPECT_EQ(fed[0], (Fed{7, sysex(KeptEvents::kSysexBytes)}));
  KeepList(kept, {{0, sysex(KeptEvents::kSysexBytes + 1)}, {0, sysex(40000)}, {0, sysex(40000)}});
  fed = TakeAll(kept);
  ASSERT_EQ(fed.size(), 1u);
  EXPECT_EQ(fed[0].bytes.size(), 40000u);
  EXPECT_EQ(kept.DroppedEvents(), 2);
}

// The largest SysEx the effect keeps (and a run of smaller ones after it) passes through a block
// without an allocation on the audio thread: the room for it is made before processing. The
// default instrument built in this process, so that the counter sees the engine's allocations.
TEST(HostBlocks, TheLargestSysexAllocatesNothingOnTheBlock) {
  InProcess p;
  ASSERT_TRUE(p.Started());
  wvtest::EffectInProcess& effect = p.effect;
  for (int b = 0; b < 4; ++b) p.Block();  // the engine's start, its first pin events
  const auto give = [&](const std::vector<int>& sizes) {
    vst::VstEventList list(static_cast<int>(sizes.size()));
    std::vector<Message> messages;
    for (const int size : sizes) {
      Message bytes(static_cast<std::size_t>(size), 0x11);
      bytes.front() = 0xF0;
      bytes.back() = 0xF7;
      messages.push_back(std::move(bytes));
    }
    for (const Message& m : messages) list.Add(0, m.data(), static_cast<int>(m.size()));
    effect.Call(vst::effProcessEvents, 0, 0, list.Block());
  };
  for (const std::vector<int>& sizes :
       {std::vector<int>{KeptEvents::kSysexBytes}, std::vector<int>{16385, 30000, 19000},
        std::vector<int>{KeptEvents::kSysexBytes}}) {
    SCOPED_TRACE(sizes.size());
    give(sizes);
    wvtest::CountAllocations count;
    p.Block();
    EXPECT_EQ(count.Count(), 0);
  }
}

}  // namespace
}  // namespace host_blocks_test
