// Skin text files: "global.txt" styles as one table over a fixed family list, the words of
// descriptor lines, how the bytes of a text file are read, and finding files by their names
// without regard to case.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panel/skin.h"
#include "panel/skin_files.h"
#include "platform/text/wide_string.h"
#include "tests/panel/skin_fixtures.h"

namespace skin_text_test {
namespace {

// The expected fields of one parsed style. The defaults are what a bare FONT_CATEGORY line yields,
// so a row names fields just up to the last one its keys change: {u"a", u"Arial", 12, 255} differs
// from them in colour alone. Rows fill the fields by position, so their order here matters.
struct Style {
  std::u16string category;
  std::u16string family = u"Arial";
  std::int32_t size = 12;
  // The low byte is red: "#0000FF" and 255 both give 255, and "#FF0000" gives 0xFF0000.
  std::int32_t colour = 0xFFFFFF;
  std::int32_t background = -1;
  // Bit 1 goes with the background of -1. The weight keys add to it (0x101 light, 0x81 bold),
  // while background-color takes it away, leaving 0x10 | 0x8 | 0x40 | 0x200 in the alignment case.
  std::uint32_t style = 1;
};

// Copies the chars as bytes, so \xE9 arrives as 0xE9 even where char is signed, and sends them
// through the same decoding and line splitting as a file's bytes.
std::vector<std::u16string> Lines(const std::string& text) {
  return wv::skins::DecodeSkinTextLines(std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(SkinGlobalFile, StylesAsOneTable) {
  // The reader matches against this list and not the machine's fonts, so results are the same
  // everywhere. Arial is missing from it on purpose of the cases: an unmatched font-family leaves
  // Arial, which therefore needs no match.
  const std::vector<std::u16string> families = {u"Courier New", u"DejaVu Sans",
                                                u"Liberation Serif"};
  const struct {
    const char* name;
    std::string text;
    std::vector<Style> styles;
  } cases[] = {
      {"quoted category keeps its blank", "FONT_CATEGORY \"Heading 1\"\n", {{u"heading 1"}}},
      {"unquoted category ends at the blank", "FONT_CATEGORY Heading 1\n", {{u"heading"}}},
      {"single quotes", "FONT_CATEGORY 'User 2'\n", {{u"user 2"}}},
      {"#0000FF is red", "FONT_CATEGORY a\nfont-color #0000FF\n", {{u"a", u"Arial", 12, 255}}},
      {"255 is red", "FONT_CATEGORY a\nfont-color 255\n", {{u"a", u"Arial", 12, 255}}},
      {"#FF0000 is blue",
       "FONT_CATEGORY a\nfont-color #FF0000\n",
       {{u"a", u"Arial", 12, 0xFF0000}}},
      {"weight 300 is light",
       "FONT_CATEGORY a\nfont-weight 300\n",
       {{u"a", u"Arial", 12, 0xFFFFFF, -1, 0x101}}},
      {"weight 301 is nothing", "FONT_CATEGORY a\nfont-weight 301\n", {{u"a"}}},
      {"weight 551 is bold",
       "FONT_CATEGORY a\nfont-weight 551\n",
       {{u"a", u"Arial", 12, 0xFFFFFF, -1, 0x81}}},
      {"weight 0 is nothing", "FONT_CATEGORY a\nfont-weight 0\n", {{u"a"}}},
      {"weight words",
       "FONT_CATEGORY a\nfont-weight Bold\nFONT_CATEGORY b\nfont-weight light\n",
       {{u"a", u"Arial", 12, 0xFFFFFF, -1, 0x81}, {u"b", u"Arial", 12, 0xFFFFFF, -1, 0x101}}},
      {"a comment word ends the line",
       "FONT_CATEGORY a\nfont-size 14 ;x\n",
       {{u"a", u"Arial", 14}}},
      {"first installed family, as the system spells it",
       "FONT_CATEGORY a\nfont-family Frobozz, \"Courier New\", serif\n",
       {{u"a", u"Courier New"}}},
      {"a generic name that is not installed keeps Arial",
       "FONT_CATEGORY a\nfont-family serif\n",
       {{u"a"}}},
      {"families match without regard to case",
       "FONT_CATEGORY a\nfont-family 'dejavu sans'\n",
       {{u"a", u"DejaVu Sans"}}},
      {"tabs do not split", "FONT_CATEGORY a\nfont-size\t20\n", {{u"a"}}},
      {"keys before the first category change nothing",
       "font-size 30\nFONT_CATEGORY a\n",
       {{u"a"}}},
      {"keys are case-sensitive", "FONT_CATEGORY a\nFont-Size 20\n", {{u"a"}}},
      {"keys without values and nameless categories are ignored",
       "FONT_CATEGORY\nFONT_CATEGORY a\nfont-size\n",
       {{u"a"}}},
      {"background clears transparency; both alignments stay",
       "FONT_CATEGORY a\nbackground-color 65280\ntext-align right\ntext-align Centre\n"
       "text-decoration underline\nfont-style italic\n",
       {{u"a", u"Arial", 12, 0xFFFFFF, 0xFF00, 0x10 | 0x8 | 0x40 | 0x200}}},
      {"a category may come twice",
       "FONT_CATEGORY a\nfont-size 10\nFONT_CATEGORY A\n",
       {{u"a", u"Arial", 10}, {u"a"}}},
  };
  // A fresh list for each row, because the reader's styles are counted and compared by position.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<SkinFontInfo>> styles;
    ReadSkinGlobalLines(Lines(c.text), families, &styles);
    // Stops the test before the loop below could index past the shorter list.
    ASSERT_EQ(styles.size(), c.styles.size());
    for (std::size_t i = 0; i < styles.size(); ++i) {
      EXPECT_EQ(wv::Narrow(styles[i]->category), wv::Narrow(c.styles[i].category));
      EXPECT_EQ(wv::Narrow(styles[i]->family), wv::Narrow(c.styles[i].family));
      EXPECT_EQ(styles[i]->size, c.styles[i].size);
      EXPECT_EQ(styles[i]->colour, c.styles[i].colour);
      EXPECT_EQ(styles[i]->background, c.styles[i].background);
      EXPECT_EQ(styles[i]->style, c.styles[i].style);
    }
  }
}

// Blanks and commas separate words, and a run of them counts once: "2, 4,6,  8" gives four values
// and no empty word. A ";" ends the line where a word would start but stays when it is inside one.
TEST(SkinTextFiles, WordsOfDescriptorLines) {
  using Words = std::vector<std::u16string>;
  const struct {
    std::u16string line;
    Words words;
  } cases[] = {
      {u"frame_size 32 32", {u"frame_size", u"32", u"32"}},
      {u"padding 2, 4,6,  8", {u"padding", u"2", u"4", u"6", u"8"}},
      {u"handle_range ,20", {u"handle_range", u",20"}},  // a separator first: one last word
      {u"segment 5 ; comment", {u"segment", u"5"}},
      {u"type knob;", {u"type", u"knob;"}},  // the last word keeps everything
      {u" type knob", {u" type knob"}},      // a blank first: the whole line is one word
      {u"frame_size\t32 32", {u"frame_size\t32", u"32"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wv::skins::SplitDescriptorLine(c.line), c.words);
}

// The choice of encoding covers the whole text. In "caf\xE9\n\x80" the byte E9 has no continuation
// byte after it, so the text is read as Windows-1252, where 0x80 is the euro sign. A byte order
// mark is dropped, an empty line is kept, and a final newline adds no line.
TEST(SkinTextFiles, BytesAreUtf8WhenValidElseWindows1252) {
  using Text = std::vector<std::u16string>;
  const struct {
    std::string bytes;
    Text lines;
  } cases[] = {
      {"caf\xC3\xA9\r\nx", {u"caf\u00E9", u"x"}},
      {"caf\xE9\n\x80", {u"caf\u00E9", u"\u20AC"}},
      {"\xEF\xBB\xBF"
       "a\n\nb\n",
       {u"a", u"", u"b"}},
      {"\xC0\xAF", {u"\u00C0\u00AF"}},  // an overlong form is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes;
}

TEST(SkinTextFiles, NamesFindFilesWithoutRegardToCaseAndStayInTheirFolder) {
  wvtest::TempFolder folder;
  const std::string knob = folder.Write("skins/Sub/knob.png", "x");
  // The file exists just outside the skins folder, so the failed "..\\secret.png" lookup below
  // shows that the path was refused, not that nothing was there.
  folder.Write("secret.png", "x");
  const std::string skins = folder.path() + "/skins";
  // The result carries the spelling on disk, not the one asked for, and either slash separates
  // folders.
  EXPECT_EQ(wv::skins::FindSkinFile(skins, u"sub\\KNOB.PNG"), knob);
  // A leading slash does not make the name absolute, and a "." step is skipped.
  EXPECT_EQ(wv::skins::FindSkinFile(skins, u"/Sub/./knob.png"), knob);
  EXPECT_FALSE(wv::skins::FindSkinFile(skins, u"..\\secret.png"));
  EXPECT_FALSE(wv::skins::FindSkinFile(skins, u"sub"));  // a folder is not a file
  EXPECT_EQ(wv::skins::FindSkinFolder(skins, u"SUB"), folder.path() + "/skins/Sub");
  // A dot counts as the start of an extension just in the last part of the path, so the one in the
  // folder name "a.b" stays in both cases.
  EXPECT_EQ(wv::skins::WithoutExtension(u"a.b\\knob.png"), u"a.b\\knob");
  EXPECT_EQ(wv::skins::WithoutExtension(u"a.b\\knob"), u"a.b\\knob");
  EXPECT_EQ(wv::skins::ExtensionOf(u"Knob.PNG"), u"PNG");
}

}  // namespace

}  // namespace skin_text_test
