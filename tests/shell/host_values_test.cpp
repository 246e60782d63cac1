// Every value the host gives plays within its parameter's range: the default instrument built in
// this process as the plug-in's entry builds it (44.1 kHz, 512-frame blocks), driven through its
// VST 2 entries, its GUI lock held from another thread where the host's call must take the queued
// road. A value off the host's 0..1 scale is held to it at the entry and one that is not a number
// dropped, on both roads; a value read from a program or bank chunk is held to its parameter's
// range (not a number: the program's default), in every program; a bank whose reading a damaged
// length would shift, one parameter's values into another's, is refused whole; the panel's and
// the engine's own roads (a typed value, "ppc", "ppca", "setp") hold their values too.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "patch/dsp_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/text/codepage.h"
#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"
#include "shell/wv_vst.h"
#include "tests/shell/effect_in_process.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/measure.h"
#include "tools/designs/designs.h"

namespace host_values_test {
namespace {

namespace vst = wv::vst2;
using Bytes = std::vector<std::uint8_t>;
constexpr int kBlock = 512;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The default instrument in this process, resumed.
class Synth {
 public:
  Synth() {
    EXPECT_FALSE(effect_.Failed());
    if (!effect_.Failed()) effect_.Start(44100.0f, kBlock);
  }
  std::intptr_t Call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                     void* ptr = nullptr) {
    return effect_.Call(opcode, index, value, ptr);
  }
  void Set(int index, float value) { a_->setParameter(a_, index, value); }
  float Get(int index) { return a_->getParameter(a_, index); }
  std::string Display(int index) {
    char text[64] = {};
    Call(vst::effGetParamDisplay, index, 0, text);
    return text;
  }
  // The host parameter whose name starts with `name`.
  int Index(const std::string& name) {
    for (int i = 0; i < a_->numParams; ++i) {
      char text[64] = {};
      Call(vst::effGetParamName, i, 0, text);
      if (std::string(text).rfind(name, 0) == 0) return i;
    }
    ADD_FAILURE() << "no parameter " << name;
    return 0;
  }
  // The peak of both channels over `count` blocks.
  float Blocks(int count) {
    float peak = 0.0f;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < count; ++b) {
      a_->processReplacing(a_, nullptr, outputs, kBlock);
      for (int i = 0; i < kBlock; ++i) {
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) peak = kInf;
      }
    }
    return peak;
  }
  // Both channels of `count` blocks, one after the other.
  std::vector<float> Render(int count) {
    std::vector<float> samples;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < count; ++b) {
      a_->processReplacing(a_, nullptr, outputs, kBlock);
      samples.insert(samples.end(), left.begin(), left.end());
      samples.insert(samples.end(), right.begin(), right.end());
    }
    return samples;
  }
  void Give(std::initializer_list<Bytes> messages) {
    vst::VstEventList list(static_cast<int>(messages.size()));
    for (const Bytes& m : messages) list.Add(0, m.data(), static_cast<int>(m.size()));
    Call(vst::effProcessEvents, 0, 0, list.Block());
  }
  Bytes Chunk(bool preset) { return effect_.Chunk(preset); }
  std::intptr_t SetChunk(Bytes bytes, bool preset) {
    return Call(vst::effSetChunk, preset ? 1 : 0, static_cast<std::intptr_t>(bytes.size()),
                bytes.data());
  }
  // Runs `calls` on this thread while another thread holds the instance's GUI lock.
  void WhileLocked(const std::function<void()>& calls) {
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
      std::lock_guard gui(Effect().App().GuiLock());
      held = true;
      while (!done) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    calls();
    done = true;
    holder.join();
  }
  // A float parameter's minimum and maximum.
  std::pair<float, float> Range(int index) {
    return {FloatOf(Patch(index).GetFieldRaw(FT_RANGE_LO, 0, -1)),
            FloatOf(Patch(index).GetFieldRaw(FT_RANGE_HI, 0, -1))};
  }
  PatchParameter_base& Patch(int index) {
    return *Effect().HostParameters()[index]->GetParameter();
  }
  // Host parameter `index`'s stored value on the panel side and in the engine (a float
  // parameter's 4 bytes, the current program).
  float Panel(int index) { return FloatOf(Patch(index).GetFieldRaw(FT_VALUE, 0, -1)); }
  float Engine(int index) {
    const dsp_patch_parameter_base* twin = Patch(index).GetDspTwin();
    if (twin == nullptr) return kNaN;
    int size = 0;
    const void* data = twin->GetValue(0, size);
    float value = kNaN;
    if (size == 4 && data != nullptr) std::memcpy(&value, data, 4);
    return value;
  }
  // A list parameter's value (4 bytes, the current program) on the panel side and in the engine.
  int PanelInt(int index) { return IntOf(Patch(index).GetFieldRaw(FT_VALUE, 0, -1)); }
  int EngineInt(int index) {
    const dsp_patch_parameter_base* twin = Patch(index).GetDspTwin();
    int size = 0;
    const void* data = twin != nullptr ? twin->GetValue(0, size) : nullptr;
    int value = std::numeric_limits<int>::min();
    if (size == 4 && data != nullptr) std::memcpy(&value, data, 4);
    return value;
  }
  int EngineProgram() {
    dsp_patch_manager* manager = Effect().GetDspPatchManager();
    return manager != nullptr ? manager->GetCurrentPatch() : -1;
  }
  WvVst& Effect() { return effect_.Effect(); }

  static int IntOf(const RawField& raw) {
    int value = std::numeric_limits<int>::min();
    if (raw && raw->size() == 4) std::memcpy(&value, raw->data(), 4);
    return value;
  }
  static float FloatOf(const RawField& raw) {
    float value = kNaN;
    if (raw && raw->size() == 4) std::memcpy(&value, raw->data(), 4);
    return value;
  }

 private:
  wvtest::EffectInProcess effect_{&wvtest::VersionOnlyHost, wvdesigns::DefaultDesign()};
  vst::AEffect* a_ = effect_.AEffect();
};

