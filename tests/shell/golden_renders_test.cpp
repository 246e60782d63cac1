// Golden renders: the few exact outputs that a change keeps unless it means to change them, kept
// as small text files in tests/shell/golden/. The reference patch (wavoric-designs reference N) at
// 1, 8 and 128 voices, and each of the default design's 16 programs on a fixed phrase at host
// blocks of 64 and 512, as the built plug-in plays them (reference_patch.txt, programs-64.txt
// and programs-512.txt: per render its length, the hash of its bits, its peak and RMS per
// channel and the hashes of its 50 ms segments); the stamped plug-in's design section and every
// registry record the plug-in registers (design_and_records.txt: their hashes). Tolerance: none.
// The renders are the same bits run to run, on every lane road (one clone at a time, SSE2, AVX2)
// and in the clang and g++ builds, so one hash stands for a render wherever it runs. They are not
// yet the same at host blocks of 64 and 512 (the engine's sub-blocks of 64 and 128 samples): the
// first milliseconds after a note starts or ends differ, so each block keeps a golden of its own.
//
// A render that differs is named with its host block, its first differing sample (exact when the
// copy of the last matching render is in <build>/test-output/golden, else to its 50 ms segment)
// and its measures before and after. WAVORIC_WRITE_GOLDEN=1 writes the four files anew from this
// build (and the tests then pass, printing what changed) for review (docs/tests.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "platform/system/design_resource.h"
#include "platform/system/gui_lock.h"
#include "platform/text/codepage.h"
#include "platform/text/wide_string.h"
#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"
#include "shell/register_plugin_types.h"
#include "tests/shell/effect_in_process.h"
#include "tools/designs/design_run.h"
#include "tools/designs/designs.h"

namespace golden_renders_test {
namespace {

namespace fs = std::filesystem;
namespace vst = wv::vst2;

constexpr float kRate = 44100.0f;
constexpr std::int64_t kSegment = 2205;  // 50 ms
const char kWriteSwitch[] = "WAVORIC_WRITE_GOLDEN";

bool Writing() {
  const char* value = std::getenv(kWriteSwitch);
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

fs::path GoldenPath(const char* name) { return fs::path(WAVORIC_GOLDEN_SOURCE_DIR) / name; }

// FNV-1a over bytes, 64 bits.
std::uint64_t Fnv(const void* data, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ull) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

std::string Hex(std::uint64_t value, int digits) {
  char text[20];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// One render: its name in the files, a label for people, and its two channels.
struct Render {
  std::string key;
  std::string label;
  int host_block = 0;
  std::vector<float> channels[2];
};

// What a file keeps of a render.
struct Measures {
  std::int64_t frames = 0;
  std::string hash;  // 16 hex digits
  double peak[2] = {};
  double rms[2] = {};
  std::vector<std::string> segments;  // 4 hex digits each
  std::string label;
};

Measures Measure(const Render& render) {
  Measures m;
  m.label = render.label;
  m.frames = static_cast<std::int64_t>(render.channels[0].size());
  std::uint64_t whole = 0xcbf29ce484222325ull;
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& x = render.channels[c];
    whole = Fnv(x.data(), x.size() * sizeof(float), whole);
    double sum = 0.0;
    for (float s : x) {
      m.peak[c] = std::max(m.peak[c], static_cast<double>(std::fabs(s)));
      sum += static_cast<double>(s) * s;
    }
    m.rms[c] = x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
  }
  m.hash = Hex(whole, 16);
  for (std::int64_t from = 0; from < m.frames; from += kSegment) {
    const std::int64_t n = std::min(kSegment, m.frames - from);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::vector<float>& x : render.channels)
      h = Fnv(x.data() + from, static_cast<std::size_t>(n) * sizeof(float), h);
    m.segments.push_back(Hex((h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF, 4));
  }
  return m;
}

// A line: key frames hash peak-left peak-right rms-left rms-right segments "label".
std::string Line(const std::string& key, const Measures& m) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, " %lld %s %.7f %.7f %.7f %.7f ",
                static_cast<long long>(m.frames), m.hash.c_str(), m.peak[0], m.peak[1], m.rms[0],
                m.rms[1]);
  std::string segments;
  for (const std::string& s : m.segments) segments += (segments.empty() ? "" : ",") + s;
  return key + numbers + segments + " \"" + m.label + "\"";
}

bool ParseLine(const std::string& line, std::string& key, Measures& m) {
  std::istringstream in(line);
  std::string segments;
  if (!(in >> key >> m.frames >> m.hash >> m.peak[0] >> m.peak[1] >> m.rms[0] >> m.rms[1] >>
        segments)) {
    return false;
  }
  std::istringstream parts(segments);
  for (std::string s; std::getline(parts, s, ',');) m.segments.push_back(s);
  std::string rest;
  std::getline(in, rest);
  const auto open = rest.find('"');
  const auto close = rest.rfind('"');
  if (open != std::string::npos && close > open) m.label = rest.substr(open + 1, close - open - 1);
  return true;
}

// A golden file: comment lines (#) that head it, then one line per entry, in the order written.
struct GoldenLines {
  std::vector<std::string> keys;
  std::map<std::string, std::string> lines;
};

GoldenLines ReadGolden(const fs::path& path) {
  GoldenLines file;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string key = line.substr(0, line.find(' '));
    file.keys.push_back(key);
    file.lines[key] = line;
  }
  return file;
}

