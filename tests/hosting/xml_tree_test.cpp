// The XML tree: the parser's cases as one table (tree written back, error code, text and place),
// nesting beyond the cap, scans at the end of exactly sized texts (AddressSanitizer sees any read
// past them), every prefix of a real file, real files parsed, written and parsed again, and the
// lookups, copies and writer options.
#include "hosting/xml/xml_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/wide_string.h"

namespace xml_tree_test {
namespace {

// The text in a heap block of exactly its length, without a terminator.
class ExactText {
 public:
  // An empty text still gets an array, of length zero, so view() then returns a non-null pointer
  // with size 0.
  explicit ExactText(std::u16string_view text)
      : data_(std::make_unique<char16_t[]>(text.size())), size_(text.size()) {
    std::copy(text.begin(), text.end(), data_.get());
  }
  // Borrowed from this object: a view must not be used after its ExactText is gone.
  std::u16string_view view() const { return {data_.get(), size_}; }

 private:
  // A bare array, not a std::u16string: a string keeps a terminator behind its text, so a scan
  // running one unit too far would read valid memory and AddressSanitizer would stay silent.
  std::unique_ptr<char16_t[]> data_;
  std::size_t size_;
};

// Turns UTF-16 into std::string, so that a failed comparison prints its text.
std::string Narrow(std::u16string_view text) { return wv::Narrow(text); }

// One row: the text, two parse settings and everything Parse is expected to leave behind. Success
// and error are separate columns, because a parse can fail without recording an error.
struct ParseCase {
  const char* label;
  std::u16string_view text;
  bool force;
  bool trim;
  // Whether Parse returns a position at all. False together with XML_ERR_NONE is a valid pair: a
  // text without '<', or one that ends inside a comment or a quoted value, yields no tree and no
  // error.
  bool parsed;
  XmlParseError code;
  std::u16string_view error_text;
  // Offset from the start of the text, counted from 0. In "<a / >" the 4 is the blank after the
  // slash; in "<a><b/></c>" the 11 is the end of the text, just behind the wrong closing tag.
  XmlPosition error_position;
  // Compared only when `parsed` is true; failing rows leave it empty. The writer starts each node
  // on a new line, puts an element's own text after its children, and sets a blank before '>' or
  // '/>' once there are attributes.
  std::u16string_view written;  // the document written with the default options
};

// Stands in the error_position column for "no error recorded". It is also what a failed Parse
// returns, which the loop checks separately.
constexpr XmlPosition kNone = kXmlNoPosition;

const ParseCase kCases[] = {
    {"empty element", u"<a/>", false, false, true, XML_ERR_NONE, u"", kNone, u"\r\n<a/>"},
    {"slash apart from '>'", u"<a / >", false, false, false, XML_ERR_NOT_CLOSED_ALONE,
     u"Element must be closed.", 4, u""},
    {"attribute forms, never closed", u"<a x=1 y='2' z >", false, false, true, XML_ERR_NONE, u"",
     kNone, u"\r\n<a x=\"1\" y=\"2\" z=\"\" />"},
    {"name without blank or '='", u"<a z>", false, false, false, XML_ERR_ATTRIBUTE,
     u"<a> attribute has error ", 3, u""},
    {"reference decoded and encoded", u"<a>x &lt; y</a>", false, false, true, XML_ERR_NONE, u"",
     kNone, u"\r\n<a>x &lt; y</a>"},
    {"closing name differs", u"<a><b/></c>", false, false, false, XML_ERR_NOT_NESTED,
     u"'<a> ... </c>' is not wel-formed.", 11, u""},
    {"closing name differs, forced", u"<a><b/></c>", true, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<a>\r\n\t<b/>\r\n</a>"},
    {"first run of text only", u"<a>one<b/>two</a>", false, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<a>\r\n\t<b/>\r\n\tone\r\n</a>"},
    {"blank run does not count", u"<a>  <b/>text</a>", false, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<a>\r\n\t<b/>\r\n\ttext\r\n</a>"},
    {"declaration", u"<?xml version='1.0'?><r/>", false, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<?xml version=\"1.0\" ?>\r\n<r/>"},
    {"comment before the root", u"<!--c--><r/>", false, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<!--c-->\r\n<r/>"},
    {"comment and CDATA inside", u"<a> <!--c--> <![CDATA[x<y]]> </a>", false, false, true,
     XML_ERR_NONE, u"", kNone, u"\r\n<a>\r\n\t<!--c-->\r\n\t<![CDATA[x<y]]>\r\n\t \r\n</a>"},
    {"no '<' at all", u"plain text", false, false, false, XML_ERR_NONE, u"", kNone, u""},
    {"one attribute, no content", u"<a k=\"v\"/>", false, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<a k=\"v\" />"},
    {"closing tag never ends", u"<a></a", false, false, false, XML_ERR_NOT_CLOSED,
     u"it must be closed with </a>", 5, u""},
    {"escape kept the quote", u"<a x=\"q\\\"r\"/>", false, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<a x=\"q&quot;r\" />"},
    {"two escapes give one", u"<a>p\\\\q</a>", false, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<a>p\\q</a>"},
    {"trimmed values", u"<a x=' 1 '>  t  </a>", false, true, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<a x=\"1\" >t</a>"},
    {"unterminated quoted value", u"<a x=\"abc", false, false, false, XML_ERR_NONE, u"", kNone,
     u""},
    {"backslash last in a quoted value", u"<a x=\"ab\\", false, false, false, XML_ERR_NONE, u"",
     kNone, u""},
    {"backslash last in a text value", u"<a>text\\", false, false, true, XML_ERR_NONE, u"", kNone,
     u"\r\n<a>text</a>"},
    {"comment never closed", u"<a><!-- c", false, false, false, XML_ERR_NONE, u"", kNone, u""},
    {"declaration alone", u"<?xml?>", false, false, false, XML_ERR_NONE, u"", kNone, u""},
    {"unquoted value to the end", u"<a x=1", false, false, false, XML_ERR_NONE, u"", kNone, u""},
};

// Each row gets a new document and new settings: settings hold on to the first error they receive,
// so sharing them would carry one row's error into the next.
TEST(XmlTreeTest, ParseCasesAsOneTable) {
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const ExactText text(c.text);
    XmlDocument document;
    XmlParseSettings settings;
    settings.force = c.force;
    settings.trim = c.trim;
    const XmlPosition reached = document.Parse(text.view(), &settings);
    EXPECT_EQ(reached != kXmlNoPosition, c.parsed);
    EXPECT_EQ(settings.error, c.code != XML_ERR_NONE);
    EXPECT_EQ(settings.error_code, c.code);
    EXPECT_EQ(Narrow(settings.error_text), Narrow(c.error_text));
    EXPECT_EQ(settings.error_position, c.error_position);
    if (c.parsed) {
      EXPECT_EQ(Narrow(document.Write()), Narrow(c.written));
    } else {
      EXPECT_EQ(document.GetRoot(), nullptr);  // the partial root is destroyed
    }
  }
}

// Covers what the written form cannot show: null for a missing attribute, the parent links, and
// the node types and names of declaration and comment.
TEST(XmlTreeTest, LenientReadingKeepsTheFirstValueAndAttributesInOrder) {
  XmlDocument document;
  ASSERT_NE(document.Parse(u"<a x=1 y='2' z >"), kXmlNoPosition);
  const XmlElement* a = document.GetRoot();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->attributes.size(), 3u);
  EXPECT_EQ(*a->GetAttribute(u"x"), u"1");
  EXPECT_EQ(*a->GetAttribute(u"y"), u"2");
  // Found, but empty: GetAttribute returns a pointer, so a name without a value differs from the
  // missing w below, which gives null. The blank after z matters, as "<a z>" is an error.
  EXPECT_EQ(*a->GetAttribute(u"z"), u"");
  EXPECT_EQ(a->GetAttribute(u"w"), nullptr);
  EXPECT_EQ(a->attributes[2]->parent, a);

  XmlDocument declared;
  ASSERT_NE(declared.Parse(u"<?xml version='1.0'?><!--c--><r/>"), kXmlNoPosition);
  ASSERT_EQ(declared.children.size(), 3u);
  EXPECT_EQ(declared.children[0]->type, XML_DECLARATION);
  EXPECT_EQ(declared.children[0]->name, u"xml");
  EXPECT_EQ(*declared.children[0]->GetAttribute(u"version"), u"1.0");
  EXPECT_EQ(declared.children[1]->type, XML_COMMENT);
  EXPECT_EQ(declared.children[1]->name, u"#COMMENT");
  EXPECT_EQ(declared.children[1]->value, u"c");
  // GetRoot passes over the declaration and the comment, though both are children of the document
  // ahead of <r/>.
  EXPECT_EQ(declared.GetRoot()->name, u"r");
  EXPECT_TRUE(declared.GetRoot()->children.empty());
}

// Elements inside one another, one per level: Nested(2) is <e><e></e></e>. Each opening tag takes
// three units, which the expected error position below relies on.
std::u16string Nested(int depth) {
  std::u16string text;
  for (int i = 0; i < depth; ++i) text += u"<e>";
  for (int i = 0; i < depth; ++i) text += u"</e>";
  return text;
}

TEST(XmlTreeTest, NestingIsCappedWithAnError) {
  {
    // Exactly at the cap the parse still succeeds. Following first children down to null counts
    // the levels, the root being level 1.
    XmlDocument document;
    ASSERT_NE(document.Parse(Nested(kXmlMaxDepth)), kXmlNoPosition);
    int depth = 0;
    for (const XmlElement* e = document.GetRoot(); e != nullptr; e = e->GetChildAt(0)) ++depth;
    EXPECT_EQ(depth, kXmlMaxDepth);
  }
  // One level too many finds an error of one in the limit; 10000 levels show that the parser stops
  // there instead of going on to the innermost element.
  for (int depth : {kXmlMaxDepth + 1, 10000}) {
    const std::u16string text = Nested(depth);
    XmlDocument document;
    XmlParseSettings settings;
    EXPECT_EQ(document.Parse(text, &settings), kXmlNoPosition);
    EXPECT_EQ(settings.error_code, XML_ERR_TOO_DEEP);
    EXPECT_EQ(Narrow(settings.error_text), "<e> is nested deeper than 256 elements.");
    // The place of the first element over the cap: 256 opening tags of three units come before it,
    // so its '<' stands at 768.
    EXPECT_EQ(settings.error_position, 3u * kXmlMaxDepth);
    // The 256 levels already read are dropped as well, so a failed parse leaves no partial tree.
    EXPECT_TRUE(document.children.empty());
  }
  // A tree built deeper than any parse is destroyed without recursing per level.
  XmlElement top;
  XmlElement* e = &top;
  // AppendChild returns the new node, so each turn goes one level down. The cap belongs to the
  // parser: building by hand may pass it.
  for (int i = 0; i < 200000; ++i) e = e->AppendChild(u"e");
  // A name that does not occur makes the search walk all 200000 levels, so the lookup, like the
  // destructor, has to manage without a stack frame per level.
  EXPECT_EQ(top.FindElement(u"none"), nullptr);
}

// The settings are shared on purpose. The second text fails with an attribute error of its own,
// yet code and text still describe the first failure: Parse does not reset these fields, so
// whoever reuses settings has to clear them before reading a new error.
TEST(XmlTreeTest, OnlyTheFirstErrorIsKept) {
  XmlParseSettings settings;
  XmlDocument first;
  EXPECT_EQ(first.Parse(u"<a><b/></c>", &settings), kXmlNoPosition);
  XmlDocument second;
  EXPECT_EQ(second.Parse(u"<a z>", &settings), kXmlNoPosition);
  EXPECT_EQ(settings.error_code, XML_ERR_NOT_NESTED);
  EXPECT_EQ(Narrow(settings.error_text), "'<a> ... </c>' is not wel-formed.");
}

std::u16string ReadUtf8File(const char* path) {
  std::ifstream file(path, std::ios::binary);
  // An unreadable file gives the same empty text as an empty one; the callers take either as "not
  // installed" and skip it.
  if (!file) return {};
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return wv::Widen(bytes.str());
}

// The text without its document type declaration (and its internal subset), which the parser
// does not read.
std::u16string WithoutDoctype(std::u16string text) {
  const std::size_t start = text.find(u"<!DOCTYPE");
  if (start == std::u16string::npos) return text;
  std::size_t end = text.find(u'>', start);
  const std::size_t subset = text.find(u'[', start);
  // A '[' before the first '>' means an internal subset, whose declarations contain '>'
  // themselves, so the end is searched again as "]>". In <!DOCTYPE a [<!ELEMENT b ANY>]><a/> the
  // '[' is at 12 and the first '>' at 28; end moves to 30 and <a/> remains. Without a '[' subset
  // is npos, the largest value, and the test is false.
  if (subset < end) end = text.find(u"]>", subset) + 1;
  if (end >= text.size()) return text;
  return text.erase(start, end + 1 - start);
}

// The same tree: names, values, types, attributes and children, in order. The texts are
// compared as they stand and narrowed only for a failure's message (the walk visits every node
// of a large file).
void ExpectSameTree(const XmlElement& a, const XmlElement& b, int& nodes) {
  // Counts this node and, through the recursion, all nodes below it, but no attributes. The caller
  // starts it at 0.
  ++nodes;
  ASSERT_TRUE(a.name == b.name) << Narrow(a.name) << " / " << Narrow(b.name);
  ASSERT_TRUE(a.value == b.value) << Narrow(a.name) << ": " << Narrow(a.value) << " / "
                                  << Narrow(b.value);
  ASSERT_EQ(a.type, b.type);
  // Must come before the loop: on a mismatch ASSERT_EQ returns from this call, so b's attributes
  // are not indexed past their end. The check on the children does the same for the recursion.
  ASSERT_EQ(a.attributes.size(), b.attributes.size()) << Narrow(a.name);
  for (std::size_t i = 0; i < a.attributes.size(); ++i) {
    const auto& x = *a.attributes[i];
    const auto& y = *b.attributes[i];
    ASSERT_TRUE(x.name == y.name) << Narrow(x.name) << " / " << Narrow(y.name);
    ASSERT_TRUE(x.value == y.value)
        << Narrow(x.name) << ": " << Narrow(x.value) << " / " << Narrow(y.value);
  }
  ASSERT_EQ(a.children.size(), b.children.size()) << Narrow(a.name);
  // One stack frame per level, which is fine for parsed trees, as the parser caps their depth. A
  // fatal failure in a child ends only that child's call; its siblings are still compared.
  for (std::size_t i = 0; i < a.children.size(); ++i)
    ExpectSameTree(*a.children[i], *b.children[i], nodes);
}

// A filter refusing comments and elements named "drop", and noting every node it is asked about
// with the names of its ancestors.
class DropFilter final : public XmlNodeFilter {
 public:
  // Notes the path from the node outwards, as in "b<drop<a<doc", then decides. The path can be
  // built because the parent links are already set when the parser asks.
  bool Keep(const XmlElement& node) override {
    std::string seen = Narrow(node.name);
    for (const XmlElement* up = node.parent; up != nullptr; up = up->parent)
      seen += "<" + (up->type == XML_DOCUMENT ? std::string("doc") : Narrow(up->name));
    asked.push_back(seen);
    return node.type != XML_COMMENT && node.name != u"drop";
  }
  // Grows over all parses that use this filter, so it is compared before the filter is used again.
  std::vector<std::string> asked;
};

// A filter is asked about each node once it is read, before it joins its parent (elements with
// their children, so inner ones first), with its ancestors in place; what it refuses is not in
// the tree, and nothing else of the parse changes: the same tree otherwise, the same end, the
// same first error.
TEST(XmlTreeTest, AFilterDropsWhatItRefusesAsSoonAsItIsRead) {
  const std::u16string text =
      u"<?xml v='1'?><!--first--><a><b/><drop k='1'><b/><!--in--></drop><c x='1'>v</c></a>";
  DropFilter filter;
  XmlParseSettings settings;
  settings.filter = &filter;
  XmlDocument filtered;
  const XmlPosition end = filtered.Parse(text, &settings);
  // Refused nodes are still read to their end, so the position is that of the whole text.
  EXPECT_EQ(end, text.size());
  // The contents of <drop> are asked about before <drop> itself, since it is complete only after
  // them; refusing it does not spare the filter those questions. The root <a> is not in the list.
  EXPECT_EQ(filter.asked,
            (std::vector<std::string>{"xml<doc", "#COMMENT<doc", "b<a<doc", "b<drop<a<doc",
                                      "#COMMENT<drop<a<doc", "drop<a<doc", "c<a<doc"}));
  // The same text with the comment and the whole of <drop> cut out by hand, parsed without a
  // filter as the tree to compare with.
  const std::u16string_view kept = u"<?xml v='1'?><a><b/><c x='1'>v</c></a>";
  XmlDocument plain;
  EXPECT_EQ(plain.Parse(kept), kept.size());
  int nodes = 0;
  ExpectSameTree(filtered, plain, nodes);
  // The document, the declaration, a, b and c.
  EXPECT_EQ(nodes, 5);

  // The first text has its error inside an element the filter would refuse, the second one after
  // such an element. Neither error may be hidden or moved by the filter.
  for (const char16_t* broken : {u"<a><drop><b/></c></drop></a>", u"<a><drop/><b z></a>"}) {
    SCOPED_TRACE(Narrow(broken));
    XmlParseSettings with, without;
    with.filter = &filter;
    XmlDocument x, y;
    EXPECT_EQ(x.Parse(broken, &with), y.Parse(broken, &without));
    EXPECT_TRUE(with.error);
    EXPECT_EQ(with.error_code, without.error_code);
    EXPECT_EQ(with.error_position, without.error_position);
    EXPECT_EQ(with.error_text, without.error_text);
  }
}

TEST(XmlTreeTest, RealFilesKeepTheirTreeThroughWriteAndParse) {
  struct RealFile {
    const char* path;
    const char16_t* element;  // an element the file certainly has
    // Keeps the comparison from passing on two trees that are equal but almost empty.
    std::size_t least_nodes;
  };
  const RealFile files[] = {{"/etc/fonts/fonts.conf", u"include", 20},
                            {"/usr/share/mime/packages/freedesktop.org.xml", u"mime-type", 20000}};
  int tested = 0;
  for (const RealFile& file : files) {
    SCOPED_TRACE(file.path);
    const std::u16string text = WithoutDoctype(ReadUtf8File(file.path));
    // A file this machine lacks is passed over; the test counts as skipped only when both are
    // missing.
    if (text.empty()) continue;
    ++tested;
    // Values trimmed (the writer's own line breaks and tabs are not content) and backslashes kept
    // as they stand (the writer does not escape them).
    XmlParseSettings settings;
    settings.trim = true;
    settings.escape = 0;
    XmlDocument first;
    ASSERT_NE(first.Parse(text, &settings), kXmlNoPosition) << Narrow(settings.error_text);
    ASSERT_NE(first.FindElement(file.element), nullptr);
    // With line breaks and without: since values are trimmed on reading, both layouts must give
    // back the same tree.
    for (bool newline : {true, false}) {
      XmlWriteOptions options;
      options.newline = newline;
      const std::u16string written = first.Write(options);
      // Write changes the depth while it descends, if at all, only for its own duration: the
      // options come back as they were and can be used again.
      EXPECT_EQ(options.depth, 0);
      XmlDocument second;
      ASSERT_NE(second.Parse(written, &settings), kXmlNoPosition) << Narrow(settings.error_text);
      int nodes = 0;
      ExpectSameTree(first, second, nodes);
      EXPECT_GE(nodes, static_cast<int>(file.least_nodes));
    }
  }
  if (tested == 0) GTEST_SKIP() << "neither fonts.conf nor freedesktop.org.xml is installed";
}

// Every prefix of a real file, in a block of exactly its length: the parse ends (with or without
// a tree) and never reads past the text.
TEST(XmlTreeTest, EveryPrefixOfARealFileStopsAtItsEnd) {
  const std::u16string text = WithoutDoctype(ReadUtf8File("/etc/fonts/fonts.conf"));
  if (text.empty()) GTEST_SKIP() << "/etc/fonts/fonts.conf is not installed";
  // Runs from the empty text up to and including the whole file, with a new block for each size.
  for (std::size_t size = 0; size <= text.size(); ++size) {
    const ExactText prefix(std::u16string_view(text).substr(0, size));
    XmlDocument document;
    XmlParseSettings settings;
    const XmlPosition reached = document.Parse(prefix.view(), &settings);
    // Either outcome is right for a cut text: a prefix ending in an element's text can still
    // parse, one ending in a quoted value cannot. Only a position beyond the prefix is wrong.
    ASSERT_TRUE(reached == kXmlNoPosition || reached <= size) << size;
  }
}

// The names x and c each occur twice, once nested and once directly under <r>, so that
// FindElement, which descends, and GetChild, which looks at direct children, must give different
// nodes.
TEST(XmlTreeTest, LookupsFindTheFirstMatchDepthFirst) {
  XmlDocument document;
  ASSERT_NE(document.Parse(u"<r><a n='1'><x n='deep'/></a><b><c v='w'/></b><x n='2'/>"
                           u"<c>text</c></r>"),
            kXmlNoPosition);
  const XmlElement* r = document.GetRoot();
  ASSERT_EQ(r->GetChildCount(), 4u);
  EXPECT_EQ(*r->FindElement(u"x")->GetAttribute(u"n"), u"deep");  // a's child before r's x
  // The c inside <b> comes before r's own c in document order. GetChild below gets the other one,
  // with the text.
  EXPECT_EQ(*r->FindElement(u"c")->GetAttribute(u"v"), u"w");
  // The search covers what is below the element, not the element itself.
  EXPECT_EQ(r->FindElement(u"r"), nullptr);
  EXPECT_EQ(r->GetChild(u"c")->value, u"text");
  EXPECT_EQ(*r->GetChildValue(u"c"), u"text");
  EXPECT_EQ(r->GetChildValue(u"none"), nullptr);
  EXPECT_EQ(*r->GetChildAttribute(u"x", u"n"), u"2");
  // The child x exists but has no m: null, as for a missing child.
  EXPECT_EQ(r->GetChildAttributeRecord(u"x", u"m"), nullptr);
  EXPECT_EQ(r->GetChildAt(4), nullptr);
  EXPECT_EQ(r->GetAttributeAt(0), nullptr);
  EXPECT_EQ(r->GetChildren(u"x").size(), 1u);
  EXPECT_EQ(r->CopyChildList().size(), 4u);
  EXPECT_EQ(r->GetChild(u"a")->parent, r);
  EXPECT_EQ(r->GetChild(u"a")->document, &document);
  EXPECT_EQ(r->parent, &document);
  EXPECT_EQ(r->GetChildText(u"c", XmlWriteOptions{}), u"text");
  // A missing child reads as empty text here, while GetChildValue tells it apart with null.
  EXPECT_EQ(r->GetChildText(u"none", XmlWriteOptions{}), u"");
}

TEST(XmlTreeTest, BuildingCopyingAndRemoving) {
  XmlElement top;
  top.name = u"top";
  // The returned pointer is not an owner; the node belongs to `top`. The value is given as plain
  // text, and encoding it is left to the writer.
  XmlElement* child = top.AppendChild(u"child", u"a<b");
  child->AppendAttribute(u"k", u"\"q\"");
  child->AppendChild(u"leaf");
  EXPECT_EQ(child->parent, &top);

  XmlElement copy;
  // Copies the whole branch into new nodes whose parent links lead to the copy, not back into
  // `top`.
  copy.CopyBranch(top);
  EXPECT_EQ(copy.Write(), top.Write());
  EXPECT_EQ(copy.GetChild(u"child")->parent, &copy);
  EXPECT_NE(copy.GetChild(u"child"), child);

  XmlElement shallow;
  shallow.AppendChild(u"gone");
  // CopyNode takes name, attributes and even the parent link of its source, but not the children,
  // and drops those `shallow` had. Its parent is then `top`, although `top` does not list it: the
  // count of 2 below does not include it.
  shallow.CopyNode(*child);
  EXPECT_EQ(shallow.name, u"child");
  EXPECT_EQ(shallow.parent, &top);
  EXPECT_TRUE(shallow.children.empty());
  EXPECT_EQ(*shallow.GetAttribute(u"k"), u"\"q\"");

  XmlElement* appended = top.AppendCopy(*child);
  EXPECT_EQ(appended->parent, &top);
  EXPECT_EQ(top.GetChildren(u"child").size(), 2u);

  // Detaching hands the node over to the caller, so `appended` still points to a living node.
  // RemoveChild then returns false because `top` no longer has it, whereas removing `child`
  // destroys that node.
  std::unique_ptr<XmlElement> detached = top.DetachChild(appended);
  ASSERT_NE(detached, nullptr);
  EXPECT_FALSE(top.RemoveChild(appended));
  EXPECT_TRUE(top.RemoveChild(child));
  EXPECT_EQ(top.GetChildCount(), 0u);
  XmlAttribute* k = detached->GetAttributeRecord(u"k");
  EXPECT_NE(detached->DetachAttribute(k), nullptr);
  EXPECT_FALSE(detached->RemoveAttribute(k));
  detached->Clear();
  EXPECT_TRUE(detached->children.empty());
}

TEST(XmlTreeTest, WriterOptionsAndText) {
  XmlDocument document;
  ASSERT_NE(document.Parse(u"<r a='x&amp;y'><b>in</b><![CDATA[<c>]]>v &gt; w</r>"), kXmlNoPosition);
  const XmlElement& r = *document.GetRoot();

  XmlWriteOptions plain;
  plain.newline = false;
  plain.encode = false;
  plain.quote = '\'';
  // Without encoding, x&y and v > w go out as they are, so this form need not parse again. CDATA
  // content is written unchanged under either setting.
  EXPECT_EQ(Narrow(r.Write(plain)), "<r a='x&y' ><b>in</b><![CDATA[<c>]]>v > w</r>");
  XmlWriteOptions lines;
  // The starting indent: two tabs before <r> and its closing tag, three before its contents.
  lines.depth = 2;
  EXPECT_EQ(Narrow(r.Write(lines)),
            "\r\n\t\t<r a=\"x&amp;y\" >\r\n\t\t\t<b>in</b>\r\n\t\t\t<![CDATA[<c>]]>"
            "\r\n\t\t\tv &gt; w\r\n\t\t</r>");
  EXPECT_EQ(lines.depth, 2);

  // The children's text comes first, then the element's own value, as in the writer. Values are
  // encoded by default, but the CDATA part stays <c>.
  EXPECT_EQ(Narrow(r.GetText()), "in<c>v &gt; w");
  EXPECT_EQ(Narrow(r.GetText(plain)), "in<c>v > w");
  EXPECT_EQ(Narrow(document.GetText(plain)), "in<c>v > w");
  EXPECT_EQ(document.children.size(), 1u);

  XmlElement comment;
  comment.type = XML_COMMENT;
  comment.value = u"c";
  // A comment's value is not part of the text, even when asked of the comment itself.
  EXPECT_EQ(comment.GetText(), u"");
}

TEST(XmlTreeTest, EntityTables) {
  EXPECT_EQ(DefaultXmlEntities().size(), 5u);
  // One pass only: &amp;lt; becomes &lt; and is not decoded again to '<'. An unknown reference and
  // a lone '&' stay as they are.
  EXPECT_EQ(Narrow(DecodeEntities(u"&lt;&amp;lt;&quot;&apos;&gt;&bogus;&")), "<&lt;\"'>&bogus;&");
  EXPECT_EQ(Narrow(EncodeEntities(u"<a & 'b'>\"")), "&lt;a &amp; &apos;b&apos;&gt;&quot;");
  EXPECT_EQ(EncodeEntities(u"plain"), u"plain");

  XmlEntityTable table(1);
  table[0].character = u'\u00e9';
  std::u16string_view reference = u"&eacute;";
  std::copy(reference.begin(), reference.end(), table[0].reference);
  // The length covers the whole reference with '&' and ';', 8 units for &eacute;.
  table[0].length = static_cast<std::int32_t>(reference.size());
  // A table passed in replaces the five defaults instead of adding to them, so '&' is not encoded
  // here and &amp; is not decoded below.
  EXPECT_EQ(EncodeEntities(u"caf\u00e9 &", table), u"caf&eacute; &");
  EXPECT_EQ(DecodeEntities(u"caf&eacute; &amp;", table), u"caf\u00e9 &amp;");

  XmlParseSettings settings;
  // Only a pointer is stored, so the table has to outlive the parses that use these settings.
  settings.entities = &table;
  XmlDocument document;
  ASSERT_NE(document.Parse(u"<a v='&eacute;&lt;'>&eacute;</a>", &settings), kXmlNoPosition);
  EXPECT_EQ(*document.GetRoot()->GetAttribute(u"v"), u"\u00e9&lt;");
  EXPECT_EQ(document.GetRoot()->value, u"\u00e9");
  settings.decode = false;
  XmlDocument raw;
  ASSERT_NE(raw.Parse(u"<a>&lt;</a>", &settings), kXmlNoPosition);
  EXPECT_EQ(raw.GetRoot()->value, u"&lt;");

  EXPECT_TRUE(IsBlank(u" \t\r\n\v\f"));
  // Empty text counts as blank, so callers need no separate test for it.
  EXPECT_TRUE(IsBlank(u""));
  EXPECT_FALSE(IsBlank(u" x "));
}

}  // namespace
}  // namespace xml_tree_test
