// "MIDI Player" on the module bench: timing and clocks, the tempo from the file and from
// "Tempo", decoding (running status, SysEx, unknown chunks), start, loop and stop, malformed
// files and truncations played up to what is sound, and the ten real files of
// planetblupi-music-midi against what midicsv lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/files/ug_midi_player.h"
#include "tests/support/bench_files.h"
#include "tests/support/module_bench.h"
#include "tests/tools/midi_bytes.h"

namespace midi_player_test {
namespace {

using Bytes = wvtest::MidiBytes;

constexpr std::uint8_t kClock = 0xF8, kStart = 0xFA, kStop = 0xFC;

// A player of "popcorn.mid" (the default name) in the bench's data folder.
struct Rig {
  explicit Rig(int host_block, const Bytes& file, bool write = true) : bench(host_block) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    bench.Engine().SetFileService(&files.Service());
    if (write) files.Write("popcorn.mid", file);
    player = bench.AddAs<ug_midi_player>(u"MIDI Player");
    out = &bench.Record(player, u"MIDI Out");
  }
  // "File Name" and "Tempo" driven by the test; the others hold their defaults as a design
  // gives them.
  wvtest::Driver& Drive(std::u16string_view pin) {
    tempo_driven |= pin == u"Tempo";
    name_driven |= pin == u"File Name";
    return bench.Drive(player, pin);
  }
  void Run(int samples) {
    if (!defaults_set) {
      defaults_set = true;
      if (!name_driven) bench.Pin(player, u"File Name")->SetDefault(u"popcorn");
      if (!tempo_driven) bench.Pin(player, u"Tempo")->SetDefault(u"12");
    }
    bench.Run(samples);
  }
  // The messages other than clock, start and stop.
  std::vector<wvtest::MidiMessage> Events() const {
    std::vector<wvtest::MidiMessage> events;
    events.reserve(out->midi.size());
    for (const auto& m : out->midi) {
      if (m.bytes[0] != kClock && m.bytes[0] != kStart && m.bytes[0] != kStop) events.push_back(m);
    }
    return events;
  }
  std::vector<SampleTime> TimesOf(std::uint8_t status) const {
    std::vector<SampleTime> times;
    for (const auto& m : out->midi) {
      if (m.bytes[0] == status) times.push_back(m.time);
    }
    return times;
  }
  wvtest::BenchFiles files;
  wvtest::ModuleBench bench;
  ug_midi_player* player = nullptr;
  wvtest::Recorder* out = nullptr;
  bool name_driven = false;
  bool tempo_driven = false;
  bool defaults_set = false;
};

class MidiPlayerTest : public testing::TestWithParam<int> {};

// Division 96 at 120 bpm and 44.1 kHz: 229.6875 samples per tick, a clock every 4 ticks. The run
// starts with a clock, the events of tick 0, then Start; notes and clocks fall on their ticks
// with the fraction carried.
TEST_P(MidiPlayerTest, PlaysEventsAndClocksOnTheirTicks) {
  Rig rig(GetParam(), wvtest::SmfFile(0, 96,
                                      {wvtest::Track({0x00, 0x90, 0x3C, 0x64,        // tick 0
                                                      0x60, 0x80, 0x3C, 0x00,        // tick 96
                                                      0x81, 0x1F, 0xB0, 0x07, 0x40,  // tick 255
                                                      0x00, 0xFF, 0x2F, 0x00})}));
  rig.Run(70000);
  EXPECT_DOUBLE_EQ(rig.player->SamplesPerTick(), 229.6875);
  EXPECT_EQ(rig.player->ClockInterval(), 4u);
  ASSERT_GE(rig.out->midi.size(), 3u);
  EXPECT_EQ(rig.out->midi[0].bytes, Bytes{kClock});
  EXPECT_EQ(rig.out->midi[1].bytes, (Bytes{0x90, 0x3C, 0x64}));
  EXPECT_EQ(rig.out->midi[2].bytes, Bytes{kStart});
  const auto events = rig.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].time, 22050);  // 96 x 229.6875
  EXPECT_EQ(events[2].time, static_cast<SampleTime>(255 * 229.6875));
  EXPECT_EQ(events[2].bytes, (Bytes{0xB0, 0x07, 0x40}));
  const auto clocks = rig.TimesOf(kClock);
  ASSERT_GE(clocks.size(), 64u);  // every 4 ticks up to tick 255, then on past the end
  for (std::size_t k = 0; k < 64; ++k) {
    EXPECT_EQ(clocks[k], static_cast<SampleTime>(std::floor(k * 4 * 229.6875))) << k;
  }
  rig.Run(4096);
  EXPECT_EQ(rig.bench.Allocations(), 0);
}