// Writes `head` (each line prefixed "# ") and the lines; false when the file cannot be written.
bool WriteGolden(const fs::path& path, const std::string& head,
                 const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::trunc);
  std::istringstream text(head);
  for (std::string line; std::getline(text, line);)
    out << "#" << (line.empty() ? "" : " ") << line << "\n";
  for (const std::string& line : lines) out << line << "\n";
  return static_cast<bool>(out);
}

// The copy of the last render that matched its golden, for the exact first difference later.
fs::path KeptCopy(const std::string& key) {
  return fs::path(WAVORIC_GOLDEN_OUTPUT_DIR) / (key + ".f32");
}

void Keep(const Render& render) {
  std::error_code error;
  fs::create_directories(WAVORIC_GOLDEN_OUTPUT_DIR, error);
  std::ofstream out(KeptCopy(render.key), std::ios::binary | std::ios::trunc);
  for (const std::vector<float>& x : render.channels) {
    out.write(reinterpret_cast<const char*>(x.data()),
              static_cast<std::streamsize>(x.size() * sizeof(float)));
  }
}

// The first frame at which `render` differs from the kept copy of its golden (whose hash is
// `golden_hash`); -1 when there is no such copy.
std::int64_t FirstDifferenceFromKeptCopy(const Render& render, const Measures& golden) {
  std::ifstream in(KeptCopy(render.key), std::ios::binary);
  if (!in || golden.frames <= 0) return -1;
  Render kept;
  for (std::vector<float>& x : kept.channels) {
    x.resize(static_cast<std::size_t>(golden.frames));
    in.read(reinterpret_cast<char*>(x.data()),
            static_cast<std::streamsize>(x.size() * sizeof(float)));
  }
  if (!in || Measure(kept).hash != golden.hash) return -1;
  const std::size_t frames = std::min(render.channels[0].size(), kept.channels[0].size());
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      if (std::memcmp(&render.channels[c][i], &kept.channels[c][i], sizeof(float)) != 0)
        return static_cast<std::int64_t>(i);
    }
  }
  return static_cast<std::int64_t>(frames);
}

std::string Seconds(std::int64_t frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frame) / kRate);
  return text;
}

// What changed from `golden` to `now` in people's words.
std::string Change(const Render& render, const Measures& golden, const Measures& now) {
  std::ostringstream text;
  text << render.key << " (" << render.label << ", host block " << render.host_block << ") ";
  const std::int64_t exact = FirstDifferenceFromKeptCopy(render, golden);
  if (exact >= 0) {
    text << "first differs at sample " << exact << " (" << Seconds(exact) << ")";
  } else {
    std::size_t s = 0;
    while (s < golden.segments.size() && s < now.segments.size() &&
           golden.segments[s] == now.segments[s]) {
      ++s;
    }
    text << "first differs in samples " << static_cast<std::int64_t>(s) * kSegment << " to "
         << static_cast<std::int64_t>(s + 1) * kSegment - 1 << " (its 50 ms segment " << s
         << "; no copy of the golden render in " << WAVORIC_GOLDEN_OUTPUT_DIR
         << " for the exact sample)";
  }
  char measures[400];
  std::snprintf(measures, sizeof measures,
                "\n  frames %lld -> %lld; peak left %.7f -> %.7f, right %.7f -> %.7f; RMS left "
                "%.7f -> %.7f, right %.7f -> %.7f",
                static_cast<long long>(golden.frames), static_cast<long long>(now.frames),
                golden.peak[0], now.peak[0], golden.peak[1], now.peak[1], golden.rms[0], now.rms[0],
                golden.rms[1], now.rms[1]);
  text << measures;
  return text.str();
}

