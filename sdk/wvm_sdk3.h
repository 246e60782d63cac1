/* Module libraries of the newer module interface: interface-based modules described by XML.
 *
 * C++ only, self-contained (the C standard headers and the two other headers of this folder).
 * A library exports, with C linkage:
 *   - the ABI marker `wvm_abi_marker` (WVM_EXPORT_ABI_MARKER of wvm_sdk.h), checked first;
 *   - "MP_GetFactory" (WVM3_EXPORT_FACTORY), which stores an object answering the factory
 *     identifier; the factory makes the run-time part and the panel part of each module by id.
 * The modules, their pins and parameters are described in XML (README.md).
 *
 * Interfaces are plain abstract classes: the three unknown-interface operations first, then the
 * interface's own, in the order given here. No virtual destructor: an object goes away by its
 * last Release. Results: 0 success, -1 failure, -2 no such interface. Texts are UTF-16
 * (char16_t), zero-terminated; a buffer the host fills ends in a zero within the capacity given
 * (a capacity of 0 writes nothing). */
#ifndef WVM_SDK3_H
#define WVM_SDK3_H

#include <stdint.h>

#include "wvm_canvas.h"
#include "wvm_sdk.h"

namespace gmpi {

/* A 16-byte interface identifier. The first word tells interfaces apart; the rest is the same
 * for every interface of this SDK. */
struct Identifier {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

constexpr Identifier MakeIdentifier(uint32_t first) {
  return Identifier{first, 0x5756, 0x4D33, {0x77, 0x61, 0x76, 0x6F, 0x72, 0x69, 0x63, 0x33}};
}

inline bool operator==(const Identifier& a, const Identifier& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

enum Result : int32_t { MP_OK = 0, MP_FAIL = -1, MP_NOSUPPORT = -2 };

/* Kinds asked of IMpFactory::CreateInstance. */
enum InstanceKind : int32_t { MP_SUB_TYPE_AUDIO = 0, MP_SUB_TYPE_GUI = 1 };

/* What IMpHost::GetHostVersion and IMpUserInterfaceHost::GetHostVersion answer. */
constexpr int32_t kHostVersion = 115100;

constexpr Identifier MP_IID_UNKNOWN = MakeIdentifier(0x00000000);
constexpr Identifier MP_IID_FACTORY = MakeIdentifier(0x9A7904B7);
constexpr Identifier MP_IID_DSP_MODULE = MakeIdentifier(0x2B0DFC7E);
constexpr Identifier MP_IID_HOST = MakeIdentifier(0x4F1B532F);
constexpr Identifier MP_IID_GUI_MODULE = MakeIdentifier(0xCACB3203);
constexpr Identifier MP_IID_GUI_GRAPHICS_COMPOSITED = MakeIdentifier(0x0157347B);
constexpr Identifier MP_IID_GUI_GRAPHICS_WINDOW = MakeIdentifier(0x76FAC807);
constexpr Identifier MP_IID_UI_HOST = MakeIdentifier(0x174F9DDC);
constexpr Identifier MP_IID_GRAPHICS_HOST_COMPOSITED = MakeIdentifier(0x2A3F4D28);
constexpr Identifier MP_IID_GRAPHICS_HOST_WINDOW = MakeIdentifier(0xE52FAA41);
constexpr Identifier MP_IID_GRAPHICS_HOST_WINDOW_OLD = MakeIdentifier(0xB1EFF8C9);

class IMpUnknown {
 public:
  virtual int32_t QueryInterface(const Identifier& iid, void** object) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  ~IMpUnknown() = default;
};

/* One pending event as Process receives it, linked in time order. `time` counts from the first
 * sample of this Process call. Types and parameters are the host's event types: 100 pin value
 * (parm1 pin id, parm2 byte count, parm3 the value when it has at most 4 bytes, else
 * extra_data), 101 streaming starts and 102 streaming stops (parm1 pin id), 103 MIDI (parm1 pin
 * id, parm2 byte count, parm3 up to 4 bytes, else extra_data), 7 note on, 8 note off, ... */
struct MpEvent {
  int32_t time;
  int32_t type;
  int32_t parm1;
  int32_t parm2;
  int32_t parm3;
  int32_t parm4;
  const void* extra_data;
  MpEvent* next; /* null for the last */
};

enum EventType : int32_t {
  EVENT_PIN_SET = 100,
  EVENT_PIN_STREAMING_START = 101,
  EVENT_PIN_STREAMING_STOP = 102,
  EVENT_MIDI = 103,
};

/* The host of a run-time part (audio thread). Times are sample offsets from the first sample of
 * the Process call in progress (0 outside one: the start of the current sub-block). A pin value
 * (SetPin) or a message (SendMessageToGui, and SendMessageToDsp of the panel's host) holds at
 * most 16 MiB (16777216 bytes): a larger one is refused (-1) and the user is told once. */
class IMpHost : public IMpUnknown {
 public:
  virtual int32_t SetPin(int32_t time, int32_t pin_id, int32_t size, const void* data) = 0;
  virtual int32_t SetPinStreaming(int32_t time, int32_t pin_id, int32_t is_streaming) = 0;
  /* Leaves the run list until an event or a message arrives. */
  virtual int32_t Sleep() = 0;
  virtual int32_t SendMessageToGui(int32_t id, int32_t size, const void* data) = 0;
  virtual int32_t GetBlockSize(int32_t* block_size) = 0;
  virtual int32_t GetSampleRate(float* sample_rate) = 0;
  virtual int32_t GetHandle(int32_t* handle) = 0;
  virtual int32_t GetHostId(int32_t capacity, char16_t* buffer) = 0;
  virtual int32_t GetHostVersion(int32_t* version) = 0;
  virtual int32_t GetVendorName(int32_t capacity, char16_t* buffer) = 0;
  virtual int32_t ReservedQueryA(int32_t* value) = 0;
  virtual int32_t IsPolyphonic(int32_t* polyphonic) = 0;
  virtual int32_t ReservedQueryB(int32_t* value) = 0;
  /* A table of `size` floats shared by name and (whole) sample rate across the process. A new
   * table sets `need_initialise` to 1: fill it before returning from Open. Asking more floats
   * than an existing table holds fails (-1, null data), and so does a size outside 1 to
   * 16777216 (2^24). */
  virtual int32_t AllocateSharedMemory(const char16_t* name, void** data, float sample_rate,
                                       int32_t size, int32_t* need_initialise) = 0;
  virtual int32_t ResolveFilename(const char16_t* short_name, int32_t capacity,
                                  char16_t* buffer) = 0;

 protected:
  ~IMpHost() = default;
};

/* The run-time part (MP_IID_DSP_MODULE). Every call runs on the audio thread: allocate, lock and
 * open files in Open, never in Process. */
class IMpDspModule : public IMpUnknown {
 public:
  virtual int32_t Open() = 0;
  /* The samples of an audio pin from the current offset: given before the first Process and
   * again whenever the offset changes. */
  virtual int32_t SetBuffer(int32_t pin_id, float* buffer) = 0;
  virtual void Process(int32_t count, const MpEvent* events) = 0;
  virtual int32_t ReceiveMessageFromGui(int32_t id, int32_t size, const void* data) = 0;

 protected:
  ~IMpDspModule() = default;
};

/* The host of a panel part (GUI thread). */
class IMpUserInterfaceHost : public IMpUnknown {
 public:
  virtual int32_t SetPin(int32_t pin_id, int32_t size, const void* data, int32_t voice) = 0;
  virtual int32_t SendMessageToDsp(int32_t id, int32_t size, const void* data) = 0;
  virtual int32_t ReservedNotify(int32_t value) = 0;
  virtual int32_t GetHandle(int32_t* handle) = 0;
  virtual int32_t GetHostId(int32_t capacity, char16_t* buffer) = 0;
  virtual int32_t GetHostVersion(int32_t* version) = 0;
  virtual int32_t ReservedQuery(int32_t* value) = 0;
  virtual int32_t ResolveFilename(const char16_t* short_name, int32_t capacity,
                                  char16_t* buffer) = 0;
  /* Only while the module's AddContextMenuItems runs; the entry comes back as
   * OnContextMenuCommand(index). */
  virtual int32_t AddContextMenuItem(const char16_t* text, int32_t index) = 0;
  virtual int32_t GetPinCount(int32_t* count) = 0;

 protected:
  ~IMpUserInterfaceHost() = default;
};

/* A point and a size in panel pixels. */
struct MpPoint {
  int32_t x, y;
};
struct MpSize {
  int32_t width, height;
};
/* Arrange's rectangle: top, bottom, left, right (in this order). */
struct MpArrangeRect {
  int32_t top, bottom, left, right;
};
/* Invalidate's rectangle, in the panel part's own coordinates. */
struct MpRect {
  int32_t left, top, right, bottom;
};
/* GetFontInfo's record. */
struct MpFontInfo {
  int32_t size;
  int32_t colour;
  int32_t background_colour;
  int32_t style;
  int32_t character_height;
};

/* The panel part's graphics host, painted form (MP_IID_GRAPHICS_HOST_COMPOSITED). */
class IWvGraphicsHostComposited : public IMpUnknown {
 public:
  virtual int32_t SetCapture() = 0;
  virtual int32_t GetCapture(int32_t* captured) = 0;
  virtual int32_t ReleaseCapture() = 0;
  virtual int32_t Invalidate(const MpRect* rect) = 0; /* null: all of it */
  virtual int32_t MapPointToView(MpPoint* point) = 0; /* to screen coordinates */
  /* The panel skin's text style of that name (any case); `font` is what wvm_canvas::text
   * takes. */
  virtual int32_t GetFontInfo(const char16_t* style, MpFontInfo* info, intptr_t* font) = 0;

 protected:
  ~IWvGraphicsHostComposited() = default;
};

/* The panel part's graphics host, window form (MP_IID_GRAPHICS_HOST_WINDOW). */
class IWvGraphicsHostWinGdi : public IMpUnknown {
 public:
  virtual int32_t GetFontInfo(const char16_t* style, MpFontInfo* info, intptr_t* font) = 0;

 protected:
  ~IWvGraphicsHostWinGdi() = default;
};

/* The panel part (MP_IID_GUI_MODULE). GUI thread. */
class IMpGuiModule : public IMpUnknown {
 public:
  virtual int32_t Initialise() = 0;
  virtual int32_t SetPin(int32_t pin_id, int32_t voice, int32_t size, const void* data) = 0;
  virtual int32_t OnPinChanged(int32_t pin_id, int32_t voice) = 0;
  virtual int32_t ReceiveMessageFromDsp(int32_t id, int32_t size, const void* data) = 0;
  virtual int32_t AddContextMenuItems() = 0;
  virtual int32_t OnContextMenuCommand(int32_t index) = 0;

 protected:
  ~IMpGuiModule() = default;
};

/* Painted panel parts (MP_IID_GUI_GRAPHICS_COMPOSITED): they paint on the canvas of
 * wvm_canvas.h, in their own coordinates, clipped to their rectangle. */
class IMpGuiGraphicsComposited : public IMpUnknown {
 public:
  virtual int32_t Paint(wvm_canvas* canvas) = 0;
  virtual int32_t Measure(int32_t available_width, int32_t available_height, MpSize* size) = 0;
  virtual int32_t Arrange(const MpArrangeRect* rect) = 0;
  virtual int32_t OnShow() = 0;
  virtual int32_t OnHide() = 0;
  virtual int32_t OnMouseDown(int32_t flags, int32_t x, int32_t y) = 0;
  virtual int32_t OnMouseMove(int32_t flags, int32_t x, int32_t y) = 0;
  virtual int32_t OnMouseUp(int32_t flags, int32_t x, int32_t y) = 0;

 protected:
  ~IMpGuiGraphicsComposited() = default;
};

/* Window panel parts (MP_IID_GUI_GRAPHICS_WINDOW): they open an X11 child window of `parent`
 * (an X11 window id) and answer it in `child`. Their window takes its own input. */
class IMpGuiGraphicsWindow : public IMpUnknown {
 public:
  virtual int32_t Measure(int32_t available_width, int32_t available_height, MpSize* size) = 0;
  virtual int32_t Arrange(const MpArrangeRect* rect) = 0;
  virtual int32_t OpenWindow(intptr_t parent, intptr_t* child) = 0;
  virtual int32_t CloseWindow() = 0;

 protected:
  ~IMpGuiGraphicsWindow() = default;
};

/* The library's factory (MP_IID_FACTORY). */
class IMpFactory : public IMpUnknown {
 public:
  /* The part `kind` of the module `id` (its XML id), calling `host` (an IMpHost or an
   * IMpUserInterfaceHost; query it). 0 and an object answering the part's interface, or -1. */
  virtual int32_t CreateInstance(const char16_t* id, int32_t kind, IMpUnknown* host,
                                 void** instance) = 0;
  /* The SDK version (major * 10000 + minor ...) and a text of at most `capacity` characters. */
  virtual int32_t GetSdkInformation(int32_t* version, int32_t capacity, char16_t* text) = 0;

 protected:
  ~IMpFactory() = default;
};

}  // namespace gmpi

typedef int32_t (*wvm3_get_factory_fn)(void** factory);

/* Declares (and, followed by a body, defines) the exported "MP_GetFactory". */
#define WVM3_EXPORT_FACTORY WVM_EXPORT int32_t MP_GetFactory(void** factory)

#endif /* WVM_SDK3_H */
