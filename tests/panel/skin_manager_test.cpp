// The skin manager: skins read from stored bytes and from a skins folder on disk, lookups and
// their warnings, text styles and the font cache, the font selector, and images found in a
// skin's folder, in "default", or not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "document/file_version.h"
#include "panel/anim_bitmap.h"
#include "panel/skin.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/text/wide_string.h"
#include "tests/panel/skin_fixtures.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tools/design_dump/design_dump.h"
#include "tools/design_writer/design_writer.h"

namespace skin_manager_test {
namespace {

using wvtools::SkinFontRecord;
using wvtools::SkinImageRecord;
using wvtools::SkinRecord;

std::vector<std::uint8_t> SkinsBlock(int version, const std::vector<SkinRecord>& skins) {
  wvtools::DesignWriter writer;
  wvtools::WriteSkinsBlock(writer, version, skins);
  return writer.TakeBytes();
}

// Loads a skins block into `manager`; answers the bytes left over.
std::size_t Load(SkinManager& manager, const std::vector<std::uint8_t>& bytes, int version) {
  wv::Archive archive(bytes, wvtest::PanelClasses());
  FileVersionScope scope(version);
  manager.LoadSkins(archive);
  return archive.Remaining();
}

SkinRecord Skin(std::u16string name) {
  SkinRecord skin;
  skin.name = std::move(name);
  return skin;
}

std::vector<std::u16string> Names(SkinManager& manager) {
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < manager.SkinCount(); ++i)
    names.push_back(manager.GetSkinByIndex(static_cast<int>(i))->GetName());
  return names;
}

TEST(SkinManager, GetSkinFallsBackAndWarnsOncePerName) {
  const struct {
    const char* name;
    std::vector<std::u16string> skins;
    std::vector<std::u16string> asked;
    std::vector<std::u16string> answers;
    std::size_t warnings;
  } cases[] = {
      {"case-insensitive match",
       {u"a", u"default", u"b"},
       {u"DEFAULT", u"B"},
       {u"default", u"b"},
       0},
      {"a miss finds default", {u"a", u"default", u"b"}, {u"zzz"}, {u"default"}, 1},
      {"a miss without default finds the first", {u"a", u"b"}, {u"zzz"}, {u"a"}, 1},
      {"a repeated miss warns once", {u"a"}, {u"x", u"X"}, {u"a", u"a"}, 1},
      {"alternating misses warn each time (the same warning within a second is held back)",
       {u"a"},
       {u"x", u"y", u"x"},
       {u"a", u"a", u"a"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wvtest::CaptureNotifier notifier;
    SkinManager manager;
    std::vector<SkinRecord> skins;
    for (const auto& name : c.skins) skins.push_back(Skin(name));
    Load(manager, SkinsBlock(kCurrentFileVersion, skins), kCurrentFileVersion);
    for (std::size_t i = 0; i < c.asked.size(); ++i)
      EXPECT_EQ(manager.GetSkin(c.asked[i])->GetName(), c.answers[i]);
    EXPECT_EQ(notifier.messages.size(), c.warnings);
  }
  wvtest::CaptureNotifier notifier;
  SkinManager manager;
  Load(manager, SkinsBlock(kCurrentFileVersion, {Skin(u"a")}), kCurrentFileVersion);
  manager.GetSkin(u"lost");
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"Can't find skin 'lost'. Using a");
}

TEST(SkinManager, WithoutSkinsAStandInDefaultAnswers) {
  wvtest::CaptureNotifier notifier;
  SkinManager manager;
  SkinInfo* skin = manager.GetSkin(u"default");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->GetName(), u"default");
  EXPECT_EQ(manager.GetSkin(u"other"), skin);
  EXPECT_EQ(manager.GetSkinByIndex(3), skin);
  EXPECT_EQ(manager.SkinCount(), 0u);
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(skin->GetFontInfo(u"normal")->family, u"Arial");  // the default style
  EXPECT_EQ(skin->GetFontInfo(u"normal")->colour, 0);
  // The self-drawn panels' style, which they draw on black, stands in in a light grey.
  const SkinFontInfo* tty = skin->GetFontInfo(kSelfDrawnTextStyle);
  EXPECT_EQ(tty->family, u"Arial");
  EXPECT_EQ(tty->size, 12);
  EXPECT_EQ(tty->colour, kSelfDrawnTextColour);
  wv::gfx::Surface surface(1, 1);
  wv::gfx::DeviceContext dc(&surface);
  for (SkinInfo* from : {skin, static_cast<SkinInfo*>(nullptr)}) {
    SkinFontSelector style(from, dc, kSelfDrawnTextStyle, -1);
    EXPECT_EQ(dc.GetTextColor(), static_cast<wv::gfx::COLORREF>(kSelfDrawnTextColour));
    style.Restore(dc);
  }
  // A stored "default" read later is still taken.
  Load(manager, SkinsBlock(kCurrentFileVersion, {Skin(u"default")}), kCurrentFileVersion);
  EXPECT_EQ(manager.SkinCount(), 1u);
  EXPECT_NE(manager.GetSkin(u"default"), skin);
}

TEST(SkinManager, LoadSkinsAtEachFileVersion) {
  SkinRecord blue = Skin(u"Blue");
  blue.styles.push_back({u"normal", u"Courier New", 14, 0x0000FF, 0x00FF00, 0x81});
  SkinImageRecord image;
  image.name = u"knob";
  image.width = 1;
  image.height = 2;
  image.pixels = {0x00112233, 0xFF000000};
  image.frame_width = 1;
  image.frame_height = 1;
  image.last_frame = 1;
  blue.images.push_back(image);
  SkinRecord other_blue = Skin(u"blue");
  other_blue.styles.push_back({u"normal", u"Arial", 30});

  for (int version : {58, 59, 95129, 95130, kCurrentFileVersion}) {
    SCOPED_TRACE(version);
    SkinManager manager;
    const auto bytes =
        SkinsBlock(version, version > 58 ? std::vector{blue, other_blue} : std::vector{blue});
    EXPECT_EQ(Load(manager, bytes, version), 0u);
    // Blue then blue: the first of a name wins.
    ASSERT_EQ(Names(manager), std::vector<std::u16string>{u"Blue"});
    SkinInfo& skin = *manager.GetSkin(u"BLUE");
    const SkinFontInfo& style = *skin.GetFontInfo(u"normal");
    EXPECT_EQ(style.family, u"Courier New");
    EXPECT_EQ(style.size, 14);
    EXPECT_EQ(style.colour, 0x0000FF);
    EXPECT_EQ(style.background, version > 95129 ? 0x00FF00 : -1);
    EXPECT_EQ(style.style, version > 95129 ? 0x81u : 0x1u);
    ASSERT_EQ(skin.ImageCount(), 1u);
    EXPECT_EQ(skin.ImageAt(0)->PixelAt(0, 1), 0xFF000000u);
    // A stored image is found by name without any file.
    AnimBitmapPtr knob = skin.GetBitmap(u"knob.png", 0);
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->last_frame, 1);
  }
  // A count below 1 reads nothing more.
  SkinManager manager;
  std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 9, 9};
  EXPECT_EQ(Load(manager, bytes, 59), 2u);
  EXPECT_EQ(manager.SkinCount(), 0u);
}

