/*
 * Loads skins, which are named sets of images and text styles, and hands out their bitmaps, fonts
 * and colours for painting. SkinManager owns the skins, filled from an archive (LoadSkins) or from
 * the folders on disk (ScanSkinFolders), and a small cache of made fonts. A SkinInfo reads its
 * global.txt when made, parses it at the first style look-up and loads images on request.
 * SkinFontSelector puts a style into a device context until Restore. The UI lock guards the shared
 * lists and is taken again while already held, so it has to be re-entrant.
 */
#include "panel/skin.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "document/file_version.h"
#include "panel/skin_files.h"
#include "panel/ui_lock.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"

namespace skin_cpp {
namespace {

// The most fonts GetFontCache keeps at once; one more miss drops the entry at the back of the
// list.
constexpr std::size_t kMaxFonts = 11;

// Factories for the class records below. They make default-constructed objects, which Serialize
// then fills from the archive.
std::unique_ptr<wv::Serializable> MakeSkinInfo() { return std::make_unique<SkinInfo>(); }
std::unique_ptr<wv::Serializable> MakeSkinFontInfo() { return std::make_unique<SkinFontInfo>(); }

// A function-local static, so it is built on first use and the references and pointers handed out
// stay good until the program ends.
const SkinFontInfo& DefaultStyle() {
  static const SkinFontInfo style(u"", u"Arial", 12, 0);
  return style;
}

// What stands in for a style no skin holds: the self-drawn panels' own, else the default.
const SkinFontInfo& MissingStyle(std::u16string_view category) {
  static const SkinFontInfo self_drawn(kSelfDrawnTextStyle, u"Arial", 12, kSelfDrawnTextColour);
  return category == kSelfDrawnTextStyle ? self_drawn : DefaultStyle();
}

const SkinFontInfo& StyleOf(const SkinInfo* skin, std::u16string_view category) {
  return skin != nullptr ? *skin->GetFontInfo(category) : MissingStyle(category);
}

// A "#" colour is the hexadecimal number after it, any other the decimal number; either is the
// colour value itself (0x00BBGGRR), so "#0000FF" is red.
std::int32_t ParseColour(const std::u16string& word) {
  if (!word.empty() && word[0] == u'#')
    return wv::ParseInt(std::u16string_view(word).substr(1), 16).value;
  return wv::ParseInt(word).value;
}

// Keywords in global.txt are told apart by their first letter in either case, so "Right", "right"
// and "r" all count as right. An empty word gives the null character, which matches no keyword.
char16_t FirstLower(const std::u16string& word) {
  return word.empty() ? u'\0' : wv::ToLower(word[0]);
}

// Messages are shown after the UI lock is released.
void Show(const std::u16string& text, unsigned style) {
  if (!text.empty()) wv::ShowMessage(text, style);
}

}  // namespace
}  // namespace skin_cpp

std::u16string_view GetFontCategoryList() {
  return u"Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3";
}

// SkinFontInfo

const wv::ClassRecord& SkinFontInfo::RuntimeClass() {
  static const wv::ClassRecord record{"SkinFontInfo", 1, false, nullptr,
                                      &skin_cpp::MakeSkinFontInfo};
  return record;
}

// The format has no field names, so reading must follow the writing order exactly. Storing writes
// all six fields whatever the file version; only reading looks at the version.
void SkinFontInfo::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) {
    archive.WriteString(category);
    archive.WriteString(family);
    archive.WriteInt(size);
    archive.WriteInt(colour);
    archive.WriteInt(background);
    archive.WriteU32(style);
    return;
  }
  category = archive.ReadString();
  family = archive.ReadString();
  size = archive.ReadInt();
  colour = archive.ReadInt();
  // Files of version 95129 or below end the record after the colour. Background and style then
  // keep the values the object already had, and reading on would eat into the next object.
  if (get_file_version() > 95129) {
    background = archive.ReadInt();
    style = archive.ReadU32();
  }
}

// The lock is held until the font has been copied out of the cache entry: GetFontCache answers a
// reference, and a miss elsewhere could evict that entry.
wv::gfx::Font SkinFontInfo::GetFont() const {
  wv::panel::UiLock lock;
  return SkinManager::Instance().GetFontCache(*this).font;
}

