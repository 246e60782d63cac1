// Font faces: fontconfig picks the file, FreeType renders greyscale glyphs with light hinting.
//
// Sizes follow the platform's font descriptions: a negative height is the em height in pixels,
// a positive one the cell height, split into ascent and descent by the face's OS/2 "win" ascent
// and descent (the metrics the platform's own text measures with), so that the cell height is
// exactly what was asked. Synthetic bold and slant are applied when fontconfig asks for them
// (a bold or italic request met by a regular face).
//
// Locks: fontconfig calls run under one lock; creating and freeing FreeType faces under another
// (FreeType's rule for a shared library object); rendering under each face's own lock. The
// library, the configuration and the face cache are never destroyed, so faces held by static
// fonts can still be freed at exit.
#include "platform/gfx/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "platform/text/codepage.h"
#include "platform/text/wide_string.h"

namespace wv::gfx::detail {

namespace font_face_cpp {
namespace {

// Heights beyond this many pixels are drawn at this size.
constexpr std::int32_t kMaxPixelHeight = 1000;
// The cell height a description of 0 gets. Font::Metrics repeats both this 16 and the limit of
// 1000 as plain numbers for the case without a face, so the two places must change together.
constexpr std::int32_t kDefaultCellHeight = 16;
// Glyphs beyond ASCII kept per face; more are rendered each time they are asked for.
constexpr std::size_t kMaxCachedGlyphs = 4096;

std::mutex& ConfigLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Requires ConfigLock. Honours FONTCONFIG_FILE, read when first called.
FcConfig* Config() {
  // Loaded once, and a failed load is remembered too: the null then makes every later MatchFont
  // answer false.
  static FcConfig* config = FcInitLoadConfigAndFonts();
  return config;
}

std::mutex& LibraryLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Requires LibraryLock.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library created = nullptr;
    return FT_Init_FreeType(&created) == 0 ? created : nullptr;
  }();
  return library;
}

// The family bits decide first; the pitch counts only when they name no listed family. 0x01 (fixed
// pitch, no family) gives monospace, while 0x21 (fixed pitch, swiss) gives sans-serif.
const char* GenericFamily(std::uint8_t pitch_and_family) {
  switch (pitch_and_family & 0xF0) {
    case FF_ROMAN:
      return "serif";
    case FF_MODERN:
      return "monospace";
    case FF_SCRIPT:
      return "cursive";
    case FF_DECORATIVE:
      return "fantasy";
    case FF_SWISS:
      return "sans-serif";
    default:
      return (pitch_and_family & 0x03) == FIXED_PITCH ? "monospace" : "sans-serif";
  }
}

// The string belongs to the pattern, so it is converted into a copy here, before the caller
// destroys the pattern.
std::u16string FamilyOf(FcPattern* pattern) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch) return {};
  return Utf8ToUtf16(reinterpret_cast<const char*>(family));
}

// What fontconfig chose for a description.
struct Match {
  std::string file;
  // Number of the face within the file, since one font file can hold several.
  int index = 0;
  bool embolden = false;
  bool oblique = false;
  std::u16string family;
};

