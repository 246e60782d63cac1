// The state a host sets is the state that sounds: the built default plug-in, driven through its
// VST 2 entry as hosts drive it (a fresh instance each time, 44.1 kHz, 512-frame blocks), given a
// program, parameter values, chunks or a MIDI program change while it runs and while it is
// suspended, then playing a C-E-G phrase. What the host reads back and what sounds must agree,
// from the very next block however fast the blocks come (an offline export), and every event
// list given before a block belongs to it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"
#include "tests/support/measure.h"
#include "tools/vst_host/vst_host.h"

namespace host_state_test {
namespace {

namespace vst = wv::vst2;
using wv::vsthost::HostedPlugin;
using wv::vsthost::TimedMidi;

constexpr int kRate = 44100;
constexpr int kBlock = 512;

// Loaded and opened at 44.1 kHz and 512 frames; resumed unless told otherwise.
std::unique_ptr<HostedPlugin> Fresh(bool resume = true) {
  std::string error;
  auto plugin = HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  EXPECT_NE(plugin, nullptr) << error;
  if (plugin == nullptr) return nullptr;
  plugin->Open();
  plugin->SetSampleRate(kRate);
  plugin->SetBlockSize(kBlock);
  if (resume) plugin->Resume();
  return plugin;
}

// Blocks of silence, `midi` at the start of the first.
void Blocks(HostedPlugin& plugin, int count, std::vector<TimedMidi> midi = {}) {
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (int b = 0; b < count; ++b) {
    plugin.ProcessBlock({}, outputs, kBlock, b == 0 ? midi : std::vector<TimedMidi>{});
  }
}

// C, E and G, a quarter second each a half second apart, then the release: the left channel.
std::vector<float> Phrase(HostedPlugin& plugin) {
  constexpr int kBlocks = 2 * kRate / kBlock;
  constexpr int kStep = kRate / 2 / kBlock;  // blocks from one note to the next
  std::vector<float> left(kBlock), right(kBlock), all;
  float* outputs[] = {left.data(), right.data()};
  const std::uint8_t keys[] = {60, 64, 67};
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<TimedMidi> midi;
    for (int n = 0; n < 3; ++n) {
      if (b == n * kStep) midi.push_back({0, {0x90, keys[n], 100}});
      if (b == n * kStep + kStep / 2) midi.push_back({0, {0x80, keys[n], 0}});
    }
    EXPECT_TRUE(plugin.ProcessBlock({}, outputs, kBlock, midi));
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

// The plug-in takes a MIDI program change to what the host reads in its idle pass (every 25 ms):
// waits, at most a second, for `program`.
void AwaitProgram(HostedPlugin& plugin, int program) {
  for (int i = 0; i < 100 && plugin.GetProgram() != program; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The bank or one program of an instance that chose program 5 and turned every parameter to 0.7.
std::vector<std::uint8_t> ChunkOfProgram5(bool preset) {
  auto source = Fresh();
  if (source == nullptr) return {};
  source->SetProgram(5);
  for (int i = 0; i < source->NumParams(); ++i) source->SetParameter(i, 0.7f);
  return source->GetChunk(preset);
}

// A bank in which each of the 16 programs holds values of its own for every parameter.
std::vector<std::uint8_t> ScrambledBank(unsigned seed) {
  auto source = Fresh();
  if (source == nullptr) return {};
  std::mt19937 random(seed);
  for (int program = 0; program < source->NumPrograms(); ++program) {
    source->SetProgram(program);
    for (int i = 0; i < source->NumParams(); ++i) {
      source->SetParameter(i, static_cast<float>(random() % 1000) / 1000.0f);
    }
  }
  source->SetProgram(0);
  return source->GetChunk(false);
}

// Two phrases sound alike when their level over time (RMS per 50 ms) agrees within 2 % wherever
// the reference is above the noise floor (a running instance's oscillators keep the phases its
// history left them, so samples may differ; a wrong state shows in the level at once).
void ExpectSoundsAlike(const std::vector<float>& heard, const std::vector<float>& reference) {
  const std::vector<double> got = wvtest::RmsPerFrame(heard, kRate / 20);
  const std::vector<double> want = wvtest::RmsPerFrame(reference, kRate / 20);
  ASSERT_EQ(got.size(), want.size());
  ASSERT_GT(wvtest::Rms(reference), 1e-3);
  int wrong = 0;
  std::string first;
  for (std::size_t f = 0; f < want.size(); ++f) {
    if (want[f] < 1e-3) continue;
    if (std::abs(got[f] / want[f] - 1.0) > 0.02) {
      if (wrong++ == 0) {
        first = std::to_string(f * 50) + " ms: " + std::to_string(got[f]) + " against " +
                std::to_string(want[f]);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "first at " << first;
}

// A burst of state a host gives while the plug-in runs, with no block between, and the state it
// ends in, given to a fresh instance before its first resume.
struct Burst {
  const char* what;
  std::function<void(HostedPlugin&)> give;
  std::function<void(HostedPlugin&)> final_state;
};

std::vector<Burst> Bursts() {
  static const std::vector<std::uint8_t> clean = [] {
    auto p = Fresh();
    return p != nullptr ? p->GetChunk(false) : std::vector<std::uint8_t>{};
  }();
  static const std::vector<std::uint8_t> scrambled = ScrambledBank(91);
  // Program 11's values, each moved a little: an instrument that still sounds.
  static const std::vector<float> targets = [] {
    std::vector<float> values;
    auto p = Fresh();
    if (p == nullptr) return values;
    p->SetProgram(11);
    for (int i = 0; i < p->NumParams(); ++i) {
      const float v = p->GetParameter(i);
      values.push_back(v < 0.5f ? v + 0.05f : v - 0.05f);
    }
    return values;
  }();
  return {
      {"eight bank loads, then a bank and its program",
       [](HostedPlugin& p) {
         for (int load = 0; load < 8; ++load) p.SetChunk(load % 2 == 0 ? scrambled : clean, false);
         p.SetChunk(scrambled, false);
         p.SetProgram(5);
       },
       [](HostedPlugin& p) {
         p.SetChunk(scrambled, false);
         p.SetProgram(5);
       }},
      {"three hundred program changes",
       [](HostedPlugin& p) {
         std::mt19937 programs(93);
         for (int n = 0; n < 300; ++n) p.SetProgram(static_cast<std::int32_t>(programs() % 16));
         p.SetProgram(9);
       },
       [](HostedPlugin& p) { p.SetProgram(9); }},
      {"five thousand parameter sets, then every parameter to its target",
       [](HostedPlugin& p) {
         std::mt19937 values(94);
         for (int n = 0; n < 5000; ++n) {
           p.SetParameter(static_cast<std::int32_t>(values() % p.NumParams()),
                          static_cast<float>(values() % 1000) / 1000.0f);
         }
         for (int i = 0; i < p.NumParams(); ++i) p.SetParameter(i, targets[i]);
       },
       [](HostedPlugin& p) {
         for (int i = 0; i < p.NumParams(); ++i) p.SetParameter(i, targets[i]);
       }},
  };
}

// Whatever a host gives while the plug-in runs is in the next block it processes, however fast
// the blocks come: after each burst the phrase, played at once and at full speed, is bit for bit
// the phrase of an instance with the same history given only the burst's last state; the host
// reads back that state and saves the same bytes.
TEST(HostState, WhatAHostGivesWhileRunningIsInTheNextBlock) {
  for (const Burst& burst : Bursts()) {
    SCOPED_TRACE(burst.what);
    auto running = Fresh();
    auto reference = Fresh();
    ASSERT_NE(running, nullptr);
    ASSERT_NE(reference, nullptr);
    Blocks(*running, 4);
    Blocks(*reference, 4);
    burst.give(*running);
    burst.final_state(*reference);
    const std::vector<float> heard = Phrase(*running);
    const std::vector<float> wanted = Phrase(*reference);
    ExpectSoundsAlike(heard, wanted);
    EXPECT_TRUE(heard == wanted);
    EXPECT_EQ(running->GetProgram(), reference->GetProgram());
    for (int i = 0; i < running->NumParams(); ++i) {
      EXPECT_EQ(running->GetParameter(i), reference->GetParameter(i)) << running->ParamName(i);
    }
    EXPECT_TRUE(running->GetChunk(false) == reference->GetChunk(false));
  }
}

// An automated export: one parameter set before every block, the blocks at full speed. The host
// reads back the last value it set, and the chunk saved afterwards holds it (a fresh instance
// given the chunk reads it too), whatever the idle timer did meanwhile; the sound ends in it.
TEST(HostState, AnAutomatedExportSavesTheHostsLastValues) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    auto plugin = Fresh();
    ASSERT_NE(plugin, nullptr);
    const int automated = plugin->NumParams() > 20 ? 20 : 0;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    std::mt19937 random(95 + run);
    float last = 0.0f;
    for (int b = 0; b < 1500; ++b) {
      last = static_cast<float>(random() % 1000) / 1000.0f;
      plugin->SetParameter(automated, last);
      plugin->ProcessBlock({}, outputs, kBlock);
    }
    EXPECT_EQ(plugin->GetParameter(automated), last);
    const std::vector<std::uint8_t> saved = plugin->GetChunk(false);
    auto restored = Fresh(false);
    ASSERT_NE(restored, nullptr);
    restored->SetChunk(saved, false);
    EXPECT_NEAR(restored->GetParameter(automated), last, 1e-6);
    restored->Resume();
    auto reference = Fresh(false);
    ASSERT_NE(reference, nullptr);
    reference->SetParameter(automated, last);
    reference->Resume();
    ExpectSoundsAlike(Phrase(*plugin), Phrase(*reference));
  }
}

// Every event list a host gives before a block belongs to that block, in the order given, also
// when the host gives its lists in several calls and reuses a list's memory for the next: two
// notes in two calls sound as the same two notes in one call; a MIDI program change given while
// suspended in a call of its own, and the first block's notes in another, play the program.
TEST(HostState, EveryEventListBeforeABlockBelongsToIt) {
  const auto note = [](std::uint8_t key) { return std::vector<std::uint8_t>{0x90, key, 100}; };
  wv::vst2::VstEventList list(8);
  const auto give = [&](HostedPlugin& p, const std::vector<std::vector<std::uint8_t>>& messages) {
    list.Clear();
    for (const auto& m : messages) list.Add(0, m.data(), static_cast<int>(m.size()));
    p.Dispatch(vst::effProcessEvents, 0, 0, list.Block());
  };
  const auto play = [](HostedPlugin& p) {
    std::vector<float> left(kBlock), right(kBlock), all;
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < kRate / kBlock; ++b) {
      p.ProcessBlock({}, outputs, kBlock);
      all.insert(all.end(), left.begin(), left.end());
    }
    return all;
  };
  auto one_call = Fresh();
  auto two_calls = Fresh();
  auto one_note = Fresh();
  ASSERT_NE(one_call, nullptr);
  ASSERT_NE(two_calls, nullptr);
  ASSERT_NE(one_note, nullptr);
  give(*one_call, {note(60), note(64)});
  give(*two_calls, {note(60)});
  give(*two_calls, {note(64)});  // the same list's memory, reused
  give(*one_note, {note(64)});
  const std::vector<float> both = play(*one_call);
  EXPECT_TRUE(play(*two_calls) == both);
  EXPECT_GT(wvtest::Rms(both), 1.2 * wvtest::Rms(play(*one_note)));

  auto suspended = Fresh(false);
  auto reference = Fresh(false);
  ASSERT_NE(suspended, nullptr);
  ASSERT_NE(reference, nullptr);
  give(*suspended, {{0xC0, 7}});
  suspended->Resume();
  give(*suspended, {note(60)});
  reference->SetProgram(7);
  reference->Resume();
  give(*reference, {note(60)});
  ExpectSoundsAlike(play(*suspended), play(*reference));
  EXPECT_EQ(suspended->GetProgram(), 7);
}

// A state a host gives: `apply` acts on a plug-in that runs or is suspended; `settle` runs after
// the resume (the program a MIDI change chose reaches the host's view in an idle pass). A state
// given through the dispatcher while the plug-in is suspended makes it start afresh, as a new
// instance given the state would (`afresh`); a MIDI program change is played by the engine the
// plug-in has.
struct Given {
  const char* what;
  std::function<void(HostedPlugin&, bool running)> apply;
  std::function<void(HostedPlugin&)> settle;
  bool afresh = true;
};

std::vector<Given> States() {
  static const std::vector<std::uint8_t> bank = ChunkOfProgram5(false);
  static const std::vector<std::uint8_t> preset = ChunkOfProgram5(true);
  static wv::vst2::VstEventList change(4);
  return {
      {"program 3", [](HostedPlugin& p, bool) { p.SetProgram(3); }, {}},
      {"every parameter 0.3",
       [](HostedPlugin& p, bool) {
         for (int i = 0; i < p.NumParams(); ++i) p.SetParameter(i, 0.3f);
       },
       {}},
      {"a bank chunk and its program",
       [](HostedPlugin& p, bool) {
         p.SetChunk(bank, false);
         p.SetProgram(5);
       },
       {}},
      {"a preset chunk", [](HostedPlugin& p, bool) { p.SetChunk(preset, true); }, {}},
      {"a MIDI program change to 7",
       [](HostedPlugin& p, bool running) {
         const std::uint8_t program_change[] = {0xC0, 7};
         if (running) {
           Blocks(p, 1, {{0, {0xC0, 7}}});
           return;
         }
         // Before the resume, as a host that sends a program change with its first events does.
         change.Clear();
         change.Add(0, program_change, 2);
         p.Dispatch(vst::effProcessEvents, 0, 0, change.Block());
       },
       [](HostedPlugin& p) { AwaitProgram(p, 7); }, false},
  };
}

// Each state given while the plug-in runs and while it is suspended: the host reads the same
// program and values back from both, the suspended one sounds as a fresh instance given the state
// before its first resume (bit for bit where it starts afresh), and the running one at its level
// (its oscillators keep the phases the change left them, so its samples differ).
TEST(HostState, WhatAHostGivesWhileSuspendedIsWhatSounds) {
  for (const Given& given : States()) {
    SCOPED_TRACE(given.what);
    auto running = Fresh();
    auto suspended = Fresh();
    auto before_start = Fresh(false);
    ASSERT_NE(running, nullptr);
    ASSERT_NE(suspended, nullptr);
    ASSERT_NE(before_start, nullptr);
    Blocks(*running, 4);
    Blocks(*suspended, 4);
    given.apply(*running, true);
    suspended->Suspend();
    given.apply(*suspended, false);
    suspended->Resume();
    given.apply(*before_start, false);
    before_start->Resume();
    for (HostedPlugin* p : {running.get(), suspended.get(), before_start.get()}) {
      Blocks(*p, 4);
      if (given.settle) given.settle(*p);
    }
    // A change that found the lock held went the queued road: the host reads its value as the
    // panel shows it after the next idle pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(suspended->GetProgram(), running->GetProgram());
    EXPECT_EQ(before_start->GetProgram(), running->GetProgram());
    for (int i = 0; i < running->NumParams(); ++i) {
      EXPECT_EQ(suspended->GetParameter(i), running->GetParameter(i)) << running->ParamName(i);
      EXPECT_EQ(before_start->GetParameter(i), running->GetParameter(i)) << running->ParamName(i);
    }
    const std::vector<float> heard = Phrase(*running);
    const std::vector<float> after_resume = Phrase(*suspended);
    const std::vector<float> fresh = Phrase(*before_start);
    if (given.afresh) {
      EXPECT_TRUE(after_resume == fresh);
    }
    EXPECT_GT(wvtest::Rms(fresh), 1e-3);
    EXPECT_NEAR(wvtest::Rms(after_resume) / wvtest::Rms(fresh), 1.0, 0.03);
    EXPECT_NEAR(wvtest::Rms(heard) / wvtest::Rms(fresh), 1.0, 0.03);
  }
}

// A storm of parameter sets, chunk loads, program changes and suspends while blocks run on a
// thread of their own, program 0 turned last; then the host restores a clean bank and program 0
// into the deactivated plug-in, and again while it runs. Each time it reads and plays what a
// fresh instance reads and plays.
TEST(HostState, ARestoreAfterAStormReachesTheSound) {
  auto clean = Fresh();
  ASSERT_NE(clean, nullptr);
  const std::vector<std::uint8_t> bank = clean->GetChunk(false);
  const std::vector<std::uint8_t> other = ChunkOfProgram5(false);
  auto stormed = Fresh();
  ASSERT_NE(stormed, nullptr);
  vst::AEffect* a = stormed->effect();
  std::atomic<bool> storming{true};
  std::thread audio([&] {
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    while (storming.load()) a->processReplacing(a, nullptr, outputs, kBlock);
  });
  std::mt19937 random(82);
  for (int step = 0; step < 80; ++step) {
    switch (random() % 5) {
      case 0:
        for (int i = 0; i < stormed->NumParams(); ++i) {
          a->setParameter(a, i, static_cast<float>(random() % 1000) / 1000.0f);
        }
        break;
      case 1: {
        const std::vector<std::uint8_t>& chunk = random() % 2 != 0 ? bank : other;
        a->dispatcher(a, vst::effSetChunk, 0, static_cast<std::intptr_t>(chunk.size()),
                      const_cast<std::uint8_t*>(chunk.data()), 0.0f);
        break;
      }
      case 2:
        a->dispatcher(a, vst::effSetProgram, 0, static_cast<std::intptr_t>(random() % 16), nullptr,
                      0.0f);
        break;
      default:
        a->dispatcher(a, vst::effMainsChanged, 0, static_cast<std::intptr_t>(random() % 2), nullptr,
                      0.0f);
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Last, program 0's values turned while the plug-in runs.
  a->dispatcher(a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  a->dispatcher(a, vst::effSetProgram, 0, 0, nullptr, 0.0f);
  for (int i = 0; i < stormed->NumParams(); ++i) {
    a->setParameter(a, i, static_cast<float>(random() % 1000) / 1000.0f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  storming = false;
  audio.join();
  const double level = wvtest::Rms(Phrase(*clean));
  EXPECT_GT(level, 1e-3);
  const auto expect_clean = [&] {
    for (int i = 0; i < clean->NumParams(); ++i) {
      EXPECT_EQ(stormed->GetParameter(i), clean->GetParameter(i)) << clean->ParamName(i);
    }
    EXPECT_EQ(stormed->GetProgram(), 0);
    EXPECT_NEAR(wvtest::Rms(Phrase(*stormed)) / level, 1.0, 0.01);
  };
  // The host loads the project as many do, into the deactivated plug-in.
  a->dispatcher(a, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
  stormed->SetChunk(bank, false);
  stormed->SetProgram(0);
  a->dispatcher(a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  Blocks(*stormed, 4);
  expect_clean();
  // And again while it runs.
  stormed->SetChunk(bank, false);
  stormed->SetProgram(0);
  Blocks(*stormed, 4);
  expect_clean();
}

// Playing changes nothing a host saves: the bank chunk after a phrase (the output meter showing
// its level) and after a resume at another rate holds the same bytes as before.
TEST(HostState, PlayingLeavesTheChunkAsItWas) {
  auto plugin = Fresh();
  ASSERT_NE(plugin, nullptr);
  const std::vector<std::uint8_t> saved = plugin->GetChunk(false);
  ASSERT_FALSE(saved.empty());
  Phrase(*plugin);
  // The meter reports six times a second; its report reaches the panel in an idle pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(plugin->GetChunk(false) == saved);
  plugin->Suspend();
  plugin->SetSampleRate(8000);
  plugin->Resume();
  Phrase(*plugin);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(plugin->GetChunk(false) == saved);
}

}  // namespace
}  // namespace host_state_test
