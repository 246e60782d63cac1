#include "shell/wv_vst.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/fpu.h"
#include "engine/sample_rate.h"
#include "engine/ug_container.h"
#include "modules/host/ug_vst_in.h"
#include "patch/dsp_patch_manager.h"
#include "platform/system/gui_lock.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst_editor.h"

namespace wv_vst_cpp {
namespace {

// Serialises whole constructions of instances in one process.
std::mutex& ConstructionLock() {
  static std::mutex lock;
  return lock;
}

// A host text: every control character (and line separator) as the messages write it, "%1B"
// for ESC (wv::EscapeMessageLine): hosts list and print these texts raw, and one ESC or BEL in an
// effect's name makes Ardour's list of plug-ins unreadable. UTF-8 cut on a character boundary to
// `size` - 1 bytes, a mark kept whole or left out, then a zero byte.
void ToHost(std::u16string_view text, void* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::u16string shown;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size();) {
    const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    const std::u16string_view character = text.substr(i, pair ? 2 : 1);
    i += character.size();
    const std::u16string piece = wv::EscapeMessageLine(character);
    const std::size_t piece_bytes = wv::Utf16ToUtf8(piece).size();
    if (bytes + piece_bytes > size - 1) break;
    bytes += piece_bytes;
    shown += piece;
  }
  wv::CopyUtf8ToBuffer(shown, static_cast<char*>(buffer), size);
}

constexpr std::size_t kParameterText = 32;  // 31 bytes and the zero
constexpr std::size_t kNameText = 20;       // effect and program names: 19 and the zero
constexpr std::size_t kVendorText = 32;
constexpr std::size_t kProgramNameIn = 24;  // the most read of a host's program name
constexpr std::size_t kPinLabel = sizeof(wv::vst2::VstPinProperties::label);  // 63 and the zero
constexpr std::size_t kPinShortLabel =
    sizeof(wv::vst2::VstPinProperties::shortLabel);  // 7 and the zero

// The effects whose outbox this thread is sending, innermost first: a host that answers a call
// by calling the effect back on the same thread meets its own send on the stack.
struct OutboxSending {
  const WvVst* effect;
  const OutboxSending* outer;
};
thread_local const OutboxSending* t_outboxSending = nullptr;

bool SendingOutboxOnThisThread(const WvVst* effect) {
  for (const OutboxSending* s = t_outboxSending; s != nullptr; s = s->outer) {
    if (s->effect == effect) return true;
  }
  return false;
}

// Bytes of a speaker arrangement holding `speakers` speakers.
constexpr std::size_t ArrangementBytes(int speakers) {
  return offsetof(wv::vst2::VstSpeakerArrangement, speakers) +
         static_cast<std::size_t>(speakers) * sizeof(wv::vst2::VstSpeakerProperties);
}

std::intptr_t DispatcherEntry(wv::vst2::AEffect* e, std::int32_t opcode, std::int32_t index,
                              std::intptr_t value, void* ptr, float opt) {
  WvVst* effect = WvVst::FromAEffect(e);
  if (effect == nullptr) return 0;
  if (opcode == wv::vst2::effClose) {
    delete effect;
    return 1;
  }
  try {
    return effect->Dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

void ProcessReplacingEntry(wv::vst2::AEffect* e, float** inputs, float** outputs, std::int32_t n) {
  if (WvVst* effect = WvVst::FromAEffect(e)) effect->ProcessReplacing(inputs, outputs, n);
}

void ProcessEntry(wv::vst2::AEffect* e, float** inputs, float** outputs, std::int32_t n) {
  if (WvVst* effect = WvVst::FromAEffect(e)) effect->ProcessAccumulating(inputs, outputs, n);
}

void SetParameterEntry(wv::vst2::AEffect* e, std::int32_t index, float value) {
  WvVst* effect = WvVst::FromAEffect(e);
  if (effect == nullptr) return;
  try {
    effect->SetParameter(index, value);
  } catch (...) {
  }
}

float GetParameterEntry(wv::vst2::AEffect* e, std::int32_t index) {
  WvVst* effect = WvVst::FromAEffect(e);
  return effect != nullptr ? effect->GetParameter(index) : 0.0f;
}

}  // namespace
}  // namespace wv_vst_cpp

// Holds the GUI lock (taken, or adopted from a try-lock) for one entry of the host's or the
// timer's. The outermost scope of the thread collects the calls to the host raised meanwhile,
// posts them before it releases the lock and, once it has, sends the outbox up to them; every
// scope lets the panel side catch up on entry and before it leaves.
class WvVst::GuiScope {
 public:
  explicit GuiScope(WvVst& effect) : effect_(effect), keep_(&effect.keptMessages_) {
    effect_.app_.GuiLock().lock();
    Enter();
  }
  GuiScope(WvVst& effect, std::adopt_lock_t) : effect_(effect), keep_(&effect.keptMessages_) {
    Enter();
  }
  ~GuiScope() {
    try {
      effect_.CatchUpHostWords();
    } catch (...) {
    }
    // A scope inside a call to the host that this thread makes from the outbox (the host called
    // back) sends its own calls itself, within its call, as they come: the outbox's later calls
    // wait for that call to return, and sending them from here would nest one host call inside
    // the other for as long as the outbox lasts.
    std::vector<HostCallBatch::Call> nested;
    std::uint64_t last = 0;
    if (outermost_) {
      try {
        if (wv_vst_cpp::SendingOutboxOnThisThread(&effect_)) {
          nested = batch_.Close();
        } else {
          last = effect_.PostCalls(batch_.Close());
        }
      } catch (...) {
      }
      effect_.batch_ = nullptr;
    }
    effect_.app_.GuiLock().unlock();
    if (last != 0) effect_.SendPostedCalls(last);
    for (const HostCallBatch::Call& call : nested) effect_.SendCall(call);
  }
  GuiScope(const GuiScope&) = delete;
  GuiScope& operator=(const GuiScope&) = delete;

