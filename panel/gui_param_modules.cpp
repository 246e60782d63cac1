#include "panel/gui_param_modules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "document/line.h"
#include "document/plug.h"
#include "engine/conversions.h"
#include "engine/enum_list.h"
#include "panel/panel_document.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"

// "PatchMemListIn_B" -----------------------------------------------------------------------------

ui_param_enum_in_B::ui_param_enum_in_B(Module_Info* type) : GuiModule(type) {
  BindPin(kName, name_);
  BindPin(kValue, value_);
  BindPin(kListOut, list_out_);
}

void ui_param_enum_in_B::Initialise(bool loaded) {
  CUG::Initialise(loaded);
  if (!loaded) return;
  // A stored choice reaches what "List Out" is joined to.
  if (IPlug* list_out = FindPlugByName(u"List Out")) value_.SetEnumList(list_out->GetEnumList());
  OnFeatureChanged(&value_);
}

void ui_param_enum_in_B::OnPlugEvent(IPlug* plug, IPlug* source, int code) {
  // The far plug's own report; the module's own plug reporting itself carries no list of its own.
  if (code == kPlugEnumListChanged && source != nullptr && source->GetOwner() != this) {
    value_.SetEnumList(source->GetEnumList());
    value_.SetValue(static_cast<short>(StringToInt(source->GetDefaultValue(), 10)), nullptr);
  }
  CUG::OnPlugEvent(plug, source, code);
}

void ui_param_enum_in_B::OnControlValueChanged(generic_control* control) {
  if (control != &list_out_ || busy_) return;
  kit::Reentry reentry(busy_);
  kit::Publish(value_, list_out_.GetValue());
}

void ui_param_enum_in_B::OnFeatureChanged(generic_feature* feature) {
  CUG::OnFeatureChanged(feature);
  if (feature != &value_ || busy_) return;
  kit::Reentry reentry(busy_);
  kit::WriteBack(list_out_, value_.GetValue());
}

// "System Command2" ------------------------------------------------------------------------------

ui_system_command::ui_system_command(Module_Info* type) : GuiModule(type) {
  command_.SetEnumList(u",edit,explore,find,open,print,properties");
  BindPin(kTrigger, trigger_);
  BindPin(kCommand, command_);
  BindPin(kFilename, filename_);
}

namespace gui_param_modules_cpp {
namespace {

constexpr char16_t kCommandCaption[] = u"System Command";

void Refuse(const std::u16string& why, const std::u16string& name) {
  wv::ShowMessage(u"System Command: " + why + u" \"" + name + u"\"",
                  wv::kMbOk | wv::kMbIconInformation, kCommandCaption);
}

// The start of a long name, for a message (a surrogate pair is not split).
std::u16string Shortened(const std::u16string& name) {
  constexpr std::size_t kShown = 60;
  if (name.size() <= kShown) return name;
  std::size_t cut = kShown;
  if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) --cut;
  return name.substr(0, cut) + u"...";
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

// "scheme:" at the start: letters (and + - .) then ':' after at least two characters (one
// letter and a colon is a drive).
bool HasScheme(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && ((Lower(text[i]) >= u'a' && Lower(text[i]) <= u'z') ||
                             (i > 0 && (text[i] == u'+' || text[i] == u'-' || text[i] == u'.' ||
                                        (text[i] >= u'0' && text[i] <= u'9')))))
    ++i;
  return i >= 2 && i < text.size() && text[i] == u':';
}

// An executable named `program` in a folder of PATH.
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string folders(path);
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate(folders, start, end - start);
    if (candidate.empty()) candidate.push_back('.');
    candidate.push_back('/');
    candidate.append(program);
    struct stat status {};
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace
}  // namespace gui_param_modules_cpp

std::u16string ui_system_command::Target(bool folder) {
  const std::u16string name = filename_.GetValue();
  // No file name or address holds U+0000; the system's calls would read only the part before it.
  if (const std::size_t nul = name.find(u'\0'); nul != std::u16string::npos) {
    gui_param_modules_cpp::Refuse(u"a name holding U+0000 is not opened:", name.substr(0, nul));
    return {};
  }
  if (gui_param_modules_cpp::StartsWithNoCase(name, u"http://") ||
      gui_param_modules_cpp::StartsWithNoCase(name, u"https://") ||
      gui_param_modules_cpp::StartsWithNoCase(name, u"mailto:")) {
    if (!folder) return name;
    gui_param_modules_cpp::Refuse(u"an address has no folder to open:", name);
    return {};
  }
  if (gui_param_modules_cpp::HasScheme(name)) {
    gui_param_modules_cpp::Refuse(u"only http, https and mailto addresses are opened, not", name);
    return {};
  }
  auto* document = dynamic_cast<IPanelDocument*>(GetDocument());
  const std::u16string path =
      document != nullptr && !name.empty() ? document->LocateDesignFile(name) : std::u16string();
  if (path.empty()) {
    gui_param_modules_cpp::Refuse(u"no such file:", name);
    return {};
  }
  const std::string native = wv::ToNativePath(path);
  struct stat status {};
  if (::stat(native.c_str(), &status) != 0) {
    gui_param_modules_cpp::Refuse(u"no such file:", name);
    return {};
  }
  if (S_ISDIR(status.st_mode)) return path;
  if (!S_ISREG(status.st_mode)) {
    gui_param_modules_cpp::Refuse(u"not a document:", name);
    return {};
  }
  // Programs and desktop launchers are what "OS Command" starts, not documents.
  const std::u16string file = wv::PathFileName(path);
  if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ||
      (file.size() >= 8 && gui_param_modules_cpp::StartsWithNoCase(
                               std::u16string_view(file).substr(file.size() - 8), u".desktop"))) {
    gui_param_modules_cpp::Refuse(u"programs are not started here:", name);
    return {};
  }
  if (!folder) return path;
  const std::size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? path : path.substr(0, slash + 1);
}

