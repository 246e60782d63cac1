// Skins: named sets of images and text styles with which panel objects draw themselves.
//
// The skin manager (one per process, SkinManager::Instance) holds every skin, answers lookups by
// name and keeps a small cache of fonts. A skin (SkinInfo) owns its text styles (SkinFontInfo),
// read from its "global.txt" and from the stored design, and the images loaded for it
// (CAnimBitmap), which it hands out as counted references. SkinFontSelector selects one text
// style into a device context for the length of one drawing call.
//
// Skin files live in the skins folder, "skins" in the plug-in's data folder, which the
// application hands to the manager (SetPluginDataFolder); a manager without one reads no files.
// Every skin is a folder named after it there, holding its "global.txt" and its images; the skin
// "default" is the fall-back, and the name "global" stands for the skins folder itself.
//
// Threads: the manager, its skins and its font cache are shared by every plug-in instance in the
// process; each public operation holds the UI lock (panel/ui_lock.h) while it runs. Skins are
// never deleted while the manager lives, so a SkinInfo* or SkinFontInfo* stays valid; fonts are
// handed out as handles that stay valid after the cache lets them go.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "panel/anim_bitmap.h"
#include "platform/archive/class_record.h"
#include "platform/gfx/font.h"

namespace wv::gfx {
class DeviceContext;
}

class SkinManager;

// Style bits of a text style.
enum SkinFontFlags : std::uint32_t {
  kSkinFontTransparent = 0x1,
  kSkinFontCentre = 0x8,
  kSkinFontRight = 0x10,
  kSkinFontUnderline = 0x40,
  kSkinFontBold = 0x80,
  kSkinFontLight = 0x100,
  kSkinFontItalic = 0x200,
};

enum FontCategory : int {
  kFontNormal = 0,
  kFontHeading1 = 1,
  kFontHeading2 = 2,
  kFontHeading3 = 3,
  kFontUser1 = 4,
  kFontUser2 = 5,
  kFontUser3 = 6,
};

// The choice list that controls offer for a category (a constant text).
std::u16string_view GetFontCategoryList();

class SkinFontInfo : public wv::Serializable {
 public:
  SkinFontInfo() = default;
  // Background -1 (none), style bits 0x1.
  SkinFontInfo(std::u16string category, std::u16string family, std::int32_t size,
               std::int32_t colour)
      : category(std::move(category)), family(std::move(family)), size(size), colour(colour) {}

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loading: category, family, size, colour, and above file version 95129 the background and
  // the style bits. Storing writes all six.
  void Serialize(wv::Archive& archive) override;

  // The style's font from the process's font cache (a handle: valid after the cache drops it).
  wv::gfx::Font GetFont() const;
  // (average character width, average character height) of that font.
  wv::gfx::SIZE GetCharSize() const;

  std::u16string category;       // looked up by this name ("normal", "heading 1", ...)
  std::u16string family;         // a face name or a generic name ("serif", "sans-serif", ...)
  std::int32_t size = 0;         // character height in pixels
  std::int32_t colour = 0;       // 0x00BBGGRR
  std::int32_t background = -1;  // -1 none, else 0x00BBGGRR
  std::uint32_t style = kSkinFontTransparent;
};

// Applies "global.txt" lines to a style list: each "FONT_CATEGORY" line appends a style that
// the following keys change. `families` are the installed font families.
void ReadSkinGlobalLines(const std::vector<std::u16string>& lines,
                         const std::vector<std::u16string>& families,
                         std::vector<std::unique_ptr<SkinFontInfo>>* styles);

// One created font of the cache.
struct FontCache {
  std::u16string family;
  std::int32_t size = 0;
  wv::gfx::Font font;
  std::int32_t average_width = 0;
  std::int32_t average_height = 0;
};

// The font description a style's family, size and bits give: height -size, the generic names
// mapped to a face and a pitch-and-family byte, underline, bold or (winning) light, italic.
wv::gfx::FontDescription SkinFontDescription(const SkinFontInfo& style);

// The text style of the self-drawn panels (the envelope editor, the wave shapers, the SoundFont
// panels, the spectrum display, the monitors, the program selector), which draw on their black
// window. Where a skin lacks it, the style stands in with the default face and size in a light
// grey that reads on black (the other styles' stand-in is black, drawn on the light panel and
// controls).
inline constexpr char16_t kSelfDrawnTextStyle[] = u"tty";
inline constexpr std::int32_t kSelfDrawnTextColour = 0xD0D0D0;

class SkinInfo : public wv::Serializable {
 public:
  // A skin without a name or a manager (what the class record makes).
  SkinInfo();
  // A skin with the styles of its "global.txt" (that of "default" when its own is missing). The
  // file is read now; its styles are made (which asks the system for its font families) on the
  // first look-up of a style, ahead of the styles read with the design.
  SkinInfo(SkinManager* manager, std::u16string name, int index);
  ~SkinInfo() override;
  SkinInfo(const SkinInfo&) = delete;
  SkinInfo& operator=(const SkinInfo&) = delete;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loading only: the name, CAnimBitmap objects up to a null reference, then the list of
  // SkinFontInfo objects (appended after the styles the skin has). A storing archive gets the
  // write-only error.
  void Serialize(wv::Archive& archive) override;
  // Hands the objects this skin took from `archive` back to it (a skin that is dropped during a
  // load: later data may still refer back to them).
  void ReturnObjectsTo(wv::Archive& archive);

  const std::u16string& GetName() const { return name_; }
  int GetIndex() const { return index_; }

