/*
 * Holds two constant tables, one of control types and one of design objects, and hands them to the
 * kit's registration functions. The control table goes into a ModuleDatabase in one step, together
 * with the installing of the module frames. The design table is walked twice, for factories in a
 * ModuleDatabase and for class records in a ClassRegistry, so a row added there reaches both. Both
 * tables are built on first use and last until the program ends, so the spans handed out stay
 * valid.
 */
#include "controls/register_controls.h"

#include "controls/bmp_ctrl.h"
#include "controls/browse_button.h"
#include "controls/console.h"
#include "controls/cpu_load.h"
#include "controls/drop_lists.h"
#include "controls/drum_seq.h"
#include "controls/envelope_editor.h"
#include "controls/gui_entries.h"
#include "controls/gui_services.h"
#include "controls/image_controls.h"
#include "controls/keyboards.h"
#include "controls/list_entry.h"
#include "controls/list_selector.h"
#include "controls/meter_modules.h"
#include "controls/module_frame.h"
#include "controls/multi_line.h"
#include "controls/my_button.h"
#include "controls/my_edit.h"
#include "controls/self_drawing.h"
#include "controls/slider_module.h"
#include "controls/slider_spin.h"
#include "controls/soundfont_panels.h"
#include "controls/spectrum.h"
#include "controls/text_labels.h"
#include "controls/text_module.h"
#include "controls/wave_shape.h"
#include "panel/automation_decorator.h"

// A row names its type as a template argument, so the header that declares the type must be
// included above. ControlEntryOf and FactoryEntryOf both yield a ControlEntry, which lets one walk
// handle the two kinds of row.
std::span<const kit::ControlEntry> ControlsFolderTypes() {
  static const kit::ControlEntry kTable[] = {
      // clang-format off
      kit::ControlEntryOf<CMyButton>(),     kit::ControlEntryOf<CMyBrowseButton2>(),
      kit::ControlEntryOf<CMyEdit>(),       kit::ControlEntryOf<CMyEdit2>(),
      kit::ControlEntryOf<CMyEdit3>(),      kit::ControlEntryOf<CMyTextButton>(),
      kit::ControlEntryOf<CMyTextLabel2>(), kit::ControlEntryOf<CMyTextLabel3>(),
      kit::ControlEntryOf<CMyCpuLoadWnd>(), kit::ControlEntryOf<CMyCombobox>(),
      kit::ControlEntryOf<CMyComboBox2>(),  kit::ControlEntryOf<CMyComboBox3>(),
      kit::ControlEntryOf<CMySliderCtrl>(), kit::ControlEntryOf<CMySpinButtonCtrl>(),
      kit::ControlEntryOf<CMyListEntry>(),
      kit::ControlEntryOf<CMyBmpCtrl>(),
      kit::ControlEntryOf<CMyBmpCtrl2>(),
      kit::FactoryEntryOf<CMyBmpCtrl3>(),
      kit::FactoryEntryOf<CMyBmpCtrl3Joystick>(),
      kit::FactoryEntryOf<CMyBmpCtrl3Tinted>(),
      kit::ControlEntryOf<MultiLine>(),
      // The panel-side GUI objects and the patch automator's panel object.
      kit::ControlEntryOf<ui_list_entry3>(),
      kit::ControlEntryOf<ui_menu_popup>(),
      kit::ControlEntryOf<ui_text_entry3>(),
      kit::ControlEntryOf<ui_file_dialog>(),
      kit::ControlEntryOf<ui_que_monitor>(),
      kit::FactoryEntryOf<CPatchSelDecorator>(),
      // clang-format on
  };
  // The span takes its length from the array, so a new row needs no count kept in step.
  return kTable;
}

void RegisterControlsFolder(ModuleDatabase& registry) {
  kit::RegisterControls(registry, ControlsFolderTypes());
  InstallModuleFrames();
}

// A row may carry several ids: Ctl_tty answers to both "Monitor" and "MIDI Monitor". Rows without
// ids, such as Ctl_SelfDrawing and Ctl_PushButton, add a class record but give no id a factory.
std::span<const kit::DesignEntry> ControlsFolderDesignObjects() {
  static const kit::DesignEntry kTable[] = {
      kit::DesignEntryOf<Ctl_SelfDrawing>(),
      kit::DesignEntryOf<Ctl_SelfDrawing2>(),
      kit::DesignEntryOf<Ctl_tty>({u"Monitor", u"MIDI Monitor"}),
      kit::DesignEntryOf<Ctl_FreqAn>({u"Freq Analyser"}),
      kit::DesignEntryOf<Ctl_Keyboard2>({u"KeyBoard"}),
      kit::DesignEntryOf<Ctl_Keyboard>(),
      kit::DesignEntryOf<Ctl_Env_Edit>({u"Multistage Env"}),
      // The control modules.
      kit::DesignEntryOf<Ctl_Slider>({u"Slider"}),
      kit::DesignEntryOf<Ctl_Combo>({u"List Entry"}),
      kit::DesignEntryOf<Ctl_LED>({u"LED Indicator"}),
      kit::DesignEntryOf<Ctl_PeakMeter>({u"Peak Meter"}),
      kit::DesignEntryOf<Ctl_PushButton>(),
      kit::DesignEntryOf<Ctl_VoltMeter>({u"Volt Meter"}),
      kit::DesignEntryOf<Ctl_Text>({u"Text Entry"}),
      // Wave shapers, the drum sequencer and the SoundFont modules.
      kit::DesignEntryOf<Ctl_WaveShape>({u"WaveShaper"}),
      kit::DesignEntryOf<Ctl_WaveShape2>({u"WaveShaper2"}),
      kit::DesignEntryOf<CDrumSeq>({u"Drum Sequencer"}),
      kit::DesignEntryOf<Ctl_Soundfont_base>(),
      kit::DesignEntryOf<Cosc_sf>({u"Soundfont Oscillator"}),
      kit::DesignEntryOf<Ctl_SamplePlay2>({u"Soundfont Player"}),
  };
  return kTable;
}

// The count goes by id and not by row, so the row of Ctl_tty can add two and a row without ids
// adds none.
int RegisterControlsFolderDesignFactories(ModuleDatabase& registry) {
  return kit::RegisterDesignFactories(registry, ControlsFolderDesignObjects());
}

// Uses the same rows as the factory registration, but here a row matters even without a module id,
// because the class record is what gets registered.
void RegisterControlsFolderClasses(wv::ClassRegistry& classes) {
  kit::RegisterDesignClasses(classes, ControlsFolderDesignObjects());
}