// The 4 bytes of a float, and where they lie in a chunk (once).
Bytes BytesOf(float value) {
  Bytes bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}
std::size_t FindOnce(const Bytes& chunk, const Bytes& what) {
  std::size_t found = std::string::npos;
  int count = 0;
  for (std::size_t at = 0; at + what.size() <= chunk.size(); ++at) {
    if (std::memcmp(chunk.data() + at, what.data(), what.size()) == 0) {
      found = at;
      ++count;
    }
  }
  EXPECT_EQ(count, 1);
  return found;
}

// A value off the host's scale is held to 0..1 at the entry, on the direct road and on the
// queued one (the lock held elsewhere); one that is not a number is dropped and the value before
// it stays. The host reads the held value back, the engine plays it, the panel shows it.
TEST(HostValues, ValuesOffTheHostsScaleAreHeldAtTheEntry) {
  Synth synth;
  const char* const parameters[] = {"Master Volume", "Pulse Width", "Resonance"};
  EXPECT_EQ(synth.Range(synth.Index("Master Volume")), std::make_pair(-36.0f, 6.0f));
  struct Given {
    float value;
    float read;  // what the host reads back; -1: the value before it
  };
  const Given given[] = {{2.0f, 1.0f},  {10.0f, 1.0f}, {-1.0f, 0.0f},  {1e30f, 1.0f},
                         {kNaN, -1.0f}, {kInf, -1.0f}, {-kInf, -1.0f}, {-1e-30f, 0.0f}};
  for (const bool queued : {false, true}) {
    for (const char* name : parameters) {
      const int index = synth.Index(name);
      const auto [minimum, maximum] = synth.Range(index);
      for (const Given& g : given) {
        SCOPED_TRACE(std::string(name) + (queued ? " queued " : " direct ") +
                     std::to_string(g.value));
        synth.Set(index, 0.25f);
        if (queued) {
          synth.WhileLocked([&] { synth.Set(index, g.value); });
        } else {
          synth.Set(index, g.value);
        }
        const float read = g.read < 0.0f ? 0.25f : g.read;
        EXPECT_EQ(synth.Get(index), read);
        synth.Blocks(1);
        (void)synth.Display(index);  // a call that takes the lock: the panel catches up
        const float value = minimum + (maximum - minimum) * read;
        EXPECT_FLOAT_EQ(synth.Engine(index), value);
        EXPECT_FLOAT_EQ(synth.Panel(index), value);
      }
    }
  }
  // What a host heard as +48 dB: 16 notes at full velocity stay at the loudest the range plays.
  const int volume = synth.Index("Master Volume");
  synth.Set(volume, 10.0f);
  synth.Give({{0x90, 48, 127},
              {0x90, 52, 127},
              {0x90, 55, 127},
              {0x90, 60, 127},
              {0x90, 64, 127},
              {0x90, 67, 127},
              {0x90, 72, 127},
              {0x90, 76, 127},
              {0x90, 79, 127},
              {0x90, 84, 127},
              {0x90, 36, 127},
              {0x90, 40, 127},
              {0x90, 43, 127},
              {0x90, 88, 127},
              {0x90, 91, 127},
              {0x90, 96, 127}});
  EXPECT_LT(synth.Blocks(20), 20.0f);
}