// Compares the renders with the golden file `name` (or, writing, writes it with `head`): every
// render named by its line, every line by a render.
void CompareWithGolden(const char* name, const std::string& head,
                       const std::vector<Render>& renders) {
  const fs::path path = GoldenPath(name);
  const GoldenLines golden = ReadGolden(path);
  std::vector<std::string> lines;
  std::vector<std::string> changes;
  for (const Render& render : renders) {
    const Measures now = Measure(render);
    lines.push_back(Line(render.key, now));
    const auto found = golden.lines.find(render.key);
    Measures before;
    std::string key;
    if (found == golden.lines.end() || !ParseLine(found->second, key, before)) {
      changes.push_back(render.key + " has no golden line in " + path.string());
      continue;
    }
    if (before.hash == now.hash) {
      Keep(render);
      continue;
    }
    changes.push_back(Change(render, before, now));
  }
  for (const std::string& key : golden.keys) {
    const bool rendered = std::any_of(renders.begin(), renders.end(),
                                      [&key](const Render& r) { return r.key == key; });
    if (!rendered) changes.push_back(key + " of " + path.string() + " is rendered no longer");
  }
  if (Writing()) {
    ASSERT_TRUE(WriteGolden(path, head, lines)) << "cannot write " << path;
    for (const Render& render : renders) Keep(render);
    for (const std::string& change : changes) std::printf("written anew: %s\n", change.c_str());
    std::printf("%s written (%zu renders, %zu changed)\n", path.c_str(), renders.size(),
                changes.size());
    return;
  }
  for (const std::string& change : changes) ADD_FAILURE() << change;
  if (!changes.empty()) {
    ADD_FAILURE() << "if the change is meant, write the goldens anew with " << kWriteSwitch
                  << "=1 and review their difference (docs/tests.md)";
  }
}

// The lane road the engine takes here; renders must not depend on it.
std::string LaneRoad(int lane_width) {
  if (lane_width == 0) return "one clone at a time";
  return "lanes of " + std::to_string(lane_width) + (lane_width == 8 ? " (AVX2)" : " (SSE2)");
}

// Run-time modules' group calls (clones computed together in lanes) over the engine's modules.
std::int64_t GroupedRuns(ug_base* root_dsp) {
  auto* root = dynamic_cast<ug_container*>(root_dsp);
  if (root == nullptr) return 0;
  std::int64_t runs = 0;
  for (const ug_base* m : root->ListModules()) runs += m->groupedRuns;
  return runs;
}

void RecordLaneRoad(int lane_width) {
  static std::once_flag once;
  std::call_once(once, [lane_width] {
    std::printf("lane road: %s\n", LaneRoad(lane_width).c_str());
    testing::Test::RecordProperty("lane_road", LaneRoad(lane_width));
  });
}

// The reference patch's phrase for `voices` voices: every voice on a key of its own, struck one
// after another 7 samples apart at velocities across the range, every third one released and
// struck again, all released at 0.4 s; 0.75 s in all, the release's end included.
std::vector<wvdesigns::MidiEvent> ReferencePhrase(int voices) {
  std::vector<wvdesigns::MidiEvent> events;
  for (int i = 0; i < voices; ++i) {
    const auto key = static_cast<std::uint8_t>((36 + 5 * i) % 128);
    const auto velocity = static_cast<std::uint8_t>(20 + (37 * i) % 108);
    events.push_back({7 * i, 0x90, key, velocity});
    if (i % 3 == 1) {
      events.push_back({8820 + 11 * i, 0x80, key, 0});
      events.push_back({11025 + 5 * i, 0x90, key, static_cast<std::uint8_t>(127 - velocity / 2)});
    }
    events.push_back({17640 + 3 * i, 0x80, key, 0});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.frame < b.frame; });
  return events;
}
constexpr std::int64_t kReferenceFrames = 33075;