wv::gfx::SIZE SkinFontInfo::GetCharSize() const {
  wv::panel::UiLock lock;
  const FontCache& cache = SkinManager::Instance().GetFontCache(*this);
  return {cache.average_width, cache.average_height};
}

// Each FONT_CATEGORY line opens a new style and the lines after it change that style until the
// next one. Unknown keys are ignored. A repeated category gives a second entry, and the look-up in
// GetFontInfo then finds the first.
void ReadSkinGlobalLines(const std::vector<std::u16string>& lines,
                         const std::vector<std::u16string>& families,
                         std::vector<std::unique_ptr<SkinFontInfo>>* styles) {
  SkinFontInfo scratch(u"", u"Arial", 12, 0xFFFFFF);  // keys before the first category
  SkinFontInfo* current = &scratch;
  for (const std::u16string& line : lines) {
    const std::vector<std::u16string> words = wv::skins::SplitGlobalLine(line);
    if (words.size() < 2) continue;  // no key, or a key without a value
    const std::u16string& key = words[0];
    const std::u16string& value = words[1];
    if (key == u"FONT_CATEGORY") {
      // The name is stored in lower case because GetFontInfo compares exactly with names such as
      // "heading 1".
      styles->push_back(std::make_unique<SkinFontInfo>(wv::ToLower(value), u"Arial", 12, 0xFFFFFF));
      // Points at the style object itself, not at the vector's slot, so it stays good when a later
      // push_back moves the slots.
      current = styles->back().get();
    } else if (key == u"font-family") {
      // The words after the key are a list in order of preference: the first one installed wins
      // and is stored in the installed spelling. If none is installed the family stays as it was,
      // which is Arial in a new category.
      for (std::size_t i = 1; i < words.size(); ++i) {
        const auto found = std::find_if(families.begin(), families.end(), [&](const auto& f) {
          return wv::EqualsNoCase(f, words[i]);
        });
        if (found != families.end()) {
          current->family = *found;
          break;
        }
      }
    } else if (key == u"font-size") {
      current->size = wv::ParseInt(value).value;
    } else if (key == u"font-color") {
      current->colour = skin_cpp::ParseColour(value);
    } else if (key == u"background-color") {
      current->background = skin_cpp::ParseColour(value);
      current->style &= ~std::uint32_t{kSkinFontTransparent};
    } else if (key == u"text-align") {
      // These keys only add bits. "left" matches neither letter, so it leaves an alignment set by
      // an earlier line of the same category in place.
      if (skin_cpp::FirstLower(value) == u'r') current->style |= kSkinFontRight;
      if (skin_cpp::FirstLower(value) == u'c') current->style |= kSkinFontCentre;
    } else if (key == u"text-decoration") {
      if (skin_cpp::FirstLower(value) == u'u') current->style |= kSkinFontUnderline;
    } else if (key == u"font-style") {
      if (skin_cpp::FirstLower(value) == u'i') current->style |= kSkinFontItalic;
    } else if (key == u"font-weight") {
      if (skin_cpp::FirstLower(value) == u'b') {
        current->style |= kSkinFontBold;
      } else if (skin_cpp::FirstLower(value) == u'l') {
        current->style |= kSkinFontLight;
      } else {
        // A numeric weight: 300 sets light, 700 sets bold, and 301 to 550 sets neither. 0 is kept
        // out of light although it is below 301.
        const std::int32_t weight = wv::ParseInt(value).value;
        if (weight != 0 && weight < 301) current->style |= kSkinFontLight;
        if (weight > 550) current->style |= kSkinFontBold;
      }
    }
  }
}

