/*
 * Builds note scripts from a stream of choices and plays them through the same patch on several
 * engine roads, comparing the output bit by bit. MakeLaneScript draws from LaneChoices and returns
 * sorted events; LaneRoads keeps one loaded run per available road, and Play renders the script on
 * each in turn. Road 0 is the reference the others are compared with. The runs live on between
 * scripts, so the engine state carries over and the module counters are read before and after each
 * render.
 */
#include "tests/support/lane_roads.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "engine/wv_audio_master.h"
#include "modules/common/ug_adder2.h"
#include "platform/text/wide_string.h"
#include "tools/designs/designs.h"

namespace wvtest {

namespace {

constexpr LaneMode kModes[kLaneRoads] = {LaneMode::kPerClone, LaneMode::kSse2, LaneMode::kAvx2};

// The frames over which a script's notes start (about half a second), and the reference patch's
// amplitude release from its sustain (0.2 s).
constexpr std::int64_t kSpan = 24000;
constexpr std::int64_t kRelease = 8820;

// Null when the engine has no root or the root is not a container; the counting helpers then
// answer 0.
ug_container* RootOf(wvdesigns::DesignRun& run) {
  return dynamic_cast<ug_container*>(run.App().GetEngineRootDsp());
}

// A running total since the modules were made, so one script's share is the difference of two
// calls.
std::int64_t GroupedRuns(wvdesigns::DesignRun& run) {
  ug_container* root = RootOf(run);
  if (root == nullptr) return 0;
  std::int64_t runs = 0;
  for (const ug_base* m : root->ListModules()) runs += m->groupedRuns;
  return runs;
}

// Runs group calls computed for the voices' adders, whose group form is one call per group.
std::int64_t AdderGroupedRuns(wvdesigns::DesignRun& run) {
  ug_container* root = RootOf(run);
  if (root == nullptr) return 0;
  std::int64_t runs = 0;
  for (const ug_base* m : root->ListModules()) {
    if (dynamic_cast<const ug_adder2*>(m) != nullptr) runs += m->groupedRuns;
  }
  return runs;
}

std::int64_t KeptGroupRuns(wvdesigns::DesignRun& run) {
  ug_container* root = RootOf(run);
  if (root == nullptr) return 0;
  std::int64_t runs = 0;
  for (const ug_base* m : root->ListModules()) runs += m->groupsReused;
  return runs;
}

// Empty when the last host block is silent and every voice that holds polyphonic modules is free
// with all of them asleep (off the run list, for a module the voice never puts to sleep); else
// what is not.
std::string WhatIsAwake(wvdesigns::DesignRun& run, const std::vector<std::vector<float>>& out) {
  std::ostringstream found;
  for (std::size_t channel = 0; channel < out.size(); ++channel) {
    const std::vector<float>& samples = out[channel];
    // Start of the last host block, or 0 when the output is shorter than one: 1000 samples at a
    // block of 64 start at 936.
    const std::size_t from =
        samples.size() - std::min<std::size_t>(samples.size(), run.HostBlock());
    for (std::size_t i = from; i < samples.size(); ++i) {
      if (samples[i] != 0.0f) {
        found << "channel " << channel << " sounds (" << samples[i] << " at frame " << i << "); ";
        break;
      }
    }
  }
  ug_container* root = RootOf(run);
  if (root == nullptr) return "no engine root";
  int awake = 0;
  std::vector<const Voice*> busy;
  for (const ug_base* m : root->ListModules()) {
    if ((m->flags & UGF_POLYPHONIC) == 0) continue;
    const Voice* voice = m->GetVoice();
    if (voice != nullptr && voice->state != Voice::kFree &&
        std::find(busy.begin(), busy.end(), voice) == busy.end()) {
      // Many modules share a voice; remembering it here reports it once.
      busy.push_back(voice);
      found << "voice " << voice->index << " is not free (key " << voice->key << "); ";
    }
    // The note receiver is never put to sleep by its voice: it leaves the run list itself.
    const bool resting = (m->flags & UGF_NEVER_SLEEP) != 0 ? m->suspended : m->IsAsleep();
    // Only the first four waking modules are named, to keep the message short, but the count goes
    // on for the total below.
    if (!resting && ++awake <= 4) {
      found << wv::Narrow(m->GetClassName()) << " of voice " << m->voiceNumber << " is awake; ";
    }
  }
  if (awake > 4) found << awake << " polyphonic modules awake in all";
  return found.str();
}

}  // namespace

const char* LaneRoadName(int road) {
  static constexpr const char* kNames[kLaneRoads] = {"per clone", "SSE2", "AVX2"};
  return road >= 0 && road < kLaneRoads ? kNames[road] : "?";
}

bool LaneRoadAvailable(int road) { return road != 2 || ProcessorHasAvx2(); }

int LaneChoices::Below(int n) {
  if (n <= 1) return 0;
  std::uint32_t bits = 0;
  if (data_ != nullptr) {
    // One byte for a small range, two for a larger one.
    const int bytes = n <= 256 ? 1 : 2;
    for (int b = 0; b < bytes; ++b) {
      // The first byte is the high one, and bytes past the end read as 0. For n = 300 the bytes
      // 0x01 0x90 make 400, which the modulo brings to 100.
      bits = (bits << 8) | (used_ < size_ ? data_[used_] : 0u);
      ++used_;
    }
  } else {
    // splitmix64
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // Keeps the upper 32 bits of the mixed 64-bit value.
    bits = static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  return static_cast<int>(bits % static_cast<std::uint32_t>(n));
}

std::string LaneScript::Describe() const {
  std::ostringstream text;
  text << voices << " voices, host block " << host_block << ":";
  constexpr std::size_t kShown = 80;
  for (std::size_t i = 0; i < std::min(events.size(), kShown); ++i) {
    const wvdesigns::MidiEvent& e = events[i];
    text << ' ' << (e.status == 0x90 ? "on" : "off") << int{e.key} << '@' << e.frame;
  }
  if (events.size() > kShown) text << " ... (" << events.size() << " events)";
  return text.str();
}

// Each note is placed relative to the last one kept, then checked against all kept notes for a
// clash on its key. The order of the Below calls is part of the result: adding, removing or moving
// one changes the script that a given seed or fuzz input makes.
LaneScript MakeLaneScript(LaneChoices& choices, int voices, int host_block, int max_notes,
                          bool restrike_held) {
  struct Note {
    std::int64_t on;
    std::int64_t off;
    int key;
    int velocity;
  };
  LaneScript script;
  script.voices = voices;
  script.host_block = host_block;
  // A few keys (many notes meet on one key) or a wide range.
  const int keys = choices.Below(2) == 0 ? 3 + choices.Below(8) : 64;
  // At least one note is tried, even when max_notes is 0 or negative.
  const int count = 1 + choices.Below(std::max(max_notes, 1));
  std::vector<Note> notes;
  for (int n = 0; n < count; ++n) {
    // Fetched anew each turn, because push_back may move the notes and leave an older pointer
    // dangling.
    const Note* before = notes.empty() ? nullptr : &notes.back();
    Note note{};
    switch (choices.Below(8)) {
      case 0:  // a chord with the note before
        note.on = before != nullptr ? before->on : 0;
        break;
      case 1:  // one sample after it
        note.on = before != nullptr ? before->on + 1 : 0;
        break;
      case 2:  // at a host block's edge
        // With blocks of 64, kSpan / host_block is 375, so the start is one of the edges 0, 64,
        // ... 24000. The block size must be positive.
        note.on =
            std::int64_t{host_block} * choices.Below(static_cast<int>(kSpan / host_block) + 1);
        break;
      case 3:  // where the release of the note before ends
        note.on = before != nullptr ? before->off + kRelease : 0;
        break;
      case 4:  // at the note-off of the note before
        note.on = before != nullptr ? before->off : 0;
        break;
      default:
        note.on = choices.Below(static_cast<int>(kSpan));
        break;
    }
    // Starts chained to the note before can drift ever later; the cap at frame 72000 bounds the
    // script's length and render time.
    note.on = std::min(note.on, 3 * kSpan);
    switch (choices.Below(6)) {
      case 0:
        note.off = note.on + 1;
        break;
      case 1:
        note.off = note.on + 1 + choices.Below(128);
        break;
      case 2:
        note.off = note.on + host_block;
        break;
      default:
        note.off = note.on + 200 + choices.Below(20000);
        break;
    }
    // The wide range covers keys 36 to 99, the narrow one at most 36 to 45. A third of the later
    // notes reuse the key before, to provoke clashes.
    note.key = before != nullptr && choices.Below(3) == 0 ? before->key : 36 + choices.Below(keys);
    // Never 0, since MIDI treats a note-on of velocity 0 as a note-off.
    note.velocity = 1 + choices.Below(127);
    const auto held_by_another = [&notes, &note](int key) {
      for (const Note& other : notes) {
        // A note holds its key from on up to but not including off. Notes over 100..300 and
        // 300..400 do not clash, which relies on the sort below putting the note-off first.
        if (other.key == key && other.on < note.off && note.on < other.off) return true;
      }
      return false;
    };
    if (held_by_another(note.key)) {
      if (restrike_held) {
        script.restrikes_held_key = true;
      } else {
        // Tries the keys upward, wrapping from 127 to 0, so the key may leave the range drawn
        // above. A note that finds no free key is dropped, and the script then has fewer than
        // count notes.
        int key = note.key;
        for (int step = 1; step < 128 && held_by_another(key); ++step)
          key = (note.key + step) % 128;
        if (held_by_another(key)) continue;
        note.key = key;
      }
    }
    notes.push_back(note);
  }
  for (const Note& note : notes) {
    script.events.push_back({note.on, 0x90, static_cast<std::uint8_t>(note.key),
                             static_cast<std::uint8_t>(note.velocity)});
    script.events.push_back({note.off, 0x80, static_cast<std::uint8_t>(note.key), 0});
    script.last_note_off = std::max(script.last_note_off, note.off);
  }
  // At one frame the note-offs come first, so a note struck where another on its key ends is no
  // re-strike of a held key.
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const wvdesigns::MidiEvent& a, const wvdesigns::MidiEvent& b) {
                     if (a.frame != b.frame) return a.frame < b.frame;
                     // Events that tie on frame and kind compare equal, so the stable sort keeps
                     // them in the order they were made.
                     return a.status == 0x80 && b.status != 0x80;
                   });
  return script;
}