// Requires ConfigLock. Families in order of preference; false when nothing is installed.
bool MatchFont(const std::vector<std::string>& families, int weight, bool italic, Match* out) {
  FcConfig* config = Config();
  if (config == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  // The order of adding is the order of preference, which lets the generic family serve only when
  // the named face is missing.
  for (const std::string& family : families)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Fontconfig has its own weight scale, so the 100 to 900 style value is converted (400 becomes
  // 80, 700 becomes 200). Weight 0, "don't care", asks for 400.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must come before the match: the first applies the configuration's rules,
  // such as the aliases that lead "Arial" to a compatible face, and the second fills in the
  // properties still unset.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Answers the nearest font, not necessarily one of the requested families, so callers that care
  // must look at the family in the result. The pattern returned is owned here and destroyed below.
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (found) {
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
    FcBool embolden = FcFalse;
    out->embolden =
        FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden == FcTrue;
    FcMatrix* matrix = nullptr;
    // A non-zero xy term is a horizontal shear, which is how fontconfig asks for a made-up slant.
    // Only its presence is kept; the amount of slant is FreeType's own.
    out->oblique = FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch &&
                   matrix != nullptr && matrix->xy != 0;
    out->family = FamilyOf(match);
  }
  FcPatternDestroy(match);
  return found;
}

// Owns one FreeType face at one size. Open does all the setup, after which the metrics no longer
// change and need no lock; GlyphFor goes on changing the caches and FreeType's glyph slot, so it
// needs Lock().
class FreeTypeFace final : public FontFace {
 public:
  static std::shared_ptr<FreeTypeFace> Open(const Match& match, std::int32_t height) {
    // The object is owned before Load runs, so a failure halfway still frees the FreeType face
    // through the destructor.
    auto face = std::shared_ptr<FreeTypeFace>(new FreeTypeFace(match));
    return face->Load(match, height) ? face : nullptr;
  }

  ~FreeTypeFace() override {
    if (face_ != nullptr) {
      std::lock_guard<std::mutex> lock(LibraryLock());
      FT_Done_Face(face_);
    }
  }

  const Glyph& GlyphFor(char32_t code) override {
    // Control codes share one blank glyph with advance 0 and never reach FreeType.
    if (code < 0x20 || code == 0x7F) return empty_;
    if (code < 0x80) {
      std::unique_ptr<Glyph>& slot = ascii_[code];
      if (!slot) {
        // The slot is filled before rendering, so a glyph that fails to render stays cached as an
        // empty one and is not tried again.
        slot = std::make_unique<Glyph>();
        Render(code, slot.get());
      }
      return *slot;
    }
    auto it = others_.find(code);
    if (it != others_.end()) return *it->second;
    // Nothing is evicted: the first 4096 glyphs beyond ASCII stay for the life of the face, which
    // bounds its memory.
    if (others_.size() >= kMaxCachedGlyphs) {
      Render(code, &scratch_);
      return scratch_;
    }
    auto glyph = std::make_unique<Glyph>();
    Render(code, glyph.get());
    return *others_.emplace(code, std::move(glyph)).first->second;
  }

 private:
  explicit FreeTypeFace(const Match& match) : embolden_(match.embolden), oblique_(match.oblique) {
    family_ = match.family;
  }

  bool Load(const Match& match, std::int32_t height) {
    {
      // The library lock covers only the opening. The rest of Load works on a face no other thread
      // can see yet.
      std::lock_guard<std::mutex> lock(LibraryLock());
      FT_Library library = Library();
      if (library == nullptr ||
          FT_New_Face(library, match.file.c_str(), match.index, &face_) != 0) {
        face_ = nullptr;
        return false;
      }
    }
    // Faces without scalable outlines can report 0 units; the substitute keeps the divisions below
    // from dividing by zero.
    const double units = face_->units_per_EM > 0 ? face_->units_per_EM : 2048;
    double ascent_units = 0;
    double descent_units = 0;
    // FreeType marks a missing OS/2 table with version 0xFFFF, so a non-null pointer alone does
    // not prove the values usable.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        os2 != nullptr && os2->version != 0xFFFF) {
      ascent_units = os2->usWinAscent;
      descent_units = os2->usWinDescent;
    }
    if (ascent_units + descent_units <= 0) {
      // FreeType gives the descender as a negative number below the baseline; the code here counts
      // it as a positive distance.
      ascent_units = face_->ascender;
      descent_units = -face_->descender;
    }
    // Last resort of an 80/20 split, which guarantees a positive cell_units for the division
    // below.
    if (ascent_units <= 0 || descent_units < 0 || ascent_units + descent_units <= 0) {
      ascent_units = units * 0.8;
      descent_units = units * 0.2;
    }
    const double cell_units = ascent_units + descent_units;
    double em = 0;
    if (height < 0) {
      em = std::min(-static_cast<double>(height), double{kMaxPixelHeight});
      // Ascent and descent are rounded separately here, so the cell follows from the em. With 2048
      // units, ascent 1854 and descent 434, height -16 gives 14 + 3, a cell of 17.
      metrics_.ascent = static_cast<std::int32_t>(std::lround(ascent_units * em / units));
      metrics_.descent = static_cast<std::int32_t>(std::lround(descent_units * em / units));
    } else {
      const std::int32_t cell =
          height == 0 ? kDefaultCellHeight : std::min(height, kMaxPixelHeight);
      em = cell * units / cell_units;
      metrics_.ascent = static_cast<std::int32_t>(std::lround(ascent_units * cell / cell_units));
      // The descent takes what the rounded ascent leaves, so the sum is exactly the cell. For the
      // same face and height 16, the em is about 14.32, the ascent 13 and the descent 3.
      metrics_.descent = cell - metrics_.ascent;
    }
    metrics_.height = metrics_.ascent + metrics_.descent;
    // FreeType sizes are in 1/64 pixel: an em of 14.32 becomes 917. At 72 dpi a point equals a
    // pixel, and the width of 0 in the call means the same as the height.
    const FT_F26Dot6 size = std::max<FT_F26Dot6>(1, std::lround(em * 64));
    if (FT_Set_Char_Size(face_, 0, size, 72, 72) != 0) return false;
    const double thickness = std::max(1.0, std::round(face_->underline_thickness * em / units));
    underline_thickness_ = static_cast<std::int32_t>(thickness);
    // FreeType's underline position is the middle of the stroke, negative below the baseline, so
    // half the thickness is taken off to reach its top. Position -217 at em 16 of 2048 units with
    // thickness 1 gives 1.7 - 0.5, rounded to 1.
    underline_offset_ = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(
               std::lround(-face_->underline_position * em / units - thickness / 2)));
    return true;
  }

  // Requires Lock().
  void Render(char32_t code, Glyph* glyph) {
    *glyph = Glyph{};
    // A character the face lacks gets index 0, the missing-glyph shape, and is rendered like any
    // other.
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) return;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // Must precede reading the advance and rendering, because emboldening changes the outline
      // and widens the advance.
      if (embolden_) FT_GlyphSlot_Embolden(slot);
      if (oblique_) FT_GlyphSlot_Oblique(slot);
    }
    // Rounds 1/64 pixels to whole ones: 600 (9.375) gives 9, 620 (9.69) gives 10. It is set before
    // rendering so that a blank, which has no bitmap, still moves the pen.
    glyph->advance = static_cast<std::int32_t>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) return;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->width = static_cast<std::int32_t>(bitmap.width);
    glyph->rows = static_cast<std::int32_t>(bitmap.rows);
    glyph->coverage.resize(static_cast<std::size_t>(glyph->width) * glyph->rows);
    for (std::int32_t y = 0; y < glyph->rows; ++y) {
      // With a negative pitch the rows lie bottom-up in memory: for 3 rows and pitch -8, the top
      // row is read at offset 16. The copy is top-down and drops row padding, so its stride is
      // exactly the width.
      const unsigned char* row = bitmap.pitch >= 0
                                     ? bitmap.buffer + y * bitmap.pitch
                                     : bitmap.buffer + (glyph->rows - 1 - y) * -bitmap.pitch;
      std::copy_n(row, glyph->width, glyph->coverage.begin() + y * glyph->width);
    }
  }

  FT_Face face_ = nullptr;
  bool embolden_;
  bool oblique_;
  Glyph empty_;
  Glyph scratch_;
  std::array<std::unique_ptr<Glyph>, 128> ascii_;
  std::unordered_map<char32_t, std::unique_ptr<Glyph>> others_;
};

