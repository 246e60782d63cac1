// A test module library of the newer module interface, built from sdk/ alone. Its modules
// (described by test_module3.xml):
//   "WvTest Gain3"   run-time part: Signal Out = Signal In x Gain, sample-accurate at the
//                    Gain's events, Value Out echoes each Gain; painted panel part (which also
//                    copies the blocks of pixels wvm3_test_set_blits gives it)
//   "WvTest Amp3"    the same run-time part without a panel part
//   "WvTest Window3" window panel part only: with a display named (wvm3_test_use_display) it
//                    makes a real X11 window at OpenWindow, a child of the parent it is given,
//                    on a connection of its own, and destroys it at CloseWindow; without one it
//                    answers a made-up id
//   "WvTest Voice3"  run-time part only, polyphonic (every call logged, nothing computed)
// Every call into the library is written to a log the test reads through wvm3_test_log(); the
// test makes host calls from inside any module call through wvm3_test_set_hook, which the
// library calls with the place ("open", "process", "gui-message", "initialise", ...), the host
// interface the instance was given and the instance's number. CreateInstance answers -1 for any
// other id. "MP_GetFactory" can be made to fail in each of its ways (wvm3_test_set_factory_fault).
#include <stdio.h>
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "wvm_sdk3.h"

// After the module header: Xlib's macros (None, Bool, Status) must not reach it.
#include <X11/Xlib.h>

#ifdef WVM3_TEST_OTHER_MARKER
WVM_EXPORT const uint32_t wvm_abi_marker;
const uint32_t wvm_abi_marker = 99;  // built for another interface
#else
WVM_EXPORT_ABI_MARKER;
#endif

