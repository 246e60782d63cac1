// Two hosted plug-ins in one design, stamped by wavoric-pack and played by wavoric-render: the
// host's MIDI into a "VST Plugin" holding Debian's Kars, its output into both inputs of a
// "VST Plugin" holding MaGigaverb, whose two outputs are the design's. The plug-ins are found
// once by the VST path scan (under stored names of another case) and once embedded in the design
// with nothing on the path. Key 57 sounds in both channels at Kars's own pitch for it (218.3 Hz,
// within 1 % of 220 Hz), the reverb's tail outlasts Kars alone, and sox reads the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "shell/register_plugin_types.h"
#include "shell/wavoric_doc.h"
#include "tests/shell/shell_designs.h"
#include "tests/support/measure.h"
#include "tests/support/run_program.h"
#include "tests/support/wav_reader.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"

namespace hosted_chain_render_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVstFolder = "/usr/lib/vst";
constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";
constexpr const char* kGigaverb = "/usr/lib/vst/MaGigaverb-vst.so";
constexpr double kNoteStart = 0.1;
constexpr double kNoteLength = 0.5;

std::vector<std::uint8_t> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// MIDI in -> Kars -> (with a reverb) both reverb inputs -> Left and Right. Plug-ins are stored by
// the names given; `embedded` files travel in the design.
std::vector<std::uint8_t> ChainDesign(
    const std::u16string& kars, const std::u16string& reverb, bool with_reverb,
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> embedded) {
  RegisterPluginTypes();
  wvdesigns::RegisterDesignModules();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"MIDI In", DR_IN, DT_MIDI);
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  g.BoundaryPin(u"Right", DR_OUT, DT_AUDIO);
  wvtools::VstPluginRecord synth;
  synth.file_name = kars;
  const auto instrument = g.AddVstPlugin(u"Kars", synth);
  g.Connect(g.IoMod(), u"MIDI In", instrument, u"MIDI In");
  if (with_reverb) {
    wvtools::VstPluginRecord effect;
    effect.file_name = reverb;
    const auto room = g.AddVstPlugin(u"Reverb", effect);
    g.AddPlugOf(room, u"Signal in", u"Signal in 2");
    g.AddPlugOf(room, u"Signal Out", u"Signal Out 2");
    g.Connect(instrument, u"Signal Out", room, u"Signal in");
    g.Connect(instrument, u"Signal Out", room, u"Signal in 2");
    g.Connect(room, u"Signal Out", g.IoMod(), u"Left");
    g.Connect(room, u"Signal Out 2", g.IoMod(), u"Right");
  } else {
    g.Connect(instrument, u"Signal Out", g.IoMod(), u"Left");
    g.Connect(instrument, u"Signal Out", g.IoMod(), u"Right");
  }
  wvtools::DocumentHeaderRecord header;
  header.title = u"Chain";
  header.plugin_flags = CWavoricDocBase::kPluginIsSynth | CWavoricDocBase::kPluginStereoOutputs;
  header.program_count = 1;
  header.embedded_files = std::move(embedded);
  return g.Finish(header, {u"Init"});
}

// The seconds from the note-off until the level per 10 ms stays below -60 dBFS.
double TailSeconds(const std::vector<float>& samples, int rate) {
  const std::size_t frame = static_cast<std::size_t>(rate) / 100;
  const std::vector<double> rms = wvtest::RmsPerFrame(samples, frame);
  const double off = kNoteStart + kNoteLength;
  std::size_t last_loud = 0;
  for (std::size_t i = 0; i < rms.size(); ++i) {
    if (rms[i] >= 1e-3) last_loud = i;
  }
  return static_cast<double>((last_loud + 1) * frame) / rate - off;
}

