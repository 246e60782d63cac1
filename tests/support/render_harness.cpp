/*
 * Renders a design offline by playing the host's part: it loads the design, adds the host audio
 * modules, starts the engine and feeds it audio and MIDI block by block. Each step depends on the
 * one before, and a failure returns at once with `error` set and whatever was rendered so far.
 * `ok` is set only after the last block.
 */
#include "tests/support/render_harness.h"

#include <algorithm>
#include <memory>

#include "document/container.h"
#include "engine/plugin_program_state.h"
#include "kit/vst_io_bridge.h"
#include "modules/host/ug_vst_in.h"
#include "modules/host/ug_vst_out.h"
#include "platform/system/gui_lock.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_app.h"
#include "shell/wavoric_doc.h"
#include "shell/wv_vst.h"

namespace wvtest {
namespace {

// The application with the host bridge and program state an effect would give it.
class HarnessApp final : public CWavoricAppVST {
 public:
  // The engine goes first: its host audio modules clear their entries in `slots`.
  ~HarnessApp() override { CloseAndDestroyEngine(); }

  IVstIoBridge* GetVstIoBridge() override { return &slots; }
  IPluginProgramState* GetProgramState() override { return programs.get(); }

  // Members of this class are destroyed before the base class, so the engine has to be closed in
  // the destructor body, while `slots` still exists.
  VstIoSlots slots;
  std::unique_ptr<PluginProgramState> programs;
};

// Moves what "VST Output" kept for the host in the block into `out`, in time order.
void CollectMidi(ug_vst_out& vst_out, std::int64_t start_offset, std::vector<HarnessMidi>& out) {
  vst_out.VisitHostMidi([&](SampleTime time, const std::uint8_t* bytes, int length) {
    HarnessMidi message;
    // Times become relative to the first host sample: with a start of 96, an event at 612 is
    // reported at 516.
    message.sample = static_cast<std::int64_t>(time) - start_offset;
    message.bytes.assign(bytes, bytes + length);
    out.push_back(std::move(message));
  });
  vst_out.ReleaseHostMidi();
}

}  // namespace

RenderResult RenderDesign(const RenderRequest& request) {
  RenderResult result;
  RegisterPluginTypes();
  HarnessApp app;
  CContainer* top = nullptr;
  CContainer* root = nullptr;
  int channels_in = 0;
  int channels_out = 0;
  {
    std::lock_guard gui(app.GuiLock());
    // The qualified name runs the CWavoricAppBase version even where a derived class overrides it.
    if (!app.CWavoricAppBase::InitInstance() || !app.LoadDocumentFromBytes(request.design)) {
      result.error = "the design does not load";
      return result;
    }
    CWavoricDocVST* document = app.GetDocument();
    root = document != nullptr ? document->GetRoot() : nullptr;
    top = document != nullptr ? document->GetTopContainer() : nullptr;
    if (root == nullptr || top == nullptr) {
      result.error = "the design has no plug-in container";
      return result;
    }
    root->SetCurrentPatch(0);
    // A count of 0 still gives one program. Until this line GetProgramState answers null.
    app.programs = std::make_unique<PluginProgramState>(
        std::clamp(document->GetProgramCount(), 1, WvVst::kMaxPrograms));
  }
  const CWavoricAppVST::VstIoDesign io = app.AddVstIoModules(*top, *root);
  if (io.input == nullptr || io.output == nullptr) {
    result.error = "the host audio modules are not registered";
    return result;
  }
  if (request.complete) {
    // The callback runs before the plugs are counted, so channels it adds are included.
    std::lock_guard gui(app.GuiLock());
    request.complete(*top, *io.input, *io.output);
  }
  channels_in = io.input->CountAudioPlugs(DR_OUT);
  channels_out = io.output->CountAudioPlugs(DR_IN);
  if (!app.SetSampleRate(request.sample_rate) || !app.SetBlockSize(request.block_size) ||
      !app.StartEngineOnRoot(top)) {
    result.error = "the engine does not start";
    return result;
  }
  ug_vst_in* in = app.slots.VstInput();
  ug_vst_out* out = app.slots.VstOutput();
  if (in == nullptr || out == nullptr) {
    result.error = "the host audio modules did not open";
    return result;
  }
  result.input_channels = channels_in;

  // A negative count becomes 0: no block runs, each output is empty and the result is still ok.
  const std::int64_t frames = std::max<std::int64_t>(request.frames, 0);
  std::vector<float> silence(static_cast<std::size_t>(request.block_size), 0.0f);
  result.outputs.assign(static_cast<std::size_t>(channels_out),
                        std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
  std::vector<const float*> input_pointers(static_cast<std::size_t>(channels_in));
  std::vector<float*> output_pointers(static_cast<std::size_t>(channels_out));
  const std::int64_t start = out->clock;  // the engine's time of the first host sample
  std::size_t next_midi = 0;
  for (std::int64_t at = 0; at < frames; at += request.block_size) {
    // The last block may be short: 1000 frames in blocks of 512 run as 512 and 488.
    const int n = static_cast<int>(std::min<std::int64_t>(request.block_size, frames - at));
    for (int c = 0; c < channels_in; ++c) {
      // An input is used only if it covers the whole block. With 1000 samples and two blocks of
      // 512, the second needs 1024 and gets silence.
      const bool given = c < static_cast<int>(request.inputs.size()) &&
                         static_cast<std::int64_t>(request.inputs[c].size()) >= at + n;
      input_pointers[c] = given ? request.inputs[c].data() + at : silence.data();
    }
    for (int c = 0; c < channels_out; ++c) output_pointers[c] = result.outputs[c].data() + at;
    // Idle work runs between blocks, before the audio scopes open; those close at the end of each
    // pass.
    if (at > 0 && request.idle_passes) app.OnIdle();
    wv::AudioThreadScope audio_thread;
    EngineBlockScope scope(app);
    if (scope.engine() == nullptr) {
      result.error = "the engine went away";
      return result;
    }
    out->SetHostBuffers(output_pointers.data(), channels_out);
    in->SetHostBuffers(input_pointers.data(), channels_in);
    const SampleTime block_start = out->clock;
    // Events must be sorted by `sample`, since a later one at the front holds back those behind
    // it. An event at 600 in the block at 512 is sent at block_start + 88; an overdue one goes at
    // the block's start.
    for (; next_midi < request.midi_in.size() && request.midi_in[next_midi].sample < at + n;
         ++next_midi) {
      const HarnessMidi& m = request.midi_in[next_midi];
      const SampleTime time = block_start + std::max<std::int64_t>(m.sample - at, 0);
      if (m.bytes.size() > 3 || (!m.bytes.empty() && m.bytes[0] == 0xF0)) {
        in->MidiOut().SendBytes(time, m.bytes.data(), static_cast<int>(m.bytes.size()));
      } else if (!m.bytes.empty()) {
        std::uint32_t packed = 0;
        // The first byte goes lowest: 90 3C 64 packs to 0x643C90. Empty messages are passed over.
        for (std::size_t k = 0; k < m.bytes.size(); ++k) packed |= m.bytes[k] << (8 * k);
        in->MidiOut().Send(time, packed);
      }
    }
    if (!scope.engine()->ProcessBlock(n)) {
      result.error = "the engine refused a block";
      return result;
    }
    // Collected after each block; `start` is fixed, so sample positions run on across blocks.
    CollectMidi(*out, start, result.midi_out);
  }
  if (request.idle_passes) app.OnIdle();
  result.ok = true;
  return result;
}

}  // namespace wvtest
