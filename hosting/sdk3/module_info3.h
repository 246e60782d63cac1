// Module types of newer-interface module libraries (sdk/wvm_sdk3.h): the record of one module,
// read from the module's XML description (the design writer and tests) or from a stored design
// (the plug-in), and the making of its three objects: the design object (CUG2), the run-time
// module (ug_plugin3) and the panel object (ui_plugin3 or ui_plugin3_hwnd).
//
// Every mistake in the XML is a message box with the error icon; reading goes on with the
// default (an unknown name) or keeps the pin or parameter (a rule broken). A pin or parameter
// whose id the module has already is left out as it is read (nothing else of it is read), and
// each kind (parameters, run-time pins, panel pins) is said once a record, with a count. A
// description is read for at most sdk3::kMaxModules modules; a module keeps at most
// sdk3::kMaxPins pins of each section and sdk3::kMaxParameters parameters, and names of at most
// sdk3::kMaxNameLength characters; each is said once.
//
// GUI role (set-up): the XML readers, library loading and object creation run while designs
// load and graphs are built, never on the audio thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module_registry.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/sdk3/sdk3_call.h"
#include "sdk/wvm_sdk3.h"

class XmlElement;
struct XmlParseSettings;
class ug_plugin3;

// The graphics API a module's panel part uses.
enum Sdk3GraphicsApi : int {
  kSdk3GraphicsNone = 0,
  kSdk3GraphicsWindow = 1,
  kSdk3GraphicsComposited = 2
};

// Ids of one kind a module's XML repeats: how many elements gave an id read before in their kind
// (each left out), and the first such id.
struct Sdk3RepeatedIds {
  int count = 0;
  int first_id = 0;
};

class Module_Info3 : public Module_Info {
 public:
  // The archive's empty record.
  Module_Info3();
  // From the module element's attributes; the parameters and pins follow by ReadParameters and
  // ReadPinSection (parameters first, so that pins can name them).
  Module_Info3(std::u16string module_file_path, const XmlElement& module);
  ~Module_Info3() override;

  // Ids a module's XML repeats, for each kind.
  using RepeatedIds = Sdk3RepeatedIds;
  enum RepeatKind : int { kRepeatedParameters = 0, kRepeatedAudioPins = 1, kRepeatedGuiPins = 2 };
  using RepeatedIdsOfModule = std::array<RepeatedIds, 3>;

  // The whole description of one module element: its attributes, the "Parameter" children of
  // its "Parameters" children, and its pin sections "Audio" (run-time) and "GUI" (panel).
  // `left_out` are repeated ids already left out of the element (by ReadModuleXml's parse): they
  // are said with those the reading finds.
  static std::unique_ptr<Module_Info3> FromXml(std::u16string module_file_path,
                                               const XmlElement& module,
                                               const RepeatedIdsOfModule& left_out = {});
  // The records of a parsed description: its module elements ("Plugin" or "Module": the root,
  // then the root's children), the first sdk3::kMaxModules in the text, read through FromXml,
  // "Plugin" ones first; more are left out with one message.
  static std::vector<std::unique_ptr<Module_Info3>> ReadModuleElements(
      const std::u16string& module_file_path, const XmlElement& root);
  // The records of a module library's description, parsed from `text` with `settings`, as
  // ReadModuleElements reads the whole tree. The parse keeps only what that reads: the module
  // elements within the cap, their parameter lists and pin sections, the parameters, pins and
  // groups in them, and of the parameters and each section's pins past the caps only the first
  // (which FromXml reports); it drops everything else as soon as it is read, a pin or parameter
  // repeating an id too (counted, and said as FromXml says those it finds). So reading holds the
  // text and about the records' worth of tree whatever the text holds: floods of pins, of one id
  // or many, of comments, unknown elements or modules.
  static std::vector<std::unique_ptr<Module_Info3>> ReadModuleXml(
      std::u16string_view text, const std::u16string& module_file_path, XmlParseSettings& settings);

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loads the base's fields, then int32 DSP-object flags, int32 graphics API, the module file
  // path (shortened in its middle past sdk3::kMaxLibraryPathLength), one byte has-GUI and one
  // byte has-DSP.
  void Serialize(wv::Archive& archive) override;

  CVisualOb* CreateGuiObject() override;
  ug_base* CreateDspObject() override;
  std::u16string GetFileName() const override { return file_name_; }
  int GetModuleKind() const override { return 2; }
  std::u16string GetLibraryPath() const override { return module_file_path_; }

