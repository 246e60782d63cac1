// Test module libraries of the older module interface, built from sdk/ alone. One source, one
// library per WVM_TEST_<variant>:
//   TWO            "getModuleProperties" and "makeModule": "WvTest CK Alpha" (with id, several
//   pins)
//                  and module 1 without id (named through MOD_GET_NAME and MOD_GET_ID)
//   MAIN           only "main", which calls the host before returning; the pins of Alpha and a
//                  process function
//   PANEL_KIND     "makeModule" answers a panel record for kind 1
//   WRONG_MAGIC    "makeModule" answers a record with another magic
//   NO_ENTRY       the marker and nothing else
//   OTHER_MARKER   marker 99; NO_MARKER no marker (both with working entries)
//   NEWER          exports "MP_GetFactory"
//   THROW          the dispatcher throws on MOD_GET_PIN_PROPERTIES, the panel part on
//                  GUI_MOD_OPEN
// Every call into the library is written to a log the test reads through wvm_test_log(), and the
// text pin's bytes through wvm_test_text(). On command the next processing call makes one host
// call (wvm_test_command) or throws (wvm_test_set_throw). "makeModule" kind 2 gives the panel part
// (PanelDispatcher); wvm_test_gui_call calls the panel host on the latest panel part's behalf.
#include <stdexcept>
#include <string>

#include "wvm_canvas.h"
#include "wvm_sdk.h"