// Turns a style into a font request. The generic family names are replaced by a concrete face with
// a matching family class; any other family goes through unchanged with the default class.
wv::gfx::FontDescription SkinFontDescription(const SkinFontInfo& style) {
  struct Generic {
    const char16_t* family;
    const char16_t* face;
    std::uint8_t pitch_and_family;
  };
  static constexpr Generic kGeneric[] = {
      {u"serif", u"Times New Roman", wv::gfx::FF_ROMAN},
      {u"sans-serif", u"Arial", wv::gfx::FF_SWISS},
      {u"cursive", u"Zapf-Chancery", wv::gfx::FF_SCRIPT},
      {u"fantasy", u"Western", wv::gfx::FF_DECORATIVE},
      {u"monospace", u"Courier New", wv::gfx::FF_MODERN},
  };
  wv::gfx::FontDescription description;
  // A size of 12 becomes a height of -12, which in the Windows convention asks for a character
  // height instead of a cell height. INT_MIN has no positive counterpart in an int, so negating it
  // would overflow; INT_MAX is used for it.
  description.height = style.size == INT_MIN ? INT_MAX : -style.size;
  description.face = style.family;
  for (const Generic& generic : kGeneric) {
    if (style.family == generic.family) {
      description.face = generic.face;
      description.pitch_and_family = generic.pitch_and_family;
    }
  }
  description.underline = (style.style & kSkinFontUnderline) != 0;
  // With neither bit set the description keeps its default weight. With both set, light wins
  // because it is assigned last.
  if ((style.style & kSkinFontBold) != 0) description.weight = wv::gfx::FW_BOLD;
  if ((style.style & kSkinFontLight) != 0) description.weight = wv::gfx::FW_LIGHT;
  description.italic = (style.style & kSkinFontItalic) != 0;
  return description;
}

// SkinInfo

SkinInfo::SkinInfo() = default;

SkinInfo::SkinInfo(SkinManager* manager, std::u16string name, int index)
    : name_(std::move(name)), index_(index), manager_(manager) {
  ReadGlobalFile();
}

SkinInfo::~SkinInfo() = default;

const wv::ClassRecord& SkinInfo::RuntimeClass() {
  static const wv::ClassRecord record{"SkinInfo", 1, false, nullptr, &skin_cpp::MakeSkinInfo};
  return record;
}

// Takes the skin's own global.txt, or the default skin's when that gives no lines. Only the text
// is kept here; Styles parses it later. Without a manager or a skins folder the skin simply has no
// file styles.
void SkinInfo::ReadGlobalFile() {
  const std::string root = manager_ != nullptr ? manager_->SkinsFolder() : std::string();
  if (root.empty()) return;
  std::optional<std::vector<std::u16string>> lines;
  if (const auto own = wv::skins::FindSkinFile(root, name_ + u"\\global.txt"))
    lines = wv::skins::ReadSkinTextFile(*own);
  if (!lines) {
    if (const auto fallback = wv::skins::FindSkinFile(root, u"default\\global.txt"))
      lines = wv::skins::ReadSkinTextFile(*fallback);
  }
  if (lines) {
    global_lines_ = std::move(*lines);
    // Set after the lines are in place: the release store pairs with the acquire load in Styles,
    // so a thread that sees the flag also sees the lines.
    global_pending_.store(true, std::memory_order_release);
  }
}

// Parses the global lines once, at the first look-up. The flag is tested without the lock for the
// usual case and again under it, since another thread may have done the parsing while this one
// waited.
const std::vector<std::unique_ptr<SkinFontInfo>>& SkinInfo::Styles() const {
  if (global_pending_.load(std::memory_order_acquire)) {
    wv::panel::UiLock lock;
    if (global_pending_.load(std::memory_order_acquire)) {
      std::vector<std::unique_ptr<SkinFontInfo>> file_styles;
      ReadSkinGlobalLines(global_lines_, wv::gfx::InstalledFontFamilies(), &file_styles);
      // File styles go in front of those read from an archive. GetFontInfo takes the first match,
      // so a category present in both comes from global.txt.
      styles_.insert(styles_.begin(), std::make_move_iterator(file_styles.begin()),
                     std::make_move_iterator(file_styles.end()));
      std::vector<std::u16string>().swap(global_lines_);
      // Cleared last, so a thread that skips the lock because the flag is false finds the finished
      // list.
      global_pending_.store(false, std::memory_order_release);
    }
  }
  return styles_;
}

// Reads only; nothing is written even for a storing archive. The images come first and end at a
// null reference, then a count and that many styles, of which null ones are skipped.
void SkinInfo::Serialize(wv::Archive& archive) {
  name_ = archive.ReadString();
  while (CAnimBitmap* image = archive.ReadObjectOf<CAnimBitmap>()) {
    // The skin's reference owns the image from now on; an image referred back to is shared.
    archive.TakeObject(image).release();
    images_.emplace_back(image);
  }
  const std::uint32_t count = archive.ReadCount();
  archive.CheckCount(count, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    SkinFontInfo* style = archive.ReadObjectOf<SkinFontInfo>();
    if (style == nullptr) continue;
    std::unique_ptr<SkinFontInfo> owned = archive.TakeObjectAs(style);
    // A style referred back to belongs to another list already: this list takes a copy.
    styles_.push_back(owned != nullptr ? std::move(owned) : std::make_unique<SkinFontInfo>(*style));
  }
}

