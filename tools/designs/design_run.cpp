#include "tools/designs/design_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>

#include "document/container.h"
#include "engine/fpu.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"
#include "modules/midi/ug_midi_in.h"
#include "modules/utility/ug_voice_combiner.h"
#include "platform/archive/class_record.h"
#include "platform/system/design_resource.h"
#include "platform/text/wide_string.h"
#include "tools/designs/designs.h"

namespace wvdesigns {

DesignRun::DesignRun(std::vector<std::uint8_t> design, float rate, int host_block)
    : host_block_(host_block) {
  static const bool classes_done = [] {
    static wv::ClassRegistry classes;
    RegisterDesignTreeClasses(classes);
    return true;
  }();
  (void)classes_done;
  RegisterDesignModules();
  static std::atomic<int> count{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("wavoric_design_run_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "demo.so") << "plug-in";
  wv::ScrambleDesign(design);
  std::ofstream(dir_ / "demo.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(design.data()),
             static_cast<std::streamsize>(design.size()));
  app_.SetModuleRegistry(&registry_);
  if (!app_.InitInstanceWithPath(wv::Widen((dir_ / "demo.so").string()))) {
    error_ = "the design did not load";
    return;
  }
  app_.SetSampleRate(rate);
  app_.SetBlockSize(host_block);
  if (!app_.StartEngineOnRoot(app_.GetTopContainer())) {
    error_ = "the engine did not start";
    return;
  }
  auto* root = dynamic_cast<ug_container*>(app_.GetEngineRootDsp());
  for (ug_base* module : root != nullptr ? root->ListModules() : std::vector<ug_base*>{}) {
    if (auto* midi = dynamic_cast<ug_midi_in*>(module)) midi_ = midi;
    if (dynamic_cast<ug_voice_combiner*>(module) != nullptr) outputs_.push_back(module);
  }
  if (midi_ == nullptr || outputs_.size() != 2) error_ = "no MIDI In or not two outputs";
}

DesignRun::~DesignRun() {
  app_.DestroyEngine();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::int64_t DesignRun::DroppedEvents() const {
  return midi_ != nullptr ? midi_->DroppedRecords() : 0;
}

bool DesignRun::RunBlock(const std::vector<MidiEvent>& events, std::size_t* next, float* left,
                         float* right) {
  ScopedFpuGuard fpu;
  EngineBlockScope scope(app_);
  WvAudioMaster* engine = scope.engine();
  if (engine == nullptr || midi_ == nullptr) return false;
  for (; *next < events.size() && events[*next].frame < frame_ + host_block_; ++*next) {
    const MidiEvent& event = events[*next];
    const std::uint8_t bytes[3] = {event.status, event.key, event.velocity};
    midi_->QueueMidi(engine->GetNow() + std::max<std::int64_t>(0, event.frame - frame_), bytes, 3);
  }
  const bool ran = engine->ProcessBlock(host_block_);
  frame_ += host_block_;
  if (ran && engine->GetBlockSize() == host_block_) {
    float* channels[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
      if (channels[c] == nullptr) continue;
      const float* samples = outputs_[c]->GetPlug(0)->GetSamplePtr();
      std::copy_n(samples, host_block_, channels[c]);
    }
  }
  return ran;
}

std::vector<std::vector<float>> DesignRun::Render(std::int64_t frames,
                                                  const std::vector<MidiEvent>& events) {
  // The events count from the start of this render.
  std::vector<MidiEvent> shifted = events;
  for (MidiEvent& event : shifted) event.frame += frame_;
  std::vector<std::vector<float>> out(2);
  std::vector<float> left(host_block_), right(host_block_);
  std::size_t next = 0;
  for (std::int64_t done = 0; done < frames; done += host_block_) {
    if (!RunBlock(shifted, &next, left.data(), right.data())) return {{}, {}};
    out[0].insert(out[0].end(), left.begin(), left.end());
    out[1].insert(out[1].end(), right.begin(), right.end());
  }
  return out;
}

std::vector<MidiEvent> NoteEvents(const std::vector<NoteSpan>& notes, float rate) {
  std::vector<MidiEvent> events;
  for (const NoteSpan& note : notes) {
    const auto key = static_cast<std::uint8_t>(note.key);
    events.push_back({std::llround(note.on_s * rate), 0x90, key, 100});
    events.push_back({std::llround(note.off_s * rate), 0x80, key, 0});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
  return events;
}

}  // namespace wvdesigns