 private:
  void Enter() {
    outermost_ = effect_.batch_ == nullptr;
    if (outermost_) effect_.batch_ = &batch_;
    try {
      effect_.CatchUp();
    } catch (...) {
    }
  }

  WvVst& effect_;
  // What is said meanwhile is the instance's, kept until its editor first opens.
  const wv::MessageKeeperScope keep_;
  HostCallBatch batch_;
  bool outermost_ = false;
};

// A value, program, chunk, copied program or program name the host gave is being applied on the
// panel side: the host made the change, so none of it is told back (no automation, no display
// update).
struct WvVst::HostChange {
  explicit HostChange(WvVst& effect) : effect_(effect) { ++effect_.hostChange_; }
  ~HostChange() { --effect_.hostChange_; }
  HostChange(const HostChange&) = delete;
  HostChange& operator=(const HostChange&) = delete;
  WvVst& effect_;
};

WvVst* WvVst::FromAEffect(wv::vst2::AEffect* effect) {
  if (effect == nullptr || effect->magic != wv::vst2::kEffectMagic) return nullptr;
  return static_cast<WvVst*>(effect->object);
}

WvVst::WvVst(wv::vst2::audioMasterCallback host, const DesignSource& source, bool& failed)
    : host_(host) {
  effect_.magic = wv::vst2::kEffectMagic;
  effect_.dispatcher = &wv_vst_cpp::DispatcherEntry;
  effect_.process = &wv_vst_cpp::ProcessEntry;
  effect_.processReplacing = &wv_vst_cpp::ProcessReplacingEntry;
  effect_.setParameter = &wv_vst_cpp::SetParameterEntry;
  effect_.getParameter = &wv_vst_cpp::GetParameterEntry;
  effect_.numPrograms = 1;
  effect_.ioRatio = 1.0f;
  effect_.object = this;
  effect_.version = 1;
  programParameter_.SetIndex(this, 0);
  std::lock_guard construction(wv_vst_cpp::ConstructionLock());
  failed = !Construct(source);
}

bool WvVst::Construct(const DesignSource& source) {
  std::lock_guard gui(app_.GuiLock());
  const wv::MessageKeeperScope keep(&keptMessages_);
  RegisterPluginTypes();
  bool loaded = false;
  if (source.bytes.empty()) {
    loaded = app_.InitInstanceWithPath(wv::Utf8ToUtf16(source.plugin_path));
  } else {
    if (!source.plugin_path.empty()) app_.SetPluginPath(wv::Utf8ToUtf16(source.plugin_path));
    loaded = app_.CWavoricAppBase::InitInstance() && app_.LoadDocumentFromBytes(source.bytes);
  }
  CWavoricDocVST* document = app_.GetDocument();
  if (!loaded || document == nullptr) return false;
  root_ = document->GetRoot();
  CContainer* top = document->GetTopContainer();
  if (root_ == nullptr || top == nullptr) return false;
  root_->SetCurrentPatch(0);
  const int programs =
      root_->IsPatchAutomated() ? std::clamp(document->GetProgramCount(), 1, kMaxPrograms) : 1;
  effect_.numPrograms = programs;
  programState_ = std::make_unique<PluginProgramState>(programs);
  const CWavoricAppVST::VstIoDesign io = app_.AddVstIoModules(*top, *root_);
  if (io.input == nullptr || io.output == nullptr) return false;
  if (source.complete) source.complete(*top, *io.input, *io.output);
  if (CPatchManager* manager = root_->GetPatchManager()) {
    // The panel, MIDI and the host choose among the programs the host is shown.
    manager->SetProgramCount(programs);
    parameters_ = BuildHostParameters(*manager, this);
    manager->SetHost(this);
    programs_ = manager;
  }
  effect_.numParams = static_cast<std::int32_t>(parameters_.size());
  // The channels wired to the I/O modules: one per audio pin of the root container.
  effect_.numInputs = io.input->CountAudioPlugs(DR_OUT);
  effect_.numOutputs = io.output->CountAudioPlugs(DR_IN);
  pluginFlags_ = document->GetPluginFlags();
  channelVolumeOn_ = (pluginFlags_ & CWavoricDocBase::kPluginChannelVolume) != 0;
  canMono_ = document->PluginCanMono();
  effect_.flags = wv::vst2::effFlagsCanReplacing | wv::vst2::effFlagsProgramChunks;
  if (canMono_) effect_.flags |= wv::vst2::effFlagsCanMono;
  if (pluginFlags_ & CWavoricDocBase::kPluginIsSynth) effect_.flags |= wv::vst2::effFlagsIsSynth;
  inputArrangement_.Allocate(effect_.numInputs, effect_.numInputs);
  outputArrangement_.Allocate(effect_.numOutputs, effect_.numOutputs);
  effect_.uniqueID = document->GetUniqueId();
  // The editor: the idle pass pumps it as well as effEditIdle, so hosts that never call editor
  // idle still see it paint.
  effect_.flags |= wv::vst2::effFlagsHasEditor;
  const ViewRect window = root_->GetWindowRect(VIEW_PANEL);
  const auto size_or = [](int stored, int fallback) {
    return std::clamp(stored > 0 ? stored : fallback, 1, 32767);
  };
  editor_ = std::make_unique<wv_vst_editor>(
      root_, size_or(document->GetPanelWidth(), window.right - window.left),
      size_or(document->GetPanelHeight(), window.bottom - window.top));
  editor_->SetApplication(&app_);
  editor_->SetMessageKeeper(&keptMessages_);
  editor_->SetEngineStoppedQuery([this] { return IsActive() && !app_.IsEngineRunning(); });
  app_.StartIdleTimer();
  return true;
}

WvVst::~WvVst() {
  {
    // An open editor closes before anything of the design goes.
    GuiScope gui(*this);
    editor_.reset();
  }
  app_.StopIdleTimer();
  Suspend();
  {
    GuiScope gui(*this);
    if (root_ != nullptr) {
      if (CPatchManager* manager = root_->GetPatchManager()) manager->SetHost(nullptr);
    }
    app_.CloseAndDestroyEngine();
    while (!parameters_.empty()) parameters_.pop_back();
  }
}

std::intptr_t WvVst::CallHost(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                              void* ptr, float opt) {
  return host_ != nullptr ? host_(&effect_, opcode, index, value, ptr, opt) : 0;
}

// --- The GUI role and what the host is told.

void WvVst::HostCallBatch::Add(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                               float opt) {
  calls_.push_back({opcode, index, value, opt});
}

void WvVst::HostCallBatch::Automate(int index, float value, bool bracket) {
  if (bracket && std::find(bracketed_.begin(), bracketed_.end(), index) == bracketed_.end()) {
    bracketed_.push_back(index);
    Add(wv::vst2::audioMasterBeginEdit, index, 0, 0.0f);
  }
  Add(wv::vst2::audioMasterAutomate, index, 0, value);
}

void WvVst::HostCallBatch::Edit(int index, bool begins) {
  // A control takes hold of a parameter whose reports this batch bracketed: that edit ends first.
  const auto open = std::find(bracketed_.begin(), bracketed_.end(), index);
  if (begins && open != bracketed_.end()) {
    bracketed_.erase(open);
    Add(wv::vst2::audioMasterEndEdit, index, 0, 0.0f);
  }
  Add(begins ? wv::vst2::audioMasterBeginEdit : wv::vst2::audioMasterEndEdit, index, 0, 0.0f);
}

void WvVst::HostCallBatch::UpdateDisplay() {
  if (display_) return;
  display_ = true;
  Add(wv::vst2::audioMasterUpdateDisplay, 0, 0, 0.0f);
}

std::vector<WvVst::HostCallBatch::Call> WvVst::HostCallBatch::Close() {
  for (const int index : bracketed_) Add(wv::vst2::audioMasterEndEdit, index, 0, 0.0f);
  bracketed_.clear();
  display_ = false;
  std::vector<Call> calls;
  calls.swap(calls_);
  return calls;
}

std::uint64_t WvVst::PostCalls(const std::vector<HostCallBatch::Call>& calls) {
  if (calls.empty()) return 0;
  std::lock_guard lock(outboxMutex_);
  outbox_.insert(outbox_.end(), calls.begin(), calls.end());
  return outboxTaken_ + outbox_.size();
}

void WvVst::SendCall(const HostCallBatch::Call& call) noexcept {
  try {
    CallHost(call.opcode, call.index, call.value, nullptr, call.opt);
  } catch (...) {
  }
}

void WvVst::SendPostedCalls(std::uint64_t last) noexcept {
  if (wv_vst_cpp::SendingOutboxOnThisThread(this)) return;
  const wv_vst_cpp::OutboxSending sending{this, wv_vst_cpp::t_outboxSending};
  wv_vst_cpp::t_outboxSending = &sending;
  struct Restore {
    const wv_vst_cpp::OutboxSending* outer;
    ~Restore() { wv_vst_cpp::t_outboxSending = outer; }
  } restore{sending.outer};
  try {
    for (;;) {
      HostCallBatch::Call call{};
      {
        std::lock_guard lock(outboxMutex_);
        if (outbox_.empty() || outboxTaken_ >= last) return;
        call = outbox_.front();
        outbox_.pop_front();
        ++outboxTaken_;
      }
      SendCall(call);
    }
  } catch (...) {
    // Only the mutex can fail here; what waits goes with the next sending.
  }
}

void WvVst::CatchUp() {
  // What the engine said since: a MIDI program change given before the host's next call comes
  // before that call's own change.
  app_.DeliverWaitingMessages();
  CatchUpHostWords();
}

void WvVst::CatchUpHostWords() {
  if (!panelBehind_.exchange(false, std::memory_order_acq_rel)) return;
  // A word carries the program it was given for, so the program's word and the values' words
  // may be taken in any order.
  HostChange host(*this);
  programParameter_.CatchUp();
  for (const auto& parameter : parameters_) parameter->CatchUp();
}

void WvVst::RunIdlePass(wv::HostNotifications& notifications, const std::function<void()>& pass) {
  // The timer holds the GUI lock.
  const wv::MessageKeeperScope keep(&keptMessages_);
  HostCallBatch* const outer = batch_;
  HostCallBatch batch;
  if (outer == nullptr) batch_ = &batch;
  struct Restore {
    WvVst& effect;
    HostCallBatch* outer;
    ~Restore() { effect.batch_ = outer; }
  } restore{*this, outer};
  CatchUp();
  pass();
  CatchUpHostWords();
  if (outer != nullptr) return;
  const std::uint64_t last = PostCalls(batch.Close());
  if (last != 0) notifications.Add([this, last] { SendPostedCalls(last); });
}

void WvVst::NotifyHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, float opt) {
  if (batch_ != nullptr && app_.GuiLock().HeldByThisThread()) {
    batch_->Add(opcode, index, value, opt);
    return;
  }
  CallHost(opcode, index, value, nullptr, opt);
}