// Empties a skin that will not be kept and passes its objects to the archive, whose references
// back to earlier objects may still concern them. LoadSkins calls it for duplicates and after a
// failed read.
void SkinInfo::ReturnObjectsTo(wv::Archive& archive) {
  for (AnimBitmapPtr& reference : images_) {
    // Detach takes the pointer out of the reference without giving up its count. The count is then
    // settled by hand: a last reference turns into ownership passed to Discard, any other is just
    // released.
    CAnimBitmap* image = reference.Detach();
    if (image == nullptr) continue;
    if (image->ReleaseLast())
      archive.Discard(std::unique_ptr<wv::Serializable>(image));
    else
      image->Release();
  }
  images_.clear();
  for (auto& style : styles_) archive.Discard(std::move(style));
  styles_.clear();
  // Without this a later call of Styles would parse the kept lines and fill the emptied list
  // again.
  global_pending_.store(false, std::memory_order_release);
  std::vector<std::u16string>().swap(global_lines_);
}

// Never answers null: an unknown category gets a built-in style. The comparison is case-sensitive,
// so callers pass lower-case names.
const SkinFontInfo* SkinInfo::GetFontInfo(std::u16string_view category) const {
  for (const auto& style : Styles()) {
    if (style->category == category) return style.get();
  }
  return &skin_cpp::MissingStyle(category);
}

const SkinFontInfo* SkinInfo::GetFontInfoByCategory(int category) const {
  switch (category) {
    case kFontHeading1:
      return GetFontInfo(u"heading 1");
    case kFontHeading2:
      return GetFontInfo(u"heading 2");
    case kFontHeading3:
      return GetFontInfo(u"heading 3");
    case kFontUser1:
      return GetFontInfo(u"user 1");
    case kFontUser2:
      return GetFontInfo(u"user 2");
    case kFontUser3:
      return GetFontInfo(u"user 3");
    default:
      return GetFontInfo(u"normal");
  }
}

wv::gfx::Font SkinInfo::GetFont(std::u16string_view category) const {
  return GetFontInfo(category)->GetFont();
}

namespace skin_cpp {
namespace {

// The image file for `file` in `folder`: the name as given when it has an extension and
// exists, else the name with ".png", else with ".bmp". `tried` gets the last path looked at.
std::optional<std::string> LocateImage(const std::string& folder, std::u16string_view file,
                                       std::string* tried) {
  // For "knob.jpg" the order is knob.jpg, knob.png, knob.bmp; for plain "knob" the first step is
  // left out. The path for the error message is set only when all of them fail.
  if (!wv::skins::ExtensionOf(file).empty()) {
    if (auto found = wv::skins::FindSkinFile(folder, file)) return found;
  }
  const std::u16string stem(wv::skins::WithoutExtension(file));
  if (auto found = wv::skins::FindSkinFile(folder, stem + u".png")) return found;
  if (auto found = wv::skins::FindSkinFile(folder, stem + u".bmp")) return found;
  *tried = (folder.empty() ? std::string() : folder + "/") + wv::ToNativePath(stem + u".bmp");
  return std::nullopt;
}

}  // namespace
}  // namespace skin_cpp