namespace {

std::string g_log;
int g_next_instance = 0;
int g_live = 0;
using Hook = void (*)(const char* where, gmpi::IMpUnknown* host, int instance);
Hook g_hook = nullptr;

bool g_quiet = false;
// The X display window parts open their windows on; empty: no real windows.
std::string g_display;
// The background of a real module window (0x00RRGGBB), for pictures to find it.
constexpr unsigned long kWindowColour = 0x00C02040;
// Blocks of pixels the painted part copies with put_pixels after its own drawing (x, y, width,
// height each).
struct Blit {
  int32_t x, y, width, height;
};
std::vector<Blit> g_blits;
// Pixel (column, row) of every block: the top byte set (the host clears it), the row and the
// column in the next two bytes. A block's rows are 3 pixels longer than it is wide, padded with
// kPadding, which the host never copies.
uint32_t BlitPixel(int32_t column, int32_t row) {
  return 0xAA00005Au | (static_cast<uint32_t>(row & 0xFF) << 16) |
         (static_cast<uint32_t>(column & 0xFF) << 8);
}
constexpr uint32_t kPadding = 0x00FF00FFu;

void Log(const std::string& text) {
  if (g_quiet) return;
  g_log += text;
  g_log += ';';
}

std::string Num(double value) {
  char text[32];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

bool Equals(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The three unknown-interface operations of an object with a reference count.
template <typename Self>
struct Counted {
  int references = 1;
  int32_t AddRefImpl() { return ++references; }
  int32_t ReleaseImpl(Self* self) {
    const int left = --references;
    if (left == 0) delete self;
    return left;
  }
};

class Dsp final : public gmpi::IMpDspModule {
 public:
  Dsp(const char16_t* id, gmpi::IMpUnknown* host) : instance_(g_next_instance++) {
    gain_module_ = Equals(id, u"WvTest Gain3") || Equals(id, u"WvTest Amp3");
    void* h = nullptr;
    if (host != nullptr && host->QueryInterface(gmpi::MP_IID_HOST, &h) == 0)
      host_ = static_cast<gmpi::IMpHost*>(h);
    unknown_host_ = host;
    ++g_live;
  }
  ~Dsp() { --g_live; }

  int32_t QueryInterface(const gmpi::Identifier& iid, void** object) override {
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_DSP_MODULE) {
      *object = static_cast<gmpi::IMpDspModule*>(this);
      ++refs_;
      return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
  }
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override {
    const int left = --refs_;
    if (left == 0) {
      Log("dsp " + std::to_string(instance_) + " released");
      delete this;
    }
    return left;
  }

  int32_t Open() override {
    Log("dsp " + std::to_string(instance_) + " open");
    if (gain_module_ && host_ != nullptr) host_->SetPinStreaming(0, 2, 1);
    Call("open");
    return 0;
  }
  int32_t SetBuffer(int32_t pin_id, float* buffer) override {
    Log("dsp " + std::to_string(instance_) + " buffer " + std::to_string(pin_id));
    if (pin_id == 0) in_ = buffer;
    if (pin_id == 2) out_ = buffer;
    return 0;
  }
  void Process(int32_t count, const gmpi::MpEvent* events) override {
    std::string text;
    if (!g_quiet) text = "dsp " + std::to_string(instance_) + " process " + std::to_string(count);
    int done = 0;
    for (const gmpi::MpEvent* e = events; e != nullptr; e = e->next) {
      if (!g_quiet)
        text += " [" + std::to_string(e->time) + " " + std::to_string(e->type) + " " +
                std::to_string(e->parm1) + "]";
      Compute(done, e->time);
      if (done < e->time) done = e->time;
      if (e->type == gmpi::EVENT_PIN_SET && e->parm1 == 1 && e->parm2 == 4) {
        memcpy(&gain_, &e->parm3, 4);
        if (host_ != nullptr) host_->SetPin(e->time, 3, 4, &gain_);
      }
    }
    Compute(done, count);
    Log(text);
    Call("process");
  }
  int32_t ReceiveMessageFromGui(int32_t id, int32_t size, const void* data) override {
    std::string text = "dsp " + std::to_string(instance_) + " gui-message " + std::to_string(id) +
                       " " + std::to_string(size);
    if (size > 0)
      text += " " + std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    Log(text);
    Call("gui-message");
    return 0;
  }

 private:
  void Compute(int from, int to) {
    if (!gain_module_ || in_ == nullptr || out_ == nullptr) return;
    for (int i = from; i < to; ++i) out_[i] = in_[i] * gain_;
  }
  void Call(const char* where) {
    if (g_hook != nullptr) g_hook(where, unknown_host_, instance_);
  }

  int refs_ = 1;
  int instance_;
  bool gain_module_ = false;
  gmpi::IMpHost* host_ = nullptr;
  gmpi::IMpUnknown* unknown_host_ = nullptr;
  float* in_ = nullptr;
  float* out_ = nullptr;
  float gain_ = 0.0f;
};

// A panel part answering the GUI interface and one of the two graphics forms.
class Gui final : public gmpi::IMpGuiModule,
                  public gmpi::IMpGuiGraphicsComposited,
                  public gmpi::IMpGuiGraphicsWindow {
 public:
  Gui(bool window, gmpi::IMpUnknown* host)
      : window_(window), instance_(g_next_instance++), host_(host) {
    void* h = nullptr;
    if (host != nullptr && host->QueryInterface(gmpi::MP_IID_UI_HOST, &h) == 0)
      ui_host_ = static_cast<gmpi::IMpUserInterfaceHost*>(h);
    ++g_live;
  }
  ~Gui() {
    CloseXWindow();
    --g_live;
  }

  int32_t QueryInterface(const gmpi::Identifier& iid, void** object) override {
    *object = nullptr;
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_GUI_MODULE) {
      *object = static_cast<gmpi::IMpGuiModule*>(this);
    } else if (iid == gmpi::MP_IID_GUI_GRAPHICS_COMPOSITED && !window_) {
      *object = static_cast<gmpi::IMpGuiGraphicsComposited*>(this);
    } else if (iid == gmpi::MP_IID_GUI_GRAPHICS_WINDOW && window_) {
      *object = static_cast<gmpi::IMpGuiGraphicsWindow*>(this);
    } else {
      return gmpi::MP_NOSUPPORT;
    }
    ++refs_;
    return gmpi::MP_OK;
  }
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override {
    const int left = --refs_;
    if (left == 0) {
      Log("gui " + std::to_string(instance_) + " released");
      delete this;
    }
    return left;
  }

  // IMpGuiModule.
  int32_t Initialise() override { return Note("initialise"); }
  int32_t SetPin(int32_t pin_id, int32_t voice, int32_t size, const void* data) override {
    std::string text = "setpin " + std::to_string(pin_id) + " " + std::to_string(voice) + " " +
                       std::to_string(size);
    if (size == 4) {
      float value;
      memcpy(&value, data, 4);
      text += " " + Num(value);
      colour_value_ = value;
    }
    return Note(text.c_str());
  }
  int32_t OnPinChanged(int32_t pin_id, int32_t voice) override {
    return Note(("pinchanged " + std::to_string(pin_id) + " " + std::to_string(voice)).c_str());
  }
  int32_t ReceiveMessageFromDsp(int32_t id, int32_t size, const void* data) override {
    std::string text = "dsp-message " + std::to_string(id) + " " + std::to_string(size);
    if (size > 0)
      text += " " + std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    return Note(text.c_str());
  }
  int32_t AddContextMenuItems() override {
    if (ui_host_ != nullptr) ui_host_->AddContextMenuItem(u"Module Entry", 2);
    return Note("menu-items");
  }
  int32_t OnContextMenuCommand(int32_t index) override {
    return Note(("menu-command " + std::to_string(index)).c_str());
  }

  // Both graphics forms.
  int32_t Measure(int32_t width, int32_t height, gmpi::MpSize* size) override {
    size->width = 40;
    size->height = 24;
    return Note(("measure " + std::to_string(width) + " " + std::to_string(height)).c_str());
  }
  int32_t Arrange(const gmpi::MpArrangeRect* r) override {
    width_ = r->right - r->left;
    height_ = r->bottom - r->top;
    if (x_window_ != 0) {
      XResizeWindow(x_display_, x_window_, static_cast<unsigned>(width_ > 0 ? width_ : 1),
                    static_cast<unsigned>(height_ > 0 ? height_ : 1));
      XFlush(x_display_);
    }
    return Note(("arrange " + std::to_string(r->top) + " " + std::to_string(r->bottom) + " " +
                 std::to_string(r->left) + " " + std::to_string(r->right))
                    .c_str());
  }

  // Painted form: fills far beyond its rectangle (the host clips), a frame and a line.
  int32_t Paint(wvm_canvas* canvas) override {
    int32_t w = 0, h = 0;
    canvas->get_size(canvas->context, &w, &h);
    const wvm_rect everything{-1000, -1000, 1000, 1000};
    canvas->fill_rect(canvas->context, &everything,
                      colour_value_ > 0.5f ? 0x0000FF00u : 0x000000FFu);
    const wvm_rect frame{0, 0, w, h};
    canvas->frame_rect(canvas->context, &frame, 0x00FFFFFFu);
    canvas->line(canvas->context, 0, 0, w, h, 0x00FFFFFFu);
    for (const Blit& blit : g_blits) {
      const int32_t stride = blit.width + 3;
      std::vector<uint32_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(blit.height),
                                 kPadding);
      for (int32_t row = 0; row < blit.height; ++row) {
        for (int32_t column = 0; column < blit.width; ++column)
          rows[static_cast<size_t>(row * stride + column)] = BlitPixel(column, row);
      }
      canvas->put_pixels(canvas->context, blit.x, blit.y, blit.width, blit.height, rows.data(),
                         stride);
    }
    return Note(("paint " + std::to_string(w) + " " + std::to_string(h)).c_str());
  }
  int32_t OnShow() override { return Note("show"); }
  int32_t OnHide() override { return Note("hide"); }
  int32_t OnMouseDown(int32_t flags, int32_t x, int32_t y) override {
    return Mouse("down", flags, x, y);
  }
  int32_t OnMouseMove(int32_t flags, int32_t x, int32_t y) override {
    return Mouse("move", flags, x, y);
  }
  int32_t OnMouseUp(int32_t flags, int32_t x, int32_t y) override {
    return Mouse("up", flags, x, y);
  }

  // Window form. With a display: a window of the arranged size at (0, 0) of the parent (an X11
  // id), in a colour of its own, selecting no input, so button presses go on to the parent.
  // Without one: a made-up id the host must hand back untouched.
  int32_t OpenWindow(intptr_t parent, intptr_t* child) override {
    *child = 0x5151;
    if (!g_display.empty() && x_window_ == 0) {
      x_display_ = XOpenDisplay(g_display.c_str());
      if (x_display_ == nullptr) return gmpi::MP_FAIL;
      x_window_ = XCreateSimpleWindow(x_display_, static_cast<::Window>(parent), 0, 0,
                                      static_cast<unsigned>(width_ > 0 ? width_ : 1),
                                      static_cast<unsigned>(height_ > 0 ? height_ : 1), 0, 0,
                                      kWindowColour);
      XMapWindow(x_display_, x_window_);
      XSync(x_display_, False);
      *child = static_cast<intptr_t>(x_window_);
    }
    return Note(("open-window " + std::to_string(parent)).c_str());
  }
  int32_t CloseWindow() override {
    CloseXWindow();
    return Note("close-window");
  }

 private:
  int32_t Note(const char* what) {
    Log("gui " + std::to_string(instance_) + " " + what);
    if (g_hook != nullptr) g_hook(what, host_, instance_);
    return 0;
  }
  void CloseXWindow() {
    if (x_display_ == nullptr) return;
    if (x_window_ != 0) XDestroyWindow(x_display_, x_window_);
    XCloseDisplay(x_display_);  // flushes the destruction
    x_display_ = nullptr;
    x_window_ = 0;
  }
  int32_t Mouse(const char* what, int32_t flags, int32_t x, int32_t y) {
    return Note(("mouse-" + std::string(what) + " " + std::to_string(flags) + " " +
                 std::to_string(x) + " " + std::to_string(y))
                    .c_str());
  }

  int refs_ = 1;
  bool window_;
  int instance_;
  gmpi::IMpUnknown* host_;
  gmpi::IMpUserInterfaceHost* ui_host_ = nullptr;
  float colour_value_ = 0.0f;
  int32_t width_ = 0;
  int32_t height_ = 0;
  Display* x_display_ = nullptr;
  ::Window x_window_ = 0;
};

// How "MP_GetFactory" misbehaves (wvm3_test_set_factory_fault).
enum FactoryFault {
  kFactoryWorks = 0,
  kFactoryAnswersError = 1,  // -1, no object
  kFactoryAnswersNull = 2,   // 0, a null object
  kFactoryThrows = 3,
  kFactoryRefusesItsIdentifier = 4,  // an object that answers only the unknown identifier
};
int g_factory_fault = kFactoryWorks;

class Factory final : public gmpi::IMpFactory {
 public:
  int32_t QueryInterface(const gmpi::Identifier& iid, void** object) override {
    if (iid == gmpi::MP_IID_FACTORY && g_factory_fault == kFactoryRefusesItsIdentifier) {
      *object = nullptr;
      return gmpi::MP_NOSUPPORT;
    }
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_FACTORY) {
      *object = static_cast<gmpi::IMpFactory*>(this);
      ++refs_;
      return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
  }
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  int32_t CreateInstance(const char16_t* id, int32_t kind, gmpi::IMpUnknown* host,
                         void** instance) override {
    *instance = nullptr;
    const bool gain = Equals(id, u"WvTest Gain3") || Equals(id, u"WvTest Amp3");
    const bool window = Equals(id, u"WvTest Window3");
    const bool voice = Equals(id, u"WvTest Voice3");
    Log("create " + std::string(kind == gmpi::MP_SUB_TYPE_AUDIO ? "dsp" : "gui") +
        (gain     ? " gain"
         : window ? " window"
         : voice  ? " voice"
                  : " unknown"));
    if (kind == gmpi::MP_SUB_TYPE_AUDIO && (gain || voice)) {
      *instance = static_cast<gmpi::IMpDspModule*>(new Dsp(id, host));
      return gmpi::MP_OK;
    }
    if (kind == gmpi::MP_SUB_TYPE_GUI && (gain || window)) {
      *instance = static_cast<gmpi::IMpGuiModule*>(new Gui(window, host));
      return gmpi::MP_OK;
    }
    return gmpi::MP_FAIL;
  }
  // Writes the whole capacity and no terminator: the host must end the text itself.
  int32_t GetSdkInformation(int32_t* version, int32_t capacity, char16_t* text) override {
    *version = 10203;
    const char16_t long_text[] = u"Wavoric test modules, a text longer than thirty characters";
    for (int32_t i = 0; i < capacity && long_text[i] != 0; ++i) text[i] = long_text[i];
    Log("sdk-information " + std::to_string(capacity));
    return 0;
  }
  int refs_ = 0;
};

Factory g_factory;

}  // namespace

