// The image a skin hands to panel controls: a CSkinBitmap plus the frame layout that tells a
// control how to show a value with it, read from an image descriptor beside the file (knob.txt
// beside knob.png) or from the stored design. Images are shared by counted references
// (AnimBitmapPtr) between the skin and the controls that show them.
//
// Frames lie one below the other from the top of the image, each frame width x frame height;
// frame k starts at row k x frame height, and the last frame index is image height / frame
// height - 1, never below 0.
//
// Threads: the count is atomic, so references may be taken and dropped on any thread; the
// layout is written while the image loads and only read afterwards.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "panel/skin_bitmap.h"
#include "platform/gfx/geometry.h"

class CAnimBitmap : public CSkinBitmap {
 public:
  enum Type : std::int32_t { kSlider = 0, kKnob = 1, kButton = 2, kBarGraph = 3 };
  // Response modes: -1 none, 0 vertical, 1 horizontal, 2 click, 3 rotary, 4 step.

  CAnimBitmap() = default;
  CAnimBitmap(std::u16string name, int kind) : CSkinBitmap(std::move(name), kind) {}

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loading only: the CSkinBitmap part, then the layout (padding from file version 95061). A
  // stored frame size of 0 or less means the whole image; the stored last frame index is kept
  // within the image's frames. Both follow the size the PNG header announces, and again the
  // decoded size should the image not decode.
  void Serialize(wv::Archive& archive) override;

  // Reads the descriptor beside `path` (a native path; optional), then the image. Answers true
  // on failure, false on success.
  bool LoadSkinImage(const std::string& path);
  // Applies descriptor lines to the layout; answers whether "frame_size" was given, and sets
  // the transparent pixel a "transparent_pixel" line names.
  bool ReadDescriptor(const std::vector<std::u16string>& lines, wv::gfx::POINT* transparent);

  void GetHandleRange(std::int32_t* first, std::int32_t* second) const {
    *first = range_first;
    *second = range_second;
  }
  // Descriptor values may be anything: the sums saturate to the 32-bit range.
  wv::gfx::SIZE GetPaddedFrameSize() const {
    return {Saturated(std::int64_t{frame_width} + padding_left + padding_right),
            Saturated(std::int64_t{frame_height} + padding_top + padding_bottom)};
  }
  wv::gfx::POINT GetPaddingOrigin() const { return {padding_left, padding_top}; }

  // Counted references (AnimBitmapPtr uses these).
  void AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a reference; deletes the image when it was the last.
  void Release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int ReferenceCount() const { return references_.load(std::memory_order_acquire); }
  // Drops the one reference left without deleting, so the caller can own the image again (a
  // skin handing its images back to the archive that read them). False when others hold it.
  bool ReleaseLast() {
    int expected = 1;
    return references_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  }

  // The layout (the descriptor keys that set each field in brackets).
  std::int32_t segment_count = 5;   // "segment_count", "line_end_length"
  std::int32_t response_mode = -1;  // "orientation", "tiled", "mouse_response"
  std::int32_t range_second = 50;   // "handle_range", "segment"
  std::int32_t range_first = 0;
  wv::gfx::RECT handle_rect{0, 0, 10, 10};  // "handle_rect", in image pixels
  std::int32_t frame_width = 10;            // "frame_size", else the whole image
  std::int32_t frame_height = 10;
  std::int32_t last_frame = -1;   // computed when loading
  std::int32_t type = kKnob;      // "type"
  std::int32_t padding_left = 0;  // "padding" (given as top, bottom, left, right)
  std::int32_t padding_right = 0;
  std::int32_t padding_top = 0;
  std::int32_t padding_bottom = 0;

 protected:
  void OnDecodedSizeChanged() override;

 private:
  // The stored frame size and last frame index made to fit the image's size.
  void ApplyStoredFrames();
  static std::int32_t Saturated(std::int64_t v) {
    return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  }

  std::atomic<int> references_{0};
  // The layout's frame fields as stored, for an image whose decoded size is not the one its
  // header announced.
  wv::gfx::SIZE stored_frame_{0, 0};
  std::int32_t stored_last_frame_ = -1;
};

// A counted reference to a CAnimBitmap: taking one adds to the count, dropping one subtracts
// and deletes the image at 0.
class AnimBitmapPtr {
 public:
  AnimBitmapPtr() = default;
  explicit AnimBitmapPtr(CAnimBitmap* image) : image_(image) {
    if (image_ != nullptr) image_->AddRef();
  }
  AnimBitmapPtr(const AnimBitmapPtr& other) : AnimBitmapPtr(other.image_) {}
  AnimBitmapPtr(AnimBitmapPtr&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
  AnimBitmapPtr& operator=(const AnimBitmapPtr& other) {
    CAnimBitmap* image = other.image_;  // `other` may be this reference itself
    if (image != nullptr) image->AddRef();
    Release();
    image_ = image;
    return *this;
  }
  AnimBitmapPtr& operator=(AnimBitmapPtr&& other) noexcept {
    if (this != &other) {
      Release();
      image_ = other.image_;
      other.image_ = nullptr;
    }
    return *this;
  }
  ~AnimBitmapPtr() { Release(); }

  void Release() {
    if (image_ != nullptr) image_->Release();
    image_ = nullptr;
  }
  // Lets go of the image without dropping its reference, which the caller then holds.
  CAnimBitmap* Detach() {
    CAnimBitmap* image = image_;
    image_ = nullptr;
    return image;
  }
  CAnimBitmap* get() const { return image_; }
  CAnimBitmap* operator->() const { return image_; }
  CAnimBitmap& operator*() const { return *image_; }
  explicit operator bool() const { return image_ != nullptr; }

 private:
  CAnimBitmap* image_ = nullptr;
};
