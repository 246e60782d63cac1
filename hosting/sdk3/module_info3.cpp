#include "hosting/sdk3/module_info3.h"

#include <dirent.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "engine/conversions.h"
#include "hosting/sdk3/sdk3_call.h"
#include "hosting/sdk3/ug_plugin3.h"
#include "hosting/sdk3/ui_plugin3.h"
#include "hosting/xml/xml_tree.h"
#include "panel/panel_box.h"
#include "patch/host_controls.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"

namespace module_info3_cpp {
namespace {

constexpr char16_t kBlankId[] = u"<!!!BLANK-ID!!!>";
constexpr int kParameterBound = IO_PARAMETER_SCREEN | IO_PATCH_STORE;

void ShowError(const std::u16string& text) { wv::ShowMessage(text, wv::kMbIconError); }

// The attribute's text; empty when absent.
std::u16string_view Attribute(const XmlElement& element, std::u16string_view name) {
  const std::u16string* value = element.GetAttribute(name);
  return value != nullptr ? std::u16string_view(*value) : std::u16string_view();
}

bool IsTrue(const XmlElement& element, std::u16string_view name) {
  return Attribute(element, name) == u"true";
}

int DecimalOrZero(std::u16string_view text) { return text.empty() ? 0 : wv::ParseInt(text).value; }

struct NamedNumber {
  std::u16string_view name;
  int number;
};

int Lookup(std::u16string_view name, std::initializer_list<NamedNumber> table) {
  for (const NamedNumber& row : table) {
    if (row.name == name) return row.number;
  }
  return -1;
}

// The datatype a "hostConnect" pin must have, by host control; -1: not checked.
constexpr std::array<int, kHostControlCount> kHostControlDatatype = {
    DT_INT,   DT_INT,   DT_TEXT, DT_INT,   DT_TEXT, DT_FLOAT, DT_FLOAT, DT_FLOAT, DT_FLOAT,
    DT_FLOAT, DT_FLOAT, DT_INT,  DT_FLOAT, -1,      DT_INT,   DT_FLOAT, DT_FLOAT};

// Module libraries the registry was given, by full path.
std::mutex g_library_files_lock;
std::vector<std::u16string>& LibraryFiles() {
  static std::vector<std::u16string> files;
  return files;
}

std::u16string FindInFolderNoCase(const std::u16string& folder, std::u16string_view file_name) {
  DIR* dir = ::opendir(wv::ToNativePath(folder.empty() ? u"/" : folder).c_str());
  if (dir == nullptr) return {};
  std::u16string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::u16string name = wv::Utf8ToUtf16(entry->d_name);
    if (wv::EqualsNoCase(name, file_name)) {
      found = folder + u"/" + name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

ug_base* MakeEmptyPlugin3() { return new ug_plugin3(); }

// The record's GUI factory: a window host with no module attached (CreateGuiObject makes the
// attached one).
CVisualOb* MakeEmptyPanelHost(Module_Info* info) {
  return new ui_plugin3_hwnd(static_cast<Module_Info3*>(info));
}

}  // namespace
}  // namespace module_info3_cpp

int Sdk3DatatypeFromName(std::u16string_view name) {
  return module_info3_cpp::Lookup(name, {{u"float", DT_FLOAT},
                                         {u"int", DT_INT},
                                         {u"string", DT_TEXT},
                                         {u"blob", DT_BLOB},
                                         {u"midi", DT_MIDI},
                                         {u"bool", DT_BOOL},
                                         {u"enum", DT_ENUM}});
}

int Sdk3AutomationFromName(std::u16string_view name) {
  return module_info3_cpp::Lookup(name, {{u"CC", 2},
                                         {u"RPN", 3},
                                         {u"NRPN", 4},
                                         {u"Voice/Trigger", 24},
                                         {u"Voice/Gate", 20},
                                         {u"Voice/Pitch", 7},
                                         {u"Voice/VelocityKeyOn", 21},
                                         {u"Voice/VelocityKeyOff", 22},
                                         {u"Voice/Aftertouch", 23},
                                         {u"Voice/Active", 25},
                                         {u"Bender", 6}});
}

// "RangeMinimum" is taken bare as well as with the 27 trailing blanks that older descriptions
// carry.
int Sdk3ParameterFieldFromName(std::u16string_view name) {
  if (name == u"RangeMinimum" || name == u"RangeMinimum                           ")
    return FT_RANGE_LO;
  return module_info3_cpp::Lookup(name, {{u"Value", FT_VALUE},
                                         {u"ShortName", FT_SHORT_NAME},
                                         {u"MenuItems", FT_MENU_ITEMS},
                                         {u"MenuSelection", FT_MENU_SELECTION},
                                         {u"RangeMaximum", FT_RANGE_HI},
                                         {u"EnumList", FT_ENUM_LIST},
                                         {u"FileExtension", FT_FILE_EXTENSION},
                                         {u"IgnoreProgramChange", FT_IGNORE_PROGRAM_CHANGE},
                                         {u"Private", FT_PRIVATE},
                                         {u"Automation", FT_AUTOMATION},
                                         {u"Automation Sysex", FT_AUTOMATION_SYSEX},
                                         {u"Default", FT_DEFAULT},
                                         {u"Grab", FT_GRAB},
                                         {u"Normalized", FT_NORMALIZED}});
}

void NoteModuleLibraryFile(std::u16string_view full_path) {
  std::lock_guard lock(module_info3_cpp::g_library_files_lock);
  for (const std::u16string& known : module_info3_cpp::LibraryFiles()) {
    if (known == full_path) return;
  }
  module_info3_cpp::LibraryFiles().emplace_back(full_path);
}

void ForgetModuleLibraryFiles() {
  std::lock_guard lock(module_info3_cpp::g_library_files_lock);
  module_info3_cpp::LibraryFiles().clear();
}

std::u16string ResolveSdk3LibraryPath(std::u16string_view module_file_path) {
  if (module_file_path.empty()) return {};
  std::u16string name(module_file_path);
  const std::u16string file_name = wv::PathFileName(name);
  if (file_name.find(u'.') == std::u16string::npos) name += u".WVM";
  const std::u16string wanted = wv::PathFileName(name);
  // A Linux path names a folder of this machine: the file in it, in any letter case.
  if (name.front() == u'/' && name.find(u'\\') == std::u16string::npos) {
    const std::size_t slash = name.rfind(u'/');
    std::u16string found = module_info3_cpp::FindInFolderNoCase(name.substr(0, slash), wanted);
    if (!found.empty()) return found;
  }
  std::lock_guard lock(module_info3_cpp::g_library_files_lock);
  for (const std::u16string& known : module_info3_cpp::LibraryFiles()) {
    if (wv::EqualsNoCase(wv::PathFileName(known), wanted)) return known;
  }
  return {};
}

const wv::ClassRecord& Module_Info3::RuntimeClass() {
  static const wv::ClassRecord record{
      "Module_Info3", 1, false, &Module_Info::RuntimeClass(),
      []() -> std::unique_ptr<wv::Serializable> { return std::make_unique<Module_Info3>(); }};
  return record;
}

void RegisterSdk3Classes(wv::ClassRegistry& classes) {
  classes.Register(Module_Info3::RuntimeClass());
}

Module_Info3::Module_Info3() {
  dsp_factory_ = &module_info3_cpp::MakeEmptyPlugin3;
  gui_factory_ = &module_info3_cpp::MakeEmptyPanelHost;
  gui_design_ = true;
}

Module_Info3::Module_Info3(std::u16string module_file_path, const XmlElement& module)
    : module_file_path_(std::move(module_file_path)) {
  dsp_factory_ = &module_info3_cpp::MakeEmptyPlugin3;
  gui_factory_ = &module_info3_cpp::MakeEmptyPanelHost;
  gui_design_ = true;  // the design object is a CUG2
  flags_ = (flags_ & ~CF_BUILT_IN_PINS) | CF_STRUCTURE_VIEW;
  id_ = Name(module_info3_cpp::Attribute(module, u"id"));
  if (id_.empty()) id_ = module_info3_cpp::kBlankId;
  name_text_ = Name(module_info3_cpp::Attribute(module, u"name"));
  if (name_text_.empty()) name_text_ = id_;
  group_text_ = Name(module_info3_cpp::Attribute(module, u"category"));
  help_url_ = module_info3_cpp::Attribute(module, u"helpUrl");
  const std::u16string_view api = module_info3_cpp::Attribute(module, u"graphicsApi");
  if (api == u"HWND") {
    graphics_api_ = kSdk3GraphicsWindow;
  } else if (api == u"composited") {
    graphics_api_ = kSdk3GraphicsComposited;
  } else if (api.empty() || api == u"none") {
    flags_ |= CF_NO_PANEL_OBJECT;
  }
  if (module_info3_cpp::IsTrue(module, u"polyphonicSource")) {
    flags_ |= 0x60;
    dsp_flags_ |= 0x24;
  }
  if (module_info3_cpp::IsTrue(module, u"polyphonicAggregator")) dsp_flags_ |= 0x40;
  if (module_info3_cpp::IsTrue(module, u"polyphonic")) dsp_flags_ |= 0x4;
  if (module_info3_cpp::IsTrue(module, u"cloned")) dsp_flags_ |= 0x100000;
  if (module_info3_cpp::IsTrue(module, u"voiceMonitorIgnore")) dsp_flags_ |= 0x2;
}

// A record usually lives in the process-wide registry until the plug-in itself is unloaded. A
// library closed from inside that unloading (the plug-in's static destructors) would have glibc
// finish the plug-in's own unmapping under the running destructor, so a loaded library is kept
// open until the process ends (reachable from here, so no leak checker counts it).
Module_Info3::~Module_Info3() {
  if (library_ == nullptr || !library_->IsOpen()) return;
  static std::mutex lock;
  static auto* kept = new std::vector<std::unique_ptr<wvm::Library>>();
  std::lock_guard guard(lock);
  kept->push_back(std::move(library_));
}

static_assert(static_cast<std::size_t>(sdk3::kMaxNameLength) == kMaxStoredNameLength,
              "module XML keeps the names a stored record keeps");

std::u16string Module_Info3::Name(std::u16string_view text) {
  constexpr auto kMax = static_cast<std::size_t>(sdk3::kMaxNameLength);
  if (text.size() <= kMax) return std::u16string(text);
  if (!long_name_reported_) {
    long_name_reported_ = true;
    module_info3_cpp::ShowError(wv::FormatWide(
        "ERROR. module XML file (%s): a name longer than %d characters, cut to its first %d.",
        module_file_path_, sdk3::kMaxNameLength, sdk3::kMaxNameLength));
  }
  std::size_t length = kMax;
  // A surrogate pair is kept whole or not at all.
  if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  return std::u16string(text.substr(0, length));
}

namespace module_info3_cpp {
namespace {

// What a reader of module records reads of a module library's description (ReadModuleXml),
// element by element: a module element is the root or a child of the root named "Plugin" or
// "Module"; FromXml reads its "Parameters" lists and their "Parameter" elements, and its "Audio"
// and "GUI" pin sections with the "Pin" and "Group" elements in them and in their groups.
enum class ModuleXmlPart { kNone, kModule, kList, kParameter, kSection, kGroup, kPin };

bool IsModuleElement(const XmlElement& element) {
  if (element.name != u"Plugin" && element.name != u"Module") return false;
  const XmlElement* parent = element.parent;
  return parent != nullptr && (parent->type == XML_DOCUMENT ||
                               (parent->parent != nullptr && parent->parent->type == XML_DOCUMENT));
}

ModuleXmlPart PartOf(const XmlElement& element) {
  if (element.type != XML_ELEMENT) return ModuleXmlPart::kNone;
  if (IsModuleElement(element)) return ModuleXmlPart::kModule;
  const XmlElement* parent = element.parent;
  if (parent == nullptr || parent->type != XML_ELEMENT) return ModuleXmlPart::kNone;
  const std::u16string& name = element.name;
  if (name == u"Parameters" || name == u"Audio" || name == u"GUI") {
    if (!IsModuleElement(*parent)) return ModuleXmlPart::kNone;
    return name == u"Parameters" ? ModuleXmlPart::kList : ModuleXmlPart::kSection;
  }
  if (name == u"Parameter") {
    return parent->name == u"Parameters" && PartOf(*parent) == ModuleXmlPart::kList
               ? ModuleXmlPart::kParameter
               : ModuleXmlPart::kNone;
  }
  if (name != u"Pin" && name != u"Group") return ModuleXmlPart::kNone;
  // Inside a section, directly or through groups.
  const XmlElement* up = parent;
  while (up != nullptr && up->type == XML_ELEMENT && up->name == u"Group") up = up->parent;
  if (up == nullptr || PartOf(*up) != ModuleXmlPart::kSection) return ModuleXmlPart::kNone;
  return name == u"Pin" ? ModuleXmlPart::kPin : ModuleXmlPart::kGroup;
}

// The section ("Audio" or "GUI") a pin or group is read in.
const XmlElement* SectionOf(const XmlElement& element) {
  const XmlElement* up = element.parent;
  while (up->name == u"Group") up = up->parent;
  return up;
}

// Keeps of a parse what ReadModuleElements and FromXml read (PartOf): the first module elements
// (sdk3::kMaxModules, the root counting first when it is one), and of the parameters and each
// kind of section's pins of a module only as many as FromXml keeps (the first kMaxParameters or
// kMaxPins distinct ids, in the order it reads them: document order, sections of a kind
// together) and the first one past them, whose reading reports the rest left out. A pin or
// parameter repeating an id kept before is dropped and counted, as FromXml counts those it
// finds. FromXml reads nothing past a cap nor of a repeat, so the records are what they would be
// from the whole tree, messages included. Empty groups and lists, and empty sections after a
// module's first of their kind, change nothing and go too.
class ModuleXmlFilter final : public XmlNodeFilter {
 public:
  bool Keep(const XmlElement& node) override {
    switch (PartOf(node)) {
      case ModuleXmlPart::kNone:
        return false;
      case ModuleXmlPart::kModule: {
        // A child of the root (the root is never asked about; when it is a module element it is
        // read first, and counts).
        const int allowed = sdk3::kMaxModules - (IsModuleElement(*node.parent) ? 1 : 0);
        const auto counted = counts_.find(&node);
        Module_Info3::RepeatedIdsOfModule repeated{};
        if (counted != counts_.end()) {
          repeated = counted->second.repeated;
          counts_.erase(counted);  // read whole
        }
        if (modules_kept_ >= allowed) {
          modules_left_out_ = true;
          return false;
        }
        ++modules_kept_;
        repeated_[&node] = repeated;
        return true;
      }
      case ModuleXmlPart::kList:
      case ModuleXmlPart::kGroup:
        return !node.children.empty();
      case ModuleXmlPart::kSection: {
        bool& kept = counts_[node.parent].section_kept[node.name == u"GUI" ? 1 : 0];
        if (!node.children.empty() || !kept) {
          kept = true;
          return true;
        }
        return false;
      }
      case ModuleXmlPart::kParameter: {
        Counts& counts = counts_[node.parent->parent];
        return KeepNumbered(counts.parameters, node, sdk3::kMaxParameters,
                            counts.repeated[Module_Info3::kRepeatedParameters]);
      }
      case ModuleXmlPart::kPin: {
        const XmlElement* section = SectionOf(node);
        const bool gui = section->name == u"GUI";
        Counts& counts = counts_[section->parent];
        return KeepNumbered(counts.pins[gui ? 1 : 0], node, sdk3::kMaxPins,
                            counts.repeated[gui ? Module_Info3::kRepeatedGuiPins
                                                : Module_Info3::kRepeatedAudioPins]);
      }
    }
    return false;
  }