bool WvVst::IsUserGesture() const {
  if (programs_ != nullptr && programs_->IsApplyingProgram()) return false;
  return !app_.IsDeliveringEngineMessages();
}

void WvVst::ReportAutomation(int index, float value) {
  if (batch_ == nullptr || !app_.GuiLock().HeldByThisThread()) {
    CallHost(wv::vst2::audioMasterAutomate, index, 0, nullptr, value);
    return;
  }
  const bool held = index >= 0 && index < static_cast<int>(parameters_.size()) &&
                    parameters_[static_cast<std::size_t>(index)]->IsEditOpen();
  batch_->Automate(index, value, !held && IsUserGesture());
}

void WvVst::ReportEdit(int index, bool begins) {
  if (batch_ == nullptr || !app_.GuiLock().HeldByThisThread()) {
    CallHost(begins ? wv::vst2::audioMasterBeginEdit : wv::vst2::audioMasterEndEdit, index, 0,
             nullptr, 0.0f);
    return;
  }
  batch_->Edit(index, begins);
}

void WvVst::UpdateDisplay() {
  // What the host gave itself is not told back to it (Ardour marks the preset it has just chosen
  // or loaded as modified on any display update).
  if (hostChange_ > 0) return;
  TellDisplay();
}

void WvVst::TellDisplay() {
  if (batch_ == nullptr || !app_.GuiLock().HeldByThisThread()) {
    CallHost(wv::vst2::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    return;
  }
  batch_->UpdateDisplay();
}

// --- Parameters and programs.

bool WvVst::TryGuiRole() { return !wv::IsAudioThread() && app_.GuiLock().try_lock(); }

void WvVst::SetParameter(std::int32_t index, float value) {
  if (index < 0 || index >= static_cast<std::int32_t>(parameters_.size())) return;
  // The host's scale is 0..1: a value beyond it is held to it, one that is not a number is
  // dropped (the value before it stays), so neither the engine nor the panel ever sees either.
  if (!std::isfinite(value)) return;
  value = std::clamp(value, 0.0f, 1.0f);
  param_info_new& parameter = *parameters_[static_cast<std::size_t>(index)];
  if (value == parameter.GetValue()) return;
  if (TryGuiRole()) {
    GuiScope gui(*this, std::adopt_lock);
    parameter.SetFromHost(value);
    return;
  }
  // The host's word: the engine takes it at its next block (queued inside a block scope, so the
  // engine cannot go while it goes in), the panel side at the next GUI scope. Without a running
  // engine the panel side sends it on (or marks a stopped engine out of step) when it takes it.
  EngineBlockScope scope(app_);
  parameter.QueueFromHost(value, programState_->GetCurrentProgram(), scope.engine());
  MarkPanelBehind();
}

float WvVst::GetParameter(std::int32_t index) const {
  if (index < 0 || index >= static_cast<std::int32_t>(parameters_.size())) return 0.0f;
  return parameters_[static_cast<std::size_t>(index)]->GetValue();
}

void WvVst::SetProgram(int program) {
  if (root_ == nullptr || programState_ == nullptr) return;  // construction failed
  if (TryGuiRole()) {
    GuiScope gui(*this, std::adopt_lock);
    HostChange host(*this);
    root_->SetCurrentPatch(program);
    return;
  }
  // The host reads the program back at once; the engine takes it at its next block, the panel
  // side at the next GUI scope (until then no other road changes what the host reads). The host
  // chose it: it is not told back, on this road as on the direct one.
  programState_->SetHostProgram(program, true);
  {
    EngineBlockScope scope(app_);
    programParameter_.QueueProgram(program, scope.engine());
  }
  MarkPanelBehind();
}

dsp_patch_manager* WvVst::GetDspPatchManager() {
  ug_base* dsp = root_ != nullptr ? root_->GetDspObject() : nullptr;
  auto* container = dynamic_cast<ug_container*>(dsp);
  return container != nullptr ? dynamic_cast<dsp_patch_manager*>(container->patchManager.get())
                              : nullptr;
}

int WvVst::GetHostProgram() const {
  return programState_ != nullptr ? programState_->GetCurrentProgram() : 0;
}

void WvVst::SelectProgram(int program, std::uint32_t stamp, bool tell_engine) {
  // The host's own program (taken in a host change): the host is not told of it.
  CPatchManager* manager = root_ != nullptr ? root_->GetPatchManager() : nullptr;
  bool taken = false;
  if (manager != nullptr && program >= 0 && program < effect_.numPrograms) {
    taken = manager->TakeProgram(program, stamp, tell_engine);
  }
  if (programState_ == nullptr) return;
  programState_->HostProgramTaken(program);
  if (taken || manager == nullptr) return;
  // Overtaken by a change the host did not make: the host reads the program that plays, and is
  // told so.
  const int read = programState_->GetCurrentProgram();
  programState_->SetCurrentProgram(manager->GetCurrentPatch());
  if (programState_->GetCurrentProgram() != read) TellDisplay();
}

std::uint32_t WvVst::NextProgramStamp() {
  return programs_ != nullptr ? programs_->NextProgramStamp() : 0;
}

void WvVst::SetCurrentProgram(int program) {
  if (programState_ != nullptr) programState_->SetCurrentProgram(program);
}

void WvVst::OnParameterChangedInGui(const PatchParameter_base& parameter, float value) {
  const int index = parameter.GetHostIndex();
  if (index < 0 || index >= static_cast<int>(parameters_.size())) return;
  parameters_[static_cast<std::size_t>(index)]->ReportToHost(value);
}

void WvVst::OnParameterGrabbed(const PatchParameter_base& parameter, bool grabbed) {
  const int index = parameter.GetHostIndex();
  if (index < 0 || index >= static_cast<int>(parameters_.size())) return;
  parameters_[static_cast<std::size_t>(index)]->ReportGrab(grabbed);
}

void WvVst::OnParameterStored(PatchParameter_base& parameter, int patch) {
  const int index = parameter.GetHostIndex();
  if (index < 0 || index >= static_cast<int>(parameters_.size())) return;
  parameters_[static_cast<std::size_t>(index)]->OnStored(patch);
}

void WvVst::CloseEditor() {
  const bool was_open = editor_ != nullptr && editor_->IsOpen();
  if (editor_ != nullptr) editor_->Close();
  // A stopped engine (the panel's space bar stopped it) shows on the panel only: with the panel
  // closed the instrument would stay silent unseen, so it starts again.
  if (was_open && IsActive() && !app_.IsEngineRunning()) app_.ToggleEngine();
  for (const auto& parameter : parameters_) {
    if (!parameter->IsEditOpen()) continue;
    // Let go through the field, so the panel's other watchers hear it too; the host hears the
    // end from there.
    PatchParameter_base* patch = parameter->GetParameter();
    if (patch->IsGrabbed()) {
      const std::uint8_t released = 0;
      patch->SetFieldRaw(FT_GRAB, 0, &released, 1);
    }
    parameter->ReportGrab(false);  // an edit whose grab went some other way
  }
}

// --- The dispatcher.

std::intptr_t WvVst::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                              void* ptr, float opt) {
  switch (opcode) {
    case wv::vst2::effProcessEvents:
      // Usually the audio thread: copied for the next block (the host may reuse its list).
      if (ptr != nullptr) keptEvents_.Keep(*static_cast<const wv::vst2::VstEvents*>(ptr));
      return 1;
    case wv::vst2::effGetProgram:
      // The program chosen last (by the host, the panel or MIDI), without waiting for the lock.
      return programState_ != nullptr ? programState_->GetCurrentProgram() : 0;
    case wv::vst2::effSetProgram:
      if (value < 0 || value >= effect_.numPrograms) return 0;
      SetProgram(static_cast<int>(value));
      return 0;
    case wv::vst2::effMainsChanged:
      if (value != 0) {
        Resume();
      } else {
        Suspend();
      }
      return 0;
    case wv::vst2::effGetVstVersion:
      return 2400;
    case wv::vst2::effGetVendorVersion:
      return 1;
    default:
      break;
  }
  GuiScope gui(*this);
  return DispatchLocked(opcode, index, value, ptr, opt);
}