class HostedChain : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {kKars, kGigaverb}) {
      if (!fs::exists(path))
        GTEST_SKIP() << path << " is not installed (dpf-plugins-vst; scripts/setup installs it)";
    }
  }
  void TearDown() override { ::unsetenv("VST_PATH"); }

  // Stamps the design, renders key 57 with `vst_path` as the plug-in's VST_PATH; the WAV read.
  wvtest::Audio Render(const std::vector<std::uint8_t>& design, const std::string& name,
                       const std::string& vst_path) {
    std::string said;
    const std::string plugin = wvtest::StampDesign(WAVORIC_PACK_PATH, WAVORIC_PLUGIN_PATH, design,
                                                   folder.path(), name, &said);
    EXPECT_FALSE(plugin.empty()) << said;
    if (plugin.empty()) return {};
    ::setenv("VST_PATH", vst_path.c_str(), 1);
    const fs::path wav = folder.path() / (name + ".wav");
    const fs::path report = folder.path() / (name + ".txt");
    const int code = wvtest::RunProgram({WAVORIC_RENDER_PATH, plugin, "-o", wav.string(), "--note",
                                         "57:0.1:0.5:64", "--seconds", "4"},
                                        report);
    EXPECT_EQ(code, 0) << wvtest::ReadText(report);
    // sox reads what we wrote, quietly.
    const fs::path sox = folder.path() / (name + ".sox.txt");
    EXPECT_EQ(wvtest::RunProgram({"/usr/bin/sox", wav.string(), "-n", "stat"}, sox), 0)
        << wvtest::ReadText(sox);
    EXPECT_EQ(wvtest::ReadText(sox).find("WARN"), std::string::npos) << wvtest::ReadText(sox);
    return wvtest::ReadWav(wav);
  }

  // 0.3 s of the held note.
  static std::span<const float> Held(const std::vector<float>& channel, int rate) {
    return {channel.data() + static_cast<std::size_t>((kNoteStart + 0.1) * rate),
            static_cast<std::size_t>(0.3 * rate)};
  }
  // Key 57 at Kars's own pitch within 0.5 % in both channels while the note is held.
  void ExpectPitch(const wvtest::Audio& audio) const {
    ASSERT_EQ(audio.channels.size(), 2u);
    for (const std::vector<float>& channel : audio.channels) {
      EXPECT_GT(wvtest::Rms(Held(channel, audio.rate)), 1e-3);
      EXPECT_NEAR(wvtest::EstimatePitch(Held(channel, audio.rate), audio.rate), own_pitch,
                  own_pitch * 0.005);
    }
  }

  wvtest::RunFolder folder;
  double own_pitch = 220.0;
};

TEST_F(HostedChain, KarsIntoTheReverbFoundByTheScanAndEmbedded) {
  // Kars's own pitch for key 57, hosted directly by wavoric-render: its delay line is a whole
  // number of samples, so its A3 lies 0.75 % below 220 Hz.
  const fs::path direct_wav = folder.path() / "direct.wav";
  ASSERT_EQ(wvtest::RunProgram({WAVORIC_RENDER_PATH, kKars, "-o", direct_wav.string(), "--note",
                                "57:0.1:0.5:64", "--seconds", "2"},
                               folder.path() / "direct.txt"),
            0);
  const wvtest::Audio direct = wvtest::ReadWav(direct_wav);
  ASSERT_FALSE(direct.channels.empty());
  own_pitch = wvtest::EstimatePitch(Held(direct.channels[0], direct.rate), direct.rate);
  EXPECT_NEAR(own_pitch, 220.0, 220.0 * 0.01);

  const wvtest::Audio alone =
      Render(ChainDesign(u"kars-VST.so", u"", false, {}), "kars_alone", kVstFolder);
  ASSERT_EQ(alone.channels.size(), 2u);
  ExpectPitch(alone);
  const double kars_tail = TailSeconds(alone.channels[0], alone.rate);

  // Found on the VST path, though the stored names differ in case.
  const wvtest::Audio scanned =
      Render(ChainDesign(u"kars-VST.so", u"magigaverb-vst.SO", true, {}), "scanned", kVstFolder);
  ExpectPitch(scanned);
  ASSERT_EQ(scanned.channels.size(), 2u);
  EXPECT_GT(TailSeconds(scanned.channels[0], scanned.rate), kars_tail + 0.2);
  EXPECT_GT(TailSeconds(scanned.channels[1], scanned.rate), kars_tail + 0.2);

  // Embedded: the path holds nothing, the design carries both libraries.
  const fs::path empty = folder.path() / "no-plugins";
  fs::create_directories(empty);
  const wvtest::Audio embedded = Render(ChainDesign(u"Kars-vst.so", u"MaGigaverb-vst.so", true,
                                                    {{u"C:\\VST\\Kars-vst.so", FileBytes(kKars)},
                                                     {u"MaGigaverb-vst.so", FileBytes(kGigaverb)}}),
                                        "embedded", empty.string());
  ExpectPitch(embedded);
  ASSERT_EQ(embedded.channels.size(), 2u);
  EXPECT_GT(TailSeconds(embedded.channels[1], embedded.rate), kars_tail + 0.2);
}

}  // namespace
}  // namespace hosted_chain_render_test