using FaceKey = std::tuple<std::string, int, std::int32_t, bool, bool>;

}  // namespace
}  // namespace font_face_cpp

// Matches first, then looks for a live face with the same result. Descriptions with different
// names or weights therefore share a face when fontconfig leads them to the same file, height and
// synthesis.
std::shared_ptr<FontFace> ResolveFace(const FontDescription& description) {
  std::vector<std::string> families;
  if (!description.face.empty()) families.push_back(Utf16ToUtf8(description.face));
  families.emplace_back(font_face_cpp::GenericFamily(description.pitch_and_family));
  font_face_cpp::Match match;
  {
    std::lock_guard<std::mutex> lock(font_face_cpp::ConfigLock());
    if (!font_face_cpp::MatchFont(families, description.weight, description.italic, &match))
      return nullptr;
  }
  static auto* cache_lock = new std::mutex;
  // Weak entries let a face be freed with the last font state holding it; the cache alone keeps
  // none alive.
  static auto* cache = new std::map<font_face_cpp::FaceKey, std::weak_ptr<FontFace>>;
  const font_face_cpp::FaceKey key{match.file, match.index, description.height, match.embolden,
                                   match.oblique};
  // Held while the face is opened, so two threads asking for the same key cannot open it twice.
  // The library lock is taken inside this one, never the other way round.
  std::lock_guard<std::mutex> lock(*cache_lock);
  if (auto it = cache->find(key); it != cache->end()) {
    if (auto face = it->second.lock()) return face;
  }
  // Dropping dead entries before each new opening keeps the map from growing with every size ever
  // used.
  std::erase_if(*cache, [](const auto& entry) { return entry.second.expired(); });
  std::shared_ptr<FontFace> face = font_face_cpp::FreeTypeFace::Open(match, description.height);
  // A failure is not cached here, so another font with the same description tries again.
  if (face) (*cache)[key] = face;
  return face;
}

}  // namespace wv::gfx::detail