std::intptr_t WvVst::DispatchLocked(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                    void* ptr, float opt) {
  const auto parameter = [&]() -> param_info_new* {
    if (index < 0 || index >= static_cast<std::int32_t>(parameters_.size())) return nullptr;
    return parameters_[static_cast<std::size_t>(index)].get();
  };
  const auto program_in_range = [&](std::intptr_t program) {
    return program >= 0 && program < effect_.numPrograms;
  };
  switch (opcode) {
    case wv::vst2::effSetProgramName:
      if (ptr != nullptr) {
        HostChange host(*this);
        const char* text = static_cast<const char*>(ptr);
        root_->SetCurrentPatchName(wv::Windows1252ToUtf16(
            std::string_view(text, strnlen(text, wv_vst_cpp::kProgramNameIn))));
      }
      return 0;
    case wv::vst2::effGetProgramName:
      wv_vst_cpp::ToHost(root_->GetCurrentPatchName(), ptr, wv_vst_cpp::kNameText);
      return 0;
    case wv::vst2::effGetParamLabel:
      wv_vst_cpp::ToHost(parameter() != nullptr ? parameter()->GetLabel() : u"", ptr,
                         wv_vst_cpp::kParameterText);
      return 0;
    case wv::vst2::effGetParamDisplay:
      wv_vst_cpp::ToHost(parameter() != nullptr ? parameter()->GetDisplay() : u"", ptr,
                         wv_vst_cpp::kParameterText);
      return 0;
    case wv::vst2::effGetParamName:
      wv_vst_cpp::ToHost(parameter() != nullptr ? parameter()->GetName() : u"", ptr,
                         wv_vst_cpp::kParameterText);
      return 0;
    case wv::vst2::effSetSampleRate:
      // A rate the engine does not run at (0, negative, NaN, infinite, beyond 768 kHz) is
      // refused: the instance keeps the rate it has and sounds as before.
      if (opt != sampleRate_ && IsSupportedSampleRate(opt)) {
        sampleRate_ = opt;
        rateOrSizeChanged_ = true;
      }
      return 0;
    case wv::vst2::effSetBlockSize:
      if (value != blockSize_ && value > 0 && value <= (1 << 20)) {
        blockSize_ = static_cast<int>(value);
        rateOrSizeChanged_ = true;
      }
      return 0;
    case wv::vst2::effGetChunk: {
      if (ptr == nullptr) return 0;
      // The host copies the bytes after the call has returned: they are this thread's own, not
      // the container's (whose buffer the panel's file saves reuse) nor another thread's.
      const std::vector<std::uint8_t>& chunk = GiveChunk(root_->MakeChunk(index != 0));
      *static_cast<void**>(ptr) = const_cast<std::uint8_t*>(chunk.data());
      return static_cast<std::intptr_t>(chunk.size());
    }
    case wv::vst2::effSetChunk: {
      if (ptr == nullptr || value <= 0) return 0;
      HostChange host(*this);
      channelVolumeReset_.store(true, std::memory_order_release);
      return root_->SetChunk(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(ptr),
                                                           static_cast<std::size_t>(value)),
                             index != 0);
    }
    case wv::vst2::effCanBeAutomated:
      return parameter() != nullptr && parameter()->IsAutomatable() &&
                     !parameter()->IsNonAutomatable()
                 ? 1
                 : 0;
    case wv::vst2::effGetProgramNameIndexed:
      if (!program_in_range(index)) return 0;
      wv_vst_cpp::ToHost(root_->GetPatchName(index), ptr, wv_vst_cpp::kNameText);
      return 1;
    case wv::vst2::effCopyProgram: {
      if (!program_in_range(value)) return 0;
      HostChange host(*this);
      root_->CopyPrograms(static_cast<int>(value), static_cast<int>(value));
      return 1;
    }
    case wv::vst2::effGetOutputProperties:
      return GetOutputProperties(index, static_cast<wv::vst2::VstPinProperties*>(ptr)) ? 1 : 0;
    case wv::vst2::effSetSpeakerArrangement:
      return SetSpeakerArrangement(reinterpret_cast<const wv::vst2::VstSpeakerArrangement*>(value),
                                   static_cast<const wv::vst2::VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case wv::vst2::effGetSpeakerArrangement:
      if (value != 0) {
        *reinterpret_cast<wv::vst2::VstSpeakerArrangement**>(value) = inputArrangement_.Get();
      }
      if (ptr != nullptr) {
        *static_cast<wv::vst2::VstSpeakerArrangement**>(ptr) = outputArrangement_.Get();
      }
      return 1;
    case wv::vst2::effGetPlugCategory:
      if (pluginFlags_ & CWavoricDocBase::kPluginIsSynth) return 2;
      return effect_.numInputs > 2 || effect_.numOutputs > 2 ? 7 : 1;
    case wv::vst2::effGetEffectName:
      wv_vst_cpp::ToHost(root_->GetTitle(), ptr, wv_vst_cpp::kNameText);
      return 1;
    case wv::vst2::effGetVendorString:
      wv_vst_cpp::ToHost(app_.GetVendorText(), ptr, wv_vst_cpp::kVendorText);
      return 1;
    case wv::vst2::effGetProductString:
      wv_vst_cpp::ToHost(app_.GetDocument()->GetProductText(), ptr, wv_vst_cpp::kVendorText);
      return 1;
    case wv::vst2::effCanDo: {
      if (ptr == nullptr) return 0;
      const std::string_view text(static_cast<const char*>(ptr),
                                  strnlen(static_cast<const char*>(ptr), 64));
      if (text == "receiveVstMidiEvent") return root_->FindMidiInputPlug() != nullptr ? 1 : -1;
      if (text == "sendVstMidiEvent") return root_->FindMidiOutputPlug() != nullptr ? 1 : -1;
      if (text == "sendVstTimeInfo") {
        return pluginFlags_ & CWavoricDocBase::kPluginSendsTimeInfo ? 1 : -1;
      }
      return 0;
    }
    case wv::vst2::effEditGetRect:
      return editor_ != nullptr && editor_->GetRect(static_cast<wv::vst2::ERect**>(ptr)) ? 1 : 0;
    case wv::vst2::effEditOpen:
      return editor_ != nullptr && editor_->Open(ptr) ? 1 : 0;
    case wv::vst2::effEditClose:
      CloseEditor();
      return 1;
    case wv::vst2::effEditIdle:
      if (editor_ != nullptr) editor_->Idle();
      return 1;
    default:
      return 0;
  }
}

