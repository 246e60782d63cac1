// A function of default visibility that names the file holding it, linked into the test
// executable (which exports it) and into the resource probes: it shows whether a library's own
// call and address of such a function can be answered by the host's copy.
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) const char* wavoric_probe_anchor_file() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&wavoric_probe_anchor_file), &info) == 0) return "";
  return info.dli_fname != nullptr ? info.dli_fname : "";
}
