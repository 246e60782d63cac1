// The panel parts of newer-interface modules: ui_plugin3 lets a painted part ("composited", or no
// API given) paint on the panel through the canvas of sdk/wvm_canvas.h and hands it the mouse;
// ui_plugin3_hwnd gives a window part ("HWND") a native child window (an X11 window) to open its
// own window in, made when the panel object is shown and closed when it is hidden. Both offer the
// module gmpi::IMpUserInterfaceHost (GUI pins, messages to the run-time part, context-menu
// entries, file names) and a graphics host, and hold the module's GUI pins.
//
// GUI thread, under the GUI lock, like every panel object. Every call into the module is
// guarded: an exception out of it is swallowed (the call counts as not made).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "panel/control_client.h"
#include "panel/paint_object.h"
#include "sdk/wvm_sdk3.h"
#include "values/gui_pin.h"

class ContextMenuBuilder;
class IContextMenuBuilder;
class Module_Info3;
namespace wv::win {
class NativeChild;
}

// What both panel hosts share: the module's interfaces, the user-interface host and the
// font answers. Not a panel object itself: each host owns one and names itself as its panel.
class Sdk3PanelHost final : public gmpi::IMpUserInterfaceHost {
 public:
  Sdk3PanelHost(CVisualOb& panel, HasGuiPins& pins, Module_Info3* info);
  ~Sdk3PanelHost();
  Sdk3PanelHost(const Sdk3PanelHost&) = delete;
  Sdk3PanelHost& operator=(const Sdk3PanelHost&) = delete;

  // Takes the GUI interface and the graphics interface (`graphics_iid`) of a new instance.
  void Attach(gmpi::IMpUnknown* instance, const gmpi::Identifier& graphics_iid);
  gmpi::IMpGuiModule* Gui() const { return gui_; }
  void* Graphics() const { return graphics_; }
  // Runs a call into the module; false when an exception left it.
  template <typename Call>
  bool Guard(Call call) noexcept {
    try {
      call();
      return true;
    } catch (...) {
      return false;
    }
  }

  // The panel-object operations both hosts share.
  void Initialise();
  // Code 60 from the owner design object: ReceiveMessageFromDsp.
  bool OnSdkNotify(Notifier* sender, int code, void* data);
  void AddContextMenuItems(ContextMenuBuilder* builder);
  bool OnContextMenuCommand(int id);
  // The GUI pin's raw value to the module: SetPin, then OnPinChanged.
  void OnGuiPinUpdate(int pin_id, int voice);
  int PinCheck(int pin_id, int direction, int datatype);
  // The style of that name in lower case from the panel's skin; the handle is what the canvas
  // takes for its text.
  int32_t GetFontInfo(const char16_t* style, gmpi::MpFontInfo* info, intptr_t* font);
  // A handle GetFontInfo gave out (0 and unknown values: the default font).
  const void* FontOfHandle(intptr_t font) const;

  // gmpi::IMpUserInterfaceHost.
  int32_t QueryInterface(const gmpi::Identifier& iid, void** object) override;
  int32_t AddRef() override { return 0; }
  int32_t Release() override { return 0; }
  int32_t SetPin(int32_t pin_id, int32_t size, const void* data, int32_t voice) override;
  int32_t SendMessageToDsp(int32_t id, int32_t size, const void* data) override;
  int32_t ReservedNotify(int32_t) override { return 0; }
  int32_t GetHandle(int32_t* handle) override;
  int32_t GetHostId(int32_t capacity, char16_t* buffer) override;
  int32_t GetHostVersion(int32_t* version) override;
  int32_t ReservedQuery(int32_t* value) override;
  int32_t ResolveFilename(const char16_t* short_name, int32_t capacity, char16_t* buffer) override;
  int32_t AddContextMenuItem(const char16_t* text, int32_t index) override;
  int32_t GetPinCount(int32_t* count) override;

  // The graphics host the panel answers for (its QueryInterface goes here too).
  void SetGraphicsHost(gmpi::IMpUnknown* host, const gmpi::Identifier* iid1,
                       const gmpi::Identifier* iid2);

 private:
  CVisualOb& panel_;
  HasGuiPins& pins_;
  Module_Info3* info_;
  gmpi::IMpGuiModule* gui_ = nullptr;
  gmpi::IMpUnknown* graphics_unknown_ = nullptr;
  void* graphics_ = nullptr;
  IContextMenuBuilder* menu_builder_ = nullptr;
  gmpi::IMpUnknown* graphics_host_ = nullptr;
  const gmpi::Identifier* graphics_iid1_ = nullptr;
  const gmpi::Identifier* graphics_iid2_ = nullptr;
  std::set<intptr_t> fonts_;  // handles given out
};

// What both panel objects do alike: the GUI pins, "sdk" messages, context entries, Measure and
// the pin check, over their own panel-object base and graphics interface.
template <typename PanelBase, typename GraphicsInterface>
class Sdk3PanelObject : public PanelBase, public HasGuiPins {
 public:
  // Panel-object flags of both hosts.
  static constexpr unsigned kFlags = 0x832;

  explicit Sdk3PanelObject(Module_Info3* info) : host_(*this, *this, info) {
    this->SetFlags(kFlags, true);
  }
  Sdk3PanelHost& Host() { return host_; }