// Answers the image for a name without its extension and a kind, loading it at the first request.
// The skin's own folder is tried first, then the default skin's. The answer is a null reference
// when neither has a usable file.
AnimBitmapPtr SkinInfo::GetBitmap(std::u16string_view file_name, int kind, Missing missing) {
  std::u16string message;
  AnimBitmapPtr result;
  {
    wv::panel::UiLock lock;
    const std::u16string key(wv::skins::WithoutExtension(file_name));
    for (const AnimBitmapPtr& image : images_) {
      // A cached image that is empty records an earlier failure: it answers null at once, with no
      // disk access and no message.
      if (image->GetName() == key && image->GetKind() == kind)
        return image->IsEmpty() ? AnimBitmapPtr() : image;
    }
    AnimBitmapPtr image(new CAnimBitmap(key, kind));
    // A full path from another machine is looked up by its last part.
    const std::u16string file = file_name.find(u':') != std::u16string_view::npos
                                    ? wv::PathFileName(file_name)
                                    : std::u16string(file_name);
    const std::string root = manager_ != nullptr ? manager_->SkinsFolder() : std::string();
    std::u16string folder_name = name_;
    std::string tried = wv::ToNativePath(file);
    // Runs at most twice: a failed first round switches the folder to "default", and a failure
    // there ends the loop. A skin already named "default" gets one round.
    for (;;) {
      std::optional<std::string> folder;
      if (!root.empty())
        folder = folder_name == u"global" ? std::optional<std::string>(root)
                                          : wv::skins::FindSkinFolder(root, folder_name);
      bool loaded = false;
      if (folder) {
        const auto path = skin_cpp::LocateImage(*folder, file, &tried);
        if (path) {
          tried = *path;
          // LoadSkinImage's result converts to true on failure. A file that exists but does not
          // load therefore also leads on to the default folder.
          loaded = !image->LoadSkinImage(*path);
        }
      } else if (!root.empty()) {
        // No folder of that skin: the path the look-up would have ended on.
        tried = root + "/" + wv::ToNativePath(folder_name) + "/" +
                wv::ToNativePath(std::u16string(wv::skins::WithoutExtension(file)) + u".bmp");
      }
      if (loaded) break;
      if (folder_name != u"default") {
        folder_name = u"default";
        continue;
      }
      if (missing == Missing::kReport) {
        message = u"Error Loading Image.  Check this file exists: " + wv::Widen(tried);
      }
      break;
    }
    // Stored even when loading failed, so that a missing file is searched for and reported no more
    // than once per name and kind.
    images_.push_back(image);
    if (!image->IsEmpty()) result = image;
  }
  skin_cpp::Show(message, wv::kMbOk);
  return result;
}

// SkinManager

SkinManager& SkinManager::Instance() {
  static SkinManager manager;
  return manager;
}

SkinManager::SkinManager() = default;

SkinManager::~SkinManager() {
  fonts_.clear();
  skins_.clear();
}

// Trailing slashes are dropped before the subfolder is added: "/data//" gives "/data/skins", while
// "/" keeps its slash and gives "/skins". An empty folder means no skins on disk. Skins already
// made are not read again.
void SkinManager::SetPluginDataFolder(const std::string& data_folder) {
  wv::panel::UiLock lock;
  if (data_folder.empty()) {
    skins_folder_.clear();
    return;
  }
  skins_folder_ = data_folder;
  while (skins_folder_.size() > 1 && skins_folder_.back() == '/') skins_folder_.pop_back();
  skins_folder_ += skins_folder_ == "/" ? "skins" : "/skins";
}

std::string SkinManager::SkinsFolder() const {
  wv::panel::UiLock lock;
  return skins_folder_;
}

bool SkinManager::KnowsLocked(std::u16string_view name) const {
  return std::any_of(skins_.begin(), skins_.end(),
                     [&](const auto& skin) { return wv::EqualsNoCase(skin->GetName(), name); });
}

// Adds the archive's skins whose names are not yet known, ignoring case. New skins collect in a
// local list and join the manager only after all have been read, so a failed read leaves the
// manager's list as it was.
void SkinManager::LoadSkins(wv::Archive& archive) {
  wv::panel::UiLock lock;
  std::int32_t count = 1;
  // Files up to version 58 carry no count and hold exactly one skin.
  if (get_file_version() > 58) {
    count = archive.ReadInt();
    if (count < 1) return;
    // Each skin takes at least a name, a null reference and a list count.
    archive.CheckCount(static_cast<std::uint64_t>(count), 5);
  }
  std::vector<std::unique_ptr<SkinInfo>> read;
  // Declared outside the try so that the handler can reach a skin that was only partly read. Once
  // moved into the list it is null, so the handler does not return the same objects twice.
  std::unique_ptr<SkinInfo> skin;
  try {
    for (std::int32_t i = 0; i < count; ++i) {
      skin = std::make_unique<SkinInfo>(this, u"", 0);
      skin->Serialize(archive);
      const bool known =
          KnowsLocked(skin->GetName()) || std::any_of(read.begin(), read.end(), [&](auto& s) {
            return wv::EqualsNoCase(s->GetName(), skin->GetName());
          });
      if (known) {
        // A duplicate still had to be read in full to bring the archive to the next skin; the one
        // already known is kept.
        skin->ReturnObjectsTo(archive);
        skin.reset();
      } else {
        read.push_back(std::move(skin));
      }
    }
  } catch (...) {
    if (skin != nullptr) skin->ReturnObjectsTo(archive);
    for (auto& kept : read) kept->ReturnObjectsTo(archive);
    throw;
  }
  for (auto& kept : read) skins_.push_back(std::move(kept));
}

