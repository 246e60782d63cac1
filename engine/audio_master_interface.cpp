// The defaults of IWvAudioMaster, in one place: the set-up calls of an engine that keeps no handle
// map of its own (a handle is only recorded in its object; new handles count down from -20), and
// the plug-in's folder as the folder of the library holding this code.
#include "engine/audio_master_interface.h"

#include "engine/dsp_msg_target.h"
#include "engine/ug_base.h"
#include "platform/system/design_resource.h"

void IWvAudioMaster::RegisterModule(ug_base* module, int module_handle) {
  if (module != nullptr) module->handle = module_handle;
}

int IWvAudioMaster::RegisterModuleWithNewHandle(ug_base* module) {
  const int new_handle = next_module_handle_--;
  if (module != nullptr) module->handle = new_handle;
  return new_handle;
}

void IWvAudioMaster::RegisterHandle(dsp_msg_target* object, int object_handle) {
  if (object != nullptr) object->handle = object_handle;
}

int IWvAudioMaster::RegisterNewHandle(dsp_msg_target* object) {
  const int new_handle = next_module_handle_--;
  if (object != nullptr) object->handle = new_handle;
  return new_handle;
}

std::string IWvAudioMaster::GetPluginFolder() { return wv::OwnLibraryFolder(); }