Render RenderReference(int voices, int host_block) {
  Render render;
  render.key = "reference-" + std::to_string(voices) + "-voices@" + std::to_string(host_block);
  render.label =
      "reference patch, " + std::to_string(voices) + (voices == 1 ? " voice" : " voices");
  render.host_block = host_block;
  wvdesigns::DesignRun run(wvdesigns::ReferencePatch(voices), kRate, host_block);
  EXPECT_TRUE(run.Ready()) << run.Error();
  if (!run.Ready()) return render;
  std::vector<std::vector<float>> out = run.Render(kReferenceFrames, ReferencePhrase(voices));
  WvAudioMaster* engine = run.App().GetEngine();
  const int lane_width = engine != nullptr ? engine->GetLaneWidth() : 0;
  RecordLaneRoad(lane_width);
  if (voices > 1 && lane_width > 0) {
    EXPECT_GT(GroupedRuns(run.App().GetEngineRootDsp()), 0)
        << render.key << ": " << LaneRoad(lane_width) << " computed no clones together";
  }
  for (int c = 0; c < 2 && c < static_cast<int>(out.size()); ++c) {
    out[c].resize(kReferenceFrames);
    render.channels[c] = std::move(out[c]);
  }
  return render;
}

const char kReferenceHead[] =
    "The reference patch (wavoric-designs reference N) at 1, 8 and 128 voices, 44.1 kHz, at host\n"
    "blocks of 64 and 512: every voice struck 7 samples after the one before at its own key and\n"
    "velocity, every third one struck again at 0.25 s, all released at 0.4 s; 0.75 s\n"
    "(tests/shell/golden_renders_test.cpp). The two blocks' renders differ in the first\n"
    "milliseconds after each note-on and note-off (the engine's sub-blocks of 64 and 128\n"
    "samples): each block keeps its own line.\n"
    "Written by WAVORIC_WRITE_GOLDEN=1 (docs/tests.md); do not edit by hand.\n"
    "key frames hash peak-left peak-right rms-left rms-right 50-ms-segment-hashes \"label\"";

// The reference patch at 1, 8 and 128 voices, each at host blocks of 64 and 512.
TEST(Golden, ReferencePatch) {
  std::vector<Render> renders;
  for (int voices : {1, 8, 128}) {
    for (int host_block : {64, 512}) {
      renders.push_back(RenderReference(voices, host_block));
      EXPECT_GT(Measure(renders.back()).peak[0], 0.01) << renders.back().key;
    }
  }
  CompareWithGolden("reference_patch.txt", kReferenceHead, renders);
}

// The stamped plug-in's design, unscrambled.
std::vector<std::uint8_t> StampedDesign() {
  std::vector<std::uint8_t> bytes;
  if (wv::ReadDesignResource(WAVORIC_DEFAULT_PLUGIN_PATH, bytes) != wv::DesignSource::kSection)
    return {};
  wv::UnscrambleDesign(bytes);
  return bytes;
}

// The phrase every program plays: a chord of four at sample 0 (voices that start together, so
// that their clones run in lanes), a fifth note a sample after 0.1 s and a sixth at 0.2 s, all
// released at 0.3 s; 0.6 s in all.
struct PhraseNote {
  std::int64_t frame;
  std::uint8_t status, key, velocity;
};
const PhraseNote kProgramPhrase[] = {
    {0, 0x90, 48, 100},   {0, 0x90, 55, 90},     {0, 0x90, 60, 80},    {0, 0x90, 64, 110},
    {4411, 0x90, 67, 64}, {8820, 0x90, 72, 127}, {13230, 0x80, 48, 0}, {13230, 0x80, 55, 0},
    {13230, 0x80, 60, 0}, {13230, 0x80, 64, 0},  {13230, 0x80, 67, 0}, {13230, 0x80, 72, 0},
};
constexpr std::int64_t kProgramFrames = 26460;

