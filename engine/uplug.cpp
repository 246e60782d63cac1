#include "engine/uplug.h"

#include <algorithm>
#include <cassert>

#include "engine/samp_block.h"
#include "engine/shared_values.h"
#include "engine/ug_base.h"
#include "platform/system/gui_lock.h"
#include "platform/text/numbers.h"

const char* GetStatString(int state) {
  switch (state) {
    case ST_STOP:
      return "ST_STOP";
    case ST_STATIC:
      return "ST_STATIC";
    case ST_RUN:
      return "ST_RUN";
    default:
      return "GetStatString ERROR";
  }
}

UPlug::UPlug(ug_base* plug_owner, const InterfaceObject& description)
    : owner(plug_owner),
      variable(description.GetVariableAddress()),
      bufferMember(description.GetBufferPointerAddress()),
      direction(description.GetDirection()),
      datatype(description.GetDatatype()),
      id(description.GetId()) {
  if (description.GetFlags() & IO_PARAMETER_SCREEN) direction = direction == DR_IN ? DR_OUT : DR_IN;
  SetFlagsFromDescription(description.GetFlags());
}

UPlug::UPlug(ug_base* plug_owner, int plug_direction, int plug_datatype)
    : owner(plug_owner), direction(plug_direction), datatype(plug_datatype) {}

UPlug::UPlug(ug_base* plug_owner, const UPlug& pattern)
    : owner(plug_owner),
      direction(pattern.direction),
      datatype(pattern.datatype),
      pinFlags(pattern.pinFlags & ~(PF_OWNS_STORAGE | PF_VALUE_PENDING)),
      id(pattern.id) {}

UPlug::~UPlug() {
  DisconnectAll();
  DeleteOwnStorage();
}

void UPlug::DeleteOwnStorage() noexcept {
  switch (ownedKind_) {
    case Owned::kBlock:
      delete static_cast<USampBlock*>(owned_);
      break;
    case Owned::kText:
      delete static_cast<std::u16string*>(owned_);
      break;
    case Owned::kBlob:
      delete static_cast<MpBlob*>(owned_);
      break;
    case Owned::kNone:
      break;
  }
  owned_ = nullptr;
  ownedKind_ = Owned::kNone;
}

void UPlug::SetFlagsFromDescription(int flags) {
  if ((flags & IO_LINEAR_INPUT) == 0) pinFlags |= PF_NON_LINEAR;
  if (flags & IO_MULTI_INPUT) pinFlags |= PF_MULTI_INPUT;
  if (flags & (IO_PARAMETER_SCREEN | IO_PATCH_STORE)) pinFlags |= PF_PARAMETER;
  if (flags & IO_HOST_CONTROL) pinFlags |= PF_HOST_CONTROL;
  if (flags & IO_PASS_TO_RUNTIME) pinFlags |= PF_OLD_SDK_CODEPAGE;
}

void UPlug::CreateValueStorage(int block_size) {
  if (datatype == DT_AUDIO) {
    // Audio pins always use storage of their own; modules reach the samples through their
    // buffer member, filled at Open.
    if (direction == DR_OUT) {
      if (ownedKind_ != Owned::kBlock) {
        auto block = std::make_unique<USampBlock>(block_size);
        DeleteOwnStorage();
        owned_ = block.release();
        ownedKind_ = Owned::kBlock;
      }
      variable = owned_;
      pinFlags |= PF_OWNS_STORAGE;
    } else if (variable != &own_.source_block) {
      own_.source_block = nullptr;
      variable = &own_.source_block;
    }
    return;
  }
  if (variable != nullptr) return;
  switch (datatype) {
    case DT_ENUM:
      variable = &own_.enum_value;
      break;
    case DT_BOOL:
      variable = &own_.bool_value;
      break;
    case DT_FLOAT:
      variable = &own_.float_value;
      break;
    case DT_INT:
      variable = &own_.int_value;
      break;
    case DT_TEXT: {
      auto text = std::make_unique<std::u16string>();
      DeleteOwnStorage();
      owned_ = text.release();
      ownedKind_ = Owned::kText;
      variable = owned_;
      pinFlags |= PF_OWNS_STORAGE;
      break;
    }
    case DT_MIDI:
      own_.midi_slot = nullptr;
      variable = &own_.midi_slot;
      pinFlags |= PF_OWNS_STORAGE;
      break;
    case DT_DOUBLE:
      own_.double_value = 0.0;
      variable = &own_.double_value;
      pinFlags |= PF_OWNS_STORAGE;
      break;
    case DT_BLOB: {
      auto blob = std::make_unique<MpBlob>();
      DeleteOwnStorage();
      owned_ = blob.release();
      ownedKind_ = Owned::kBlob;
      variable = owned_;
      pinFlags |= PF_OWNS_STORAGE;
      break;
    }
    default:
      break;
  }
}