namespace {

std::string g_log;
wvm_module_struct g_records[64];
int g_next_record = 0;

void Log(const std::string& text) {
  g_log += text;
  g_log += ';';
}

intptr_t g_which[64];  // the module index of each record

[[maybe_unused]] wvm_module_struct* NewRecord(intptr_t which) {
  const int slot = g_next_record++ % 64;
  wvm_module_struct* record = &g_records[slot];
  *record = wvm_module_struct{};
  g_which[slot] = which;
  return record;
}

[[maybe_unused]] intptr_t Which(const wvm_module_struct* record) {
  return g_which[record - g_records];
}

// A host call the next processing call makes, and its answer.
struct Command {
  bool pending = false;
  int32_t opcode = 0;
  intptr_t index = 0;
  intptr_t value = 0;
  void* pointer = nullptr;
  float number = 0.0f;
  intptr_t result = 0;
};
Command g_command;
bool g_throw = false;

[[maybe_unused]] wvm_host_callback g_callback = nullptr;
float* g_audio[4];
float g_gain = 0.0f;
char* g_text = nullptr;

struct Pin {
  void* variable;
  intptr_t direction, datatype;
  const char* name;
  intptr_t flags;
};
const Pin kAlphaPins[] = {
    {&g_audio[0], WVM_DR_IN, WVM_DT_FSAMPLE, "Signal In", 0},
    {&g_gain, WVM_DR_IN, WVM_DT_FLOAT, "Gain", 0},
    {&g_audio[1], WVM_DR_OUT, WVM_DT_FSAMPLE, "Signal Out", 0},
    {&g_text, WVM_DR_IN, WVM_DT_TEXT, "Text", WVM_PIN_PARAMETER | WVM_PIN_PRIVATE},
    {nullptr, 1, WVM_DT_FLOAT, "Gui In", WVM_PIN_GUI},
    {nullptr, 0, WVM_DT_FLOAT, "Gui Out", WVM_PIN_GUI},
    {nullptr, 2, WVM_DT_FLOAT, "Gui Read-only", WVM_PIN_GUI},
    {nullptr, 3, WVM_DT_FLOAT, "Hidden In", 0},
};

intptr_t g_query_sleep = 0;

// The command, made by `record`'s module; then the throw when asked.
[[maybe_unused]] void RunCommand(wvm_module_struct* record) {
  if (g_command.pending) {
    g_command.pending = false;
    g_command.result = g_callback(record, g_command.opcode, g_command.index, g_command.value,
                                  g_command.pointer, g_command.number);
    Log("host " + std::to_string(g_command.opcode) + " " + std::to_string(g_command.result));
  }
  if (g_throw) throw std::runtime_error("processing");
}

[[maybe_unused]] void Gain(intptr_t buffer_offset, intptr_t sample_count) {
  if (g_audio[0] == nullptr || g_audio[1] == nullptr) return;
  for (intptr_t i = buffer_offset; i < buffer_offset + sample_count; ++i) {
    g_audio[1][i] = g_audio[0][i] * g_gain;
  }
}

[[maybe_unused]] void SubProcess(void* module_data, intptr_t buffer_offset, intptr_t sample_count) {
  Log("sub " + std::to_string(buffer_offset) + " " + std::to_string(sample_count));
  RunCommand(static_cast<wvm_module_struct*>(module_data));
  Gain(buffer_offset, sample_count);
}

[[maybe_unused]] intptr_t Process(wvm_module_struct* module, intptr_t buffer_offset,
                                  intptr_t sample_count) {
  Log("process " + std::to_string(buffer_offset) + " " + std::to_string(sample_count));
  RunCommand(module);
  Gain(buffer_offset, sample_count);
  return 0;
}

[[maybe_unused]] std::string EventText(const wvm_event* event) {
  return std::to_string(event->time) + " " + std::to_string(event->type) + " " +
         std::to_string(event->parm1) + " " + std::to_string(event->parm2) + " " +
         std::to_string(event->parm3);
}

[[maybe_unused]] void EventFunction(void* module_data, const wvm_event* event) {
  Log("event " + EventText(event) + " gain " + std::to_string(g_gain));
}

[[maybe_unused]] intptr_t Dispatcher(wvm_module_struct* module, int32_t opcode, intptr_t index,
                                     intptr_t value, void* pointer, float number) {
  const intptr_t which = Which(module);
  std::string line = "dispatch " + std::to_string(which) + " " + std::to_string(opcode);
  if (opcode == MOD_START || opcode == MOD_SET_BLOCK_SIZE) line += " " + std::to_string(value);
  if (opcode == MOD_SLEEP_STATE) line += " " + std::to_string(index);
  if (opcode == MOD_SET_SAMPLE_RATE) line += " " + std::to_string(static_cast<int>(number));
  if (opcode == MOD_EVENT) line += " " + EventText(static_cast<const wvm_event*>(pointer));
  if (opcode == MOD_GUI_MESSAGE) {
    line += " " + std::to_string(value) + " " +
            std::string(static_cast<const char*>(pointer), static_cast<std::size_t>(index));
  }
  Log(line);
#ifdef WVM_TEST_THROW
  if (opcode == MOD_GET_PIN_PROPERTIES) throw std::runtime_error("pins");
#endif
  switch (opcode) {
    case MOD_CLOSE:
      Log(g_text == nullptr ? "text null" : "text set");
      return 0;
    case MOD_QUERY_SLEEP:
      return g_query_sleep;
    case MOD_GET_PROPERTIES:
      return 0;  // leaves the id null: the host asks for name and id
    case MOD_GET_NAME:
      for (int i = 0; i < 100; ++i) static_cast<char*>(pointer)[i] = 'n';  // no terminator
      return 0;
    case MOD_GET_ID: {
      const char id[] = "WvTest Beta";
      for (std::size_t i = 0; i < sizeof id; ++i) static_cast<char*>(pointer)[i] = id[i];
      return 0;
    }
    case MOD_GET_SDK_VERSION:
      return 2;
    case MOD_GET_PIN_PROPERTIES: {
      if ((which != 0 && which != 7) || index < 0 ||
          index >= intptr_t(sizeof kAlphaPins / sizeof kAlphaPins[0]))
        return 0;
      auto* properties = static_cast<wvm_pin_properties*>(pointer);
      const Pin& pin = kAlphaPins[index];
      properties->variable = pin.variable;
      properties->direction = pin.direction;
      properties->datatype = pin.datatype;
      properties->name = pin.name;
      properties->default_value = "0";
      properties->flags = pin.flags;
      return 1;
    }
    default:
      return 0;
  }
}

// The panel part (kind 2): logs what reaches it as "gui <opcode> ..." and paints through the
// canvas, also outside its own rectangle (the host's clip must hold it).
wvm_module_struct* g_panel_record = nullptr;
wvm_host_callback g_panel_callback = nullptr;
intptr_t g_idle_answer = 0;

[[maybe_unused]] intptr_t PanelDispatcher(wvm_module_struct* module, int32_t opcode, intptr_t index,
                                          intptr_t value, void* pointer, float number) {
  const auto* record = static_cast<const wvm_panel_record*>(pointer);
  switch (opcode) {
    case GUI_MOD_PAINT: {
      const auto* canvas = reinterpret_cast<const wvm_canvas*>(index);
      int32_t width = 0, height = 0;
      canvas->get_size(canvas->context, &width, &height);
      wvm_rect clip{};
      canvas->get_clip(canvas->context, &clip);
      Log("gui paint " + std::to_string(width) + "x" + std::to_string(height) + " clip " +
          std::to_string(clip.left) + "," + std::to_string(clip.top) + "," +
          std::to_string(clip.right) + "," + std::to_string(clip.bottom));
      const wvm_rect everywhere{-1000, -1000, 1000, 1000};
      canvas->fill_rect(canvas->context, &everywhere, 0x0000FF00);  // green, everywhere
      const wvm_rect inner{4, 4, width - 4, height - 4};
      canvas->fill_rect(canvas->context, &inner, 0x00FF0000);  // blue
      const wvm_rect frame{0, 0, width, height};
      canvas->frame_rect(canvas->context, &frame, 0x000000FF);  // red
      canvas->line(canvas->context, 0, 0, width, height, 0x00FFFFFF);
      const uint32_t dots[4] = {0x00FFFF00, 0x00FFFF00, 0x00FFFF00, 0x00FFFF00};  // yellow
      canvas->put_pixels(canvas->context, width - 3, 1, 2, 2, dots, 2);
      canvas->text(canvas->context, 0, &inner, "WVM", 0x0000FFFF);
      return 0;
    }
    case GUI_MOD_MOUSE_DOWN:
    case GUI_MOD_MOUSE_UP:
    case GUI_MOD_MOUSE_MOVE:
      Log("gui " + std::to_string(opcode) + " " + std::to_string(index) + "," +
          std::to_string(value) + " flags " + std::to_string(static_cast<int>(number)) + " " +
          std::to_string(record->width) + "x" + std::to_string(record->height));
      return 0;
    case GUI_MOD_SHOW:
    case GUI_MOD_HIDE:
      Log("gui " + std::to_string(opcode) + " " + std::to_string(record->width) + "x" +
          std::to_string(record->height) + (record->panel_object != nullptr ? " object" : ""));
      return 0;
    case GUI_MOD_IDLE:
      Log("gui 10");
      return g_idle_answer;
    default:
#ifdef WVM_TEST_THROW
      if (opcode == GUI_MOD_OPEN) throw std::runtime_error("panel");
#endif
      Log("gui " + std::to_string(opcode) + " " + std::to_string(index));
      return 0;
  }
}

}  // namespace