SkinInfo* SkinManager::FallbackLocked() {
  if (skins_.empty()) {
    if (stand_in_ == nullptr) stand_in_ = std::make_unique<SkinInfo>(this, u"default", 0);
    return stand_in_.get();
  }
  SkinInfo* fallback = skins_.front().get();
  for (const auto& skin : skins_) {
    if (wv::EqualsNoCase(skin->GetName(), u"default")) fallback = skin.get();
  }
  return fallback;
}

SkinInfo* SkinManager::GetSkin(std::u16string_view name) {
  std::u16string message;
  SkinInfo* result = nullptr;
  {
    wv::panel::UiLock lock;
    for (const auto& skin : skins_) {
      if (wv::EqualsNoCase(skin->GetName(), name)) return skin.get();
    }
    result = FallbackLocked();
    // Only the last missing name is remembered: asking for A twice running reports once, but A, B,
    // A reports three times. Nothing is reported while there are no skins.
    if (!skins_.empty() && !wv::EqualsNoCase(name, last_missing_)) {
      message = u"Can't find skin '" + std::u16string(name) + u"'. Using " + result->GetName();
      last_missing_ = name;
    }
  }
  skin_cpp::Show(message, wv::kMbOk | wv::kMbIconWarning);
  return result;
}

SkinInfo* SkinManager::GetSkinByIndex(int index) {
  {
    wv::panel::UiLock lock;
    if (index >= 0 && static_cast<std::size_t>(index) < skins_.size())
      return skins_[static_cast<std::size_t>(index)].get();
  }
  // Reached for an index out of range. The block above has ended its hold on the lock, because
  // GetSkin may show a message.
  return GetSkin(u"default");
}

std::size_t SkinManager::SkinCount() const {
  wv::panel::UiLock lock;
  return skins_.size();
}

// Replaces the skins with "global" at index 0 and one skin per subfolder from index 1. Each skin's
// index then equals its place in the list, which is what GetSkinByIndex uses.
void SkinManager::ScanSkinFolders() {
  std::u16string message;
  {
    wv::panel::UiLock lock;
    // Old skins are set aside instead of deleted, because pointers answered by GetSkin and
    // GetSkinByIndex may still be in use.
    for (auto& skin : skins_) retired_.push_back(std::move(skin));
    skins_.clear();
    skins_.push_back(std::make_unique<SkinInfo>(this, u"global", 0));
    std::vector<std::string> folders;
    std::error_code error;
    bool listed = false;
    if (!skins_folder_.empty()) {
      namespace fs = std::filesystem;
      fs::directory_iterator it(skins_folder_, error);
      // Records only whether the folder could be opened. An error part way through ends the loop
      // but keeps the folders found so far and gives no message.
      listed = !error;
      for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        // A separate error code, so an entry whose type cannot be read is skipped without ending
        // the whole listing.
        std::error_code kind_error;
        if (it->is_directory(kind_error)) folders.push_back(it->path().filename().string());
      }
    }
    if (!listed) {
      message =
          u"Error: Can't find the default skin directory.  You may need to re-install "
          u"Wavoric.  " +
          wv::Widen(skins_folder_ + "/*.*");
    }
    // The directory's own order is unspecified; sorting gives the same indexes for the same set of
    // folders.
    std::sort(folders.begin(), folders.end());
    int index = 1;
    for (const std::string& folder : folders)
      skins_.push_back(std::make_unique<SkinInfo>(this, wv::Utf8ToUtf16(folder), index++));
  }
  skin_cpp::Show(message, wv::kMbOk | wv::kMbIconWarning);
}

const FontCache* SkinManager::FindFontCache(const SkinFontInfo& style) const {
  wv::panel::UiLock lock;
  for (const auto& cache : fonts_) {
    if (cache->family == style.family && cache->size == style.size) return cache.get();
  }
  return nullptr;
}