// A value read from a chunk is held to its parameter's range, in the program chunk the host
// gives and in every program of a bank; one that is not a number becomes the program's own
// (the design's). The host reads the held value, the engine plays it, the chunk saved again
// carries it.
TEST(HostValues, ChunkValuesAreHeldToTheirRanges) {
  struct Case {
    float stored;
    float held;  // NaN: the program's own value
  };
  const Case cases[] = {{100.0f, 6.0f}, {1000.0f, 6.0f}, {-1e9f, -36.0f},
                        {kNaN, kNaN},   {-kInf, kNaN},   {-12.5f, -12.5f}};
  for (const bool bank : {false, true}) {
    Synth synth;
    const int volume = synth.Index("Master Volume");
    // The value's place: program 5 of a bank, or the program chunk of program 5.
    synth.Call(vst::effSetProgram, 0, 5);
    const float own = synth.Panel(volume);
    synth.Set(volume, 0.123457f);
    const Bytes marker = BytesOf(synth.Panel(volume));
    const Bytes clean = synth.Chunk(!bank);
    const std::size_t at = FindOnce(clean, marker);
    ASSERT_NE(at, std::string::npos);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(bank ? "bank " : "program ") + std::to_string(c.stored));
      synth.Call(vst::effSetProgram, 0, bank ? 0 : 5);
      synth.Set(volume, 0.5f);
      Bytes chunk = clean;
      const Bytes stored = BytesOf(c.stored);
      std::copy(stored.begin(), stored.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at));
      synth.SetChunk(chunk, !bank);
      if (bank) synth.Call(vst::effSetProgram, 0, 5);
      synth.Blocks(1);
      const float held = std::isnan(c.held) ? own : c.held;
      EXPECT_FLOAT_EQ(synth.Panel(volume), held);
      EXPECT_FLOAT_EQ(synth.Engine(volume), held);
      EXPECT_FLOAT_EQ(synth.Get(volume), (held + 36.0f) / 42.0f);
      const Bytes saved = synth.Chunk(!bank);
      EXPECT_EQ(Synth::FloatOf(Bytes(saved.begin() + static_cast<std::ptrdiff_t>(at),
                                     saved.begin() + static_cast<std::ptrdiff_t>(at) + 4)),
                held);
    }
  }
}

