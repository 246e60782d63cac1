// A panel-side patch memory for the tests: a document with the real handle registry, a root
// container stand-in (a design module that gives the patch manager its DSP messages, patch
// commands and program-change scope), modules of a registered test type under it, and recorders
// for everything the manager tells: its clients, the shell, the root's observers and the
// messages for the DSP side. One event log holds all of them in the order they happened.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/doc_ob.h"
#include "document/ug.h"
#include "engine/inter_thread_queue.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/unique_snowflake.h"
#include "engine/wv_audio_master.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "patch/persistent_types.h"
#include "tests/document/design_fixture.h"
#include "values/gui_pin.h"

namespace wvtest {

using EventLog = std::vector<std::string>;

inline std::string Id(int id) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<unsigned>(id) >> shift) & 0xFF);
    if (c != 0) text += c;
  }
  return text;
}

class FakeDocument final : public IDesignDocument {
 public:
  void SetModified(bool) override {}
  void ShowPatchList(CDocOb*, int, const std::u16string&, int) override {}
  IHandleRegistry* GetHandleRegistry() override { return &registry; }
  void AddIdleClient(IdleClient*) override {}
  void RemoveIdleClient(IdleClient*) override {}
  SnowflakeRegistry registry{4711};
};

struct DspMessage {
  int handle;
  std::string id;
  std::string payload;
};

// The root container as the patch manager sees it, and the manager's engine link. While
// `running`, messages for the DSP side are recorded (and handed to `engine` when one is given).
class PatchRoot final : public CUG,
                        public IPatchMemoryRoot,
                        public IPatchEngineLink,
                        public IProgramChangeScope {
 public:
  PatchRoot(FakeDocument& document, EventLog& log) : document_(document), log_(log) {
    SetTitle(u"Root");
  }
  IDesignDocument* GetDocument() override { return &document_; }
  CUG* GetRootModule() override { return this; }
  bool SendToDsp(int handle, const char* id, const void* payload, int bytes) override {
    if (!running) return false;
    messages.push_back(
        {handle, Id(MessageId(id)),
         std::string(static_cast<const char*>(payload), static_cast<std::size_t>(bytes))});
    log_.push_back("dsp " + Id(MessageId(id)));
    if (engine != nullptr) return engine->SendGuiMessage(handle, id, payload, bytes);
    return true;
  }
  void DoPatchCommand(int command) override { commands.push_back(command); }
  bool IgnoresProgramChange() override { return ignore_program_change; }

  // The messages of one id.
  std::vector<DspMessage> Sent(const std::string& id) const {
    std::vector<DspMessage> found;
    for (const auto& m : messages) {
      if (m.id == id) found.push_back(m);
    }
    return found;
  }

  bool running = false;
  WvAudioMaster* engine = nullptr;
  bool ignore_program_change = false;
  std::vector<DspMessage> messages;
  std::vector<int> commands;

 private:
  FakeDocument& document_;
  EventLog& log_;
};

// A container under the root that holds its modules to one program.
class ScopeContainer final : public CUG, public IProgramChangeScope {
 public:
  bool IgnoresProgramChange() override { return ignore; }
  bool ignore = true;
};

class RootObserver final : public Notifiable {
 public:
  explicit RootObserver(EventLog& log) : log_(log) {}
  void OnNotify(Notifier*, int code, void*) override {
    log_.push_back("notify " + std::to_string(code));
  }

 private:
  EventLog& log_;
};

struct HostReport {
  int handle;
  int index;
  float value;
  bool silent;  // the parameter's no-host-report flag while it was reported
};

class RecordingHost final : public IPatchHost {
 public:
  explicit RecordingHost(EventLog& log) : log_(log) {}
  void SetCurrentProgram(int program) override {
    log_.push_back("host program " + std::to_string(program));
  }
  void UpdateDisplay() override {
    ++displays;
    log_.push_back("host display");
  }
  void OnParameterChangedInGui(const PatchParameter_base& p, float value) override {
    reports.push_back({p.GetHandle(), p.GetHostIndex(), value, p.IsNoHostReport()});
  }
  void OnParameterGrabbed(const PatchParameter_base& p, bool grabbed) override {
    log_.push_back(std::string(grabbed ? "host grab " : "host release ") +
                   std::to_string(p.GetHandle()));
  }
  // Reports the shell passes on to the host (not silent).
  int Audible() const {
    int n = 0;
    for (const auto& r : reports) n += r.silent ? 0 : 1;
    return n;
  }
  std::vector<HostReport> reports;
  int displays = 0;

