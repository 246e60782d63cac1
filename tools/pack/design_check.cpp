#include "tools/pack/design_check.h"

#include <set>

#include "document/container.h"
#include "document/design_tree.h"
#include "document/file_version.h"
#include "document/iterators.h"
#include "engine/module_registry.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "modules/built_in_modules.h"
#include "panel/skin.h"
#include "platform/archive/archive.h"
#include "platform/archive/archive_error.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"
#include "shell/wavoric_doc.h"

namespace wvtools {
namespace design_check_cpp {
namespace {

class FirstMessage final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view text, std::u16string_view, unsigned) override {
    if (first.empty()) first = wv::Utf16ToUtf8(text);
    return wv::kIdOk;
  }
  std::string first;
};

// The file name of a stored name, after its last "\" or "/".
std::u16string FileNameOf(const std::u16string& name) {
  const std::size_t separator = name.find_last_of(u"\\/");
  return separator == std::u16string::npos ? name : name.substr(separator + 1);
}

// The "VST Plugin" modules under `container` in the order the design stores them (a container
// keeps its modules newest first), nested containers where they stand (no deeper than an archive
// nests objects).
void CollectPlugins(IDocObContainer& container, std::vector<Ctl_VST_Plugin*>& plugins, int depth) {
  const std::vector<CDocOb*>& children = container.GetChildList();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (auto* plugin = dynamic_cast<Ctl_VST_Plugin*>(*it)) {
      plugins.push_back(plugin);
    } else if (auto* inner = dynamic_cast<IDocObContainer*>(*it);
               inner != nullptr && depth < wv::Archive::kMaxDepth) {
      CollectPlugins(*inner, plugins, depth + 1);
    }
  }
}

// What a machine like this one would say of the design's plug-ins: each "VST Plugin" whose file
// is neither among the design's files nor found where the plug-in looks, once per name in any
// case, in the design's order.
std::vector<std::u16string> MissingPlugins(std::span<const std::uint8_t> design,
                                           CWavoricDocVST& doc) {
  std::vector<std::u16string> embedded;
  {
    wv::Archive archive(design, DesignClasses());
    const int version = archive.ReadInt();
    const FileVersionScope scope(version);
    DocumentHeader header;
    SkinManager skins;  // no data folder: no skin file is read
    ReadDocumentHeader(archive, version, header, skins);
    for (const auto& file : header.embedded_files) embedded.push_back(FileNameOf(file->GetName()));
  }
  std::vector<std::u16string> messages;
  std::set<std::u16string> named;
  std::vector<Ctl_VST_Plugin*> plugins;
  if (doc.GetTopContainer() != nullptr) CollectPlugins(*doc.GetTopContainer(), plugins, 0);
  for (Ctl_VST_Plugin* plugin : plugins) {
    const std::u16string& name = plugin->FileName();
    if (name.empty()) continue;
    if (!named.insert(wv::ToLower(name)).second) continue;
    bool found =
        !Ctl_VST_Plugin::IsWindowsPlugin(name) && !Ctl_VST_Plugin::FindPluginFile(name).empty();
    for (const std::u16string& file : embedded) found = found || wv::EqualsNoCase(file, name);
    if (!found) messages.push_back(Ctl_VST_Plugin::MissingPluginMessage(name));
  }
  return messages;
}

}  // namespace
}  // namespace design_check_cpp

bool CheckDesignLoads(std::span<const std::uint8_t> design, std::string* error,
                      std::vector<std::string>* warnings) {
  if (design.empty()) {
    if (error != nullptr) *error = "empty";
    return false;
  }
  design_check_cpp::FirstMessage messages;
  wv::MessageNotifier* previous = wv::SetMessageNotifier(&messages);
  // The design's plug-ins are looked for, never loaded: no plug-in's code runs in the packer.
  const bool loads_plugins = Ctl_VST_Plugin::SetLoadsPlugins(false);
  bool loaded = false;
  std::string failure;
  std::vector<std::u16string> missing;
  const bool ran = wv::GuardLoad(
      [&] {
        RegisterBuiltInModules({.container_design_factory = &CreateContainerDesignObject});
        static const bool design_objects = (RegisterDesignObjects(GetModuleDatabase()), true);
        (void)design_objects;
        CWavoricDocVST doc;
        loaded = doc.LoadFromBytes(design, true);
        if (!loaded) {
          failure = doc.LastError();
        } else if (doc.LoadedBytes() < design.size()) {
          // As design-dump says it: the plug-in would never read them.
          loaded = false;
          failure = std::to_string(design.size() - doc.LoadedBytes()) +
                    " bytes left after the objects (at byte " + std::to_string(doc.LoadedBytes()) +
                    ")";
        } else if (warnings != nullptr) {
          missing = design_check_cpp::MissingPlugins(design, doc);
        }
      },
      &failure);
  Ctl_VST_Plugin::SetLoadsPlugins(loads_plugins);
  wv::SetMessageNotifier(previous);
  if (ran && loaded) {
    // As a message shows them: a name's line feeds and escape sequences escaped.
    for (const std::u16string& text : missing)
      warnings->push_back(wv::Utf16ToUtf8(
          wv::EscapeMessageLine(wv::ShortenInTheMiddle(text, wv::kMaxMessageLine))));
    return true;
  }
  if (error != nullptr) *error = failure.empty() ? messages.first : failure;
  return false;
}

}  // namespace wvtools
