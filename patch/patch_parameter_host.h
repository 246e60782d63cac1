// Host-control patch parameters: values that do not live in a module's patch memory but that
// panel controls and automation reach through the same field protocol as any patch parameter:
// the current program, its name, the list of all program names, the MIDI input channel, the voice
// allocation mode and the patch commands. PatchParameter_host<T,M> keeps no value of its own;
// field 0 reads GetHostValue and writes SetHostValue, which each concrete class supplies.
//
//   class                                  name                     T     metadata
//   PatchParameter_host_Program            "Program"                int   range 0..127
//   PatchParameter_host_ProgramName        "Program Name"           text  no extension
//   PatchParameter_host_ProgramNamesList   "Program Names List"     text  no extension
//   PatchParameter_host_MidiChannelIn      "Midi Channel In"        int   range 0..16
//   PatchParameter_host_PatchCommands      "Patch Commands"         int   enum list
//   PatchParameter_host_VoiceAllocationMode "Voice Allocation Mode" int   range 0..10
//
// Host controls have no DSP twin, are never written into the chunk (persistent type id -1, the
// persistent flag clear) and are private (never listed to the host). Field 16 reads 1; field 13
// has no value (reading gives none, writing only tells the manager).
//
// "Program" takes programs 0..127 only, and "Midi Channel In" the manager's channel encoding
// (-1 all, 0..15; its stored range text stays 0..16): other values are refused.
//
// GUI thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/enum_list.h"
#include "engine/interface_object.h"
#include "patch/patch_parameter.h"
#include "values/metadata_ranged.h"

template <typename T, typename M>
class PatchParameter_host : public PatchParameter_base, public M {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, std::u16string>);

 public:
  static constexpr bool kText = std::is_same_v<T, std::u16string>;
  static constexpr bool kRanged = std::is_same_v<M, MetaData_ranged<int>>;
  static constexpr bool kEnum = std::is_same_v<M, MetaData_enum>;

  PatchParameter_host();

  // --- The host value.
  virtual bool Reserved28(int) { return false; }
  virtual T GetHostValue(int voice) = 0;
  virtual void SetHostValue(const T& value, int voice) = 0;
  // GetHostValue (voice 0): int32 as 4 bytes, text as an int32 count and UTF-16 code units.
  virtual void WriteHostValue(my_output_stream& out);

  bool HasDspSide() const override { return false; }
  void SerializePatches(wv::Archive&, int, int, bool) override {}
  void WriteMetaData(my_output_stream&) override {}
  void SendMetaDataToDsp() override {}
  void CopyPatch(int, int, int) override {}
  void SetDefaultText(std::u16string_view) override {}
  void CopyMetaDataToDsp(dsp_patch_parameter_base&) override {}
  // One value from the DSP side, applied with SetHostValue (voice 0).
  void ReadPatchValues(my_input_stream& in) override;
  void OnPatchChange(int) override {}
  int GetPersistentTypeId() const override { return -1; }
  int GetDspTypeId() const override { return kText ? 20 : (kEnum ? 21 : 24); }
  bool IsVariableSize() const override { return kText; }
  std::u16string GetValueText() override { return {}; }
  using PatchParameter_base::GetFieldRaw;
  using PatchParameter_base::GetFieldSize;
  using PatchParameter_base::SetFieldRaw;
  void SetFieldRaw(int field, const void* data, int bytes, int voice, int patch) override;
  RawField GetFieldRaw(int field, int voice, int patch) override;
  int GetFieldSize(int field, int voice, int patch) override;
  int GetFieldType(int field, int* datatype) override;

 private:
  bool HasMetaField(int field) const;
};

extern template class PatchParameter_host<int, MetaData_ranged<int>>;
extern template class PatchParameter_host<std::u16string, MetaData_filename>;
extern template class PatchParameter_host<int, MetaData_enum>;

class PatchParameter_host_Program final : public PatchParameter_host<int, MetaData_ranged<int>> {
 public:
  PatchParameter_host_Program();
  int GetHostValue(int voice) override;
  // Selects the program (CPatchManager::SetPatch, which refuses one beyond its program count);
  // outside 0..127 refused.
  void SetHostValue(const int& value, int voice) override;
  // x * 127, truncated and limited to 0..127.
  void SetNormalized(float normalized) override;
  void OnPatchChange(int patch) override;
};

class PatchParameter_host_ProgramName final
    : public PatchParameter_host<std::u16string, MetaData_filename> {
 public:
  PatchParameter_host_ProgramName();
  std::u16string GetHostValue(int voice) override;
  void SetHostValue(const std::u16string& value, int voice) override;
  void OnPatchChange(int patch) override;
};

class PatchParameter_host_ProgramNamesList final
    : public PatchParameter_host<std::u16string, MetaData_filename> {
 public:
  PatchParameter_host_ProgramNamesList();
  // "%d:%s," for every program that can be chosen (the manager's program count), numbered from 1;
  // a "," or "=" in a name reads ";" or "-" (one item a program, without a value of its own).
  std::u16string GetHostValue(int voice) override;
  void SetHostValue(const std::u16string&, int) override {}
};

class PatchParameter_host_MidiChannelIn final
    : public PatchParameter_host<int, MetaData_ranged<int>> {
 public:
  PatchParameter_host_MidiChannelIn();
  int GetHostValue(int voice) override;
  // -1 (all) or 0..15 goes to the manager ("setc"); other values are refused.
  void SetHostValue(const int& value, int voice) override;
};

class PatchParameter_host_PatchCommands final : public PatchParameter_host<int, MetaData_enum> {
 public:
  static constexpr char16_t kCommands[] = u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank";
  PatchParameter_host_PatchCommands();
  int GetHostValue(int) override { return 0; }
  void SetHostValue(const int& value, int voice) override;
};

class PatchParameter_host_VoiceAllocationMode final
    : public PatchParameter_host<int, MetaData_ranged<int>> {
 public:
  PatchParameter_host_VoiceAllocationMode();
  int GetHostValue(int voice) override;
  void SetHostValue(const int& value, int voice) override;
};
