// The plug-in library's only exports: VSTPluginMain and main (an assembler-label alias that
// hosts of the older convention look up). Each asks the host for its version first (a host that
// answers 0 gets no effect), builds one effect from the design the library carries and answers
// its AEffect, or null when the design cannot be loaded. Nothing throws across the boundary.
#include "platform/system/design_resource.h"
#include "platform/vst2/aeffect.h"
#include "shell/wv_vst.h"

namespace {

wv::vst2::AEffect* CreateEffect(wv::vst2::audioMasterCallback host) noexcept {
  if (host == nullptr) return nullptr;
  try {
    if (host(nullptr, wv::vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    bool failed = false;
    auto* effect =
        new WvVst(host, {.plugin_path = wv::OwnLibraryPath(), .bytes = {}, .complete = {}}, failed);
    if (failed) {
      delete effect;
      return nullptr;
    }
    return effect->GetAEffect();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) wv::vst2::AEffect* VSTPluginMain(
    wv::vst2::audioMasterCallback host) {
  return CreateEffect(host);
}

__attribute__((visibility("default"))) wv::vst2::AEffect* WavoricMainAlias(
    wv::vst2::audioMasterCallback host) asm("main");
wv::vst2::AEffect* WavoricMainAlias(wv::vst2::audioMasterCallback host) {
  return CreateEffect(host);
}
}