TEST(SkinManager, EveryCutOfASkinsBlockIsACleanErrorThatAddsNoSkin) {
  SkinRecord a = Skin(u"a");
  SkinImageRecord image;
  image.name = u"i";
  image.width = 1;
  image.height = 1;
  image.pixels = {0x00ABCDEF};
  a.images = {image, image};
  a.styles = {{u"normal"}, {u"heading 1"}};
  const std::vector<std::uint8_t> bytes = SkinsBlock(kCurrentFileVersion, {a, Skin(u"b")});
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SkinManager manager;
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + cut);
    try {
      Load(manager, part, kCurrentFileVersion);
      ADD_FAILURE() << "no error at " << cut;
    } catch (const wv::ArchiveError& error) {
      EXPECT_EQ(error.cause(), wv::kArchiveEndOfFile) << cut;
    }
    EXPECT_EQ(manager.SkinCount(), 0u) << cut;
  }
  // A count that the data cannot hold fails before any skin is made.
  SkinManager manager;
  EXPECT_THROW(Load(manager, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0}, 59), wv::ArchiveError);
}

TEST(SkinManager, ObjectsReferredBackStayValid) {
  // Skin "x" holds an image and a style; a duplicate "X" is dropped; skin "y" refers back to
  // the dropped skin's image and style, and lists its own style twice.
  wvtools::DesignWriter writer;
  auto& out = writer.out();
  SkinImageRecord image;
  image.name = u"shared";
  image.width = 1;
  image.height = 1;
  image.pixels = {0x00102030};
  out.WriteInt(3);
  out.WriteString(u"x");
  writer.WriteNull();
  out.WriteCount(0);
  out.WriteString(u"X");
  const std::uint32_t image_index = wvtools::WriteSkinImage(writer, kCurrentFileVersion, image);
  writer.WriteNull();
  out.WriteCount(1);
  const std::uint32_t style_index =
      wvtools::WriteSkinFont(writer, kCurrentFileVersion, {u"dropped"});
  out.WriteString(u"y");
  writer.WriteReference(image_index);
  writer.WriteReference(image_index);
  writer.WriteNull();
  out.WriteCount(3);
  writer.WriteReference(style_index);
  const std::uint32_t own = wvtools::WriteSkinFont(writer, kCurrentFileVersion, {u"own"});
  writer.WriteReference(own);
  SkinManager manager;
  EXPECT_EQ(Load(manager, writer.TakeBytes(), kCurrentFileVersion), 0u);
  ASSERT_EQ(Names(manager), (std::vector<std::u16string>{u"x", u"y"}));
  SkinInfo& y = *manager.GetSkin(u"y");
  ASSERT_EQ(y.ImageCount(), 2u);
  EXPECT_EQ(y.ImageAt(0), y.ImageAt(1));
  EXPECT_EQ(y.ImageAt(0)->ReferenceCount(), 2);
  EXPECT_EQ(y.ImageAt(0)->PixelAt(0, 0), 0x102030u);
  ASSERT_EQ(y.StyleCount(), 3u);
  EXPECT_EQ(y.StyleAt(0).category, u"dropped");
  EXPECT_EQ(y.StyleAt(2).category, u"own");
  EXPECT_NE(&y.StyleAt(1), &y.StyleAt(2));
}