  // Code 60 from the owner design object goes to the module; the rest to the base.
  void OnNotify(Notifier* sender, int code, void* data) override {
    if (!host_.OnSdkNotify(sender, code, data)) PanelBase::OnNotify(sender, code, data);
  }
  bool WantsMouseClicks() override { return true; }
  // The parents' entries first, then the module's.
  void AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) override {
    PanelBase::AddContextMenuItems(builder, x, y);
    host_.AddContextMenuItems(builder);
  }
  // 41301 to 41799 to the module as 0 to 498.
  void OnContextMenuCommand(int id, int x, int y) override {
    if (!host_.OnContextMenuCommand(id)) PanelBase::OnContextMenuCommand(id, x, y);
  }
  // The module's Measure, stored as the measured size; (0, 0) without graphics.
  wv::gfx::SIZE Measure(int available_width, int available_height) override {
    gmpi::MpSize size{0, 0};
    if (auto* graphics = Graphics()) {
      if (!host_.Guard([&] { graphics->Measure(available_width, available_height, &size); }))
        size = {0, 0};
    }
    this->measured_ =
        wv::gfx::SIZE{size.width > 0 ? size.width : 0, size.height > 0 ? size.height : 0};
    return this->measured_;
  }
  virtual int PinCheck(int pin_id, int direction, int datatype) {
    return host_.PinCheck(pin_id, direction, datatype);
  }
  // HasGuiPins.
  void OnGuiPinUpdate(int pin_id, int index) override { host_.OnGuiPinUpdate(pin_id, index); }

 protected:
  GraphicsInterface* Graphics() const { return static_cast<GraphicsInterface*>(host_.Graphics()); }

  Sdk3PanelHost host_;
};

// The painted form.
class ui_plugin3 : public Sdk3PanelObject<CPaintObject, gmpi::IMpGuiGraphicsComposited> {
 public:
  explicit ui_plugin3(Module_Info3* info);
  ~ui_plugin3() override;

  gmpi::IWvGraphicsHostComposited* GraphicsHost() { return &graphics_host_; }
  void Attach(gmpi::IMpUnknown* instance);

  // CVisualOb / CPaintObject.
  void Show() override;
  void Hide() override;
  void SetRect(const wv::gfx::RECT& rect) override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnMouseMove(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;

 private:
  class GraphicsHostImpl final : public gmpi::IWvGraphicsHostComposited {
   public:
    explicit GraphicsHostImpl(ui_plugin3* owner) : owner_(owner) {}
    int32_t QueryInterface(const gmpi::Identifier& iid, void** object) override {
      return owner_->host_.QueryInterface(iid, object);
    }
    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }
    int32_t SetCapture() override;
    int32_t GetCapture(int32_t* captured) override;
    int32_t ReleaseCapture() override;
    int32_t Invalidate(const gmpi::MpRect* rect) override;
    int32_t MapPointToView(gmpi::MpPoint* point) override;
    int32_t GetFontInfo(const char16_t* style, gmpi::MpFontInfo* info, intptr_t* font) override {
      return owner_->host_.GetFontInfo(style, info, font);
    }

   private:
    ui_plugin3* owner_;
  };

  GraphicsHostImpl graphics_host_{this};
};

// The window form: a window object whose native child the module opens its window in.
class ui_plugin3_hwnd : public Sdk3PanelObject<CControlClient, gmpi::IMpGuiGraphicsWindow> {
 public:
  explicit ui_plugin3_hwnd(Module_Info3* info);
  ~ui_plugin3_hwnd() override;

  gmpi::IWvGraphicsHostWinGdi* GraphicsHost() { return &graphics_host_; }
  void Attach(gmpi::IMpUnknown* instance);
  // The module's window as OpenWindow answered it (0 while closed), and the native child.
  intptr_t ModuleWindow() const { return module_window_; }
  wv::win::NativeChild* Native() const { return native_.get(); }

  void Show() override;
  void Hide() override;
  void SetRect(const wv::gfx::RECT& rect) override;

 protected:
  // A button press the module's window leaves to its parent reaches this window: the parent
  // hears that this child was clicked. (X11 has no subclassing: presses the module's window
  // takes itself never come here.)
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;

 private:
  // The window's rectangle for Arrange: the panel rectangle in the enclosing window's
  // coordinates (scroll position included).
  void ArrangeInWindow();
  class GraphicsHostImpl final : public gmpi::IWvGraphicsHostWinGdi {
   public:
    explicit GraphicsHostImpl(ui_plugin3_hwnd* owner) : owner_(owner) {}
    int32_t QueryInterface(const gmpi::Identifier& iid, void** object) override {
      return owner_->host_.QueryInterface(iid, object);
    }
    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }
    int32_t GetFontInfo(const char16_t* style, gmpi::MpFontInfo* info, intptr_t* font) override {
      return owner_->host_.GetFontInfo(style, info, font);
    }

   private:
    ui_plugin3_hwnd* owner_;
  };

  GraphicsHostImpl graphics_host_{this};
  std::unique_ptr<wv::win::NativeChild> native_;
  intptr_t module_window_ = 0;
};
