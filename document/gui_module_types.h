// The panel-side registrations whose records the document layer makes: "Image2",
// "ImageJoystick", "ImageTinted", "Panel Group2" and "WV Patch Automator", each with its id,
// display text ("Group/Name"), flags and GUI pins. Their panel objects come from the layers
// above, which add only a factory to these records (either order keeps both), and
// "WV Patch Automator" joins the record of its run-time module.
#pragma once

class ModuleDatabase;

void RegisterGuiModuleTypes(ModuleDatabase& registry);