namespace wv::gfx {

namespace font_face_cpp {
namespace {

std::shared_ptr<detail::FontState> MakeState(const FontDescription& description) {
  auto state = std::make_shared<detail::FontState>();
  state->description = description;
  return state;
}

}  // namespace
}  // namespace font_face_cpp

Font::Font() {
  // Default fonts all share this one state, so their face is resolved once for the whole process.
  static const auto* default_state = new std::shared_ptr<detail::FontState>([] {
    FontDescription system;
    system.height = 16;
    system.weight = FW_BOLD;
    return font_face_cpp::MakeState(system);
  }());
  state_ = *default_state;
}

Font::Font(const FontDescription& description) : state_(font_face_cpp::MakeState(description)) {}

const FontDescription& Font::Description() const { return state_->description; }

detail::FontFace* Font::Face() const {
  // The first caller resolves while others on the same state wait. A null result is kept as well,
  // so this font and its copies do not ask again. The pointer answered lives as long as some copy
  // of the font does.
  std::call_once(state_->resolved,
                 [this] { state_->face = detail::ResolveFace(state_->description); });
  return state_->face.get();
}

std::u16string Font::FamilyName() const {
  detail::FontFace* face = Face();
  return face != nullptr ? face->Family() : std::u16string();
}

TextMetrics Font::Metrics() const {
  detail::FontFace* face = Face();
  if (face != nullptr) return face->Metrics();
  // No font installed: the cell asked for, nothing drawn in it.
  const std::int32_t height = state_->description.height;
  // The range test comes before std::abs, which could not represent the magnitude of the lowest
  // integer. Height -24 gives 24, and 5000 gives 1000.
  const std::int32_t cell =
      height == 0 ? 16 : (height < -1000 || height > 1000 ? 1000 : std::abs(height));
  return TextMetrics{cell, cell, 0};
}

std::vector<std::u16string> InstalledFontFamilies() {
  std::vector<std::u16string> families;
  // Held to the end, because the MatchFont calls below need it too; it is not recursive, so
  // nothing called from here may take it.
  std::lock_guard<std::mutex> lock(detail::font_face_cpp::ConfigLock());
  FcConfig* config = detail::font_face_cpp::Config();
  if (config == nullptr) return families;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  auto add = [&families](std::u16string name) {
    // Names differing only in case count as one, and the first spelling found is kept.
    for (const std::u16string& known : families)
      if (EqualsNoCase(known, name)) return;
    families.push_back(std::move(name));
  };
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      // A font can carry several family names, for example in different languages; each is listed.
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
           ++n)
        add(Utf8ToUtf16(reinterpret_cast<const char*>(family)));
    }
    FcFontSetDestroy(set);
  }
  // The platform's three common faces, when fontconfig stands a metric-compatible face in.
  struct Alias {
    const char* name;
    std::array<const char16_t*, 4> compatible;
  };
  static constexpr Alias kAliases[] = {
      {"Arial", {u"Liberation Sans", u"Arimo", u"Albany", u"Albany AMT"}},
      {"Times New Roman", {u"Liberation Serif", u"Tinos", u"Thorndale", u"Thorndale AMT"}},
      {"Courier New", {u"Liberation Mono", u"Cousine", u"Cumberland", u"Cumberland AMT"}},
  };
  for (const Alias& alias : kAliases) {
    detail::font_face_cpp::Match match;
    if (!detail::font_face_cpp::MatchFont({alias.name}, FW_NORMAL, false, &match)) continue;
    // A match alone proves nothing, as fontconfig answers some nearest font for any name. The
    // alias is added only if the chosen family is one of the four; an installed original is
    // already in the list.
    for (const char16_t* compatible : alias.compatible)
      if (match.family == compatible) add(Utf8ToUtf16(alias.name));
  }
  // Orders by UTF-16 code unit, so capitals come before small letters and no locale is involved.
  std::sort(families.begin(), families.end());
  return families;
}

}  // namespace wv::gfx