WVM3_EXPORT_FACTORY {
  Log("get-factory");
  switch (g_factory_fault) {
    case kFactoryAnswersError:
      return gmpi::MP_FAIL;
    case kFactoryAnswersNull:
      *factory = nullptr;
      return gmpi::MP_OK;
    case kFactoryThrows:
      throw std::runtime_error("no factory");
    default:
      break;
  }
  *factory = static_cast<gmpi::IMpFactory*>(&g_factory);
  g_factory.AddRef();
  return 0;
}

WVM_EXPORT const char* wvm3_test_log() { return g_log.c_str(); }
// Clears the log and numbers the next instance 0 again.
WVM_EXPORT void wvm3_test_reset() {
  g_log.clear();
  g_next_instance = 0;
}
WVM_EXPORT int wvm3_test_live() { return g_live; }
// How "MP_GetFactory" answers from now on (FactoryFault; 0: it works).
WVM_EXPORT void wvm3_test_set_factory_fault(int fault) { g_factory_fault = fault; }
// References the factory holds beyond its own: 0 once the host released every one it took.
WVM_EXPORT int wvm3_test_factory_references() { return g_factory.refs_; }
WVM_EXPORT void wvm3_test_set_hook(Hook hook) { g_hook = hook; }
// Quiet: nothing is logged (logging allocates), so a test can count the host's allocations.
WVM_EXPORT void wvm3_test_set_quiet(int quiet) { g_quiet = quiet != 0; }
// The X display (":N") window parts make real windows on from now on; null or "": none.
WVM_EXPORT void wvm3_test_use_display(const char* name) { g_display = name != nullptr ? name : ""; }
// The blocks the painted part copies in its next paints (four int32 each: x, y, width, height;
// widths and heights at most 64); a count of 0 clears them.
WVM_EXPORT void wvm3_test_set_blits(const int32_t* blits, int count) {
  g_blits.clear();
  for (int i = 0; i < count; ++i) {
    const Blit blit{blits[4 * i], blits[4 * i + 1], blits[4 * i + 2], blits[4 * i + 3]};
    if (blit.width > 0 && blit.width <= 64 && blit.height > 0 && blit.height <= 64)
      g_blits.push_back(blit);
  }
}
WVM_EXPORT uint32_t wvm3_test_blit_pixel(int32_t column, int32_t row) {
  return BlitPixel(column, row);
}
