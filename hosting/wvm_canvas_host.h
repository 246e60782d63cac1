// The canvas a module's panel part paints on (sdk/wvm_canvas.h), for the panel parts of both
// module interfaces (GUI_MOD_PAINT of the older one, IMpGuiGraphicsComposited::Paint of the
// newer one): a function table over one of our device contexts, valid for one paint call.
// Coordinates are the context's logical ones (the panel part's top left at the viewport origin);
// every call draws through the context, so the context's clip holds whatever the part asks.
// put_pixels reads only the rows and columns that land inside the clip and the part's size, and
// copies them straight into the context's surface, whatever coordinates and sizes it is given.
// Texts from the part are read bounded; fonts are the handles the host gave out (the lookup
// answers them), any other number draws in the context's current font.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/gfx/font.h"
#include "sdk/wvm_canvas.h"

namespace wv::gfx {
class DeviceContext;
}  // namespace wv::gfx

class WvmCanvasHost {
 public:
  // The font of a handle the host gave out; nothing for any other value.
  using FontLookup = std::function<std::optional<wv::gfx::Font>(intptr_t handle)>;
  // Longest UTF-8 text a text call reads.
  static constexpr std::size_t kMaxTextBytes = 4096;

  WvmCanvasHost(wv::gfx::DeviceContext& dc, int width, int height, FontLookup fonts);
  WvmCanvasHost(const WvmCanvasHost&) = delete;
  WvmCanvasHost& operator=(const WvmCanvasHost&) = delete;

  const wvm_canvas* Table() const { return &table_; }
  wvm_canvas* Table() { return &table_; }

 private:
  static WvmCanvasHost* From(void* context);
  static void GetSize(void* context, int32_t* width, int32_t* height);
  static void GetClip(void* context, wvm_rect* clip);
  static void FillRect(void* context, const wvm_rect* rect, uint32_t colour);
  static void FrameRect(void* context, const wvm_rect* rect, uint32_t colour);
  static void Line(void* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
  static void Text(void* context, intptr_t font, const wvm_rect* rect, const char* text,
                   uint32_t colour);
  static void PutPixels(void* context, int32_t x, int32_t y, int32_t width, int32_t height,
                        const uint32_t* pixels, int32_t stride);

  wvm_canvas table_;
  wv::gfx::DeviceContext& dc_;
  int width_;
  int height_;
  FontLookup fonts_;
};