// A list parameter's value read from a program or a bank chunk is held to its list: the nearest
// of its items, so an index past its last item or below its first never reaches the module that
// indexes by it. The host reads back, the panel shows, the engine plays and the chunk saved again
// carries the item, and the instrument sounds as one given that item itself; a value the panel
// types or sends the engine is held the same way.
TEST(HostValues, ListValuesAreHeldToTheirLists) {
  struct Case {
    const char* name;
    int stored;
    int held;
  };
  const Case cases[] = {{"Osc 1 Wave", -5, 0},
                        {"Osc 1 Wave", 200, 6},
                        {"Osc 1 Wave", std::numeric_limits<int>::min(), 0},
                        {"Voice Pitch Bend", 1000, 12},
                        {"Voice Pitch Bend", -3, 0},
                        {"Amp Attack", 24, 23},
                        {"Voice Mode", 3, 2}};
  for (const bool bank : {false, true}) {
    // `given` loads the chunks with the values as stored, `same` with the items they are held to.
    Synth given;
    Synth same;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(bank ? "bank " : "program ") + c.name + " " +
                   std::to_string(c.stored));
      const int index = given.Index(c.name);
      // The value's place in the chunk (the current program's): the one byte two items differ by.
      given.Set(index, 0.0f);
      const Bytes first = given.Chunk(!bank);
      given.Set(index, 1.0f);
      const Bytes second = given.Chunk(!bank);
      ASSERT_EQ(first.size(), second.size());
      std::vector<std::size_t> differ;
      for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] != second[i]) differ.push_back(i);
      }
      ASSERT_EQ(differ.size(), 1u);
      const auto at = static_cast<std::ptrdiff_t>(differ[0]);
      const auto with = [&](int value) {
        Bytes chunk = first;
        std::memcpy(chunk.data() + at, &value, 4);
        return chunk;
      };
      given.SetChunk(with(c.stored), !bank);
      same.SetChunk(with(c.held), !bank);
      EXPECT_EQ(given.PanelInt(index), c.held);
      EXPECT_EQ(given.Get(index), same.Get(index));
      EXPECT_EQ(given.Display(index), same.Display(index));
      EXPECT_FALSE(given.Display(index).empty());
      const Bytes saved = given.Chunk(!bank);
      int carried = 0;
      std::memcpy(&carried, saved.data() + at, 4);
      EXPECT_EQ(carried, c.held);
      // A chord bent up as far as the wheel goes.
      for (Synth* synth : {&given, &same}) {
        synth->Give({{0x90, 48, 100}, {0x90, 55, 100}, {0xE0, 0x7F, 0x7F}});
      }
      const std::vector<float> sound = given.Render(8);
      EXPECT_EQ(given.EngineInt(index), c.held);
      EXPECT_TRUE(sound == same.Render(8)) << "the instrument plays the item it holds";
      for (Synth* synth : {&given, &same}) {
        synth->Give({{0x80, 48, 0}, {0x80, 55, 0}, {0xE0, 0x00, 0x40}});
      }
      EXPECT_TRUE(given.Render(1) == same.Render(1));
    }
  }
  // Typed on the panel, and sent from the panel to the engine.
  Synth synth;
  const int wave = synth.Index("Osc 1 Wave");
  PatchParameter_base& patch = synth.Patch(wave);
  WvVst& effect = synth.Effect();
  CPatchManager& manager = *effect.GetRootContainer()->GetPatchManager();
  for (const auto& [sent, held] : {std::pair{99, 6}, std::pair{-1, 0}}) {
    SCOPED_TRACE(sent);
    {
      std::lock_guard gui(effect.App().GuiLock());
      patch.SetFieldRaw(FT_VALUE, &sent, 4, 0, -1);
    }
    synth.Blocks(1);
    EXPECT_EQ(synth.PanelInt(wave), held);
    EXPECT_EQ(synth.EngineInt(wave), held);
    {
      std::lock_guard gui(effect.App().GuiLock());
      my_string_output_stream out;
      out << false << static_cast<std::int32_t>(synth.Call(vst::effGetProgram))
          << static_cast<std::int32_t>(sent);
      manager.SendToDsp(patch.GetHandle(), "ppc", out.bytes().data(),
                        static_cast<int>(out.bytes().size()));
    }
    synth.Blocks(1);
    EXPECT_EQ(synth.EngineInt(wave), held);
  }
}

// The program chunk of a held note's program with one bit flipped (byte 479, bit 5: "Amp
// Sustain" 80 % read as 1.48e21 %), given while the note sounds: the value is held to 100 % and
// the next blocks play within range.
TEST(HostValues, AProgramChunkWithAFlippedBitPlaysWithinRange) {
  Synth synth;
  const int sustain = synth.Index("Amp Sustain");
  Bytes chunk = synth.Chunk(true);
  ASSERT_GT(chunk.size(), 479u);
  ASSERT_EQ(Synth::FloatOf(Bytes(chunk.begin() + 476, chunk.begin() + 480)), 80.0f)
      << "byte 479 ends the value of Amp Sustain";
  chunk[479] ^= 0x20;
  synth.Give({{0x90, 60, 120}});
  const float before = synth.Blocks(10);
  synth.SetChunk(chunk, true);
  EXPECT_FLOAT_EQ(synth.Panel(sustain), 100.0f);
  EXPECT_EQ(synth.Display(sustain), "100");
  const float after = synth.Blocks(10);
  EXPECT_FLOAT_EQ(synth.Engine(sustain), 100.0f);
  EXPECT_LT(after, 4.0f * before);
}

