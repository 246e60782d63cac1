// Persistent parameter types: patch parameters are stored and rebuilt by number. The stored
// design and the patch-memory chunk write a type id in front of each parameter, and the DSP-side
// patch manager makes the DSP twin of a panel-side parameter from the DSP type id that parameter
// names. The registry maps each id to a factory.
//
// Ids of the DSP side (registered by RegisterDspPatchParameterTypes):
//   20 text (file name)  21 int enum  22 float ranged  23 bool  24 int ranged  28 blob
// Ids of the panel side (RegisterPanelPatchParameterTypes, patch_parameter_typed.h):
//   0 int enum  1 text (file name)  4 bool  6 float ranged  8 int ranged  10 blob
//   25 "Program"  26 "Program Name"  27 "Program Names List" (host controls)
//
// Threads: registration runs once, before first use (RegisterPatchParameterTypes is guarded by
// std::call_once). Create runs on the GUI thread while designs are read and engines are built,
// never on the audio thread; the registry takes a mutex so that two instances may build at once.
#pragma once

#include <map>
#include <memory>
#include <mutex>

// The common base of everything the registry makes (panel-side and DSP-side patch parameters).
class PersistentParameter {
 public:
  virtual ~PersistentParameter() = default;
};

class PersistanceRegister_base {
 public:
  virtual ~PersistanceRegister_base() = default;
  // A new, default-constructed object of the registered class.
  virtual std::unique_ptr<PersistentParameter> Create() const = 0;
};

template <typename T, int N>
class PersistanceRegister final : public PersistanceRegister_base {
 public:
  static constexpr int kId = N;
  std::unique_ptr<PersistentParameter> Create() const override { return std::make_unique<T>(); }
};

class PersistentTypeRegistry {
 public:
  // Enters the factory when the id is not present yet and answers whether it did; an id already
  // present keeps its first factory.
  bool Register(int id, std::unique_ptr<PersistanceRegister_base> factory);
  template <typename T, int N>
  bool Register() {
    return Register(N, std::make_unique<PersistanceRegister<T, N>>());
  }
  // A new object of the id's class; null when the id is not registered.
  std::unique_ptr<PersistentParameter> Create(int id) const;
  bool IsRegistered(int id) const;

 private:
  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<PersistanceRegister_base>> factories_;
};

// The process-wide registry, made on first use and destroyed at exit.
PersistentTypeRegistry& GetPersistentTypes();

// The DSP-side persistent type ids.
enum DspPatchParameterTypeId : int {
  kDspTypeText = 20,
  kDspTypeEnum = 21,
  kDspTypeFloat = 22,
  kDspTypeBool = 23,
  kDspTypeInt = 24,
  kDspTypeBlob = 28,
};

// The DSP twin's type id for a pin datatype (that is, for a panel-side type id): enum 21, text 20,
// bool 23, float 22, int 24, blob 28; -1 for datatypes without a twin.
int DspTypeIdForDatatype(int datatype);

// Registers the DSP-side types into `registry` (no once-guard: a test's own registry).
void RegisterDspPatchParameterTypes(PersistentTypeRegistry& registry);
// Registers the patch folder's types (both sides) in the process-wide registry, once.
void RegisterPatchParameterTypes();