TEST(SkinFonts, DescriptionsHandedToThe2DLayer) {
  const struct {
    std::u16string family;
    std::uint32_t style;
    std::u16string face;
    int pitch_and_family;
    int weight;
    bool italic, underline;
  } cases[] = {
      {u"serif", 1, u"Times New Roman", 16, 0, false, false},
      {u"sans-serif", 0x80, u"Arial", 32, 700, false, false},
      {u"monospace", 0x180, u"Courier New", 48, 300, false, false},  // light wins over bold
      {u"cursive", 0x200, u"Zapf-Chancery", 64, 0, true, false},
      {u"fantasy", 0x40, u"Western", 80, 0, false, true},
      {u"Serif", 0x100, u"Serif", 0, 300, false, false},  // generic names are exact
  };
  for (const auto& c : cases) {
    SkinFontInfo style(u"normal", c.family, 13, 0);
    style.style = c.style;
    const wv::gfx::FontDescription d = SkinFontDescription(style);
    EXPECT_EQ(d.height, -13);
    EXPECT_EQ(d.face, c.face);
    EXPECT_EQ(d.pitch_and_family, c.pitch_and_family);
    EXPECT_EQ(d.weight, c.weight);
    EXPECT_EQ(d.italic, c.italic);
    EXPECT_EQ(d.underline, c.underline);
  }
}

TEST(SkinFonts, ATwelfthFontEvictsTheOldest) {
  SkinManager manager;
  std::vector<SkinFontInfo> styles;
  for (int i = 0; i < 12; ++i) styles.emplace_back(u"normal", u"Arial", 8 + i, 0);
  for (int i = 0; i < 11; ++i) manager.GetFontCache(styles[i]);
  EXPECT_EQ(manager.FontCacheCount(), 11u);
  manager.GetFontCache(styles[0]);  // already cached: nothing made, nothing evicted
  manager.GetFontCache(styles[11]);
  EXPECT_EQ(manager.FontCacheCount(), 11u);
  EXPECT_EQ(manager.FindFontCache(styles[0]), nullptr);  // the oldest went
  EXPECT_NE(manager.FindFontCache(styles[1]), nullptr);
  manager.GetFontCache(styles[0]);  // made again
  EXPECT_EQ(manager.FindFontCache(styles[1]), nullptr);
  // The family is compared exactly; the style bits do not make another font.
  SkinFontInfo bold(u"x", u"Arial", 19, 0);
  bold.style = 0x80;
  EXPECT_EQ(&manager.GetFontCache(bold), manager.FindFontCache(styles[11]));
  const FontCache& cache = manager.GetFontCache(styles[5]);
  EXPECT_GT(cache.average_width, 0);
  EXPECT_EQ(cache.average_height, cache.font.Metrics().height);
}