// Without "Loop Mode": Stop after the last event, once, and an engine stop half a second later.
TEST_P(MidiPlayerTest, StopsTheEngineHalfASecondAfterTheEnd) {
  Rig rig(GetParam(), wvtest::SmfFile(0, 96, {wvtest::Track({0x60, 0x90, 0x3C, 0x64})}));
  rig.Run(22050 + 22049);
  EXPECT_EQ(rig.TimesOf(kStop), std::vector<SampleTime>{22050});
  EXPECT_FALSE(rig.bench.StopRequested());
  rig.Run(2);
  EXPECT_TRUE(rig.bench.StopRequested());
  EXPECT_EQ(rig.TimesOf(kStop).size(), 1u);
}

// "Loop Mode" restarts at the sample of the last event with a clock and the tick-0 events. A
// sequence that lasts no sample restarts one sample later (it cannot loop within one sample).
TEST_P(MidiPlayerTest, LoopModeRestartsAtOnce) {
  Rig rig(GetParam(), wvtest::SmfFile(0, 96,
                                      {wvtest::Track({0x00, 0xC0, 0x05,             // tick 0
                                                      0x60, 0x90, 0x3C, 0x64})}));  // tick 96
  rig.Drive(u"Loop Mode").Hold(1);
  rig.Run(22050 * 3 + 10);
  const auto events = rig.Events();
  ASSERT_EQ(events.size(), 7u);
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(events[2 * pass].time, 22050 * pass);
    EXPECT_EQ(events[2 * pass].bytes, (Bytes{0xC0, 0x05}));
    EXPECT_EQ(events[2 * pass + 1].time, 22050 * (pass + 1));
  }
  EXPECT_TRUE(rig.TimesOf(kStop).empty());
  // The restart's clock comes at the same sample, before the tick-0 event.
  const auto& all = rig.out->midi;
  const auto restart = std::find_if(
      all.begin(), all.end(), [](const auto& m) { return m.time == 22050 && m.bytes[0] == 0xC0; });
  ASSERT_NE(restart, all.end());
  EXPECT_EQ((restart - 1)->bytes, Bytes{kClock});
  EXPECT_EQ((restart - 1)->time, 22050);

  Rig instant(GetParam(), wvtest::SmfFile(0, 96, {wvtest::Track({0x00, 0xC0, 0x05})}));
  instant.Drive(u"Loop Mode").Hold(1);
  instant.Run(100);
  EXPECT_LE(instant.Events().size(), 101u);
}

// Tempo: the file's tempo events, "Ignore MIDI tempo Changes", and "Tempo" (10 V = 100 bpm,
// unconnected 12 → 120 bpm) clamped to 10 ... 300 bpm. Division 96 at 44.1 kHz.
TEST_P(MidiPlayerTest, TempoComesFromTheFileOrTheTempoPin) {
  struct Case {
    const char* what;
    std::uint32_t meta;  // microseconds per quarter at tick 8; 0: none
    bool ignore;
    double tempo_pin;  // held from sample 100; 0: unconnected
    double bpm;
  };
  const Case cases[] = {
      {"default", 0, false, 0, 120},     {"500000", 500000, false, 0, 120},
      {"600000", 600000, false, 0, 100}, {"ignored", 600000, true, 0, 120},
      {"pin 0.9", 0, false, 0.9, 90},    {"pin 0.05", 0, false, 0.05, 10},
      {"pin 4.0", 0, false, 4.0, 300},   {"1 us per quarter", 1, false, 0, 300},
  };
  for (const Case& c : cases) {
    const auto m = c.meta;
    Rig rig(GetParam(),
            wvtest::SmfFile(
                0, 96,
                {wvtest::Track({0x08, 0xFF, 0x51, 0x03, std::uint8_t(m >> 16), std::uint8_t(m >> 8),
                                std::uint8_t(m), 0x83, 0x00, 0x90, 0x3C, 0x64})}));
    if (c.ignore) rig.Drive(u"Ignore MIDI tempo Changes").Hold(1);
    if (c.tempo_pin != 0) rig.Drive(u"Tempo").Hold(c.tempo_pin, 100);
    rig.Run(5000);
    EXPECT_DOUBLE_EQ(rig.player->SamplesPerTick(), 44100.0 / (96 * c.bpm / 60)) << c.what;
  }
  // A tempo of 0 and a tempo event shorter than three bytes are skipped.
  for (const Bytes& tempo :
       {Bytes{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}, Bytes{0x00, 0xFF, 0x51, 0x02, 0x09, 0x27}}) {
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0};  // 600000: 100 bpm
    track.insert(track.end(), tempo.begin(), tempo.end());
    track.insert(track.end(), {0x60, 0x90, 0x3C, 0x64});
    const Bytes file = wvtest::SmfFile(0, 96, {wvtest::Track(track)});
    Rig rig(GetParam(), file);
    rig.Run(30000);
    EXPECT_DOUBLE_EQ(rig.player->SamplesPerTick(), 275.625);
    ASSERT_EQ(rig.Events().size(), 1u);
    EXPECT_EQ(rig.Events()[0].time, static_cast<SampleTime>(96 * 275.625));
  }
}