connector* UPlug::Connect(UPlug* from, UPlug* to) {
  if (from == nullptr || to == nullptr || from->direction != DR_OUT || to->direction != DR_IN) {
    return nullptr;
  }
  auto owned = std::unique_ptr<connector>(new connector(from, to));
  from->connectors.push_back(owned.get());
  try {
    to->connectors.push_back(owned.get());
  } catch (...) {
    from->connectors.pop_back();
    throw;
  }
  if (to->datatype == DT_AUDIO && to->variable == &to->own_.source_block) {
    to->own_.source_block = from->GetSampleBlock();
  }
  return owned.release();  // the output's, deleted with it (DeleteConnector)
}

void UPlug::RemoveConnector(connector* wire) {
  auto it = std::find(connectors.begin(), connectors.end(), wire);
  if (it != connectors.end()) connectors.erase(it);
}

void UPlug::DeleteConnector(connector* wire) {
  UPlug* from = wire->from;
  UPlug* to = wire->to;
  from->RemoveConnector(wire);
  to->RemoveConnector(wire);
  if (to->datatype == DT_AUDIO && to->variable == &to->own_.source_block) {
    to->own_.source_block =
        to->connectors.empty() ? nullptr : to->connectors.front()->from->GetSampleBlock();
  }
  delete wire;  // the output's
}

void UPlug::DisconnectAll() {
  while (!connectors.empty()) DeleteConnector(connectors.back());
}

bool UPlug::HasRealSource() const {
  if (direction == DR_OUT) return IsConnected();
  return IsConnected() && (connectors.front()->from->owner->flags & UGF_IO_PASSTHROUGH) == 0;
}

USampBlock* UPlug::GetSampleBlock() const {
  if (datatype != DT_AUDIO || variable == nullptr) return nullptr;
  if (direction == DR_OUT) return static_cast<USampBlock*>(variable);
  return *static_cast<USampBlock* const*>(variable);
}

float* UPlug::GetSamplePtr() const {
  USampBlock* block = GetSampleBlock();
  return block != nullptr ? block->GetBlock() : nullptr;
}

float UPlug::GetCurrentSample() const {
  USampBlock* block = GetSampleBlock();
  if (block == nullptr) return 0.0f;
  const int position = owner->GetBlockPosition();
  if (position < 0 || position >= block->GetSize()) return 0.0f;
  return block->GetBlock()[position];
}

bool UPlug::SetValueFromText(std::u16string_view text) {
  if (datatype == DT_AUDIO) {
    USampBlock* block = GetSampleBlock();
    if (block == nullptr) return false;
    block->SetAll(static_cast<float>(wv::ParseDouble(text).value / 10.0));
    return true;
  }
  if (variable == nullptr) return false;
  switch (datatype) {
    case DT_ENUM:
      *VariableAs<std::int16_t>() = static_cast<std::int16_t>(wv::ParseInt(text).value);
      return true;
    case DT_BOOL:
      *VariableAs<bool>() = wv::ParseInt(text).value != 0;
      return true;
    case DT_INT:
      *VariableAs<std::int32_t>() = wv::ParseInt(text).value;
      return true;
    case DT_DOUBLE:
      *VariableAs<double>() = wv::ParseDouble(text).value;
      return true;
    case DT_FLOAT:
      *VariableAs<float>() = static_cast<float>(wv::ParseDouble(text).value);
      return true;
    case DT_TEXT:
      VariableAs<std::u16string>()->assign(text);
      return true;
    default:
      return false;  // MIDI and blob values do not come from text
  }
}