  // Parameters past the cap are left out unread (one message), like pins past theirs; so are
  // those repeating an id, counted for ReportRepeatedIds.
  void ReadParameters(const std::vector<const XmlElement*>& lists);
  void ReadPinSection(const XmlElement& section, bool gui);
  void ReadPin(const XmlElement& pin, std::map<int, std::shared_ptr<InterfaceObject>>& pins,
               bool gui);
  // Says the repeated ids of `kind` counted so far, once: "ERROR. module XML file: pin id %d used
  // twice." for one, with the count of the others when there were more.
  void ReportRepeatedIds(RepeatKind kind);

  // Loads the library unless loaded; a failure shows "Can't load WV Plugin(%s). (%s)." (the
  // loader's text, the resolved path) once per call and answers false.
  bool EnsureLibrary();
  bool LoadLibrary();
  // Loads the library (or loads it again when loaded), then asks a throw-away run-time module
  // for its pins. The run-time host declares none of its own, so the XML's pins and parameters
  // are kept as they are.
  void ReloadPins();
  // "SDK3. ID: %s. SDK V%f, %s" from the factory's GetSdkInformation.
  void ShowSdkInfo();
  // The library's factory (AddRef'd: the caller releases it); null when there is none
  // ("MP_GetFactory" missing, failing, throwing or answering no object, or the object refusing
  // the factory's identifier).
  gmpi::IMpFactory* GetFactory();

  int GetDspFlags() const { return dsp_flags_; }
  int GetGraphicsApi() const { return graphics_api_; }
  const std::u16string& GetModuleFilePath() const { return module_file_path_; }
  bool HasGui() const { return has_gui_; }
  bool HasDsp() const { return has_dsp_; }
  bool IsLibraryLoaded() const { return library_->IsOpen(); }
  // True the first time only: a module type that throws is reported once, however many of its
  // instances are disabled.
  bool TakeFailureReport() { return !failure_reported_.exchange(true); }
  // True the first time a module of the type asks beyond the bound `kind` only: each kind is
  // reported once per type (any thread).
  bool TakeLimitReport(sdk3::Limit kind) { return (limits_reported_.fetch_or(kind) & kind) == 0; }
  // What the design writer stores: the base's texts are not part of the stored form.
  void SetNameText(std::u16string name) { name_text_ = std::move(name); }

 private:
  int dsp_flags_ = 0;
  // Never closed by the destructor: see ~Module_Info3.
  std::unique_ptr<wvm::Library> library_ = std::make_unique<wvm::Library>();
  std::u16string module_file_path_;
  std::u16string file_name_;  // nothing fills it
  int graphics_api_ = kSdk3GraphicsNone;
  bool has_gui_ = false;
  bool has_dsp_ = false;
  std::atomic<bool> failure_reported_{false};
  std::atomic<unsigned> limits_reported_{0};
  // The XML described more pins (run-time, panel) or parameters than kept: said once each.
  bool too_many_pins_reported_[2] = {false, false};
  bool too_many_parameters_reported_ = false;
  bool long_name_reported_ = false;
  RepeatedIdsOfModule repeated_{};

  // `text` cut to sdk3::kMaxNameLength code units (never inside a surrogate pair); the first
  // name cut is reported.
  std::u16string Name(std::u16string_view text);
};

// The panel host of a module with a panel part (ui_plugin3 or ui_plugin3_hwnd, by graphics
// API) attached to a new GUI instance from `factory` (released here); null, with
// "Fail to instansiate module GUI class. check RegisterPlugin() matches XML file module id",
// when the library makes none or gives no factory (`factory` null).
CVisualOb* CreateSdk3PanelHost(Module_Info3& info, gmpi::IMpFactory* factory);

// Module XML names: -1 for an unknown name.
int Sdk3DatatypeFromName(std::u16string_view name);
int Sdk3AutomationFromName(std::u16string_view name);
int Sdk3ParameterFieldFromName(std::u16string_view name);

// The library a module file path names: the default extension "wvm" added when the name has
// none, then the file of that name in its folder in any letter case; failing that (a Windows
// path, a relative name, a file not there), a module library the registry was given (a folder
// scan, or an embedded library written out) whose file name matches in any letter case. Empty
// when none.
std::u16string ResolveSdk3LibraryPath(std::u16string_view module_file_path);
// Remembers a module library the registry was given (any thread).
void NoteModuleLibraryFile(std::u16string_view full_path);
// Forgets them all (tests).
void ForgetModuleLibraryFiles();

// Registers Module_Info3's class record (designs name it).
void RegisterSdk3Classes(wv::ClassRegistry& classes);