  // The repeated ids left out of a module element that was kept (the root's too).
  Module_Info3::RepeatedIdsOfModule RepeatsOf(const XmlElement* module) const {
    if (const auto kept = repeated_.find(module); kept != repeated_.end()) return kept->second;
    if (const auto root = counts_.find(module); root != counts_.end()) return root->second.repeated;
    return {};
  }
  bool ModulesLeftOut() const { return modules_left_out_; }

 private:
  struct Kept {
    std::set<int> ids;
    bool past = false;
  };
  struct Counts {
    Kept parameters;
    Kept pins[2];  // "Audio", "GUI"
    bool section_kept[2] = {false, false};
    Module_Info3::RepeatedIdsOfModule repeated{};
  };

  // Below the cap an element with a new id is kept and one with an id kept before dropped and
  // counted; past it only the first element is kept (FromXml says the rest are left out).
  static bool KeepNumbered(Kept& kept, const XmlElement& element, int cap,
                           Module_Info3::RepeatedIds& repeated) {
    if (kept.ids.size() < static_cast<std::size_t>(cap)) {
      const int id = DecimalOrZero(Attribute(element, u"id"));
      if (kept.ids.insert(id).second) return true;
      if (repeated.count++ == 0) repeated.first_id = id;
      return false;
    }
    if (kept.past) return false;
    kept.past = true;
    return true;
  }

