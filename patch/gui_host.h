// The parameter-store interfaces through which panel code reads and writes patch parameters
// without knowing who holds them: IGuiHost (the store: the patch manager, or a hosted plug-in's
// parameter list), IGuiHostParameter (one parameter, read and written field by field as raw
// bytes) and IGuiHostParameterIterator (the parameters of one module). Clients of a store
// implement IPluginGui (values/gui_pin.h) and hear every field change through it.
//
// Every operation answers 0 (success) and passes its result through an out-parameter, except
// GetFieldType for the metadata fields 5-8, which answers the metadata's own result (-1 when the
// parameter's metadata has no such field).
//
// Field bytes (the raw forms of the field protocol): int32 and float are their 4 bytes, bool one
// byte, text the UTF-16 code units without terminator, a blob its bytes.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class IPluginGui;

// An owned copy of a field's raw bytes; empty (no value) where the field has none.
using RawField = std::optional<std::vector<std::uint8_t>>;

class IGuiHostParameter {
 public:
  virtual ~IGuiHostParameter() = default;
  // Callers call it when they are done with the interface; patch parameters belong to their
  // manager, so it does nothing.
  virtual int Reserved0() = 0;
  virtual int GetAutomatable(bool* automatable) = 0;
  virtual int GetPolyphonic(bool* polyphonic) = 0;
  virtual int GetAlwaysReported(bool* always) = 0;
  virtual int GetPrivate(bool* is_private) = 0;
  virtual int GetHandle(int* handle) = 0;
  virtual int GetFieldType(int field, int* datatype) = 0;
  // The field of `voice` in the current program.
  virtual int SetFieldRaw(int field, int voice, const void* data, int bytes) = 0;
  virtual int GetFieldSize(int field, int voice, int* bytes) = 0;
  virtual int GetFieldRaw(int field, int voice, RawField* data) = 0;
};

class IGuiHostParameterIterator {
 public:
  virtual ~IGuiHostParameterIterator() = default;
  virtual int First() = 0;
  virtual int Next() = 0;
  virtual int IsDone(bool* done) = 0;
  // Null when the iteration is over.
  virtual int GetParameter(IGuiHostParameter** parameter) = 0;
};

class IGuiHost {
 public:
  virtual ~IGuiHost() = default;
  // Appends the client; it hears every field change from then on.
  virtual int AddClient(IPluginGui* client) = 0;
  // Removes the first entry equal to the client, if any.
  virtual int RemoveClient(IPluginGui* client) = 0;
  // The parameter under the handle, or null.
  virtual int GetParameter(int handle, IGuiHostParameter** parameter) = 0;
  // The parameters of the module under `module_handle` and of every module inside it.
  virtual int CreateParameterIterator(int module_handle,
                                      std::unique_ptr<IGuiHostParameterIterator>* iterator) = 0;
};