extern "C" {

// Calls the panel host on the latest panel part's behalf.
WVM_EXPORT intptr_t wvm_test_gui_call(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                                      float number) {
  if (g_panel_callback == nullptr) return -1;
  return g_panel_callback(g_panel_record, opcode, index, value, pointer, number);
}
WVM_EXPORT void wvm_test_set_idle_answer(intptr_t answer) { g_idle_answer = answer; }

WVM_EXPORT const char* wvm_test_log() { return g_log.c_str(); }
WVM_EXPORT void wvm_test_reset() { g_log.clear(); }
WVM_EXPORT void wvm_test_set_query_sleep(intptr_t answer) { g_query_sleep = answer; }
WVM_EXPORT void wvm_test_set_throw(int on) { g_throw = on != 0; }
WVM_EXPORT void wvm_test_command(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                                 float number) {
  g_command = Command{true, opcode, index, value, pointer, number, 0};
}
WVM_EXPORT intptr_t wvm_test_command_result() { return g_command.result; }
// The bytes the text pin's variable points at now (null when none).
WVM_EXPORT const char* wvm_test_text() { return g_text; }

#ifndef WVM_TEST_NO_MARKER
#ifdef WVM_TEST_OTHER_MARKER
WVM_EXPORT const uint32_t wvm_abi_marker = 99;
#else
WVM_EXPORT_ABI_MARKER;
#endif
#endif

#ifdef WVM_TEST_NEWER
WVM_EXPORT void* MP_GetFactory() {
  Log("MP_GetFactory");
  return nullptr;
}
#endif

#if defined(WVM_TEST_MAIN)
WVM_MAIN_ENTRY(test_main);
wvm_module_struct* test_main(wvm_host_callback host_callback) {
  g_callback = host_callback;
  wvm_module_struct* record = NewRecord(7);
  record->magic = WVM_MAGIC_RUNTIME;
  record->dispatcher = &Dispatcher;
  record->process = &Process;
  // The host is asked before the record is handed over.
  const intptr_t version = host_callback(record, HOST_GET_VERSION, 0, 0, nullptr, 0.0f);
  const intptr_t handle = host_callback(record, HOST_GET_HANDLE, 0, 0, nullptr, 0.0f);
  Log("main version " + std::to_string(version) + " handle " + std::to_string(handle));
  return record;
}
#elif !defined(WVM_TEST_NO_ENTRY)
WVM_EXPORT intptr_t getModuleProperties(intptr_t index, wvm_module_properties* properties) {
  Log("properties " + std::to_string(index));
  if (index == 0) {
    properties->name = "Alpha";
    properties->id = "WvTest CK Alpha";
    properties->file_name = "alpha";
    // Shown on the panel view (its panel part) and the structure view.
    properties->module_flags = WVM_MODULE_PANEL_VIEW | WVM_MODULE_STRUCTURE_VIEW;
    return 1;
  }
  return index == 1 ? 1 : 0;
}

WVM_EXPORT wvm_module_struct* makeModule(intptr_t index, intptr_t kind,
                                         wvm_host_callback host_callback, void* host) {
  Log("make " + std::to_string(index) + " " + std::to_string(kind));
  if (kind != WVM_KIND_PANEL) g_callback = host_callback;
  wvm_module_struct* record = NewRecord(index);
  record->magic = kind == WVM_KIND_RUNTIME ? WVM_MAGIC_RUNTIME : WVM_MAGIC_PANEL;
#ifdef WVM_TEST_PANEL_KIND
  record->magic = WVM_MAGIC_PANEL;
#endif
#ifdef WVM_TEST_WRONG_MAGIC
  record->magic = WVM_FOURCC('X', 'X', 'X', 'X');
#endif
  record->dispatcher = &Dispatcher;
  record->host = host;
  record->module_data = record;
  if (kind == WVM_KIND_PANEL) {
    record->dispatcher = &PanelDispatcher;
    g_panel_record = record;
    g_panel_callback = host_callback;
  }
  record->sub_process = &SubProcess;
  record->event_function = &EventFunction;
  return record;
}
#endif

}  // extern "C"