// An unavailable road keeps a null run, which Play skips. The first road that fails to load ends
// the constructor, and the error then makes Play refuse every script.
LaneRoads::LaneRoads(int voices, int host_block) : voices_(voices), host_block_(host_block) {
  const std::vector<std::uint8_t> design = wvdesigns::ReferencePatch(voices);
  for (int road = 0; road < kLaneRoads; ++road) {
    if (!LaneRoadAvailable(road)) continue;
    runs_[road] = std::make_unique<wvdesigns::DesignRun>(design, kLaneRate, host_block);
    if (!runs_[road]->Ready()) {
      error_ = std::string(LaneRoadName(road)) + ": " + runs_[road]->Error();
      return;
    }
    runs_[road]->App().GetEngine()->SetLaneMode(kModes[road]);
  }
}

LaneRoads::~LaneRoads() = default;

// A refused script returns the outcome untouched, with ran all false and differing_road -1. So -1
// alone does not prove that roads agreed; ran must be read with it.
LaneOutcome LaneRoads::Play(const LaneScript& script) {
  LaneOutcome outcome;
  if (!error_.empty() || script.voices != voices_ || script.host_block != host_block_) {
    return outcome;
  }
  const std::int64_t frames = script.last_note_off + kLaneSettleFrames;
  std::vector<std::vector<float>> out[kLaneRoads];
  for (int road = 0; road < kLaneRoads; ++road) {
    if (runs_[road] == nullptr) continue;
    const std::int64_t runs_before = GroupedRuns(*runs_[road]);
    const std::int64_t kept_before = KeptGroupRuns(*runs_[road]);
    const std::int64_t adder_before = AdderGroupedRuns(*runs_[road]);
    out[road] = runs_[road]->Render(frames, script.events);
    outcome.grouped_runs[road] = GroupedRuns(*runs_[road]) - runs_before;
    outcome.kept_group_runs[road] = KeptGroupRuns(*runs_[road]) - kept_before;
    outcome.adder_grouped_runs[road] = AdderGroupedRuns(*runs_[road]) - adder_before;
    // The comparison below indexes two channels, so a road counts as run only if it gave exactly
    // two and the first has samples.
    outcome.ran[road] = out[road].size() == 2 && !out[road][0].empty();
    outcome.awake[road] =
        outcome.ran[road] ? WhatIsAwake(*runs_[road], out[road]) : "the engine stopped";
  }
  for (int road = 1; road < kLaneRoads && outcome.differing_road < 0; ++road) {
    if (!outcome.ran[0] || !outcome.ran[road]) continue;
    for (int channel = 0; channel < 2; ++channel) {
      const std::vector<float>& a = out[0][static_cast<std::size_t>(channel)];
      const std::vector<float>& b = out[road][static_cast<std::size_t>(channel)];
      for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        // Compares bits, not values: 0.0 and -0.0 count as different, and two NaNs with the same
        // bits as equal.
        if (std::memcmp(&a[i], &b[i], sizeof(float)) == 0) continue;
        const auto frame = static_cast<std::int64_t>(i);
        // Keeps the earlier of the two channels' first differences: left at 500 and right at 320
        // report 320. The outer loop then stops, so later roads are not compared.
        if (outcome.differing_road < 0 || frame < outcome.first_difference) {
          outcome.differing_road = road;
          outcome.first_difference = frame;
        }
        break;
      }
    }
  }
  return outcome;
}

}  // namespace wvtest