// A streaming "Tempo" is read at its state changes only, not sample by sample.
TEST_P(MidiPlayerTest, AStreamingTempoIsReadAtItsStateChange) {
  Rig rig(GetParam(), wvtest::SmfFile(0, 96, {wvtest::Track({0x83, 0x60, 0x90, 0x3C, 0x64})}));
  rig.Drive(u"Tempo").Stream([](SampleTime t) { return 0.6f + 1e-5f * t; }, 100);
  rig.Run(1000);
  const double read = rig.player->SamplesPerTick();
  const double bpm = 44100.0 * 60 / (96 * read);
  EXPECT_NEAR(bpm, 60.1, 0.15);
  rig.Run(40000);
  EXPECT_EQ(rig.player->SamplesPerTick(), read);
}

// Running status, SysEx (F0 and F7 both go out behind F0), and an unknown chunk between two
// tracks: one message, both tracks play.
TEST_P(MidiPlayerTest, DecodesRunningStatusSysexAndSkipsUnknownChunks) {
  Bytes file = wvtest::SmfFile(
      1, 96, {wvtest::Track({0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64,        // running status
                             0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // SysEx
                             0x00, 0xF7, 0x02, 0x43, 0x12})});                // escape
  const Bytes unknown = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2};
  file.insert(file.end(), unknown.begin(), unknown.end());
  file.insert(file.end(), unknown.begin(), unknown.end());
  const Bytes second = wvtest::Track({0x10, 0xC3, 0x07});
  file.insert(file.end(), second.begin(), second.end());
  file[11] = 2;
  Rig rig(GetParam(), file);
  rig.Run(10000);
  const auto events = rig.Events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
  EXPECT_EQ(events[1].bytes, (Bytes{0x90, 0x3E, 0x64}));
  EXPECT_EQ(events[1].time, events[0].time);
  EXPECT_EQ(events[2].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(events[3].bytes, (Bytes{0xF0, 0x43, 0x12}));
  EXPECT_EQ(events[4].bytes, (Bytes{0xC3, 0x07}));
  EXPECT_EQ(events[4].time, static_cast<SampleTime>(16 * 229.6875));
  EXPECT_EQ(rig.bench.MessageBoxes().size(), 1u);
}

