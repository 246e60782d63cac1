/* The drawing surface a panel part paints on (GUI_MOD_PAINT's index): a table of functions over
 * the host's 2-D device context. Self-contained, C and C++. Its layout belongs to WVM_ABI_VERSION
 * (wvm_sdk.h): a host refuses libraries built against another.
 *
 * Coordinates are pixels of the panel part, origin at its top left. Colours are 0x00BBGGRR.
 * Calls are valid only during the GUI_MOD_PAINT call that handed the canvas over. */
#ifndef WVM_CANVAS_H
#define WVM_CANVAS_H

#include <stdint.h>

typedef struct wvm_rect {
  int32_t left, top, right, bottom;
} wvm_rect;

typedef struct wvm_canvas wvm_canvas;

struct wvm_canvas {
  uint32_t abi_version; /* WVM_ABI_VERSION of the host */
  void* context;        /* the host's; pass it back unchanged */
  void (*get_size)(void* context, int32_t* width, int32_t* height);
  void (*get_clip)(void* context, wvm_rect* clip);
  void (*fill_rect)(void* context, const wvm_rect* rect, uint32_t colour);
  void (*frame_rect)(void* context, const wvm_rect* rect, uint32_t colour);
  void (*line)(void* context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
  /* UTF-8 text in the font a GUI_HOST_GET_FONT_INFO answered (0: the default font). */
  void (*text)(void* context, intptr_t font, const wvm_rect* rect, const char* text,
               uint32_t colour);
  /* Copies 32-bit 0x00RRGGBB rows (stride in pixels) to x, y, clipped. */
  void (*put_pixels)(void* context, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint32_t* pixels, int32_t stride);
};

#endif /* WVM_CANVAS_H */