// Where a program name's length byte in a bank is damaged, the names are read past (or short of)
// their end and every entry after them would be read shifted: one parameter's values taken for
// another's (two bits: "Pulse Width"'s percentages for "Master Volume", +50 dB), enum
// parameters' programs overwritten from a run of zeros. Such a bank, and one whose entries
// otherwise leave their places (a value count these chunks never hold, a type no parameter has,
// bytes after the last entry), is refused whole: every name and value stays, and the user is
// told once.
TEST(HostValues, ABankReadShiftedIsRefusedWhole) {
  Synth synth;
  const Bytes clean = synth.Chunk(false);
  // Where each program name's length byte lies (FF FE FF, the length, the UTF-16 units), and the
  // first entry: its type id, its value count.
  std::int32_t handles = 0;
  std::memcpy(&handles, clean.data() + 4, 4);
  std::size_t at = 8 + 4 * static_cast<std::size_t>(handles) + 4;
  std::vector<std::size_t> lengths;
  for (int k = 0; k < 128; ++k) {
    lengths.push_back(at + 3);
    at += 4 + 2 * std::size_t{clean[at + 3]};
  }
  const std::size_t entries = at;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"two name lengths (programs 29 and 128)",
       [&](Bytes& b) {
         b[lengths[28]] ^= 0x02;
         b[lengths[127]] ^= 0x80;
       }},
      {"one name length (program 1)", [&](Bytes& b) { b[lengths[0]] ^= 0x04; }},
      {"one name length (program 17)", [&](Bytes& b) { b[lengths[16]] ^= 0x01; }},
      {"a value count of 129", [&](Bytes& b) { b[entries + 4] = 129; }},
      {"a value count of 0", [&](Bytes& b) { b[entries + 4] = 0; }},
      {"a type no parameter has", [&](Bytes& b) { b[entries] = 99; }},
      {"a byte after the last entry", [&](Bytes& b) { b.push_back(0); }},
  };
  const int volume = synth.Index("Master Volume");
  const float volume_before = synth.Panel(volume);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bank = clean;
    c.damage(bank);
    wvtest::CaptureNotifier notifier;
    synth.SetChunk(bank, false);
    EXPECT_TRUE(synth.Chunk(false) == clean) << "every name and value as it was";
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(wv::Utf16ToUtf8(notifier.messages[0].text)
                  .rfind("The saved state was not loaded: it "
                         "is damaged",
                         0),
              0u)
        << wv::Utf16ToUtf8(notifier.messages[0].text);
  }
  EXPECT_EQ(synth.Panel(volume), volume_before);
  // The bank as saved loads.
  wvtest::CaptureNotifier notifier;
  synth.SetChunk(clean, false);
  EXPECT_TRUE(notifier.messages.empty());
}

// The panel's and the engine's own roads hold their values: a value typed on the panel
// (field 0), one the engine reports ("ppca", normalised), one the panel sends the engine ("ppc":
// beyond the range, not a number) and a program the panel selects ("setp": one the instrument
// does not have is refused).
TEST(HostValues, ThePanelsAndTheEnginesRoadsHoldTheirValues) {
  Synth synth;
  const int volume = synth.Index("Master Volume");
  PatchParameter_base& patch = synth.Patch(volume);
  WvVst& effect = synth.Effect();
  CPatchManager& manager = *effect.GetRootContainer()->GetPatchManager();
  const auto locked = [&](const std::function<void()>& calls) {
    std::lock_guard gui(effect.App().GuiLock());
    calls();
  };
  // Typed on the panel: 100 dB; then not a number (refused).
  locked([&] {
    const float typed = 100.0f;
    patch.SetFieldRaw(FT_VALUE, &typed, 4, 0, -1);
  });
  synth.Blocks(1);
  EXPECT_FLOAT_EQ(synth.Panel(volume), 6.0f);
  EXPECT_FLOAT_EQ(synth.Engine(volume), 6.0f);
  locked([&] {
    const float typed = kNaN;
    patch.SetFieldRaw(FT_VALUE, &typed, 4, 0, -1);
  });
  EXPECT_FLOAT_EQ(synth.Panel(volume), 6.0f);
  // Normalised from the engine: 3.0.
  locked([&] {
    my_string_output_stream out;
    out << 3.0f;
    my_memory_input_stream in(out.bytes().data(), static_cast<int>(out.bytes().size()));
    patch.OnMessage(MessageId("ppca"), in);
  });
  EXPECT_FLOAT_EQ(synth.Panel(volume), 6.0f);
  // To the engine: -500 dB in the current program, then not a number.
  for (const float sent : {-500.0f, kNaN}) {
    locked([&] {
      my_string_output_stream out;
      out << false << static_cast<std::int32_t>(synth.Call(vst::effGetProgram)) << sent;
      manager.SendToDsp(patch.GetHandle(), "ppc", out.bytes().data(),
                        static_cast<int>(out.bytes().size()));
    });
    synth.Blocks(1);
    EXPECT_FLOAT_EQ(synth.Engine(volume), -36.0f);
  }
  // A program beyond the instrument's 16.
  locked([&] {
    const std::int32_t program = 20;
    manager.SendToDsp(effect.GetRootContainer()->GetHandle(), "setp", &program, 4);
  });
  synth.Blocks(1);
  EXPECT_EQ(synth.EngineProgram(), 0);
}

}  // namespace
}  // namespace host_values_test
