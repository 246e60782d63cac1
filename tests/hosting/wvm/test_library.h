// A test module library of tests/hosting/wvm held open by a test: its call log outlives the
// loader's own load and unload of the same library, and the test calls the panel host on its
// latest panel part's behalf.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace wvtest {

class WvmTestLibrary {
 public:
  explicit WvmTestLibrary(const std::string& path)
      : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    Reset();
  }
  ~WvmTestLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  WvmTestLibrary(const WvmTestLibrary&) = delete;
  WvmTestLibrary& operator=(const WvmTestLibrary&) = delete;

  template <typename F>
  F Symbol(const char* name) const {
    return handle_ != nullptr ? reinterpret_cast<F>(::dlsym(handle_, name)) : nullptr;
  }
  std::string Log() const {
    auto log = Symbol<const char* (*)()>("wvm_test_log");
    return log != nullptr ? log() : std::string();
  }
  void Reset() const {
    if (auto reset = Symbol<void (*)()>("wvm_test_reset")) reset();
  }
  intptr_t Gui(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
               float number = 0.0f) const {
    auto call =
        Symbol<intptr_t (*)(int32_t, intptr_t, intptr_t, void*, float)>("wvm_test_gui_call");
    return call != nullptr ? call(opcode, index, value, pointer, number) : -2;
  }

 private:
  void* handle_;
};

}  // namespace wvtest
