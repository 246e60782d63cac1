/* Module libraries of the older module interface ("wvm" and "wvp" files).
 *
 * Self-contained: this header needs only the C standard library and serves C and C++ alike.
 * A library exports, with C linkage:
 *   - the ABI marker `wvm_abi_marker` (WVM_EXPORT_ABI_MARKER), checked by the host before it
 *     calls anything else;
 *   - either "getModuleProperties" and "makeModule" (several modules, numbered from 0), or only
 *     "main" (one module, the oldest form; WVM_MAIN_ENTRY names the function).
 * Every field that carries an index, a value, a pointer or a result is pointer-sized. Texts the
 * module hands over are zero-terminated UTF-8 ("ANSI"); pins whose flags hold WVM_PIN_CP1252
 * (a "CK" module's text pins flagged both 0x8000 and 0x100) use Windows code page 1252. Wide
 * texts are UTF-16 (wvm_char16). See README.md. */
#ifndef WVM_SDK_H
#define WVM_SDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
typedef char16_t wvm_char16;
#define WVM_EXTERN_C extern "C"
#else
#include <uchar.h>
typedef char16_t wvm_char16;
#define WVM_EXTERN_C
#endif

/* The ABI this header describes: the records, opcodes and canvas table below. A host refuses a
 * library whose marker differs. */
#define WVM_ABI_VERSION 1

#define WVM_EXPORT WVM_EXTERN_C __attribute__((visibility("default")))

/* The marker every library exports (once, in one source file). */
#define WVM_EXPORT_ABI_MARKER               \
  WVM_EXPORT const uint32_t wvm_abi_marker; \
  const uint32_t wvm_abi_marker = WVM_ABI_VERSION

#define WVM_FOURCC(a, b, c, d) \
  ((int32_t)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))
#define WVM_MAGIC_RUNTIME WVM_FOURCC('W', 'V', 'P', '{') /* run-time part, and "main" records */
#define WVM_MAGIC_PANEL WVM_FOURCC('W', 'V', 'P', 'M')   /* panel part */

/* Kinds asked of "makeModule". */
#define WVM_KIND_RUNTIME 1
#define WVM_KIND_PANEL 2

/* Pin directions and datatypes (as the host numbers them). */
#define WVM_DR_IN 0
#define WVM_DR_OUT 1
#define WVM_DT_ENUM 0
#define WVM_DT_TEXT 1
#define WVM_DT_MIDI 2
#define WVM_DT_DOUBLE 3
#define WVM_DT_BOOL 4
#define WVM_DT_FSAMPLE 5
#define WVM_DT_FLOAT 6
#define WVM_DT_INT 8
#define WVM_DT_BLOB 10

/* Pin flags used by the interface. */
#define WVM_PIN_NON_LINEAR 0x1
#define WVM_PIN_FILENAME 0x10
#define WVM_PIN_PRIVATE 0x100
#define WVM_PIN_LINEAR_INPUT 0x200
#define WVM_PIN_GUI 0x400
#define WVM_PIN_PARAMETER 0x8000
#define WVM_PIN_PATCH_STORE 0x10000
#define WVM_PIN_CP1252 0x4000000

typedef struct wvm_module_struct wvm_module_struct;

/* Dispatcher (host to module) and host callback (module to host): the same form. The host passes
 * the record itself first; a module passes its own record to the callback. */
typedef intptr_t (*wvm_dispatcher)(wvm_module_struct* module, int32_t opcode, intptr_t index,
                                   intptr_t value, void* pointer, float number);
typedef wvm_dispatcher wvm_host_callback;
typedef void (*wvm_sub_process)(void* module_data, intptr_t buffer_offset, intptr_t sample_count);
typedef struct wvm_event wvm_event;
typedef void (*wvm_event_function)(void* module_data, const wvm_event* event);
typedef intptr_t (*wvm_process)(wvm_module_struct* module, intptr_t buffer_offset,
                                intptr_t sample_count);

/* The instance record a library returns. The host reads only these fields. */
struct wvm_module_struct {
  int32_t magic; /* WVM_MAGIC_RUNTIME or WVM_MAGIC_PANEL */
  int32_t reserved;
  wvm_dispatcher dispatcher; /* every form */
  /* The host object the module passes back: "makeModule" parts store the one they were given;
   * for "main" records the host writes it after "main" returned. */
  void* host;
  void* module_data; /* "makeModule" run-time part: passed to the two functions below */
  wvm_sub_process sub_process;
  wvm_event_function event_function;
  wvm_process process; /* "main" records: called once per block span */
};

/* Module flags (wvm_module_properties.module_flags): the views that show the module. A module
 * with a panel part needs WVM_MODULE_PANEL_VIEW for the part to appear on the panel. */
#define WVM_MODULE_PANEL_VIEW 0x80
#define WVM_MODULE_STRUCTURE_VIEW 0x100

