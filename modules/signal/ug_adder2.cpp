/*
 * Sums several audio wires into one output. AddSource attaches wires before the module opens, one
 * input pin per wire, and Open then fixes how many inputs take part. Each state change sorts those
 * inputs into static_sum_ and the inputs_ list, which the process variant picked at that moment
 * reads until the next change.
 */
#include "modules/signal/ug_adder2.h"

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "modules/signal/signal_modules.h"

// Pins.
void ug_adder2::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                   u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                   &out_));
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer, u"In",
                                                   DR_IN, DT_AUDIO, u"0", u"",
                                                   IO_LINEAR_INPUT | IO_MULTI_INPUT));
}

// Returns null once the module is open, as Open has already sized inputs_. The first wire takes
// the "In" pin itself; a later one gets a copy of that pin with its own block storage, so three
// sources leave three input pins.
connector* ug_adder2::AddSource(UPlug* source) {
  if (flags & UGF_OPEN) return nullptr;
  UPlug* in = GetPlug(kIn);
  if (in == nullptr) return nullptr;
  if (!in->IsConnected()) return ConnectPlugs(source, in);
  UPlug* copy = AddPlug(std::make_unique<UPlug>(this, *in));
  copy->CreateValueStorage(BlockSize());
  return ConnectPlugs(source, copy);
}

int ug_adder2::Open() {
  ug_base::Open();
  // Plug 0 is the output, so four plugs give a capacity of 3; the max keeps an empty plug list
  // from giving -1.
  capacity_ = std::max(GetPlugCount() - 1, 0);
  inputs_.assign(capacity_, nullptr);
  return 0;
}

// Folds the inputs that do not stream into one constant and lists the streaming ones, highest
// pin first, then picks the process variant. Only inputs that existed at Open are looked at.
void ug_adder2::OnPlugStateChange(SampleTime time, connector*, state_type) {
  static_sum_ = 0.0f;
  last_streaming_ = -1;
  // The plug count bounds plugs[i] and capacity_ bounds the slots of inputs_, so both limits are
  // needed.
  for (int i = std::min(GetPlugCount() - 1, capacity_); i >= 1; --i) {
    UPlug* in = plugs[i].get();
    float* samples = in->GetSamplePtr();
    if (in->state == ST_RUN && samples != nullptr) {
      inputs_[++last_streaming_] = samples;
    } else {
      // A running input without a sample buffer also lands here and counts with its current value.
      static_sum_ += in->GetCurrentSample();
    }
  }
  UPlug* out = GetPlug(kOut);
  if (last_streaming_ < 0) {
    StartStaticCountdown();
    SetProcess(&ug_adder2::ProcessStatic);
    out->SetState(time, ST_STATIC);
  } else {
    // Held inputs of 0.3 and -0.3 cancel to 0 and take the loop without the constant.
    if (static_sum_ != 0.0f) {
      SetProcess(&ug_adder2::ProcessConstPlusSum);
    } else {
      SetProcess(&ug_adder2::ProcessSum);
    }
    out->SetState(time, ST_RUN);
  }
}

// Process functions. The additions run in a fixed order (entry 0, then from the last entry
// down), so the sum is the same on every run.
void ug_adder2::ProcessStatic(int buffer_offset, int sample_count) {
  float* out = out_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) out[i] = static_sum_;
  staticCountdown -= sample_count;
  if (staticCountdown <= 0) SetProcess(&ug_adder2::SleepProcess);
}

void ug_adder2::ProcessConstPlusSum(int buffer_offset, int sample_count) {
  float* out = out_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) {
    const int s = buffer_offset + i;
    float sum = static_sum_ + inputs_[0][s];
    // With three streaming inputs the order is constant, entry 0, entry 2, entry 1. Float addition
    // depends on order, so another order can change the last bits.
    for (int k = last_streaming_; k >= 1; --k) sum += inputs_[k][s];
    out[i] = sum;
  }
}

void ug_adder2::ProcessSum(int buffer_offset, int sample_count) {
  float* out = out_ + buffer_offset;
  for (int i = 0; i < sample_count; ++i) {
    const int s = buffer_offset + i;
    float sum = inputs_[0][s];
    for (int k = last_streaming_; k >= 1; --k) sum += inputs_[k][s];
    out[i] = sum;
  }
}

// Registration.
namespace {
ug_base* CreateUgAdder2() { return new ug_adder2(); }
}  // namespace

void RegisterUgAdder2(ModuleDatabase& registry) {
  registry.RegisterModule(std::make_unique<Module_Info>(u"Float Adder2", 474, 32829, nullptr,
                                                        &CreateUgAdder2, CF_CONTROL_VIEW_MISC));
}
