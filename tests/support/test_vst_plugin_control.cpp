/*
 * Loads the plug-in library into the test process and looks up two functions by name: one takes a
 * behaviour in, the other hands out the record. A library that cannot be opened fails the test,
 * and Configure then does nothing.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_vst_plugin.h"

namespace wvtest {

std::string TestVstPlugin::Path() {
  const char* dir = std::getenv("WAVORIC_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/tests/libwavoric_test_vst_plugin.so";
}

TestVstPlugin::TestVstPlugin() {
  library_ = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    ADD_FAILURE() << "cannot open the test plug-in " << Path() << ": " << dlerror();
    return;
  }
  configure_ = reinterpret_cast<void (*)(const TestPluginBehaviour*)>(
      dlsym(library_, "wvtest_vst_plugin_configure"));
  record_ = reinterpret_cast<TestPluginRecord* (*)()>(dlsym(library_, "wvtest_vst_plugin_record"));
  if (configure_ == nullptr || record_ == nullptr) ADD_FAILURE() << "the test plug-in's controls";
  Configure(TestPluginBehaviour{});
}

TestVstPlugin::~TestVstPlugin() {
  if (library_ != nullptr) dlclose(library_);
}

void TestVstPlugin::Configure(const TestPluginBehaviour& behaviour) {
  if (configure_ != nullptr) configure_(&behaviour);
}

TestPluginRecord& TestVstPlugin::Record() {
  // Stands in when the library's function was not found, so Record can still return a reference;
  // all such callers share this one.
  static TestPluginRecord none{};
  return record_ != nullptr ? *record_() : none;
}

}  // namespace wvtest