/* Filled by "getModuleProperties" and by MOD_GET_PROPERTIES (the host clears it first). */
typedef struct wvm_module_properties {
  const char* name;
  const char* id; /* null: the host asks MOD_GET_NAME and MOD_GET_ID instead */
  const char* file_name;
  intptr_t dsp_flags;    /* added to every run-time module of the type */
  intptr_t module_flags; /* 0 keeps the host's; else WVM_MODULE_* below */
  intptr_t sdk_version;
} wvm_module_properties;

/* Filled by MOD_GET_PIN_PROPERTIES for one pin (the host clears it first). */
typedef struct wvm_pin_properties {
  /* Audio pins: a float* the host points at the pin's buffer. Text pins: a char* the host keeps
   * pointed at the current 8-bit text. Other pins: the value itself (float, int, ...). */
  void* variable;
  intptr_t direction; /* GUI pins: 1 in, 0 out, other: out, read-only; others: WVM_DR_*, 3 in */
  intptr_t datatype;
  const char* name;
  const char* default_value;
  const char* metadata;
  intptr_t flags;
  intptr_t reserved;
} wvm_pin_properties;

/* Event types of wvm_event. */
#define WVM_EVENT_PIN 0 /* parm1 new state (0 static, 1 running), parm2 value, parm3 pin */
#define WVM_EVENT_MIDI 2
#define WVM_EVENT_PROG_CHANGE 6 /* parm1 program */

/* MOD_EVENT's record and the event function's. */
struct wvm_event {
  int32_t time; /* absolute sample clock */
  int32_t type;
  int32_t parm1;
  int32_t parm2;
  int32_t parm3;
  int32_t reserved;
};

/* What HOST_POST_EVENT queues. */
typedef struct wvm_post_event {
  int32_t time, type, parm1, parm2, parm3;
} wvm_post_event;

/* HOST_SEND_TO_AUDIO_MASTER's and GUI_HOST_SEND_TO_AUDIO_MASTER's request. */
typedef struct wvm_audio_master_request {
  int32_t opcode;
  int32_t index;
  intptr_t value;
  void* pointer;
  float number;
} wvm_audio_master_request;

/* Dispatcher opcodes, host to module. */
enum {
  MOD_START = 0, /* value 1 */
  MOD_CLOSE = 1,
  MOD_SET_SAMPLE_RATE = 2,    /* number: rate */
  MOD_SET_BLOCK_SIZE = 3,     /* value: block size */
  MOD_GET_ID = 4,             /* pointer: 100-byte buffer */
  MOD_GET_NAME = 5,           /* pointer: 100-byte buffer */
  MOD_GET_PIN_PROPERTIES = 6, /* index: pin; pointer: wvm_pin_properties; 0 = no such pin */
  MOD_EVENT = 7,              /* pointer: wvm_event */
  MOD_SLEEP_STATE = 8,        /* index 0 resumed, 1 woken */
  MOD_GET_PROPERTIES = 9,     /* pointer: wvm_module_properties */
  MOD_QUERY_SLEEP = 10,       /* answer 1 when the module may be suspended */
  MOD_GET_SDK_VERSION = 11,
  MOD_GUI_MESSAGE = 12 /* index: byte count; value: message id; pointer: bytes */
};

/* Host callback opcodes, module to host (run-time part). */
enum {
  HOST_PIN_CHANGED = 0, /* index: pin; value: new state; pointer: (intptr_t) time */
  HOST_IS_PIN_CONNECTED = 1,
  HOST_SET_PIN_TEXT = 2, /* index: pin; pointer: terminated wvm_char16 text */
  HOST_GET_TIME = 3,
  HOST_SEND_MIDI = 4, /* index: pin; value: short message; pointer: time */
  HOST_COUNT_INPUTS = 5,
  HOST_COUNT_OUTPUTS = 6,
  HOST_GET_PIN_BUFFER = 7,
  HOST_GET_SAMPLE_CLOCK_BASE = 8,
  HOST_GET_TIME_INFO = 9, /* value: VST time-info request flags; answer: the host's record */
  HOST_SLEEP = 10,
  HOST_GET_VENDOR_TEXT = 11,  /* pointer: 50-byte buffer */
  HOST_GET_CLONE_MASTER = 12, /* pointer: wvm_module_struct** */
  HOST_GET_NEXT_CLONE = 13,   /* pointer: wvm_module_struct** */
  HOST_GET_PIN_COUNT = 14,
  HOST_SEND_TO_AUDIO_MASTER = 15, /* pointer: wvm_audio_master_request */
  HOST_RESOLVE_FILENAME = 16,     /* index: pin; value: size; pointer: char buffer */
  HOST_SEND_TO_GUI = 17,          /* index: byte count; value: message id; pointer: bytes */
  HOST_GET_HANDLE = 18,
  HOST_POST_EVENT = 19,      /* pointer: wvm_post_event */
  HOST_SHARED_TABLE = 20,    /* index: float**; value: floats; pointer: name; number: rate */
  HOST_SET_OUTPUT_TEXT = 21, /* index: pin; pointer: char text */
  HOST_UPDATE_PROCESS = 22,
  HOST_RESOLVE_PATH = 23, /* index: wvm_char16 name; value: size; pointer: buffer */
  HOST_GET_VERSION = 24   /* 115100 */
};