// --- Channel layout.

void WvVst::SpeakerArrangement::Allocate(int capacity, int channels) {
  capacity_ = std::max(capacity, 8);
  storage_.assign(
      (wv_vst_cpp::ArrangementBytes(capacity_) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t),
      0);
  Reset(channels);
}

void WvVst::SpeakerArrangement::Reset(int channels) {
  std::fill(storage_.begin(), storage_.end(), 0);
  Get()->type = wv::vst2::SpeakerArrangementTypeForChannels(channels);
  Get()->numChannels = channels;
}

void WvVst::SpeakerArrangement::Match(const wv::vst2::VstSpeakerArrangement& host) {
  std::fill(storage_.begin(), storage_.end(), 0);
  std::memcpy(storage_.data(), &host,
              wv_vst_cpp::ArrangementBytes(std::clamp(host.numChannels, 0, capacity_)));
}

bool WvVst::SetSpeakerArrangement(const wv::vst2::VstSpeakerArrangement* input,
                                  const wv::vst2::VstSpeakerArrangement* output) {
  if (input == nullptr || output == nullptr) return false;
  // A design that can run mono takes a mono or stereo input whatever its own count (below 3).
  // The host's speakers are read only for a count we accept: never past what we keep.
  const int offered = input->numChannels;
  const bool input_accepted = offered == effect_.numInputs ||
                              (canMono_ && effect_.numInputs < 3 && (offered == 1 || offered == 2));
  if (input_accepted) {
    inputArrangement_.Match(*input);
  } else {
    inputArrangement_.Reset(effect_.numInputs);
  }
  if (output->numChannels != effect_.numOutputs) {
    outputArrangement_.Reset(effect_.numOutputs);
    return false;
  }
  outputArrangement_.Match(*output);
  return input_accepted;
}