  // By module element, while it is read (the root's to the end).
  std::map<const XmlElement*, Counts> counts_;
  // By module element kept: the repeated ids left out of it.
  std::map<const XmlElement*, Module_Info3::RepeatedIdsOfModule> repeated_;
  int modules_kept_ = 0;
  bool modules_left_out_ = false;
};

// The records of the module elements of a description (Module_Info3::ReadModuleElements), those
// a dropping parse kept when `filter` is given (with what it left out of them).
std::vector<std::unique_ptr<Module_Info3>> ReadModulesOf(const std::u16string& module_file_path,
                                                         const XmlElement& root,
                                                         const ModuleXmlFilter* filter) {
  // In the order of the text: the root first, then its children.
  std::vector<const XmlElement*> elements;
  const auto is_module_name = [](const std::u16string& name) {
    return name == u"Plugin" || name == u"Module";
  };
  if (is_module_name(root.name)) elements.push_back(&root);
  for (const auto& child : root.children) {
    if (child->type == XML_ELEMENT && is_module_name(child->name)) elements.push_back(child.get());
  }
  bool left_out = filter != nullptr && filter->ModulesLeftOut();
  if (elements.size() > static_cast<std::size_t>(sdk3::kMaxModules)) {
    elements.resize(static_cast<std::size_t>(sdk3::kMaxModules));
    left_out = true;
  }
  std::vector<std::unique_ptr<Module_Info3>> modules;
  for (const char16_t* name : {u"Plugin", u"Module"}) {
    for (const XmlElement* element : elements) {
      if (element->name != name) continue;
      modules.push_back(Module_Info3::FromXml(
          module_file_path, *element,
          filter != nullptr ? filter->RepeatsOf(element) : Module_Info3::RepeatedIdsOfModule{}));
    }
  }
  if (left_out) {
    ShowError(
        wv::FormatWide("ERROR. module XML file (%s): more than %d modules, the rest are left out.",
                       module_file_path, sdk3::kMaxModules));
  }
  return modules;
}

}  // namespace
}  // namespace module_info3_cpp

std::vector<std::unique_ptr<Module_Info3>> Module_Info3::ReadModuleXml(
    std::u16string_view text, const std::u16string& module_file_path, XmlParseSettings& settings) {
  module_info3_cpp::ModuleXmlFilter filter;
  XmlNodeFilter* const given = settings.filter;
  settings.filter = &filter;
  XmlDocument document;
  const XmlPosition reached = document.Parse(text, &settings);
  settings.filter = given;
  const XmlElement* root = document.GetRoot();
  if (reached == kXmlNoPosition || root == nullptr) return {};
  return module_info3_cpp::ReadModulesOf(module_file_path, *root, &filter);
}

std::vector<std::unique_ptr<Module_Info3>> Module_Info3::ReadModuleElements(
    const std::u16string& module_file_path, const XmlElement& root) {
  return module_info3_cpp::ReadModulesOf(module_file_path, root, nullptr);
}

std::unique_ptr<Module_Info3> Module_Info3::FromXml(std::u16string module_file_path,
                                                    const XmlElement& module,
                                                    const RepeatedIdsOfModule& left_out) {
  auto info = std::make_unique<Module_Info3>(std::move(module_file_path), module);
  info->repeated_ = left_out;
  std::vector<const XmlElement*> lists;
  for (const XmlElement* list : module.GetChildren(u"Parameters")) lists.push_back(list);
  info->ReadParameters(lists);
  info->ReportRepeatedIds(kRepeatedParameters);
  for (const XmlElement* section : module.GetChildren(u"Audio"))
    info->ReadPinSection(*section, false);
  info->ReportRepeatedIds(kRepeatedAudioPins);
  for (const XmlElement* section : module.GetChildren(u"GUI")) info->ReadPinSection(*section, true);
  info->ReportRepeatedIds(kRepeatedGuiPins);
  return info;
}

void Module_Info3::ReportRepeatedIds(RepeatKind kind) {
  const RepeatedIds& repeated = repeated_[kind];
  if (repeated.count == 0) return;
  const char* const what = kind == kRepeatedParameters ? "parameter" : "pin";
  if (repeated.count == 1) {
    module_info3_cpp::ShowError(
        wv::FormatWide("ERROR. module XML file: %s id %d used twice.", what, repeated.first_id));
    return;
  }
  const char* const kinds[] = {"parameters", "Audio pins", "GUI pins"};
  module_info3_cpp::ShowError(wv::FormatWide(
      "ERROR. module XML file: %s id %d used twice; %d %s repeat an id read before, and each is "
      "left out.",
      what, repeated.first_id, repeated.count, kinds[kind]));
}

void Module_Info3::Serialize(wv::Archive& archive) {
  Module_Info::Serialize(archive);
  dsp_flags_ = archive.ReadInt();
  graphics_api_ = archive.ReadInt();
  ArchiveReadWString(archive, module_file_path_);
  // No longer path opens on Linux; the middle goes, the file name the library is found by stays.
  if (module_file_path_.size() > sdk3::kMaxLibraryPathLength) {
    module_file_path_ = wv::ShortenInTheMiddle(module_file_path_, sdk3::kMaxLibraryPathLength);
  }
  has_gui_ = archive.ReadByte() != 0;
  has_dsp_ = archive.ReadByte() != 0;
  flags_ &= ~CF_BUILT_IN_PINS;
  dsp_factory_ = &module_info3_cpp::MakeEmptyPlugin3;
  gui_factory_ = &module_info3_cpp::MakeEmptyPanelHost;
  gui_design_ = true;
}

void Module_Info3::ReadParameters(const std::vector<const XmlElement*>& lists) {
  for (const XmlElement* list : lists) {
    if (list == nullptr) continue;
    for (const XmlElement* element : list->GetChildren(u"Parameter")) {
      if (parameters_.size() >= static_cast<std::size_t>(sdk3::kMaxParameters)) {
        if (!too_many_parameters_reported_) {
          too_many_parameters_reported_ = true;
          module_info3_cpp::ShowError(wv::FormatWide(
              "ERROR. module XML file (%s): more than %d parameters, the rest are left out.",
              module_file_path_, sdk3::kMaxParameters));
        }
        continue;
      }
      // An id read before: left out unread, counted for its kind's one message.
      const int id = module_info3_cpp::DecimalOrZero(module_info3_cpp::Attribute(*element, u"id"));
      if (parameters_.count(id) != 0) {
        RepeatedIds& repeated = repeated_[kRepeatedParameters];
        if (repeated.count++ == 0) repeated.first_id = id;
        continue;
      }
      auto parameter = std::make_unique<parameter_description>();
      parameter->id = id;
      parameter->datatype = DT_FLOAT;
      const std::u16string_view datatype = module_info3_cpp::Attribute(*element, u"datatype");
      if (!datatype.empty()) {
        const int found = Sdk3DatatypeFromName(datatype);
        if (found < 0) {
          module_info3_cpp::ShowError(
              wv::FormatWide("ERROR. module XML file (%s): parameter id %d unknown datatype.",
                             module_file_path_, parameter->id));
        } else {
          parameter->datatype = found;
        }
      }
      parameter->name = Name(module_info3_cpp::Attribute(*element, u"name"));
      parameter->metadata = module_info3_cpp::Attribute(*element, u"metadata");
      parameter->default_text = module_info3_cpp::Attribute(*element, u"default");
      int automation = -1;
      const std::u16string_view automation_name =
          module_info3_cpp::Attribute(*element, u"automation");
      if (!automation_name.empty()) {
        automation = Sdk3AutomationFromName(automation_name);
        if (automation < 0) {
          module_info3_cpp::ShowError(
              wv::FormatWide("ERROR. module XML file (%s): parameter id %d unknown automation.",
                             module_file_path_, parameter->id));
        }
      }
      parameter->automation = static_cast<int>(static_cast<std::uint32_t>(automation) << 24);
      parameter->flags = IO_PERSISTENT;
      if (module_info3_cpp::IsTrue(*element, u"private")) parameter->flags |= IO_PRIVATE_PARAMETER;
      if (module_info3_cpp::IsTrue(*element, u"ignorePatchChange"))
        parameter->flags |= IO_IGNORE_PATCH_CHANGE;
      if (module_info3_cpp::IsTrue(*element, u"isFilename")) parameter->flags |= IO_FILENAME;
      if (module_info3_cpp::IsTrue(*element, u"isPolyphonic")) parameter->flags |= IO_POLYPHONIC;
      if (module_info3_cpp::IsTrue(*element, u"isPolyphonicGate"))
        parameter->flags |= IO_POLYPHONIC_GATE;
      if (module_info3_cpp::Attribute(*element, u"persistant") == u"false")
        parameter->flags &= ~IO_PERSISTENT;
      if ((parameter->flags & IO_POLYPHONIC) && !(parameter->flags & IO_IGNORE_PATCH_CHANGE)) {
        module_info3_cpp::ShowError(
            wv::FormatWide("ERROR. '%s' module XML file: pin id %d - Polyphonic parameters need "
                           "ignorePatchChange=true",
                           name_text_, parameter->id));
      }
      parameters_.emplace(id, std::move(parameter));
    }
  }
}

namespace module_info3_cpp {
namespace {

// One pin element's steps (Module_Info3::ReadPin), each reporting what it finds wrong; `path`
// and `module` name the module file and the module in the messages.

// The datatype (float where none is given, or an unknown one, reported) and the default; an
// audio-rate pin is of the audio datatype, its default given in volts (x 10), and one named other
// than float is reported.
void ReadPinDatatype(const XmlElement& element, int id, const std::u16string& path,
                     XmlPinRecord& record) {
  const std::u16string_view datatype = Attribute(element, u"datatype");
  record.datatype = DT_FLOAT;
  if (!datatype.empty()) {
    const int found = Sdk3DatatypeFromName(datatype);
    if (found < 0) {
      ShowError(
          wv::FormatWide("ERROR. module XML file (%s): pin id %d unknown datatype.", path, id));
    } else {
      record.datatype = found;
    }
  }
  record.default_text = Attribute(element, u"default");
  if (Attribute(element, u"rate") == u"audio") {
    if (!record.default_text.empty()) {
      record.default_text = DoubleToTrimmedText(wv::ParseDouble(record.default_text).value * 10.0);
    }
    record.datatype = DT_AUDIO;
    // No datatype given means float.
    if (!datatype.empty() && datatype != u"float") {
      ShowError(wv::FormatWide("ERROR. module XML file (%s): pin id %d audio-rate not supported.",
                               path, id));
    }
  }
}

// "direction" out or in (the default); an output with a default is reported.
void ReadPinDirection(const XmlElement& element, XmlPinRecord& record) {
  if (Attribute(element, u"direction") == u"out") {
    record.direction = DR_OUT;
    if (!record.default_text.empty()) {
      ShowError(u"module data: default not supported on output pin");
    }
  } else {
    record.direction = DR_IN;
  }
}

// The flags the attributes set to "true"; "isParameter" and "automation", which belong to
// parameters, are reported.
void ReadPinFlags(const XmlElement& element, XmlPinRecord& record) {
  static constexpr NamedNumber kFlagAttributes[] = {
      {u"private", IO_PRIVATE},
      {u"autoRename", IO_RENAME},
      {u"isFilename", IO_FILENAME},
      {u"linearInput", IO_LINEAR_INPUT},
      {u"ignorePatchChange", IO_IGNORE_PATCH_CHANGE},
      {u"autoDuplicate", IO_AUTODUPLICATE},
      {u"isMinimised", IO_MINIMISED},
      {u"isPolyphonic", IO_POLYPHONIC},
      {u"autoConfigureParameter", IO_AUTOCONFIGURE_PARAMETER},
      {u"noAutomation", IO_HIDE_PIN},
  };
  for (const NamedNumber& flag : kFlagAttributes) {
    if (IsTrue(element, flag.name)) record.flags |= flag.number;
  }
  if (!Attribute(element, u"isParameter").empty())
    ShowError(u"'isParameter' not allowed in pin XML");
  if (!Attribute(element, u"automation").empty()) ShowError(u"'automation' not allowed in pin XML");
}

// The parameter a pin is bound to and the field of it: none (-1) and the value by default.
struct PinParameterLink {
  int id = -1;
  int field = FT_VALUE;
};

// "parameterId" binds the pin (private and patch-stored) to a parameter, "parameterField" to one
// of its fields; an unknown field is reported and the value's taken.
PinParameterLink ReadPinParameterLink(const XmlElement& element, int id, const std::u16string& path,
                                      XmlPinRecord& record) {
  PinParameterLink link;
  const std::u16string_view parameter_text = Attribute(element, u"parameterId");
  if (parameter_text.empty()) return link;
  link.id = wv::ParseInt(parameter_text).value;
  record.flags |= IO_PATCH_STORE | IO_PRIVATE;
  const std::u16string_view field = Attribute(element, u"parameterField");
  if (!field.empty()) {
    link.field = Sdk3ParameterFieldFromName(field);
    if (link.field < 0) {
      ShowError(wv::FormatWide("ERROR. module XML file (%s): pin id %d unknown Parameter Field ID.",
                               path, id));
      link.field = FT_VALUE;
    }
  }
  return link;
}

// "hostConnect" (in `record.host_connect`) makes the pin a private host-control pin; one whose
// datatype is not the control's is reported.
void ReadPinHostConnect(int id, const std::u16string& path, XmlPinRecord& record) {
  if (record.host_connect.empty()) return;
  record.flags |= IO_HOST_CONTROL | IO_PRIVATE;
  const int control = LookupHostControl(record.host_connect);
  if (control >= 0 && control < kHostControlCount && kHostControlDatatype[control] >= 0 &&
      kHostControlDatatype[control] != record.datatype) {
    ShowError(wv::FormatWide(
        "ERROR. module XML file (%s): pin id %d Parameter Field ID wrong datatype.", path, id));
  }
}

// A pin bound to a parameter (patch-stored or on the parameter screen) is kept whatever rule it
// breaks, each broken rule reported: not an output GUI pin, private, a field other than the value
// only on GUI pins, a parameter the XML defines, and not auto-duplicated.
void CheckParameterBoundPin(int id, int flags, int direction, bool gui, PinParameterLink link,
                            bool parameter_defined, const std::u16string& module) {
  if ((flags & kParameterBound) == 0) return;
  if (direction == DR_OUT && gui) {
    ShowError(wv::FormatWide(
        "ERROR. '%s' module XML file: pin id %d - Can't have isParameter on output Gui Pin.",
        module, id));
  }
  if ((flags & IO_PRIVATE) == 0) {
    ShowError(
        wv::FormatWide("ERROR. '%s' module XML file: pin id %d - Patch-store input pins must have "
                       "private=true.",
                       module, id));
  }
  if (link.field != FT_VALUE && !gui) {
    ShowError(wv::FormatWide(
        "ERROR. '%s' module XML file: pin id %d - parameterField not supported on Audio (DSP) "
        "pins",
        module, id));
  }
  if (!parameter_defined) {
    ShowError(wv::FormatWide("ERROR. '%s' module XML file: pin id %d - parameter:%d not defined",
                             module, id, link.id));
  }
  if (flags & IO_AUTODUPLICATE) {
    ShowError(wv::FormatWide(
        "ERROR. '%s' module XML file: pin id %d - can't have both 'autoDuplicate' and "
        "'parameterId'",
        module, id));
  }
}

}  // namespace
}  // namespace module_info3_cpp

void Module_Info3::ReadPinSection(const XmlElement& section, bool gui) {
  if (gui) {
    flags_ |= CF_PANEL_VIEW;
    has_gui_ = true;
  } else {
    has_dsp_ = true;
  }
  auto& pins = gui ? gui_pins_ : dsp_pins_;
  for (const auto& child : section.children) {
    if (child->type != XML_ELEMENT) continue;
    if (child->name == u"Pin") {
      ReadPin(*child, pins, gui);
    } else if (child->name == u"Group") {
      ReadPinSection(*child, gui);
    }
  }
}

void Module_Info3::ReadPin(const XmlElement& element,
                           std::map<int, std::shared_ptr<InterfaceObject>>& pins, bool gui) {
  if (pins.size() >= static_cast<std::size_t>(sdk3::kMaxPins)) {
    bool& reported = too_many_pins_reported_[gui ? 1 : 0];
    if (!reported) {
      reported = true;
      module_info3_cpp::ShowError(
          wv::FormatWide("ERROR. module XML file (%s): more than %d %s pins, the rest are "
                         "left out.",
                         module_file_path_, sdk3::kMaxPins, gui ? "GUI" : "Audio"));
    }
    return;
  }
  // An id read before: left out unread, counted for its kind's one message.
  const int id = module_info3_cpp::DecimalOrZero(module_info3_cpp::Attribute(element, u"id"));
  if (pins.count(id) != 0) {
    RepeatedIds& repeated = repeated_[gui ? kRepeatedGuiPins : kRepeatedAudioPins];
    if (repeated.count++ == 0) repeated.first_id = id;
    return;
  }
  XmlPinRecord record;
  record.flags = gui ? static_cast<int>(IO_UI_COMMUNICATION) : 0;
  record.name = Name(module_info3_cpp::Attribute(element, u"name"));
  module_info3_cpp::ReadPinDatatype(element, id, module_file_path_, record);
  module_info3_cpp::ReadPinDirection(element, record);
  module_info3_cpp::ReadPinFlags(element, record);
  const module_info3_cpp::PinParameterLink link =
      module_info3_cpp::ReadPinParameterLink(element, id, module_file_path_, record);
  record.metadata = module_info3_cpp::Attribute(element, u"metadata");
  record.notes = module_info3_cpp::Attribute(element, u"notes");
  record.host_connect = Name(module_info3_cpp::Attribute(element, u"hostConnect"));
  module_info3_cpp::ReadPinHostConnect(id, module_file_path_, record);
  auto pin = std::make_shared<InterfaceObject>(id, record);
  pin->SetParameterId(link.id);
  pin->SetParameterFieldId(link.field);
  module_info3_cpp::CheckParameterBoundPin(id, pin->GetFlags(), record.direction, gui, link,
                                           parameters_.count(link.id) != 0, name_text_);
  pins.emplace(id, std::move(pin));
}

bool Module_Info3::LoadLibrary() {
  const std::u16string resolved = ResolveSdk3LibraryPath(module_file_path_);
  std::u16string error;
  if (resolved.empty()) {
    error = u"no such module library";
  } else {
    error = library_->Open(resolved);
    if (error.empty()) return true;
  }
  std::u16string shown = resolved;
  if (shown.empty()) {
    shown = module_file_path_;
    if (wv::PathFileName(shown).find(u'.') == std::u16string::npos) shown += u".WVM";
  }
  wv::ShowMessage(wv::FormatWide("Can't load WV Plugin(%s). (%s).", error, shown));
  return false;
}

bool Module_Info3::EnsureLibrary() { return library_->IsOpen() || LoadLibrary(); }

gmpi::IMpFactory* Module_Info3::GetFactory() {
  const auto get = reinterpret_cast<wvm3_get_factory_fn>(library_->Find("MP_GetFactory"));
  if (get == nullptr) return nullptr;
  void* unknown_object = nullptr;
  if (!sdk3::CallModule([&] { return get(&unknown_object); }) || unknown_object == nullptr)
    return nullptr;
  auto* unknown = static_cast<gmpi::IMpUnknown*>(unknown_object);
  void* factory = nullptr;
  const bool ok =
      sdk3::CallModule([&] { return unknown->QueryInterface(gmpi::MP_IID_FACTORY, &factory); });
  sdk3::CallModuleIgnoringResult([&] { return unknown->Release(); });
  return ok ? static_cast<gmpi::IMpFactory*>(factory) : nullptr;
}

ug_base* Module_Info3::CreateDspObject() {
  if (!EnsureLibrary() || !has_dsp_) return nullptr;
  // A library without a factory fails like a factory that makes no instance.
  gmpi::IMpFactory* factory = GetFactory();
  auto module = std::make_unique<ug_plugin3>();
  void* instance = nullptr;
  const bool created = factory != nullptr && sdk3::CallModule([&] {
                         return factory->CreateInstance(id_.c_str(), gmpi::MP_SUB_TYPE_AUDIO,
                                                        module->HostInterface(), &instance);
                       });
  bool attached = false;
  if (created && instance != nullptr) {
    auto* unknown = static_cast<gmpi::IMpUnknown*>(instance);
    void* dsp = nullptr;
    if (sdk3::CallModule([&] { return unknown->QueryInterface(gmpi::MP_IID_DSP_MODULE, &dsp); }) &&
        dsp != nullptr) {
      module->Attach(this, static_cast<gmpi::IMpDspModule*>(dsp));
      attached = true;
    }
    sdk3::CallModuleIgnoringResult([&] { return unknown->Release(); });
  }
  if (factory != nullptr) sdk3::CallModuleIgnoringResult([&] { return factory->Release(); });
  if (!attached) {
    module_info3_cpp::ShowError(wv::FormatWide(
        "Fail to instansiate module audio class (%s). check RegisterPlugin() matches XML file "
        "module id",
        id_));
    return nullptr;
  }
  module->flags |= static_cast<std::uint32_t>(dsp_flags_);
  return module.release();
}

CVisualOb* Module_Info3::CreateGuiObject() {
  if (!has_gui_) {
    if (module_file_path_.empty() && graphics_api_ != kSdk3GraphicsNone)
      return new wvm_gui_placeholder();
    return nullptr;
  }
  if (!EnsureLibrary()) return nullptr;
  return CreateSdk3PanelHost(*this, GetFactory());
}

void Module_Info3::ShowSdkInfo() {
  if (!EnsureLibrary()) return;
  gmpi::IMpFactory* factory = GetFactory();
  if (factory == nullptr) return;
  int32_t version = -1;
  // Room beyond the capacity given: whatever the module writes, the text ends inside.
  std::array<char16_t, 64> text{};
  sdk3::CallModule([&] { return factory->GetSdkInformation(&version, 30, text.data()); });
  text[30] = u'\0';
  sdk3::CallModuleIgnoringResult([&] { return factory->Release(); });
  wv::ShowMessage(wv::FormatWide("SDK3. ID: %s. SDK V%f, %s", id_, version * 0.0001,
                                 std::u16string_view(text.data())),
                  wv::kMbIconInformation);
}

void Module_Info3::ReloadPins() {
  if (library_->IsOpen()) library_->Close();
  if (!LoadLibrary()) return;
  // The throw-away module declares no pins: the XML's maps stay as they are.
  std::unique_ptr<ug_base> throwaway(CreateDspObject());
}