Render RenderProgram(const std::vector<std::uint8_t>& design, int program, int host_block) {
  Render render;
  char key[32];
  std::snprintf(key, sizeof key, "program-%02d@%d", program, host_block);
  render.key = key;
  render.host_block = host_block;
  wvtest::EffectInProcess effect(wvtest::VersionOnlyHost, design);
  EXPECT_FALSE(effect.Failed());
  if (effect.Failed()) return render;
  // This thread holds the instance's GUI lock throughout: the idle timer's passes wait, so the
  // panel side takes what the engine says at this thread's calls only, the same in every run.
  std::unique_lock hold(effect.Effect().App().GuiLock());
  effect.Call(vst::effSetProgram, 0, program);
  char name[64] = {};
  effect.Call(vst::effGetProgramName, 0, 0, name);
  render.label = name;
  effect.Start(kRate, host_block);
  for (std::vector<float>& x : render.channels) x.assign(kProgramFrames, 0.0f);
  std::vector<float> left(static_cast<std::size_t>(host_block));
  std::vector<float> right(left.size());
  float* outputs[] = {left.data(), right.data()};
  vst::AEffect* a = effect.AEffect();
  std::size_t next = 0;
  for (std::int64_t start = 0; start < kProgramFrames; start += host_block) {
    const int frames = static_cast<int>(std::min<std::int64_t>(host_block, kProgramFrames - start));
    vst::VstEventList list(static_cast<int>(std::size(kProgramPhrase)));
    bool any = false;
    for (; next < std::size(kProgramPhrase) && kProgramPhrase[next].frame < start + frames;
         ++next) {
      const PhraseNote& n = kProgramPhrase[next];
      const std::uint8_t bytes[] = {n.status, n.key, n.velocity};
      list.Add(static_cast<int>(n.frame - start), bytes, 3);
      any = true;
    }
    if (any) effect.Call(vst::effProcessEvents, 0, 0, list.Block());
    a->processReplacing(a, nullptr, outputs, frames);
    std::copy_n(left.begin(), frames, render.channels[0].begin() + start);
    std::copy_n(right.begin(), frames, render.channels[1].begin() + start);
  }
  const int lane_width = effect.Effect().App().GetEngine() != nullptr
                             ? effect.Effect().App().GetEngine()->GetLaneWidth()
                             : 0;
  RecordLaneRoad(lane_width);
  if (lane_width > 0) {
    EXPECT_GT(GroupedRuns(effect.Effect().App().GetEngineRootDsp()), 0)
        << render.key << ": " << LaneRoad(lane_width) << " computed no clones together";
  }
  return render;
}

std::string ProgramsHead(int host_block) {
  return "The default design's 16 programs as the stamped plug-in plays them (its design section,\n"
         "effSetProgram before the first resume), 44.1 kHz, at a host block of " +
         std::to_string(host_block) +
         ": a chord of four at\n"
         "sample 0, a note just after 0.1 s and one at 0.2 s, all released at 0.3 s; 0.6 s\n"
         "(tests/shell/golden_renders_test.cpp). The renders at host blocks of 64 and 512 are the\n"
         "same bits; each block keeps a file of its own, so that a render that parts at one\n"
         "block is named.\n"
         "Written by WAVORIC_WRITE_GOLDEN=1 (docs/tests.md); do not edit by hand.\n"
         "key frames hash peak-left peak-right rms-left rms-right 50-ms-segment-hashes \"name\"";
}

// Every program of the default design at one host block (a test per block, so that each stays
// short in the sanitizer build).
void ComparePrograms(int host_block) {
  const std::vector<std::uint8_t> design = StampedDesign();
  ASSERT_FALSE(design.empty()) << "no design section in " << WAVORIC_DEFAULT_PLUGIN_PATH;
  std::vector<Render> renders;
  for (int program = 0; program < 16; ++program) {
    renders.push_back(RenderProgram(design, program, host_block));
    EXPECT_GT(Measure(renders.back()).peak[0], 0.01) << renders.back().key;
  }
  const std::string name = "programs-" + std::to_string(host_block) + ".txt";
  CompareWithGolden(name.c_str(), ProgramsHead(host_block), renders);
}

TEST(Golden, DefaultProgramsAtHostBlock64) { ComparePrograms(64); }
TEST(Golden, DefaultProgramsAtHostBlock512) { ComparePrograms(512); }

std::string Text(const std::u16string& text) { return wv::Utf16ToUtf8(text); }

std::string DescribePin(const InterfaceObject& pin) {
  std::ostringstream text;
  text << "  pin " << pin.GetId() << " \"" << Text(pin.GetNameRef()) << "\" direction "
       << pin.GetDirection() << " datatype " << pin.GetDatatype() << " flags 0x" << std::hex
       << pin.GetFlags() << std::dec << " parameter " << pin.GetParameterId() << " field "
       << pin.GetParameterFieldId() << " default \"" << Text(pin.GetDefaultRef())
       << "\" metadata \"" << Text(pin.GetMetadataRef()) << "\" host \""
       << Text(pin.GetHostConnect()) << "\" notes \"" << Text(pin.GetNotes()) << "\"\n";
  return text.str();
}

