// The host library against real Debian plug-ins and against the test plug-in misbehaving on
// purpose.
#include "tools/vst_host/vst_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/measure.h"
#include "tests/support/test_vst_plugin.h"
#include "tests/tools/debian_plugins.h"

namespace vst_host_test {
namespace {

using namespace wv::vst2;
using wv::vsthost::HostedPlugin;
using wv::vsthost::LoadError;
using wv::vsthost::TimedMidi;

constexpr const char* kLspDelay = "/usr/lib/vst/lsp-plugins/comp-delay-mono.so";

// Loads, opens, sets up and resumes; null (with a skip reason) when the plug-in is not installed.
std::unique_ptr<HostedPlugin> Start(const std::string& path, double rate = 44100, int block = 512) {
  // A file that is not there gives null without any failure. One that is there but does not load
  // has already failed the EXPECT below by the time null is returned, so the skip that follows
  // does not hide it.
  if (!std::filesystem::exists(path)) return nullptr;
  std::string error;
  auto plugin = HostedPlugin::Load(path, &error);
  EXPECT_NE(plugin, nullptr) << error;
  if (!plugin) return nullptr;
  plugin->Open();
  // Rate and block size are set between Open and Resume, because a VST 2 plug-in expects both to
  // change only while its processing is off.
  plugin->SetSampleRate(rate);
  plugin->SetBlockSize(block);
  plugin->Resume();
  return plugin;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; from a
// helper the test would carry on with null. It declares `var` in the caller's scope, so it cannot
// be the body of an if without braces. Inside a loop it ends the whole test, not just the current
// case.
#define START_OR_SKIP(var, ...)  \
  auto var = Start(__VA_ARGS__); \
  if (!var) GTEST_SKIP() << "plug-in not installed (scripts/setup installs it)";

TEST(HostedPlugin, KarsPlaysTheKeyAtTwoRates) {
  struct Case {
    int key;
    double rate;
    int block;
  };
  // Keys 69, 57 and 76 are 440, 220 and about 659 Hz. The second case renders 19200 frames,
  // exactly 75 blocks of 256; the others render 17640, which leaves 232 frames over with blocks of
  // 512 and 40 with blocks of 100.
  for (const Case& c : {Case{69, 44100, 512}, Case{57, 48000, 256}, Case{76, 44100, 100}}) {
    START_OR_SKIP(plugin, kKars, c.rate, c.block);
    std::vector<TimedMidi> midi;
    const auto second = static_cast<std::int64_t>(c.rate);
    // Positions are in frames. At 44100 the note starts at 2205, so the first 0.05 s must stay
    // silent.
    wv::vsthost::AddNote(&midi, c.key, second / 20, second * 3 / 10, 100);
    std::vector<std::vector<float>> out;
    std::string error;
    ASSERT_TRUE(wv::vsthost::RenderToBuffers(*plugin, second * 4 / 10, midi, {}, &out, &error))
        << error;
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), static_cast<std::size_t>(second * 4 / 10));
    const std::span<const float> before(out[0].data(), second / 20);
    // The stretch from 0.1 s to 0.3 s, frames 4410 to 13230 at 44100. It starts 0.05 s after the
    // note-on, which keeps the attack out of the pitch estimate.
    const std::span<const float> note(out[0].data() + second / 10, second / 5);
    EXPECT_LT(wvtest::Rms(before), 1e-6) << "sound before the note-on";
    EXPECT_GT(wvtest::Rms(note), 0.01);
    const double hz = wvtest::EstimatePitch(note, c.rate);
    // Rounding to the nearest key forgives slight detuning but not a wrong rate: a plug-in still
    // working at 44100 in the 48000 case would sound about 1.5 semitones too high.
    EXPECT_EQ(wvtest::NearestKey(hz), c.key) << hz << " Hz at " << c.rate;
  }
}

TEST(HostedPlugin, GigaverbProcessesItsInput) {
  START_OR_SKIP(plugin, kGigaverb);
  const std::int64_t frames = 44100 / 2;
  // The input is one channel of 4410 samples for an effect with two inputs and a render of 22050
  // frames, so it ends long before the render does. The tail is measured from frame 8820, well
  // past its end.
  std::vector<float> sine(44100 / 10);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = 0.5f * std::sin(i * 2 * M_PI * 440 / 44100);
  std::vector<std::vector<float>> out;
  std::string error;
  ASSERT_TRUE(wv::vsthost::RenderToBuffers(*plugin, frames, {}, {sine}, &out, &error)) << error;
  ASSERT_EQ(out.size(), 2u);
  for (const auto& channel : out) {
    // The tail after the input has ended is the reverb's own.
    EXPECT_GT(wvtest::Rms(std::span<const float>(channel).subspan(44100 / 5)), 1e-4);
  }
  // Silence in, silence out: the sound above came from the input.
  auto quiet = Start(kGigaverb);
  // A fresh instance, since the first one may still hold its reverb tail. `out` still holds the
  // loud result, so this render has to replace it for the check to pass.
  ASSERT_TRUE(wv::vsthost::RenderToBuffers(*quiet, frames, {}, {}, &out, &error)) << error;
  EXPECT_LT(wvtest::Rms(out[0]), 1e-6);
  // The plug-in's calls are timed only for a render that asks for its timing.
  EXPECT_EQ(quiet->plugin_seconds(), 0.0);
  wv::vsthost::RenderTiming timing;
  ASSERT_TRUE(wv::vsthost::Render(*quiet, frames, {}, {}, {}, &error, &timing)) << error;
  EXPECT_GT(timing.plugin_seconds, 0.0);
  // Timing was switched on for that one render and must be off again after it.
  EXPECT_FALSE(quiet->timed());
}

TEST(HostedPlugin, ReadsWhatPluginsReport) {
  struct Case {
    const char* path;
    const char* name;
    const char* vendor;
    int programs, params, inputs, outputs, category;
    bool synth, chunks;
    const char* first_param;
    const char* first_program;
  };
  // The last row has no programs, so asking for the name of program 0 must answer an empty string
  // there.
  const Case cases[] = {
      {kKars, "Kars", "falkTX", 1, 3, 0, 1, kPlugCategSynth, true, false, "Sustain", "Default"},
      {kGigaverb, "MaGigaverb", "DISTRHO", 1, 8, 2, 2, kPlugCategEffect, false, false, "damping",
       "Default"},
      // lsp-plugins exports only "VSTPluginMain".
      {kLspDelay, "Delay Compensator Mono", "LSP VST", 0, 11, 1, 1, kPlugCategRoomFx, false, true,
       "bypass", ""},
  };
  for (const Case& c : cases) {
    START_OR_SKIP(plugin, c.path);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(plugin->EffectName(), c.name);
    EXPECT_EQ(plugin->VendorString(), c.vendor);
    EXPECT_EQ(plugin->NumPrograms(), c.programs);
    EXPECT_EQ(plugin->NumParams(), c.params);
    EXPECT_EQ(plugin->NumInputs(), c.inputs);
    EXPECT_EQ(plugin->NumOutputs(), c.outputs);
    EXPECT_EQ(plugin->Category(), c.category);
    EXPECT_EQ(plugin->IsSynth(), c.synth);
    EXPECT_EQ(plugin->ProgramsAreChunks(), c.chunks);
    EXPECT_EQ(plugin->VstVersion(), 2400);
    EXPECT_EQ(plugin->ParamName(0), c.first_param);
    EXPECT_EQ(plugin->ProgramNameIndexed(0), c.first_program);
    // Indexes outside the lists are not passed on.
    EXPECT_EQ(plugin->ParamName(c.params), "");
    // The other end of the range: a negative index answers 0.
    EXPECT_EQ(plugin->GetParameter(-1), 0.0f);
  }
}

TEST(HostedPlugin, ChunkReadFromAPluginCanBeSetBack) {
  START_OR_SKIP(plugin, kLspDelay);
  ASSERT_TRUE(plugin->ProgramsAreChunks());
  const std::vector<std::uint8_t> saved = plugin->GetChunk(false);
  ASSERT_FALSE(saved.empty());
  const int mode = 1;  // "mode": Samples, Distance or Time
  const float before = plugin->GetParameter(mode);
  // Jumps to the far end of the range, so the value is bound to move: 0.0 becomes 1.0, and 0.5
  // becomes 0.0.
  plugin->SetParameter(mode, before < 0.5f ? 1.0f : 0.0f);
  // Both must really have changed; otherwise the comparisons after SetChunk would pass even if it
  // did nothing.
  ASSERT_NE(plugin->GetParameter(mode), before);
  ASSERT_NE(plugin->GetChunk(false), saved);
  plugin->SetChunk(saved, false);
  EXPECT_EQ(plugin->GetParameter(mode), before);
  EXPECT_EQ(plugin->GetChunk(false), saved);
}

TEST(HostedPlugin, LoadFailuresGiveOneClearLine) {
  const auto text_file = std::filesystem::temp_directory_path() / "wavoric_not_a_plugin.so";
  // The temporary stream closes at the end of this statement, so the text is on disk before Load
  // tries the file.
  std::ofstream(text_file) << "just text\n";
  struct Case {
    std::string path;
    LoadError kind;
  };
  const Case cases[] = {
      {"/nonexistent/plugin.so", LoadError::kCannotOpenLibrary},
      {text_file.string(), LoadError::kCannotOpenLibrary},
      {wvtest::TestVstPlugin::Path(), LoadError::kEntryReturnedNull},
      {wvtest::TestVstPlugin::Path(), LoadError::kBadMagic},
  };
  // One plug-in file serves the last two cases; Configure decides before each Load how its entry
  // misbehaves. For the first two paths the setting has no effect.
  wvtest::TestVstPlugin test;
  for (const Case& c : cases) {
    wvtest::TestPluginBehaviour b;
    b.returnNull = c.kind == LoadError::kEntryReturnedNull;
    if (c.kind == LoadError::kBadMagic) b.magic = 0x4E6F7065;  // 'Nope'
    test.Configure(b);
    std::string error;
    // Starts as kNone, so the comparison below shows that Load itself set the kind.
    LoadError kind = LoadError::kNone;
    EXPECT_EQ(HostedPlugin::Load(c.path, &error, &kind), nullptr) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // A shared library that is not a plug-in at all.
  for (const char* library :
       {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"}) {
    // Only the first path that exists is tried. The library opens normally but exports no plug-in
    // entry, which is a different error from a file that cannot be opened.
    if (!std::filesystem::exists(library)) continue;
    std::string error;
    LoadError kind = LoadError::kNone;
    EXPECT_EQ(HostedPlugin::Load(library, &error, &kind), nullptr);
    EXPECT_EQ(kind, LoadError::kNoEntry) << error;
    break;
  }
  std::filesystem::remove(text_file);
}

TEST(HostedPlugin, HostileCallbacksAreAnsweredSafelyAndOutputIsRecorded) {
  // The fixture calls the callback with null pointers, bad indexes and bad event blocks from its
  // entry, from effOpen and from every block; under the sanitizers any unchecked use shows.
  wvtest::TestVstPlugin test;
  // Configured before Start, because the fixture already misbehaves in its entry, which runs
  // during Load.
  test.Configure(wvtest::HostileInstrument());
  auto plugin = Start(wvtest::TestVstPlugin::Path(), 44100, 64);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->EffectName(), "Hostile fixture");
  std::vector<float> out(64);
  float* outputs[] = {out.data()};
  for (int block = 0; block < 3; ++block) ASSERT_TRUE(plugin->ProcessBlock({}, outputs, 64));
  EXPECT_EQ(out[10], 0.25f);

  const auto automation = plugin->automation();
  ASSERT_EQ(automation.size(), 3u) << "out-of-range indexes must not be recorded";
  EXPECT_EQ(automation[0].index, 0);
  EXPECT_EQ(automation[0].value, 0.75f);
  const auto midi = plugin->midi_output();
  ASSERT_EQ(midi.size(), 3u) << "bad events must be skipped";
  for (int block = 0; block < 3; ++block) {
    // Recorded frames count from the start of processing, not of the block: offset 3 in blocks of
    // 64 gives 3, 67 and 131.
    EXPECT_EQ(midi[block].frame, block * 64 + 3);
    EXPECT_EQ(midi[block].bytes, (std::vector<std::uint8_t>{0x90, 60, 100}));
  }
  // Refused blocks: longer than the block size, or too few output buffers.
  EXPECT_FALSE(plugin->ProcessBlock({}, outputs, 65));
  EXPECT_FALSE(plugin->ProcessBlock({}, {}, 64));
  // The call below has the same arguments that were accepted three times above, so only the
  // suspended state can be the reason for its refusal.
  plugin->Suspend();
  EXPECT_FALSE(plugin->ProcessBlock({}, outputs, 64));
}

TEST(HostedPlugin, CallbackAnswersTheHostFacts) {
  wvtest::TestVstPlugin test;
  test.Configure(wvtest::HostileInstrument());
  auto plugin = Start(wvtest::TestVstPlugin::Path(), 48000, 256);
  ASSERT_NE(plugin, nullptr);
  const audioMasterCallback host = HostedPlugin::Callback();
  AEffect* effect = plugin->effect();
  // The hosted plug-in wrapper's table: what plug-ins inside designs see.
  EXPECT_EQ(host(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 2200);
  EXPECT_EQ(host(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0), 48000);
  EXPECT_EQ(host(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0), 256);
  EXPECT_EQ(host(effect, audioMasterCurrentId, 0, 0, nullptr, 0), 0);
  char name[64] = {};
  // Arrays and not literals, because the callback takes a pointer to non-const data.
  char can_do[] = "receiveVstMidiEvent";
  char cannot_do[] = "fly";
  host(effect, audioMasterGetProductString, 0, 0, name, 0);
  EXPECT_STREQ(name, "Wavoric");
  // The answer is 0 even for a capability that hosts commonly have, the same as for a made-up one.
  EXPECT_EQ(host(effect, audioMasterCanDo, 0, 0, can_do, 0), 0);
  EXPECT_EQ(host(effect, audioMasterCanDo, 0, 0, cannot_do, 0), 0);

  std::vector<float> out(256);
  float* outputs[] = {out.data()};
  ASSERT_TRUE(plugin->ProcessBlock({}, outputs, 256));
  // Blocks shorter than the block size are accepted, and the position moves by the frames really
  // processed: 256 + 200 = 456 is where the last block starts.
  ASSERT_TRUE(plugin->ProcessBlock({}, outputs, 200));
  ASSERT_TRUE(plugin->ProcessBlock({}, outputs, 100));
  // The time info describes the last block's start.
  const auto* time =
      reinterpret_cast<const VstTimeInfo*>(host(effect, audioMasterGetTime, 0, 0, nullptr, 0));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->samplePos, 456.0);
  EXPECT_EQ(time->sampleRate, 48000.0);
  EXPECT_EQ(time->tempo, 120.0);
  // At 120 beats a minute two quarter notes pass each second, so frame 456 lies at 0.0095 s, or
  // 0.019 quarter notes.
  EXPECT_DOUBLE_EQ(time->ppqPos, 456.0 / 48000.0 * 2.0);
  EXPECT_TRUE(time->flags & kVstTempoValid);
  // The plug-in's own position has already moved past the last block, 456 + 100, while the time
  // info still describes its start.
  EXPECT_EQ(plugin->sample_position(), 556);
}

}  // namespace

}  // namespace vst_host_test

#undef START_OR_SKIP