TEST(SkinFontSelector, SelectsAndRestoresEverything) {
  wvtest::TempFolder folder;
  folder.Write("skins/default/global.txt",
               "FONT_CATEGORY normal\nfont-color #0000FF\ntext-align centre\n"
               "FONT_CATEGORY \"heading 1\"\ntext-align right\nbackground-color 65280\n"
               "FONT_CATEGORY 'user 1'\nfont-size 20\n");
  SkinManager manager;
  manager.SetPluginDataFolder(folder.path());
  SkinInfo skin(&manager, u"default", 0);
  wv::gfx::Surface surface(10, 10);
  wv::gfx::DeviceContext dc(&surface);
  wv::gfx::FontDescription large;
  large.height = -30;
  const wv::gfx::Font before(large);
  dc.SelectObject(before);
  dc.SetBkMode(wv::gfx::OPAQUE);
  dc.SetBkColor(0x123456);
  dc.SetTextColor(0x654321);
  dc.SetTextAlign(wv::gfx::TA_RIGHT);
  auto expect_restored = [&] {
    EXPECT_EQ(dc.GetBkMode(), wv::gfx::OPAQUE);
    EXPECT_EQ(dc.GetBkColor(), 0x123456u);
    EXPECT_EQ(dc.GetTextColor(), 0x654321u);
    EXPECT_EQ(dc.GetTextAlign(), wv::gfx::TA_RIGHT);
    EXPECT_EQ(dc.GetCurrentFont().Description().height, -30);
  };
  const struct {
    int category;
    unsigned align;
    int mode;
    wv::gfx::COLORREF background;
    wv::gfx::COLORREF text;
  } cases[] = {
      {kFontNormal, wv::gfx::TA_CENTER, wv::gfx::TRANSPARENT, 0xFFFFFF, 0x0000FF},
      {kFontHeading1, wv::gfx::TA_RIGHT, wv::gfx::OPAQUE, 0x00FF00, 0xFFFFFF},
      {kFontUser1, wv::gfx::TA_LEFT, wv::gfx::TRANSPARENT, 0xFFFFFF, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SkinFontSelector selector(&skin, dc, c.category, -1);
    EXPECT_EQ(dc.GetTextAlign(), c.align) << c.category;
    EXPECT_EQ(dc.GetBkMode(), c.mode) << c.category;
    EXPECT_EQ(dc.GetBkColor(), c.background) << c.category;
    EXPECT_EQ(dc.GetTextColor(), c.text) << c.category;
    selector.Restore(dc);
    expect_restored();
  }
  SkinFontSelector by_name(&skin, dc, u"user 1", -1);
  EXPECT_EQ(dc.GetTextAlign(), wv::gfx::TA_LEFT);
  EXPECT_EQ(dc.GetBkMode(), wv::gfx::TRANSPARENT);
  EXPECT_EQ(dc.GetBkColor(), 0x123456u);  // left alone
  EXPECT_EQ(dc.GetCurrentFont().Description().height, -20);
  by_name.Restore(dc);
  expect_restored();
}

TEST(SkinFontSelector, AnEvictedFontStillDrawsWhileSelected) {
  SkinInfo skin;  // no styles: the default style, Arial 12
  wv::gfx::Surface surface(60, 20);
  surface.Fill(0xFFFFFF);
  wv::gfx::DeviceContext dc(&surface);
  SkinFontSelector selector(&skin, dc, u"normal", -1);
  for (int i = 0; i < 12; ++i)
    SkinManager::Instance().GetFontCache(SkinFontInfo(u"x", u"DejaVu Sans", 40 + i, 0));
  EXPECT_EQ(SkinManager::Instance().FindFontCache(*skin.GetFontInfo(u"normal")), nullptr);
  dc.TextOut(0, 0, u"Wavoric");
  EXPECT_GT(wvtest::CountUnlike(surface, 0xFFFFFF), 20);
  selector.Restore(dc);
}

// A skins folder: "default" with a global.txt and images, "mine" with its own global.txt and
// images in other cases and forms.
struct SkinsTree {
  wvtest::TempFolder folder;
  SkinManager manager;

  SkinsTree() {
    folder.Write("skins/default/global.txt",
                 "FONT_CATEGORY normal\nfont-size 11\nFONT_CATEGORY normal\nfont-size 99\n");
    folder.Write("skins/mine/Global.TXT", "FONT_CATEGORY normal\nfont-size 15\n");
    WritePng("skins/mine/knob.png", 0x00FF0000);
    folder.Write("skins/mine/knob.bmp", wvtest::Bmp24(2, 2, {0, 0, 0, 0}));
    WritePng("skins/mine/sub/knob2.png", 0x0000FF00);
    WritePng("skins/default/only.png", 0x000000FF);
    WritePng("skins/root.png", 0x00FFFFFF);
    manager.SetPluginDataFolder(folder.path());
    manager.ScanSkinFolders();
  }
  void WritePng(const std::string& relative, std::uint32_t pixel) {
    const std::string path = folder.Write(relative, std::string());
    const std::vector<std::uint32_t> pixels(4, pixel);
    ASSERT_TRUE(WritePngFile(path, 2, 2, pixels.data(), false));
  }
};

TEST(SkinsFolder, ScanListsGlobalThenEveryFolderWithItsStyles) {
  wvtest::CaptureNotifier notifier;
  SkinsTree tree;
  EXPECT_EQ(Names(tree.manager), (std::vector<std::u16string>{u"global", u"default", u"mine"}));
  EXPECT_EQ(tree.manager.GetSkinByIndex(2)->GetIndex(), 2);
  // Its own global.txt, else that of "default"; a category defined twice answers the first.
  EXPECT_EQ(tree.manager.GetSkin(u"mine")->GetFontInfo(u"normal")->size, 15);
  EXPECT_EQ(tree.manager.GetSkin(u"global")->GetFontInfo(u"normal")->size, 11);
  EXPECT_EQ(tree.manager.GetSkin(u"default")->GetFontInfoByCategory(kFontNormal)->size, 11);
  EXPECT_EQ(tree.manager.GetSkin(u"default")->GetFontInfoByCategory(kFontUser3)->category, u"");
  // Skins of an earlier scan stay alive.
  SkinInfo* before = tree.manager.GetSkin(u"mine");
  tree.manager.ScanSkinFolders();
  EXPECT_EQ(before->GetFontInfo(u"normal")->size, 15);
  EXPECT_TRUE(notifier.messages.empty());
  // Without a skins folder: only "global", and a message.
  SkinManager lost;
  lost.SetPluginDataFolder(tree.folder.path() + "/nowhere");
  lost.ScanSkinFolders();
  EXPECT_EQ(Names(lost), std::vector<std::u16string>{u"global"});
  ASSERT_EQ(notifier.messages.size(), 1u);
}

TEST(SkinsFolder, StoredSkinsReadTheRootGlobalFileThenTheirOwnStyles) {
  SkinsTree tree;
  tree.folder.Write("skins/global.txt", "FONT_CATEGORY normal\nfont-size 17\n");
  SkinRecord skin = Skin(u"stored");
  skin.styles = {{u"normal", u"Arial", 40}, {u"user 2", u"Arial", 41}};
  Load(tree.manager, SkinsBlock(kCurrentFileVersion, {skin}), kCurrentFileVersion);
  SkinInfo& stored = *tree.manager.GetSkin(u"stored");
  // The file's styles are made on the first look-up (it asks the system for its fonts), and
  // then stand ahead of the stored ones.
  EXPECT_TRUE(stored.FileStylesPending());
  EXPECT_EQ(stored.GetFontInfo(u"normal")->size, 17);
  EXPECT_FALSE(stored.FileStylesPending());
  ASSERT_EQ(stored.StyleCount(), 3u);
  EXPECT_EQ(stored.StyleAt(1).size, 40);
  EXPECT_EQ(stored.GetFontInfoByCategory(kFontUser2)->size, 41);
}

TEST(SkinsFolder, GetBitmapFindsSharesAndReportsOnce) {
  wvtest::CaptureNotifier notifier;
  SkinsTree tree;
  SkinInfo& mine = *tree.manager.GetSkin(u"mine");
  AnimBitmapPtr png = mine.GetBitmap(u"knob.png", 0);
  AnimBitmapPtr bmp = mine.GetBitmap(u"knob.bmp", 0);
  ASSERT_TRUE(png);
  EXPECT_EQ(png.get(), bmp.get());  // one image for one name and kind
  EXPECT_EQ(png->PixelAt(0, 0), 0x00FF0000u);
  AnimBitmapPtr grey = mine.GetBitmap(u"knob", 1);
  ASSERT_TRUE(grey);
  EXPECT_NE(grey.get(), png.get());
  EXPECT_EQ(grey->MaskAt(0, 0), 0);  // the green byte of red
  // Found only in "default": loaded without a message.
  AnimBitmapPtr only = mine.GetBitmap(u"only", 0);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->PixelAt(1, 1), 0x000000FFu);
  // Windows names on a case-sensitive file system; a full path by its last part.
  AnimBitmapPtr sub = mine.GetBitmap(u"Sub\\KNOB2.PNG", 0);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->PixelAt(0, 0), 0x0000FF00u);
  AnimBitmapPtr full = mine.GetBitmap(u"C:\\Program Files\\Skins\\knob.png", 0);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->PixelAt(0, 0), 0x00FF0000u);
  // "global" is the skins folder itself.
  AnimBitmapPtr root = tree.manager.GetSkin(u"global")->GetBitmap(u"root", 0);
  ASSERT_TRUE(root);
  EXPECT_TRUE(notifier.messages.empty());
  // Missing: one message, then null for good.
  EXPECT_FALSE(mine.GetBitmap(u"missing.png", 0));
  EXPECT_FALSE(mine.GetBitmap(u"missing.bmp", 0));
  EXPECT_FALSE(mine.GetBitmap(u"..\\mine\\knob.png", 0));
  ASSERT_EQ(notifier.messages.size(), 2u);
  EXPECT_EQ(notifier.messages[0].text.rfind(u"Error Loading Image.  Check this file exists: ", 0),
            0u);
  EXPECT_NE(notifier.messages[0].text.find(u"default/missing.bmp"), std::u16string::npos);
  // The skin's own reference keeps each image; the handles add theirs.
  EXPECT_EQ(png->ReferenceCount(), 3);
  // A skin without a folder of its own and without "default": the message names the path the
  // look-up ended on; an optional image is missing without a word.
  SkinManager lost;
  lost.SetPluginDataFolder(tree.folder.path() + "/nowhere");
  notifier.messages.clear();
  EXPECT_FALSE(lost.GetSkin(u"default")->GetBitmap(u"knob.png", 0));
  EXPECT_FALSE(lost.GetSkin(u"default")->GetBitmap(u"background", 0, SkinInfo::Missing::kQuiet));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            u"Error Loading Image.  Check this file exists: " +
                wv::Widen(tree.folder.path() + "/nowhere/skins/default/knob.bmp"));
  // A manager without a skins folder reads no files at all.
  SkinManager bare;
  EXPECT_FALSE(bare.GetSkin(u"default")->GetBitmap(u"knob", 0));
}