/* Panel-part dispatcher opcodes, host to module. `wvm_panel_record` is what paint, mouse, show
 * and hide pass. */
typedef struct wvm_panel_record {
  intptr_t width;
  intptr_t height;
  void* panel_object;
} wvm_panel_record;

enum {
  GUI_MOD_OPEN = 0, /* index: 1 when loaded from a file */
  GUI_MOD_CLOSE = 1,
  GUI_MOD_PAINT = 2,      /* index: (intptr_t) wvm_canvas*; pointer: wvm_panel_record */
  GUI_MOD_MOUSE_DOWN = 3, /* index: x; value: y; pointer: wvm_panel_record; number: flags */
  GUI_MOD_MOUSE_UP = 4,
  GUI_MOD_MOUSE_MOVE = 5,
  GUI_MOD_MESSAGE = 6,     /* index: byte count; value: message id; pointer: bytes */
  GUI_MOD_PIN_CHANGED = 7, /* index: pin position */
  GUI_MOD_SHOW = 8,        /* pointer: wvm_panel_record */
  GUI_MOD_HIDE = 9,
  GUI_MOD_IDLE = 10,            /* answer non-zero to keep the idle calls */
  GUI_MOD_PIN_DISCONNECTED = 12 /* index: pin position */
};

/* Panel-part host callback opcodes, module to host. */
enum {
  GUI_HOST_INVALIDATE = 0,
  GUI_HOST_GET_HANDLE = 1,
  GUI_HOST_SEND_TO_DSP = 2, /* index: byte count; value: message id; pointer: bytes */
  GUI_HOST_SET_SIZE = 3,    /* index: width; value: height */
  GUI_HOST_SET_PARENT_FLAG = 4,
  GUI_HOST_GET_PIN_COUNT = 5,
  GUI_HOST_SET_PIN_TEXT = 6,   /* index: pin; pointer: char text */
  GUI_HOST_GET_PIN_TEXT = 7,   /* index: pin; answer: char text owned by the host */
  GUI_HOST_ADD_PIN = 8,        /* index: datatype; value: direction code; pointer: name */
  GUI_HOST_GET_FONT_INFO = 10, /* index: panel object; value: wvm_char16 style; pointer: 5 int32 */
  GUI_HOST_USE_WINDOW = 11,
  GUI_HOST_GET_WINDOW = 12, /* answer: X11 window id, or 0 */
  GUI_HOST_SET_FLAGS = 13,
  GUI_HOST_GET_PIN_VALUE = 14, /* index: pin; pointer: int32 or float */
  GUI_HOST_SET_PIN_VALUE = 15, /* index: pin; value: integer; number: float */
  GUI_HOST_SET_PIN_LIST = 16,  /* index: pin; pointer: char text */
  GUI_HOST_GET_PIN_LIST = 17,  /* index: pin; value: capacity; pointer: wvm_char16 buffer */
  GUI_HOST_SET_CAPTURE = 18,   /* pointer: wvm_panel_record */
  GUI_HOST_RELEASE_CAPTURE = 19,
  GUI_HOST_HAS_CAPTURE = 20,
  GUI_HOST_SEND_TO_AUDIO_MASTER = 21, /* pointer: wvm_audio_master_request */
  GUI_HOST_SET_IDLE = 22,
  GUI_HOST_GET_MODULE_FILE = 23,  /* value: capacity; pointer: wvm_char16 buffer */
  GUI_HOST_RESOLVE_FILENAME = 24, /* value: capacity; pointer: wvm_char16 name, in and out */
  GUI_HOST_GET_VERSION = 25,      /* 2 */
  GUI_HOST_REMOVE_PIN = 26,       /* index: pin */
  GUI_HOST_GET_PARENT = 27,
  GUI_HOST_MAP_POINT = 28,
  GUI_HOST_TO_SCREEN = 29,
  GUI_HOST_INVALIDATE_RECT = 30,
  GUI_HOST_GET_DOCUMENT_FLAG = 31
};

/* The host's version as HOST_GET_VERSION answers it. */
#define WVM_HOST_VERSION 115100

/* Entry forms. */
typedef intptr_t (*wvm_get_module_properties_fn)(intptr_t index, wvm_module_properties* properties);
typedef wvm_module_struct* (*wvm_make_module_fn)(intptr_t index, intptr_t kind,
                                                 wvm_host_callback host_callback, void* host);
typedef wvm_module_struct* (*wvm_main_fn)(wvm_host_callback host_callback);

/* Declares (and, followed by a body, defines) the "main" entry under a C name of the author's
 * choice: the exported symbol is "main", given by an assembler label. */
#define WVM_MAIN_ENTRY(function_name) \
  WVM_EXPORT wvm_module_struct* function_name(wvm_host_callback host_callback) __asm__("main")

#endif /* WVM_SDK_H */
