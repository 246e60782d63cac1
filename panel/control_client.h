// Two thin window types that join a window of our window system and a window object:
//
// - CControlClient: the base of child windows that sit in the panel tree and show something the
//   tree does not draw (the hosted plug-in's own editor). The subclass creates its window when
//   shown; everything else is CWndOb's.
// - CGraphicObject: a window object kept only so that designs stored by old versions of the tool
//   can be read (containers of file versions below 10 hold a list of them). Loading only.
#pragma once

#include <cstdint>

#include "panel/wnd_ob.h"
#include "platform/archive/class_record.h"
#include "platform/window/window.h"

class CControlClient : public wv::win::Window, public CWndOb {
 public:
  CControlClient() = default;
  ~CControlClient() override = default;
  // A subclass creates its window (normally with GetRectInWindow, as a child of the nearest
  // window ancestor's window) and shows it.
  void Show() override = 0;
};

class CGraphicObject : public wv::win::Window, public CWndOb, public wv::Serializable {
 public:
  CGraphicObject() = default;
  ~CGraphicObject() override = default;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loading only (a storing archive gets the write-only error). From file version 8 an int32
  // (else the value is -1); a reference to the container the object sat in, read and left to the
  // archive (it goes with the load's other leftovers); the rect, 4 int32, which becomes the
  // object's rect. Fewer than 16 bytes for the rect give the end-of-file error, the rect
  // unchanged.
  void Serialize(wv::Archive& archive) override;

  std::int32_t GetValue() const { return value_; }

 private:
  std::int32_t value_ = -1;
};
