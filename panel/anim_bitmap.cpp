/*
 * Reads the frame layout of a skin image, either from a document archive or from a text descriptor
 * beside the image file. Serialize keeps the frame size and last frame as stored, and
 * ApplyStoredFrames fits them to the image, again whenever the decoded size changes. LoadSkinImage
 * reads the descriptor before the image, because it can name the transparent pixel that Load
 * takes, and works out the last frame afterwards, when the height is known.
 */
#include "panel/anim_bitmap.h"

#include <algorithm>

#include "document/file_version.h"
#include "panel/skin_files.h"
#include "platform/archive/archive.h"
#include "platform/text/numbers.h"
#include "platform/text/wide_string.h"

namespace anim_bitmap_cpp {
namespace {

std::unique_ptr<wv::Serializable> MakeAnimBitmap() { return std::make_unique<CAnimBitmap>(); }

std::int32_t Number(const std::u16string& word) { return wv::ParseInt(word).value; }

// Only the first letter of a response word counts, and only in lower case.
void SetResponse(const std::u16string& word, std::int32_t* mode) {
  // An empty word is taken as a null character, so like an unknown letter it leaves the mode as it
  // was.
  switch (word.empty() ? u'\0' : word[0]) {
    case u'v':
    case u't':
      *mode = 0;
      break;
    case u'h':
    case u'f':
      *mode = 1;
      break;
    case u'c':
      *mode = 2;
      break;
    case u'r':
      *mode = 3;
      break;
    case u's':
      *mode = 4;
      break;
    default:
      break;
  }
}

// The last frame index of an image with frames of the given height, never below 0.
std::int32_t LastFrame(std::int32_t image_height, std::int32_t frame_height) {
  if (frame_height <= 0) return 0;
  // Only whole frames count: 650 over 64 gives 10 frames and the last index 9, while a frame
  // taller than the image gives -1, raised to 0.
  return std::max(0, image_height / frame_height - 1);
}

}  // namespace
}  // namespace anim_bitmap_cpp

const wv::ClassRecord& CAnimBitmap::RuntimeClass() {
  static const wv::ClassRecord record{"CAnimBitmap", 1, false, &CSkinBitmap::RuntimeClass(),
                                      &anim_bitmap_cpp::MakeAnimBitmap};
  return record;
}

void CAnimBitmap::Serialize(wv::Archive& archive) {
  CSkinBitmap::Serialize(archive);
  segment_count = archive.ReadInt();
  response_mode = archive.ReadInt();
  // The archive holds the second range value before the first, the reverse of the descriptor's
  // order.
  range_second = archive.ReadInt();
  range_first = archive.ReadInt();
  handle_rect.left = archive.ReadInt();
  handle_rect.top = archive.ReadInt();
  handle_rect.right = archive.ReadInt();
  handle_rect.bottom = archive.ReadInt();
  frame_width = archive.ReadInt();
  frame_height = archive.ReadInt();
  last_frame = archive.ReadInt();
  type = archive.ReadInt();
  // Older files hold no padding; reading it from them would consume the data that follows. The
  // order here also differs from the descriptor's top, bottom, left, right.
  if (get_file_version() >= 95061) {
    padding_left = archive.ReadInt();
    padding_right = archive.ReadInt();
    padding_top = archive.ReadInt();
    padding_bottom = archive.ReadInt();
  }
  // Copied before the fitting below overwrites the members, so a later size change starts from the
  // file's values and not from already limited ones.
  stored_frame_ = {frame_width, frame_height};
  stored_last_frame_ = last_frame;
  ApplyStoredFrames();
}

// Over the image's size as it stands: for a pending image the size its header announces, so that
// reading the layout decodes nothing.
void CAnimBitmap::ApplyStoredFrames() {
  frame_width = stored_frame_.cx;
  frame_height = stored_frame_.cy;
  last_frame = stored_last_frame_;
  // One unusable side discards both: the frame becomes the whole image, and the limit below then
  // brings the last frame to 0.
  if (frame_width <= 0 || frame_height <= 0) {
    frame_width = AnnouncedWidth();
    frame_height = AnnouncedHeight();
  }
  last_frame =
      std::clamp(last_frame, 0, anim_bitmap_cpp::LastFrame(AnnouncedHeight(), frame_height));
}

void CAnimBitmap::OnDecodedSizeChanged() { ApplyStoredFrames(); }

// Returns whether a complete frame_size line was found. Lines with an unknown key or too few
// values change nothing.
bool CAnimBitmap::ReadDescriptor(const std::vector<std::u16string>& lines,
                                 wv::gfx::POINT* transparent) {
  bool frame_set = false;
  for (const std::u16string& line : lines) {
    const std::vector<std::u16string> words = wv::skins::SplitDescriptorLine(line);
    if (words.empty()) continue;
    const std::u16string& key = words[0];
    const std::size_t values = words.size() - 1;
    // Index 0 is the first word after the key. There is no bounds check here, so each branch tests
    // the number of values first.
    auto value = [&](std::size_t i) { return anim_bitmap_cpp::Number(words[i + 1]); };
    if (key == u"type") {
      if (values < 1) continue;
      const std::u16string& word = words[1];
      if (word == u"slider")
        type = kSlider;
      else if (word == u"knob" || word == u"animated")
        type = kKnob;
      else if (word == u"button")
        type = kButton;
      else if (word == u"bargraph")
        type = kBarGraph;
    } else if (key == u"frame_size") {
      if (values < 2) continue;
      frame_width = value(0);
      frame_height = value(1);
      frame_set = true;
    } else if (key == u"padding") {
      if (values < 4) continue;
      padding_top = value(0);
      padding_bottom = value(1);
      padding_left = value(2);
      padding_right = value(3);
    } else if (key == u"handle_rect") {
      if (values < 4) continue;
      handle_rect = {value(0), value(1), value(2), value(3)};
    } else if (key == u"handle_range" || key == u"segment") {
      if (values < 2) continue;
      range_first = value(0);
      range_second = value(1);
    } else if (key == u"orientation" || key == u"tiled" || key == u"mouse_response") {
      // These three keys share one field, so the last recognised word wins.
      if (values < 1) continue;
      anim_bitmap_cpp::SetResponse(words[1], &response_mode);
    } else if (key == u"line_end_length" || key == u"segment_count") {
      if (values < 1) continue;
      segment_count = value(0);
    } else if (key == u"transparent_pixel") {
      if (values < 2) continue;
      *transparent = {value(0), value(1)};
    }
  }
  return frame_set;
}

bool CAnimBitmap::LoadSkinImage(const std::string& path) {
  const wv::skins::NativePathParts parts = wv::skins::SplitNativePath(path);
  // For knob.png this is knob.txt, looked up in the image's folder.
  const std::u16string descriptor =
      std::u16string(wv::skins::WithoutExtension(wv::Widen(parts.file))) + u".txt";
  wv::gfx::POINT transparent{-1, -1};
  bool frame_set = false;
  if (const auto found = wv::skins::FindSkinFile(parts.folder, descriptor)) {
    if (const auto lines = wv::skins::ReadSkinTextFile(*found))
      frame_set = ReadDescriptor(*lines, &transparent);
  }
  // A true result is passed on before the frame fields are fitted; whatever the descriptor has set
  // by then stays.
  if (Load(path, transparent.x, transparent.y)) return true;
  if (frame_set) {
    last_frame = anim_bitmap_cpp::LastFrame(Height(), frame_height);
  } else {
    frame_width = Width();
    frame_height = Height();
    last_frame = 0;
  }
  return false;
}