// The default value the design gives an unconnected input or an output, or that the panel
// changes on a running design:
// 1. MIDI pins and pins joined to a host control ignore it.
// 2. An input whose partner has a redirect passes it on to that redirect.
// 3. An input without wires gets a hidden driver: an output of its datatype on the module the
//    container provides (its I/O module, or its patch parameter setter for a parameter pin),
//    given the value and wired to the input; it is marked pending unless the input is a
//    parameter pin.
// 4. Otherwise the value goes to the output itself, or to the output feeding a wired input,
//    which is marked pending and announced downstream on the audio thread.
// The panel's thread never touches a running graph: it hands the text to the engine, which
// calls this again on the audio thread.
void UPlug::SetDefault(std::u16string_view text) {
  if (datatype == DT_MIDI || (pinFlags & PF_HOST_CONTROL) != 0) return;
  IWvAudioMaster* engine = owner->master;
  if (engine != nullptr && engine->IsRunning() && !wv::IsAudioThread()) {
    engine->QueuePinDefault(owner, index, text);
    return;
  }
  if (direction == DR_IN && partner != nullptr && partner->redirect != nullptr) {
    partner->redirect->SetDefault(text);
    return;
  }
  UPlug* target = this;
  if (direction == DR_IN) {
    if (!IsConnected()) {
      const bool parameter_pin = (pinFlags & PF_PARAMETER) != 0;
      ug_base* host = owner->ProvideDriverModule(parameter_pin);
      if (host == nullptr) {
        // A module outside any container keeps the value on the input itself.
        CreateValueStorage(owner->BlockSize());
        SetValueFromText(text);
        return;
      }
      UPlug* driver = host->AddPlug(std::make_unique<UPlug>(host, DR_OUT, datatype));
      driver->CreateValueStorage(host->BlockSize());
      driver->SetValueFromText(text);
      Connect(driver, this);
      if (!parameter_pin) driver->pinFlags |= PF_VALUE_PENDING;
      if (partner != nullptr) partner->redirect = driver;
      return;
    }
    target = connectors.front()->from;
  }
  target->SetValueFromText(text);
  target->pinFlags |= PF_VALUE_PENDING;
  if (engine != nullptr && engine->IsRunning()) {
    target->owner->FlushPendingOutputs();  // we are on the audio thread
  } else {
    target->owner->PostNotify(1, 0);
  }
}

void UPlug::SetState(SampleTime time, state_type new_state) noexcept {
  if (new_state == state && new_state != ST_STATIC) return;
  if (new_state == ST_STATIC && datatype == DT_AUDIO && state != ST_RUN && time == lastStaticTime) {
    return;
  }
  state = new_state;
  const int type = new_state == ST_RUN ? UET_EVENT_STREAMING_START : UET_EVENT_STREAMING_STOP;
  for (connector* wire : connectors) {
    UPlug* input = wire->to;
    ug_base* receiver = input->owner;
    if (receiver->flags & UGF_ASLEEP) receiver->RemoveStalePinEvents(input->index);
    receiver->PostEvent(time, type, input->index, 0, 0, 0, true);
  }
  if (new_state == ST_STATIC) {
    state = ST_STOP;
    lastStaticTime = time;
  } else {
    lastStaticTime = 0;
  }
}

const char* UPlug::GetDirectionName() const {
  switch (direction) {
    case DR_IN:
      return "DR_IN";
    case DR_OUT:
      return "DR_OUT";
    default:
      return "unknowen";
  }
}
