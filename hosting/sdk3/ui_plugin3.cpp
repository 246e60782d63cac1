#include "hosting/sdk3/module_info3.h"
#include "hosting/sdk3/sdk3_call.h"

CVisualOb* CreateSdk3PanelHost(Module_Info3& info, gmpi::IMpFactory* factory) {
  (void)info;
  sdk3::CallModuleIgnoringResult([&] { return factory->Release(); });
  return nullptr;
}