// Entries are held by pointer, so the answered reference survives changes to the list around it,
// but not the entry's own eviction. Callers copy what they need while holding the lock.
const FontCache& SkinManager::GetFontCache(const SkinFontInfo& style) {
  wv::panel::UiLock lock;
  if (const FontCache* cached = FindFontCache(style)) return *cached;
  // New entries go in at the front and a hit does not move its entry, so the back holds the oldest
  // font made, not the one least recently used.
  if (fonts_.size() >= skin_cpp::kMaxFonts) fonts_.pop_back();
  auto cache = std::make_unique<FontCache>();
  cache->family = style.family;
  cache->size = style.size;
  cache->font = wv::gfx::Font(SkinFontDescription(style));
  wv::gfx::DeviceContext screen;
  screen.SelectObject(cache->font);
  const wv::gfx::SIZE eight = screen.GetTextExtentPoint32(u"8");
  const wv::gfx::SIZE em = screen.GetTextExtentPoint32(u"M");
  // The average cell is the mean of "8" and "M" in whole pixels: widths of 7 and 10 give 17 / 2 =
  // 8.
  cache->average_width = (eight.cx + em.cx) / 2;
  cache->average_height = (eight.cy + em.cy) / 2;
  fonts_.insert(fonts_.begin(), std::move(cache));
  return *fonts_.front();
}

std::size_t SkinManager::FontCacheCount() const {
  wv::panel::UiLock lock;
  return fonts_.size();
}

// SkinFontSelector

SkinFontSelector::SkinFontSelector(SkinInfo* skin, wv::gfx::DeviceContext& dc,
                                   std::u16string_view category, int alignment) {
  const SkinFontInfo& style = skin_cpp::StyleOf(skin, category);
  // In this constructor -1 means alignment 0, whatever the style's own alignment bits say. The one
  // taking a category number reads those bits instead.
  Select(style, dc, alignment == -1 ? 0u : static_cast<unsigned>(alignment));
  previous_mode_ = dc.SetBkMode(wv::gfx::TRANSPARENT);
}

SkinFontSelector::SkinFontSelector(SkinInfo* skin, wv::gfx::DeviceContext& dc, int category,
                                   int alignment) {
  const SkinFontInfo& style =
      skin != nullptr ? *skin->GetFontInfoByCategory(category) : skin_cpp::DefaultStyle();
  unsigned align = static_cast<unsigned>(alignment);
  // Only -1 asks for the style's own alignment; centre is tested first, so it wins when both bits
  // are set.
  if (alignment == -1) {
    align = (style.style & kSkinFontCentre) != 0  ? wv::gfx::TA_CENTER
            : (style.style & kSkinFontRight) != 0 ? wv::gfx::TA_RIGHT
                                                  : wv::gfx::TA_LEFT;
  }
  Select(style, dc, align);
  // Tells Restore that the background colour was changed too; the constructor taking a category
  // name leaves that colour alone.
  background_set_ = true;
  // A background of 0 or more is a colour and is painted behind the text; a negative one means
  // none.
  if (style.background >= 0) {
    previous_background_ = dc.SetBkColor(static_cast<wv::gfx::COLORREF>(style.background));
    previous_mode_ = dc.SetBkMode(wv::gfx::OPAQUE);
  } else {
    previous_background_ = dc.SetBkColor(0xFFFFFF);
    previous_mode_ = dc.SetBkMode(wv::gfx::TRANSPARENT);
  }
}

void SkinFontSelector::Select(const SkinFontInfo& style, wv::gfx::DeviceContext& dc,
                              unsigned alignment) {
  previous_font_ = dc.SelectObject(style.GetFont());
  previous_alignment_ = dc.SetTextAlign(alignment);
  previous_text_colour_ = dc.SetTextColor(static_cast<wv::gfx::COLORREF>(style.colour));
}

// Puts back what the constructor replaced. It has to be given the same device context, since the
// saved values are that context's.
void SkinFontSelector::Restore(wv::gfx::DeviceContext& dc) {
  dc.SetBkMode(previous_mode_);
  dc.SetTextColor(previous_text_colour_);
  if (background_set_) dc.SetBkColor(previous_background_);
  dc.SetTextAlign(previous_alignment_);
  dc.SelectObject(previous_font_);
}