// Instances of the plug-in load and paint on different threads; the manager serialises them.
TEST(SkinsFolder, ThreadsShareTheManager) {
  SkinsTree tree;
  for (int i = 0; i < 32; ++i) tree.WritePng("skins/mine/i" + std::to_string(i) + ".png", 0);
  SkinInfo* mine = tree.manager.GetSkin(u"mine");
  std::vector<std::thread> threads;
  std::atomic<int> loaded{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 32; ++i) {
        const int n = (i + t * 8) % 32;
        if (tree.manager.GetSkin(u"MINE") != mine) return;
        if (mine->GetBitmap(u"i" + wv::Widen(std::to_string(n)), t % 2)) ++loaded;
        tree.manager.GetFontCache(SkinFontInfo(u"x", u"Arial", 8 + (i * 4 + t) % 24, 0));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(loaded.load(), 4 * 32);
  EXPECT_EQ(mine->ImageCount(), 64u);  // 32 names in two kinds, each loaded once
  EXPECT_LE(tree.manager.FontCacheCount(), 11u);
}

TEST(DesignDump, ListsSkins) {
  SkinRecord skin = Skin(u"Blue");
  skin.styles = {{u"normal", u"Arial", 12, 0x0000FF, -1, 0x81}};
  SkinImageRecord image;
  image.name = u"knob";
  image.width = 1;
  image.height = 4;
  image.pixels = {0, 0, 0, 0};
  image.frame_width = 1;
  image.frame_height = 2;
  image.last_frame = 1;
  skin.images = {image};
  const wvtools::DumpResult result =
      wvtools::DumpSkins(SkinsBlock(kCurrentFileVersion, {skin}), kCurrentFileVersion);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.listing,
            "skin \"Blue\"\n"
            "  CAnimBitmap name=\"knob\" kind=0 size=1x4 frame=1x2 last=1 type=1\n"
            "  SkinFontInfo category=\"normal\" family=\"Arial\" size=12 colour=0x0000FF "
            "background=none style=0x81\n");
}

}  // namespace

}  // namespace skin_manager_test