 private:
  EventLog& log_;
};

struct FieldUpdate {
  int handle;
  int field;
  int voice;
  std::string bytes;
};

class RecordingClient final : public IPluginGui {
 public:
  explicit RecordingClient(EventLog& log) : log_(log) {}
  int OnParameterUpdate(int handle, int field, int voice, const void* data, int size) override {
    updates.push_back({handle, field, voice,
                       data != nullptr ? std::string(static_cast<const char*>(data),
                                                     static_cast<std::size_t>(size))
                                       : std::string()});
    log_.push_back("field " + std::to_string(field));
    return 0;
  }
  std::vector<FieldUpdate> Of(int handle, int field) const {
    std::vector<FieldUpdate> found;
    for (const auto& u : updates) {
      if (u.handle == handle && u.field == field) found.push_back(u);
    }
    return found;
  }
  std::vector<FieldUpdate> updates;

 private:
  EventLog& log_;
};

// The module type of the tests' modules: parameter pins bound to parameters 0 (Cutoff), 2 (Mode)
// and 3 (Level, an output) around a plain audio pin.
inline Module_Info* PanelModuleType() {
  static Module_Info* type = [] {
    auto bound = [](InterfaceObject pin, int parameter) {
      pin.SetParameterId(parameter);
      return pin;
    };
    return RegisterTestType(
        u"T20 Panel", 0,
        {bound(MakePin(0, u"Cutoff", DR_IN, DT_FLOAT, u"5", u"", IO_PATCH_STORE), 0),
         MakePin(1, u"Audio", DR_IN, DT_AUDIO),
         bound(MakePin(2, u"Mode", DR_IN, DT_ENUM, u"1", u"Sine=0,Saw=1,Square=2", IO_PATCH_STORE),
               2),
         bound(MakePin(3, u"Level", DR_OUT, DT_FLOAT, u"0", u"", IO_PATCH_STORE), 3)});
  }();
  return type;
}

inline parameter_description Describe(int id, int datatype, std::u16string name,
                                      std::u16string default_text = u"",
                                      std::u16string metadata = u"", int flags = IO_PERSISTENT) {
  parameter_description d;
  d.id = id;
  d.datatype = datatype;
  d.name = std::move(name);
  d.default_text = std::move(default_text);
  d.metadata = std::move(metadata);
  d.flags = flags;
  return d;
}

struct PanelFixture {
  PanelFixture() {
    RegisterPatchParameterTypes();
    root.Attach(&observer);
    manager.SetEngineLink(&root);
    manager.SetHost(&host);
    manager.AddClient(&client);
  }
  ~PanelFixture() { manager.RemoveClient(&client); }

  CUG* AddModule(const char16_t* title, CDocOb* parent = nullptr) {
    modules.push_back(std::make_unique<CUG>(PanelModuleType()));
    CUG* m = modules.back().get();
    m->SetTitle(title);
    m->SetParent(parent != nullptr ? parent : &root);
    document.registry.RegisterNew(m);
    return m;
  }
  template <typename P>
  P* Create(CUG* module, const parameter_description& d) {
    return dynamic_cast<P*>(manager.CreateParameter(module, d));
  }
  // Whether the log holds these entries in this order (others may lie between them).
  bool InOrder(const std::vector<std::string>& wanted) const {
    std::size_t at = 0;
    for (const auto& entry : log) {
      if (at < wanted.size() && entry == wanted[at]) ++at;
    }
    return at == wanted.size();
  }

  EventLog log;
  FakeDocument document;
  PatchRoot root{document, log};
  RootObserver observer{log};
  std::vector<std::unique_ptr<CDocOb>> containers;
  std::vector<std::unique_ptr<CUG>> modules;
  CPatchManager manager{&root};
  RecordingHost host{log};
  RecordingClient client{log};
};

inline float AsFloat(const std::string& bytes) {
  float v = 0.0f;
  if (bytes.size() == 4) std::memcpy(&v, bytes.data(), 4);
  return v;
}
inline std::int32_t AsInt(const std::string& bytes) {
  std::int32_t v = 0;
  if (bytes.size() == 4) std::memcpy(&v, bytes.data(), 4);
  return v;
}
inline std::string Raw(const RawField& field) {
  return field ? std::string(field->begin(), field->end()) : std::string("<none>");
}
template <typename T>
std::string RawOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace wvtest
