// The tests' VST 2 plug-in (WAVORIC_TEST_VST_PLUGIN) opened by a benchmark for its controls: the
// behaviour its next instances take. The library stays open until the rig goes.
#pragma once

#include <dlfcn.h>

#include "tests/support/test_vst_plugin.h"

namespace wvbench {

class TestPluginControl {
 public:
  TestPluginControl() {
    library_ = dlopen(WAVORIC_TEST_VST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (library_ != nullptr) {
      configure_ = reinterpret_cast<void (*)(const wvtest::TestPluginBehaviour*)>(
          dlsym(library_, "wvtest_vst_plugin_configure"));
    }
  }
  ~TestPluginControl() {
    if (library_ != nullptr) dlclose(library_);
  }
  TestPluginControl(const TestPluginControl&) = delete;
  TestPluginControl& operator=(const TestPluginControl&) = delete;

  // False when the library is not built or has no controls.
  bool Configure(const wvtest::TestPluginBehaviour& behaviour) {
    if (configure_ == nullptr) return false;
    configure_(&behaviour);
    return true;
  }

 private:
  void* library_ = nullptr;
  void (*configure_)(const wvtest::TestPluginBehaviour*) = nullptr;
};

}  // namespace wvbench