// Everything a registry record holds but its factories' addresses (whether it has each).
std::string DescribeRecord(const Module_Info& info) {
  std::ostringstream text;
  text << "\"" << Text(info.GetId()) << "\" name " << info.GetNameStringId() << " \""
       << Text(info.GetNameText()) << "\" group " << info.GetGroupStringId() << " \""
       << Text(info.GetGroupText()) << "\" flags 0x" << std::hex << info.GetFlags() << std::dec
       << " kind " << info.GetModuleKind() << " help \"" << Text(info.GetHelpUrl())
       << "\" factories " << (info.GetDesignFactory() != nullptr)
       << (info.GetDspFactory() != nullptr) << (info.GetGuiFactory() != nullptr) << "\n";
  for (const auto& [id, pin] : info.dsp_pins()) text << DescribePin(*pin);
  text << " GUI pins\n";
  for (const auto& [id, pin] : info.gui_pins()) text << DescribePin(*pin);
  for (const auto& [id, parameter] : info.parameters()) {
    text << "  parameter " << id << " \"" << Text(parameter->name) << "\" flags 0x" << std::hex
         << parameter->flags << std::dec << " automation " << parameter->automation << " datatype "
         << parameter->datatype << " default \"" << Text(parameter->default_text)
         << "\" metadata \"" << Text(parameter->metadata) << "\"\n";
  }
  return text.str();
}

const char kRecordsHead[] =
    "The stamped plug-in's design section (unscrambled) and every registry record the plug-in\n"
    "registers (RegisterPluginTypesInto: id, name and group, flags, pins, parameters), hashed\n"
    "(tests/shell/golden_renders_test.cpp). A record added to the registry is reported, not\n"
    "failed; one that changes or goes fails.\n"
    "Written by WAVORIC_WRITE_GOLDEN=1 (docs/tests.md); do not edit by hand.\n"
    "hash bytes what";

// The stamped plug-in's design section and every registry record, byte for byte.
TEST(Golden, DesignSectionAndRegistryRecords) {
  struct Entry {
    std::string what;
    std::string hash;
    std::size_t bytes;
    std::string description;
  };
  std::vector<Entry> entries;
  const std::vector<std::uint8_t> design = StampedDesign();
  ASSERT_FALSE(design.empty()) << "no design section in " << WAVORIC_DEFAULT_PLUGIN_PATH;
  entries.push_back(
      {"design section", Hex(Fnv(design.data(), design.size()), 16), design.size(), ""});
  RegisterPluginTypes();
  ModuleDatabase registry;
  RegisterPluginTypesInto(registry);
  for (const std::u16string& id : registry.ModuleIds()) {
    const std::string description = DescribeRecord(*registry.FindModule(id));
    entries.push_back({"record \"" + Text(id) + "\"",
                       Hex(Fnv(description.data(), description.size()), 16), description.size(),
                       description});
  }
  const fs::path path = GoldenPath("design_and_records.txt");
  std::map<std::string, std::pair<std::string, std::size_t>> golden;
  {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string hash, what;
      std::size_t bytes = 0;
      fields >> hash >> bytes;
      std::getline(fields >> std::ws, what);
      golden[what] = {hash, bytes};
    }
  }
  std::vector<std::string> lines, changes, added;
  for (const Entry& e : entries) {
    lines.push_back(e.hash + " " + std::to_string(e.bytes) + " " + e.what);
    const auto found = golden.find(e.what);
    if (found == golden.end()) {
      added.push_back(e.what);
    } else if (found->second.first != e.hash) {
      changes.push_back(e.what + " changed (" + std::to_string(found->second.second) + " -> " +
                        std::to_string(e.bytes) + " bytes)" +
                        (e.description.empty() ? "" : "; now:\n" + e.description));
    }
    golden.erase(e.what);
  }
  for (const auto& [what, hash] : golden) changes.push_back(what + " is there no longer");
  for (const std::string& what : added) std::printf("not in %s: %s\n", path.c_str(), what.c_str());
  if (Writing()) {
    ASSERT_TRUE(WriteGolden(path, kRecordsHead, lines)) << "cannot write " << path;
    for (const std::string& change : changes) std::printf("written anew: %s\n", change.c_str());
    return;
  }
  for (const std::string& change : changes) ADD_FAILURE() << change;
  if (!changes.empty()) {
    ADD_FAILURE() << "if the change is meant, write the goldens anew with " << kWriteSwitch
                  << "=1 and review their difference (docs/tests.md)";
  }
}

}  // namespace
}  // namespace golden_renders_test