// A "File Name" change while running shows its message and keeps playing the loaded file.
TEST_P(MidiPlayerTest, AFileNameChangeTakesEffectAtTheNextStart) {
  Rig rig(GetParam(), wvtest::SmfFile(0, 96, {wvtest::Track({0x83, 0x60, 0x90, 0x3C, 0x64})}));
  rig.Drive(u"File Name").HoldText(u"popcorn").HoldText(u"other", 1000);
  rig.Run(120000);
  const auto boxes = rig.bench.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"Filename change will take effect next time you push 'Play'"),
            std::u16string::npos);
  EXPECT_EQ(rig.Events().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiPlayerTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

Bytes WithTrackCount(Bytes file, int count) {
  file[10] = std::uint8_t(count >> 8);
  file[11] = std::uint8_t(count);
  return file;
}

// Malformed files, in bounded time and never read past their bytes: what they say, whether the
// engine is asked to stop, and how many events still play.
TEST(MidiPlayer, MalformedFilesPlayWhatIsSound) {
  const Bytes note = wvtest::Track({0x00, 0x90, 0x3C, 0x64});
  Bytes fifty_one = wvtest::SmfFile(1, 96, {});
  for (int i = 0; i < 51; ++i) fifty_one.insert(fifty_one.end(), note.begin(), note.end());
  fifty_one = WithTrackCount(fifty_one, 51);
  Bytes past_end = wvtest::SmfFile(0, 96, {note});
  past_end.insert(past_end.end(), {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00, 0x90, 0x3E, 0x64});
  past_end = WithTrackCount(past_end, 2);
  // Seventeen deltas of 2^28 - 1 ticks: far in the future, never wrapped to the present.
  Bytes far;
  for (int i = 0; i < 17; ++i) far.insert(far.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64});
  const Bytes deltas_past_32_bits = wvtest::SmfFile(0, 0x7FFF, {wvtest::Track(far)});
  struct Case {
    const char* what;
    Bytes file;
    bool write;
    const char16_t* message;  // "" when none
    bool stop;
    std::size_t events;
  };
  const Case cases[] = {
      {"missing",
       {},
       false,
       u"Cannot Find/Load this file.  Check your Audio Preferences",
       false,
       0},
      {"13 bytes",
       {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0},
       true,
       u"This is NOT a Standard MIDI File",
       true,
       0},
      {"RIFF",
       {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96},
       true,
       u"This is NOT a Standard MIDI File",
       true,
       0},
      {"division 0", wvtest::SmfFile(0, 0, {note}), true, u"This is NOT a Standard MIDI File", true,
       0},
      {"header past the end",
       {'M', 'T', 'h', 'd', 0, 0, 1, 0, 0, 0, 0, 1, 0, 96},
       true,
       u"This is NOT a Standard MIDI File",
       true,
       0},
      {"no tracks", WithTrackCount(wvtest::SmfFile(0, 96, {note}), 0), true, u"", true, 0},
      {"51 tracks", fifty_one, true, u"", true, 50},
      {"more tracks declared than present", WithTrackCount(wvtest::SmfFile(1, 96, {note}), 9), true,
       u"", true, 1},
      {"a chunk past the end", past_end, true, u"", true, 2},
      {"division 5", wvtest::SmfFile(0, 5, {note}), true, u"", true, 1},
      {"VLQ off the end", wvtest::SmfFile(0, 96, {wvtest::Track({0x00, 0x90, 0x3C, 0x64, 0x81})}),
       true, u"", true, 1},
      {"data byte after a meta event",
       wvtest::SmfFile(0, 96,
                       {wvtest::Track({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3E,
                                       0x64, 0x00, 0x90, 0x40, 0x64})}),
       true, u"", true, 1},
      {"deltas past 2^32 ticks", deltas_past_32_bits, true, u"", false, 0},
  };
  for (const Case& c : cases) {
    Rig rig(4096, c.file, c.write);
    rig.Run(44100);
    const auto boxes = rig.bench.MessageBoxes();
    if (c.message[0] == 0) {
      EXPECT_TRUE(boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_NE(boxes[0].find(c.message), std::u16string::npos) << c.what;
    }
    EXPECT_EQ(rig.bench.StopRequested(), c.stop) << c.what;
    EXPECT_EQ(rig.Events().size(), c.events) << c.what;
  }
}

// Every truncation of a file plays a prefix of its events, never reading past the bytes.
TEST(MidiPlayer, EveryTruncationPlaysAPrefix) {
  const Bytes file = wvtest::SmfFile(
      1, 96,
      {
          wvtest::Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}),
          wvtest::Track({0x00, 0x90, 0x40, 0x64, 0x10, 0x80, 0x40, 0x00, 0x00, 0xF0, 0x02, 0x01,
                         0xF7, 0x10, 0xC0, 0x05}),
      });
  Rig whole(4096, file);
  whole.Run(10000);
  const auto all = whole.Events();
  ASSERT_EQ(all.size(), 4u);
  for (std::size_t size = 0; size < file.size(); ++size) {
    Rig rig(4096, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
    rig.Run(10000);
    const auto played = rig.Events();
    ASSERT_LE(played.size(), all.size()) << size;
    for (std::size_t i = 0; i < played.size(); ++i) {
      EXPECT_EQ(played[i].bytes, all[i].bytes) << size;
      EXPECT_EQ(played[i].time, all[i].time) << size;
    }
  }
}

// One channel event that midicsv lists: its tick and its bytes.
struct Listed {
  std::uint64_t tick;
  Bytes bytes;
};

// A decimal field of midicsv's output (its leading spaces already gone).
std::uint64_t CsvNumber(std::string_view field) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  EXPECT_TRUE(error == std::errc() && end != field.data()) << field;
  return value;
}