  // The first style whose category equals `category` exactly, else the process-wide default
  // style (Arial, 12 pixels, colour 0), or for the self-drawn panels' style ("tty") its own
  // (Arial, 12 pixels, kSelfDrawnTextColour). Never null.
  const SkinFontInfo* GetFontInfo(std::u16string_view category) const;
  const SkinFontInfo* GetFontInfoByCategory(int category) const;
  wv::gfx::Font GetFont(std::u16string_view category) const;
  std::size_t StyleCount() const { return Styles().size(); }
  const SkinFontInfo& StyleAt(std::size_t i) const { return *Styles()[i]; }
  // True while the "global.txt" styles wait for the first look-up.
  bool FileStylesPending() const { return global_pending_.load(std::memory_order_acquire); }

  // Whether a missing image is an error to report: a panel's background is optional.
  enum class Missing { kReport, kQuiet };
  // The image of `file_name` (its extension ignored) and `kind` (0 colour, 1 grey), loaded on
  // the first request from the skin's folder, else from "default"; null when it has no pixels.
  // A missing image is reported once, naming the last path looked at (unless `missing` is
  // kQuiet), and answers null from then on.
  AnimBitmapPtr GetBitmap(std::u16string_view file_name, int kind,
                          Missing missing = Missing::kReport);
  std::size_t ImageCount() const { return images_.size(); }
  CAnimBitmap* ImageAt(std::size_t i) const { return images_[i].get(); }

 private:
  friend class SkinManager;
  void ReadGlobalFile();
  // The styles, those of the "global.txt" first (made on the first call, under the UI lock).
  const std::vector<std::unique_ptr<SkinFontInfo>>& Styles() const;

  std::u16string name_;
  int index_ = 0;
  std::vector<AnimBitmapPtr> images_;
  mutable std::vector<std::unique_ptr<SkinFontInfo>> styles_;
  // The "global.txt" lines whose styles are not made yet.
  mutable std::vector<std::u16string> global_lines_;
  mutable std::atomic<bool> global_pending_{false};
  SkinManager* manager_ = nullptr;
};

class SkinManager {
 public:
  // The process's manager, made on the first call.
  static SkinManager& Instance();

  SkinManager();
  ~SkinManager();
  SkinManager(const SkinManager&) = delete;
  SkinManager& operator=(const SkinManager&) = delete;

  // The skins folder becomes `data_folder`/skins (a native path; empty: no skins folder, and
  // no skin files are read).
  void SetPluginDataFolder(const std::string& data_folder);
  // The skins folder (native, without a trailing separator), or empty.
  std::string SkinsFolder() const;

  // The document header's reader calls this when the header's skins flag is not 0, with the
  // design's file version published (FileVersionScope) and the archive positioned at the block.
  // Reads the skins stored with a design, at the file version in force (get_file_version):
  // above 58 an int32 count (below 1: nothing more), else one skin; each skin as
  // SkinInfo::Serialize reads it. A skin whose name (without regard to case) is already known
  // is dropped: the first of a name wins. Throws the archive's errors; a block that fails adds
  // no skin, and every object read is left to the archive.
  void LoadSkins(wv::Archive& archive);

  // The skin of that name (without regard to case). Otherwise the fall-back (the skin "default",
  // else the first skin) with the warning "Can't find skin '%1'. Using %2", shown once for a name
  // asked for twice in a row. With no skin at all: a stand-in skin "default" without stored
  // styles or images, without a warning. Never null.
  SkinInfo* GetSkin(std::u16string_view name);
  SkinInfo* GetSkinByIndex(int index);
  std::size_t SkinCount() const;

  // Rebuilds the list from the skins folder: "global", then every folder in it in name order.
  // Skins that were in the list stay alive (unlisted) while the manager lives.
  void ScanSkinFolders();

  // The cached font of a style's family and size (at most 11 fonts; the oldest goes first).
  const FontCache& GetFontCache(const SkinFontInfo& style);
  // The cached font of the style's family and size, or null; makes none.
  const FontCache* FindFontCache(const SkinFontInfo& style) const;
  std::size_t FontCacheCount() const;

 private:
  friend class SkinInfo;
  SkinInfo* FallbackLocked();
  bool KnowsLocked(std::u16string_view name) const;

  std::vector<std::unique_ptr<SkinInfo>> skins_;
  std::vector<std::unique_ptr<FontCache>> fonts_;  // most recently created first
  std::u16string last_missing_;
  std::string skins_folder_;
  std::unique_ptr<SkinInfo> stand_in_;
  std::vector<std::unique_ptr<SkinInfo>> retired_;
};

// Selects a text style into a device context for one drawing call: construct, draw, Restore.
class SkinFontSelector {
 public:
  // By name: the style's font, the given alignment (-1: left and top), its colour, transparent
  // background mode; the background colour stays.
  SkinFontSelector(SkinInfo* skin, wv::gfx::DeviceContext& dc, std::u16string_view category,
                   int alignment);
  // By category: alignment -1 comes from the style (centred, else right, else left); a style with
  // a background colour draws it in opaque mode, else the background is white and transparent.
  SkinFontSelector(SkinInfo* skin, wv::gfx::DeviceContext& dc, int category, int alignment);

  // Puts back the background mode, text colour, background colour (where this selector set
  // one), alignment and font.
  void Restore(wv::gfx::DeviceContext& dc);

 private:
  void Select(const SkinFontInfo& style, wv::gfx::DeviceContext& dc, unsigned alignment);

  wv::gfx::Font previous_font_;
  wv::gfx::COLORREF previous_text_colour_ = 0;
  wv::gfx::COLORREF previous_background_ = 0;
  int previous_mode_ = 0;
  unsigned previous_alignment_ = 0;
  bool background_set_ = false;
};
