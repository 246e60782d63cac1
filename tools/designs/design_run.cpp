/*
 * Writes a design to disk as a plug-in's data file, has the application load it, then pulls audio
 * from its engine block by block. The constructor does the whole set-up and stops at the first
 * failed step, leaving the message that makes Ready() false, so check that before running blocks.
 * Render moves its events onto the run's clock and calls RunBlock until the result is full;
 * RunBlock hands over output buffers and due events, then advances the frame counter both share.
 */
#include "tools/designs/design_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>

#include "document/container.h"
#include "engine/fpu.h"
#include "modules/host/ug_vst_in.h"
#include "modules/host/ug_vst_out.h"
#include "platform/archive/class_record.h"
#include "platform/system/design_resource.h"
#include "platform/system/gui_lock.h"
#include "platform/text/wide_string.h"
#include "shell/wavoric_doc.h"
#include "tools/designs/designs.h"

namespace wvdesigns {

DesignRun::DesignRun(std::vector<std::uint8_t> design, float rate, int host_block)
    : host_block_(host_block) {
  // A static initializer runs once per process, so later runs reuse the registration, and the
  // static registry outlives every run.
  static const bool classes_done = [] {
    static wv::ClassRegistry classes;
    RegisterDesignTreeClasses(classes);
    return true;
  }();
  (void)classes_done;
  RegisterDesignModules();
  static std::atomic<int> count{0};
  // The process id separates concurrent processes and the counter separates runs within one, so no
  // two live runs share a folder.
  dir_ = std::filesystem::temp_directory_path() /
         ("wavoric_design_run_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "demo.so") << "plug-in";
  // The design was taken by value, so scrambling it in place leaves the caller's bytes alone.
  wv::ScrambleDesign(design);
  std::ofstream(dir_ / "demo.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(design.data()),
             static_cast<std::streamsize>(design.size()));
  app_.SetModuleRegistry(&registry_);
  if (!app_.InitInstanceWithPath(wv::Widen((dir_ / "demo.so").string()))) {
    error_ = "the design did not load";
    return;
  }
  CContainer* top = app_.GetTopContainer();
  CContainer* root = app_.GetDocument() != nullptr ? app_.GetDocument()->GetRoot() : nullptr;
  if (top == nullptr || root == nullptr) {
    error_ = "the design has no plug-in container";
    return;
  }
  const CWavoricAppVST::VstIoDesign io = app_.AddVstIoModules(*top, *root);
  if (io.input == nullptr || io.output == nullptr) {
    error_ = "the host audio modules are not registered";
    return;
  }
  app_.SetSampleRate(rate);
  app_.SetBlockSize(host_block);
  if (!app_.StartEngineOnRoot(top)) {
    error_ = "the engine did not start";
    return;
  }
  ug_vst_out* out = app_.slots.VstOutput();
  if (app_.slots.VstInput() == nullptr || out == nullptr || out->GetPlugCount() != 3) {
    error_ = "no host MIDI in or not two host outputs";
    return;
  }
  // One block per channel: left uses the first half, right the half starting at host_block_.
  scratch_.assign(2 * static_cast<std::size_t>(host_block), 0.0f);
}

DesignRun::~DesignRun() {
  app_.DestroyEngine();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool DesignRun::RunBlock(const std::vector<MidiEvent>& events, std::size_t* next, float* left,
                         float* right) {
  ScopedFpuGuard fpu;
  wv::AudioThreadScope audio_thread;
  EngineBlockScope scope(app_);
  WvAudioMaster* engine = scope.engine();
  ug_vst_in* in = app_.slots.VstInput();
  ug_vst_out* out = app_.slots.VstOutput();
  if (engine == nullptr || in == nullptr || out == nullptr) return false;
  float* outputs[2] = {left != nullptr ? left : scratch_.data(),
                       right != nullptr ? right : scratch_.data() + host_block_};
  out->SetHostBuffers(outputs, 2);
  in->SetHostBuffers(nullptr, 0);
  const SampleTime block_start = out->clock;
  // With frame_ 128 and blocks of 64, an event at 150 is sent 22 samples in, one at 100 is late
  // and goes at the block's start, and one at 192 waits for the next block.
  for (; *next < events.size() && events[*next].frame < frame_ + host_block_; ++*next) {
    const MidiEvent& event = events[*next];
    // Status sits in the low byte: 0x90, key 60, velocity 100 pack to 0x643C90.
    const std::uint32_t packed = event.status | (event.key << 8) | (event.velocity << 16);
    in->MidiOut().Send(block_start + std::max<std::int64_t>(0, event.frame - frame_), packed);
  }
  const bool ran = engine->ProcessBlock(host_block_);
  frame_ += host_block_;
  return ran;
}

std::vector<std::vector<float>> DesignRun::Render(std::int64_t frames,
                                                  const std::vector<MidiEvent>& events) {
  // The events count from the start of this render.
  std::vector<MidiEvent> shifted = events;
  for (MidiEvent& event : shifted) event.frame += frame_;
  // Whole host blocks, written by the engine straight into the result (the output module
  // replaces every sample of its host buffers).
  const std::int64_t blocks = frames > 0 ? (frames + host_block_ - 1) / host_block_ : 0;
  // 1000 frames in blocks of 256 give 4 blocks, so 1024 samples per channel.
  const auto size = static_cast<std::size_t>(blocks * host_block_);
  std::vector<std::vector<float>> out(2, std::vector<float>(size));
  std::size_t next = 0;
  for (std::size_t done = 0; done < size; done += static_cast<std::size_t>(host_block_)) {
    if (!RunBlock(shifted, &next, out[0].data() + done, out[1].data() + done)) return {{}, {}};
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
  // Stable, so events on the same frame keep the order of `notes`: a note ending where the next
  // listed one starts is released first.
  std::stable_sort(events.begin(), events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
  return events;
}

}  // namespace wvdesigns