void ui_system_command::OnFeatureChanged(generic_feature* feature) {
  if (feature != &trigger_) {
    GuiModule::OnFeatureChanged(feature);
    return;
  }
  if (trigger_.GetValue()) return;
  const std::u16string verb =
      EnumValueToText(command_.GetMetaData()->GetEnumList(), command_.GetValue());
  const bool open = verb.empty() || verb == u"edit" || verb == u"open";
  if (!open && verb != u"explore") return;  // find, print, properties: nothing to do here
  const std::u16string target = Target(!open);
  if (target.empty()) return;
  if (!gui_param_modules_cpp::OnPath("xdg-open")) {
    if (!reported_missing_opener_)
      wv::ShowMessage(u"System Command: xdg-open was not found, so nothing can be opened.",
                      wv::kMbOk | wv::kMbIconInformation, gui_param_modules_cpp::kCommandCaption);
    reported_missing_opener_ = true;
    return;
  }
  const std::u16string words[] = {u"xdg-open", target};
  if (!wv::LaunchSlot::ArgumentsFit(words)) {
    gui_param_modules_cpp::Refuse(u"too long to open:",
                                  gui_param_modules_cpp::Shortened(filename_.GetValue()));
    return;
  }
  std::u16string folder;
  if (target.front() == u'/') folder = target.substr(0, target.find_last_of(u'/') + 1);
  launcher_.Register(wv::Utf16ToUtf8(folder));
  // The slot holds one request until the launcher takes it (within about 10 ms).
  if (!launcher_.PostArguments(words))
    gui_param_modules_cpp::Refuse(u"the previous request has not started yet; not opened:",
                                  filename_.GetValue());
}

// ui_control2 ------------------------------------------------------------------------------------

const wv::ClassRecord& ui_control2::RuntimeClass() {
  static const wv::ClassRecord record{"ui_control2", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<ui_control2>};
  return record;
}

void ui_control2::OnLineConnected(CLine2* line) {
  if (line == nullptr) return;
  IPlug* output = line->GetFrom();
  IPlug* input = line->GetTo();
  if (output == nullptr || input == nullptr || output->GetOwner() != this) return;
  if (output->GetLineCount() != 1 || output->GetDatatype() == DT_MIDI) return;
  IPlug* far = input->FindEnd(DR_IN);
  if (far == nullptr || far == output) return;
  Refresh();
  const std::u16string text = input->GetDefaultValue();
  if (!text.empty()) SetFirstPatchValueText(text);
  if (far->IgnoresPatchChange()) {
    if (IPlug* ignore = FindPlugByName(u"Ignore Program Change")) ignore->SetValueText(u"1");
  }
}

int ui_control2::Slot(int patch) {
  if (GetPatchCount() <= 1) return 0;
  if (patch < 0) patch = GetCurrentPatch();
  return patch >= 0 && patch < static_cast<int>(values_.size()) ? patch : 0;
}

void ui_control2::SetFloatValue(int patch, double value) {
  double& slot = values_[static_cast<std::size_t>(Slot(patch))];
  if (slot == value) return;
  slot = value;
  OnValueChanged(true);
}

float ui_control2::GetFloatValue(int patch) {
  return static_cast<float>(values_[static_cast<std::size_t>(Slot(patch))]);
}

// Registrations ----------------------------------------------------------------------------------

namespace gui_param_modules_cpp {
namespace {

constexpr PinDescriptionEntry kParamEnumInPins[] = {
    {u"Name", DR_OUT, DT_TEXT, nullptr, nullptr, kit::kGuiPin | IO_PATCH_STORE, u"{FT_SHORT_NAME}"},
    {u"Value", DR_OUT, DT_ENUM, nullptr, nullptr, kit::kGuiPin | IO_PATCH_STORE, nullptr},
    {u"List Out", DR_IN, DT_ENUM, nullptr, nullptr, kit::kGuiPin, nullptr},
};
constexpr PinDescriptionEntry kSystemCommandPins[] = {
    {u"Trigger", DR_OUT, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Command", DR_OUT, DT_ENUM, nullptr, u",edit,explore,find,open,print,properties",
     kit::kGuiPin, nullptr},
    {u"Filename", DR_OUT, DT_TEXT, nullptr, nullptr, kit::kGuiPin, nullptr},
};

}  // namespace
}  // namespace gui_param_modules_cpp

const kit::GuiModuleType ui_param_enum_in_B::kType{
    .id = "PatchMemListIn_B",
    .class_name = "ui_param_enum_in_B",
    .name_string_id = 196,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_param_modules_cpp::kParamEnumInPins,
};
const kit::GuiModuleType ui_system_command::kType{
    .id = "System Command2",
    .class_name = "ui_system_command",
    .name_string_id = 134,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = gui_param_modules_cpp::kSystemCommandPins,
};
