// Run-time pins and wires. A UPlug is one pin of one run-time module: owner, direction,
// datatype, the variable that holds its value, its wires and, for audio, the sample block that
// carries the signal (an output owns its block; every input wired to it reads that same block).
// Values other than audio travel as pin events that the receiving module applies at their time.
//
// Contract: wiring and storage are set up before the engine runs (they allocate). On a running
// engine everything but SetDefault runs on the audio thread; SetDefault from any other thread
// is carried to the audio thread as a message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface_object.h"
#include "engine/sample_time.h"

class ug_base;
class UPlug;
class USampBlock;
class MpBlob;

enum state_type : int { ST_STOP = 0, ST_STATIC = 1, ST_RUN = 2 };

// "ST_STOP", "ST_STATIC", "ST_RUN", or "GetStatString ERROR" for any other value.
const char* GetStatString(int state);

// Run-time pin flags.
enum UPlugFlags : std::uint32_t {
  PF_NON_LINEAR = 0x2,
  PF_POLY_FED = 0x4,
  PF_MULTI_INPUT = 0x10,
  PF_VALUE_PENDING = 0x20,  // a value was set that still has to be sent downstream
  PF_OWNS_STORAGE = 0x40,
  PF_PARAMETER = 0x80,
  PF_HOST_CONTROL = 0x100,
  PF_OLD_SDK_CODEPAGE = 0x200,
};

// One wire from an output to an input. Owned by its output pin; listed by both ends.
class connector {
 public:
  UPlug* from;
  UPlug* to;

 private:
  friend class UPlug;
  connector(UPlug* output, UPlug* input) : from(output), to(input) {}
};

class UPlug {
 public:
  // From a description: variable, buffer member, direction (inverted by IO_PARAMETER_SCREEN),
  // datatype, id and the run-time flags.
  UPlug(ug_base* owner, const InterfaceObject& description);
  // A pin with no description (id -1).
  UPlug(ug_base* owner, int direction, int datatype);
  // Direction, datatype, flags and id of the pattern; no variable.
  UPlug(ug_base* owner, const UPlug& pattern);
  ~UPlug();
  UPlug(const UPlug&) = delete;
  UPlug& operator=(const UPlug&) = delete;

  // Gives a pin without a bound variable its own storage (audio pins always use their own): an
  // audio output a block of `block_size` (the owner's engine's sub-block size), an audio input a
  // slot for its source's block, other datatypes a value of their own. Set-up only.
  void CreateValueStorage(int block_size);

  // Wires `from` (an output) to `to` (an input) and links an audio input to the output's block.
  // Set-up only. Null when the pins do not make a wire (same direction).
  static connector* Connect(UPlug* from, UPlug* to);
  // Deletes one wire (from both ends) / every wire of this pin.
  static void DeleteConnector(connector* wire);
  void DisconnectAll();
  void RemoveConnector(connector* wire);  // from this pin's list only

  bool IsConnected() const { return !connectors.empty(); }
  bool HasRealSource() const;

  USampBlock* GetSampleBlock() const;
  float* GetSamplePtr() const;
  // The sample at the owner's block position; 0 when there is no block.
  float GetCurrentSample() const;

  // Parses the text into the variable by datatype (audio: every sample of the block set to the
  // number / 10). Answers false when the pin has nowhere to put it.
  bool SetValueFromText(std::u16string_view text);
  // The default value the design or the panel gives this pin (see the source for the rules).
  void SetDefault(std::u16string_view text);
  // Tells every module wired to this output that it streams (ST_RUN) or holds a new value
  // (ST_STATIC, ST_STOP). Audio thread.
  void SetState(SampleTime time, state_type new_state) noexcept;
  const char* GetDirectionName() const;

  template <typename T>
  T* VariableAs() const {
    return static_cast<T*>(variable);
  }

  // Laid out without holes: a pin is about 120 bytes, and a design of 16 voices has thousands.
  ug_base* owner;
  void* variable = nullptr;
  float** bufferMember = nullptr;
  UPlug* partner = nullptr;
  UPlug* redirect = nullptr;
  // Every wire of the pin; an output owns its wires (each one's `from` is the output).
  std::vector<connector*> connectors;
  SampleTime lastStaticTime = -1;
  int direction = DR_IN;
  int datatype = DT_FLOAT;
  std::uint32_t pinFlags = 0;
  state_type state = ST_STOP;
  int id = -1;
  int index = -1;

 private:
  void SetFlagsFromDescription(int description_flags);
  void DeleteOwnStorage() noexcept;
  // Own storage: values of up to 8 bytes and the audio input's source slot live inline; a sample
  // block, a text or a blob on the heap (`owned_`, of the kind `ownedKind_` says).
  union {
    std::int32_t int_value;
    std::int16_t enum_value;
    float float_value;
    bool bool_value;
    double double_value;
    void* midi_slot;
    USampBlock* source_block;
  } own_{};
  void* owned_ = nullptr;
  enum class Owned : std::uint8_t { kNone, kBlock, kText, kBlob };
  Owned ownedKind_ = Owned::kNone;
};