// The ten files of planetblupi-music-midi play every channel event midicsv lists, in order, each
// at its tick x samples per tick (integer bpm from the tempo event) within one sample. midicsv's
// listing is split in place (views, not strings): the tests' own code runs unoptimised.
TEST(MidiPlayer, RealFilesPlayEveryEventOnItsTick) {
  const std::string folder = "/usr/share/planetblupi/music";
  if (!std::filesystem::exists(folder + "/music000.mid")) GTEST_SKIP() << "planetblupi-music-midi";
  for (int n = 0; n < 10; ++n) {
    const std::string name = "music00" + std::to_string(n) + ".mid";
    const std::string path = folder + "/" + name;
    const std::string csv = wvtest::RunCommand("/tmp", "midicsv " + path);
    std::vector<Listed> listed;
    int division = 0;
    std::uint32_t tempo = 500000;
    int tempos = 0;
    std::vector<std::string_view> f;
    for (std::string_view rest = csv; !rest.empty();) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      f.clear();
      for (bool more = true; more;) {
        const std::size_t comma = line.find(',');
        more = comma != std::string_view::npos;
        std::string_view x = line.substr(0, comma);
        x.remove_prefix(std::min(x.find_first_not_of(' '), x.size()));
        f.push_back(x);
        if (more) line.remove_prefix(comma + 1);
      }
      const std::string_view type = f[2];
      const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(CsvNumber(f[i])); };
      const std::uint64_t tick = CsvNumber(f[1]);
      if (type == "Header") division = static_cast<int>(CsvNumber(f[5]));
      if (type == "Tempo") {
        tempo = static_cast<std::uint32_t>(CsvNumber(f[3]));
        ++tempos;
        EXPECT_EQ(tick, 0u) << name;
      }
      const std::pair<std::string_view, int> kinds[] = {
          {"Note_off_c", 0x80},  {"Note_on_c", 0x90}, {"Poly_aftertouch_c", 0xA0},
          {"Control_c", 0xB0},   {"Program_c", 0xC0}, {"Channel_aftertouch_c", 0xD0},
          {"Pitch_bend_c", 0xE0}};
      for (const auto& [kind, status] : kinds) {
        if (type != kind) continue;
        // Made at their size: a byte at a time, the buffer would grow twice per event.
        Bytes bytes(status == 0xE0 ? 3 : f.size() - 3);
        bytes[0] = static_cast<std::uint8_t>(status | at(3));
        if (status == 0xE0) {
          const auto v = CsvNumber(f[4]);
          bytes[1] = std::uint8_t(v & 0x7F);
          bytes[2] = std::uint8_t(v >> 7);
        } else {
          for (std::size_t i = 4; i < f.size(); ++i) bytes[i - 3] = at(i);
        }
        listed.push_back({tick, std::move(bytes)});
      }
    }
    ASSERT_EQ(tempos, 1) << name;
    // The tracks are listed one after another, each in tick order: merging those runs pairwise
    // gives the play order, a track's events and earlier tracks first on equal ticks (what a
    // stable sort by tick gives, at a fraction of a full sort's comparisons).
    std::vector<std::pair<std::uint64_t, std::size_t>> order(listed.size());
    std::vector<std::size_t> runs = {0};
    for (std::size_t i = 0; i < listed.size(); ++i) {
      order[i] = {listed[i].tick, i};
      if (i > 0 && listed[i].tick < listed[i - 1].tick) runs.push_back(i);
    }
    runs.push_back(order.size());
    for (std::size_t width = 1; width + 1 < runs.size(); width *= 2) {
      for (std::size_t r = 0; r + width + 1 < runs.size(); r += 2 * width) {
        const auto at = [&](std::size_t k) {
          return order.begin() + static_cast<std::ptrdiff_t>(runs[std::min(k, runs.size() - 1)]);
        };
        std::inplace_merge(at(r), at(r + width), at(r + 2 * width));
      }
    }

    Rig rig(4096, wvtest::ReadFileBytes(path));
    const double bpm = 60000000 / tempo;
    const double samples_per_tick = 44100.0 / (division * bpm / 60.0);
    const auto last = static_cast<int>(order.back().first * samples_per_tick);
    rig.Run(last + 44100);
    EXPECT_DOUBLE_EQ(rig.player->SamplesPerTick(), samples_per_tick) << name;
    const auto played = rig.Events();
    ASSERT_EQ(played.size(), listed.size()) << name;
    double worst = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
      const Listed& expected = listed[order[i].second];
      ASSERT_EQ(played[i].bytes, expected.bytes) << name << " event " << i;
      worst = std::max(worst, std::abs(played[i].time - expected.tick * samples_per_tick));
    }
    EXPECT_LE(worst, 1.0) << name;
    EXPECT_EQ(rig.TimesOf(kStop).size(), 1u) << name;
  }
}

}  // namespace
}  // namespace midi_player_test