const std::vector<std::uint8_t>& WvVst::GiveChunk(std::vector<std::uint8_t> bytes) {
  const std::thread::id thread = std::this_thread::get_id();
  auto slot = std::find_if(givenChunks_.begin(), givenChunks_.end(),
                           [thread](const GivenChunk& given) { return given.thread == thread; });
  if (slot == givenChunks_.end()) {
    if (givenChunks_.size() < kChunkThreads) {
      slot = givenChunks_.insert(givenChunks_.end(), GivenChunk{thread, 0, {}});
    } else {
      slot = std::min_element(
          givenChunks_.begin(), givenChunks_.end(),
          [](const GivenChunk& a, const GivenChunk& b) { return a.asked < b.asked; });
      slot->thread = thread;
    }
  }
  slot->asked = ++chunkAsks_;
  slot->bytes = std::move(bytes);
  return slot->bytes;
}

bool WvVst::GetOutputProperties(int index, wv::vst2::VstPinProperties* properties) {
  if (properties == nullptr) return false;
  std::memset(properties, 0, sizeof *properties);
  // Host outputs only: the container's spare pin is no channel of the host.
  if (index < 0 || index >= effect_.numOutputs) return false;
  IPlug* pin = root_->FindPlug(DR_OUT, DT_AUDIO, index);
  if (pin == nullptr || pin->IsSpare()) return false;
  const bool stereo = effect_.numOutputs >= 2 && effect_.numOutputs % 2 == 0 &&
                      (pluginFlags_ & CWavoricDocBase::kPluginStereoOutputs) != 0;
  properties->flags = wv::vst2::kVstPinIsActive | (stereo ? wv::vst2::kVstPinIsStereo : 0);
  const std::u16string name = pin->GetName();
  wv_vst_cpp::ToHost(name, properties->label, wv_vst_cpp::kPinLabel);
  wv_vst_cpp::ToHost(name, properties->shortLabel, wv_vst_cpp::kPinShortLabel);
  return true;
}

// --- Resume and suspend.

void WvVst::WaitWhileBusy(bool resuming) {
  // Sequentially consistent, as the store of active before it and the block's store of busy
  // and load of active: either the block sees active cleared or this sees it busy.
  for (int poll = 0; poll < kResumePolls; ++poll) {
    if (!busy_.load(std::memory_order_seq_cst)) return;
    if (resuming) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (busy_.load(std::memory_order_seq_cst)) {
    wv::ShowMessage(resuming ? u"Timeout during resume()" : u"Timeout during suspend()",
                    wv::kMbIconError);
  }
}

void WvVst::Resume() {
  GuiScope gui(*this);
  active_.store(false, std::memory_order_seq_cst);
  WaitWhileBusy(true);
  if (rateOrSizeChanged_) {
    app_.CloseAndDestroyEngine();
    rateOrSizeChanged_ = false;
  }
  app_.SetSampleRate(sampleRate_);
  app_.SetBlockSize(blockSize_);
  if (root_->FindMidiInputPlug() != nullptr) NotifyHost(wv::vst2::audioMasterWantMidi, 0, 1, 0.0f);
  eventLossReported_.store(false, std::memory_order_release);
  if (!app_.StartEngineOnRoot(app_.GetTopContainer())) return;
  // All notes off on every channel at the start of the next block, sent by that block: only the
  // audio thread writes into the engine's events, also when the wait above ran out.
  allNotesOff_.fetch_add(1, std::memory_order_acq_rel);
  channelVolumeReset_.store(true, std::memory_order_release);
  active_.store(true, std::memory_order_seq_cst);
}

void WvVst::Suspend() {
  GuiScope gui(*this);
  active_.store(false, std::memory_order_seq_cst);
  WaitWhileBusy(false);
  // Events given for a block that never runs are the host's no longer. Those a host gives while
  // the plug-in is suspended (a program change before the resume) are kept for the first block.
  keptEvents_.DropAllGiven();
  if (WvAudioMaster* engine = app_.GetEngine()) engine->SetRunning(false);
  // An offline render suspends and closes without waiting for an idle pass: what the blocks
  // had to say is shown now.
  app_.DeliverWaitingMessages();
}

// --- Processing.

void WvVst::ProcessReplacing(float** inputs, float** outputs, std::int32_t frames) {
  RunBlock(inputs, outputs, frames, true);
}

void WvVst::ProcessAccumulating(float** inputs, float** outputs, std::int32_t frames) {
  RunBlock(inputs, outputs, frames, false);
}

void WvVst::RunBlock(float** inputs, float** outputs, std::int32_t frames, bool replacing) {
  // A block of no frames (hosts call one to hand over events or values) plays nothing and takes
  // nothing: what the host gave before it, and a resume's All-Notes-Off, wait for the next block
  // with frames, their times counted from its start.
  if (frames <= 0) return;
  wv::AudioThreadScope audio_thread;
  busy_.store(true, std::memory_order_seq_cst);
  int written = 0;  // host outputs the design wrote
  if (active_.load(std::memory_order_seq_cst)) {
    try {
      ScopedFpuGuard fpu;
      EngineBlockScope scope(app_);
      ug_vst_in* in = io_.VstInput();
      ug_vst_out* out = io_.VstOutput();
      if (scope.engine() != nullptr && in != nullptr && out != nullptr) {
        out->SetHostBuffers(outputs, effect_.numOutputs, !replacing);
        in->SetHostBuffers(inputs, effect_.numInputs);
        // Looked at first: the exchange is a locked instruction, and a resume is rare.
        if (allNotesOff_.load(std::memory_order_relaxed) != 0) {
          // On every channel: a design keeps each channel's notes apart.
          for (int n = allNotesOff_.exchange(0, std::memory_order_acq_rel); n > 0; --n) {
            for (std::uint32_t channel = 0; channel < 16; ++channel) {
              in->MidiOut().Send(out->clock, 0x007BB0u | channel);
            }
          }
        }
        if (channelVolumeOn_ && channelVolumeReset_.load(std::memory_order_relaxed) &&
            channelVolumeReset_.exchange(false, std::memory_order_acq_rel)) {
          channelVolume_ = kFullChannelVolume;
          out->SetChannelVolume(out->clock, channelVolume_, true);
        }
        FeedHostEvents(*in, *out, out->clock, frames);
        ReportEventLoss(*scope.engine());
        if (scope.engine()->ProcessBlock(frames)) {
          written = outputs != nullptr ? std::min(out->ChannelCount(), effect_.numOutputs) : 0;
          SendMidiToHost(*out, frames);
        }
      }
    } catch (...) {
      written = 0;
    }
  }
  // The block consumed its events, also when it did not run.
  keptEvents_.TakeAndDrop();
  if (replacing && outputs != nullptr) {
    for (int k = written; k < effect_.numOutputs; ++k) {
      if (outputs[k] != nullptr) {
        std::memset(outputs[k], 0, static_cast<std::size_t>(frames) * sizeof(float));
      }
    }
  }
  // A release store publishes the block's end to the waits that load busy (only the store that
  // starts a block must be ordered before the load of active that follows it).
  busy_.store(false, std::memory_order_release);
}

void WvVst::FeedHostEvents(ug_vst_in& in, ug_vst_out& out, SampleTime block_start, int frames) {
  keptEvents_.Take(
      [&](std::int32_t delta, std::uint32_t message, const std::uint8_t* sysex, int sysex_bytes) {
        // Our copy of the time only: a negative delta is the block start, one past the block its
        // last sample.
        const SampleTime time = block_start + std::clamp(delta, 0, frames - 1);
        if (sysex != nullptr) {
          in.MidiOut().SendBytes(time, sysex, sysex_bytes);
          return;
        }
        in.MidiOut().Send(time, message);
        // The channel volume: CC 7 sets the MSB and clears the LSB, CC 39 sets the LSB.
        const std::uint32_t data = message >> 8;
        if (!channelVolumeOn_ || (message & 0xF0) != 0xB0 || (data & 0x8080) != 0) return;
        const int controller = static_cast<int>(data & 0x7F);
        const int value = static_cast<int>((data >> 8) & 0x7F);
        if (controller == 7) {
          channelVolume_ = value * 128;
        } else if (controller == 39) {
          channelVolume_ = (channelVolume_ & 0x3F80) + value;
        } else {
          return;
        }
        out.SetChannelVolume(time, channelVolume_);
      });
}

void WvVst::ReportEventLoss(WvAudioMaster& engine) {
  const std::int64_t dropped = keptEvents_.DroppedEvents();
  if (dropped == eventLossSeen_) return;
  eventLossSeen_ = dropped;
  // Once per resume, through the engine's messages to the panel side (shown by the idle pass).
  if (eventLossReported_.exchange(true, std::memory_order_acq_rel)) return;
  engine.ShowMessageBox(
      u"Some MIDI from the host was dropped: more came before one block than is kept (2048 "
      u"events and 65536 bytes of SysEx; a longer SysEx message is never kept). No note-off, "
      u"pedal release or controller reset was dropped.",
      0);
}

// Every message "VST Output" kept in the block, in time order, each at its sample (a message
// stamped before the block, which the module never keeps, would go at its start), SysEx whole
// (it lies in one piece in its event): as many calls as the list needs.
void WvVst::SendMidiToHost(ug_vst_out& out, int frames) {
  if (!out.HasHostMidi()) return;
  const SampleTime block_start = out.clock - frames;
  const SampleTime last = std::max(frames - 1, 0);
  const std::uint64_t dropped_before = hostEventList_.Dropped();
  hostEventList_.Clear();
  out.VisitHostMidi([&](SampleTime time, const std::uint8_t* bytes, int length) {
    if (hostEventList_.Size() == hostEventList_.Capacity()) {
      CallHost(wv::vst2::audioMasterProcessEvents, 0, 0, hostEventList_.Block(), 0.0f);
      hostEventList_.Clear();
    }
    const SampleTime delta = std::clamp<SampleTime>(time - block_start, 0, last);
    // The one filler of VST events (platform/vst2); a message without an event form is counted.
    hostEventList_.Add(static_cast<std::int32_t>(delta), bytes, length);
  });
  if (!hostEventList_.Empty()) {
    CallHost(wv::vst2::audioMasterProcessEvents, 0, 0, hostEventList_.Block(), 0.0f);
  }
  out.ReleaseHostMidi();
  out.ReportHostMidiLoss(static_cast<int>(hostEventList_.Dropped() - dropped_before));
}
