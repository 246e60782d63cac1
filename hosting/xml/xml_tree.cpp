// The XML tree's parser, lookups, copies and writer.
//
// Every scan takes the end of the text as a stop: an unterminated quoted value, a value ending
// in the escape character, a missing '<' or closing text end the scan there instead of reading
// on. The parser recurses once per element level and refuses levels below kXmlMaxDepth.
#include "hosting/xml/xml_tree.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace xml_tree_cpp {
namespace {

using Text = std::u16string_view;

// The parser's white space: blank, tab, carriage return, line feed, vertical tab, form feed.
bool IsWhite(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Only the text side goes through this in FindEscaped, so a capital letter in a pattern would
// match nothing.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// A position at or past the end comes back unchanged, so a caller has to compare the result with
// the text's size before reading a character there.
XmlPosition SkipWhite(Text text, XmlPosition at) {
  while (at < text.size() && IsWhite(text[at])) ++at;
  return at;
}

// The position is tested first because substr throws for a start past the end. A start exactly at
// the end gives an empty view, and text shorter than the prefix simply compares unequal.
bool StartsAt(Text text, XmlPosition at, Text prefix) {
  return at <= text.size() && text.substr(at).substr(0, prefix.size()) == prefix;
}

// The first of `characters` at or after `at`, or kXmlNoPosition.
XmlPosition FindAny(Text text, XmlPosition at, Text characters) {
  if (at >= text.size()) return kXmlNoPosition;
  const std::size_t found = text.find_first_of(characters, at);
  // The view's npos is turned into the parser's own marker, the value the callers compare with.
  return found == Text::npos ? kXmlNoPosition : found;
}

// The next '<' at or after `at`, a backslash taking the character after it along; the end of the
// text when there is none.
XmlPosition ScanToTagOpen(Text text, XmlPosition at) {
  while (at < text.size()) {
    if (text[at] == u'<') return at;
    // In `a\<b<` the backslash at 1 moves the scan to 3, so the '<' at 2 is passed over and 4 is
    // returned. The backslash counts here whatever settings.escape holds.
    at += text[at] == u'\\' ? 2 : 1;
  }
  // After a backslash in last place `at` stands one past the end, so the size is returned instead
  // of `at`.
  return text.size();
}

// The first place at or after `at` where `pattern` (lower-case) matches, compared without regard
// to ASCII case. Escape characters never start a match and are passed over inside one. Returns
// the match's start, its end in `after`; kXmlNoPosition when there is none.
XmlPosition FindEscaped(Text text, XmlPosition at, Text pattern, char16_t escape,
                        XmlPosition& after) {
  for (XmlPosition start = at; start < text.size(); ++start) {
    // An escape of 0 means that there is no escape character, which is why it is tested before
    // each comparison.
    if (escape != 0 && text[start] == escape) continue;
    XmlPosition i = start;
    std::size_t k = 0;
    while (k < pattern.size()) {
      if (i >= text.size()) return kXmlNoPosition;  // no later start can match either
      // With a backslash as escape, `-\->` matches the pattern `-->`: the start is 0, the
      // backslash at 1 is stepped over, and `after` becomes 4, past the whole match.
      if (escape != 0 && text[i] == escape) {
        ++i;
        continue;
      }
      if (LowerAscii(text[i]) != pattern[k]) break;
      ++i;
      ++k;
    }
    if (k == pattern.size()) {
      after = i;
      return start;
    }
  }
  return kXmlNoPosition;
}

// Stores text[first, last) into `target`: trimmed when asked; with an escape character, each
// one dropped and the character after it copied as it is. Leaves `target` as it was, and answers
// false, when nothing is left.
bool SetString(Text text, XmlPosition first, XmlPosition last, std::u16string& target,
               bool trim = false, char16_t escape = 0) {
  // Callers may pass an end beyond the text; it is cut back here before any character is read.
  last = std::min(last, text.size());
  if (trim) {
    while (first < last && IsWhite(text[first])) ++first;
    while (last > first && IsWhite(text[last - 1])) --last;
  }
  // This also catches a `first` past the end, so substr below gets a start inside the text. It
  // stands before any write to `target`, which keeps the old content when the range is empty.
  if (first >= last) return false;
  if (escape == 0) {
    target.assign(text.substr(first, last - first));
    return true;
  }
  target.clear();
  for (XmlPosition i = first; i < last; ++i) {
    if (text[i] == escape) {
      // With a backslash as escape, `a\\b` in the text is stored as `a\b`: the first backslash is
      // dropped and the second is copied without being looked at as an escape.
      if (++i == last) break;  // an escape character in last place escapes nothing
    }
    target.push_back(text[i]);
  }
  return true;
}

// Whether the settings' filter keeps a node just read (every node without one).
bool Keeps(XmlParseSettings& settings, const XmlElement& node) {
  // Callers ask once the node has been read with its attributes or body, so the filter can judge
  // by content, and they drop the node when the answer is no.
  return settings.filter == nullptr || settings.filter->Keep(node);
}

// The first error wins: callers further up return kXmlNoPosition as the recursion unwinds, and
// nothing they report may replace the innermost cause. The flag is not reset in the parser, so
// clear it before using the same settings again. Text that merely ends too early can also give
// kXmlNoPosition with no error recorded here.
void Fail(XmlParseSettings& settings, XmlPosition at, XmlParseError code, std::u16string text) {
  if (settings.error) return;
  settings.error = true;
  settings.error_position = at;
  settings.error_code = code;
  settings.error_text = std::move(text);
}

// True when some character of the text starts a reference of the table (most values hold none,
// and are then left without copying).
bool MayHoldReference(Text text, const XmlEntityTable& table) {
  // Holds the distinct first characters of the references. The five default rows all begin with
  // '&', so for them the array has one entry and the scan below looks for that character alone.
  char16_t firsts[8];
  std::size_t count = 0;
  for (const XmlEntity& row : table) {
    const char16_t first = row.reference[0];
    // Rows with an empty reference are left out, as DecodeEntities also passes over them.
    if (first == 0 || std::find(firsts, firsts + count, first) != firsts + count) continue;
    // Answering true is allowed to be wrong, since it only costs a decoding pass that changes
    // nothing. Answering false must be right, so a ninth distinct character may not be ignored.
    if (count == std::size(firsts)) return true;  // a large table: no quick answer
    firsts[count++] = first;
  }
  for (char16_t c : text)
    if (std::find(firsts, firsts + count, c) != firsts + count) return true;
  return false;
}

// DecodeEntities builds a separate string before the assignment, so passing a view of `value`
// itself is fine. The callers run this after SetString has dropped the escape characters, so
// references are looked for in the text as it was stored.
void DecodeInPlace(std::u16string& value, const XmlParseSettings& settings) {
  if (settings.decode && settings.entities != nullptr &&
      MayHoldReference(value, *settings.entities))
    value = DecodeEntities(value, *settings.entities);
}

// The reference must fit the row's array, as the copy does not check its length. The longest
// built-in ones, such as `&quot;`, have six characters.
XmlEntity Row(char16_t character, Text reference) {
  XmlEntity row;
  row.character = character;
  std::copy(reference.begin(), reference.end(), row.reference);
  row.length = static_cast<std::int32_t>(reference.size());
  return row;
}

// The test keeps a negative depth from turning into a huge count in the cast to size_t.
void AppendTabs(std::u16string& out, std::int32_t depth) {
  if (depth > 0) out.append(static_cast<std::size_t>(depth), u'\t');
}

void AppendEncoded(std::u16string& out, const std::u16string& value,
                   const XmlWriteOptions& options) {
  if (options.encode && options.entities != nullptr)
    out += EncodeEntities(value, *options.entities);
  else
    out += value;
}

// The row's reference text (at most 9 characters, fewer where its terminator comes first).
Text ReferenceOf(const XmlEntity& row) {
  // The length is counted from the characters and the row's `length` field is not consulted, so a
  // caller's table works even where that field does not agree with the text.
  std::size_t length = 0;
  while (length < 9 && row.reference[length] != 0) ++length;
  return Text(row.reference, length);
}

}  // namespace
}  // namespace xml_tree_cpp

// The table is built on the first call and lives until the program ends, so the reference may be
// kept. Row order does not matter here, because decoding and encoding each go through their input
// once.
const XmlEntityTable& DefaultXmlEntities() {
  static const XmlEntityTable table = {
      xml_tree_cpp::Row(u'&', u"&amp;"), xml_tree_cpp::Row(u'"', u"&quot;"),
      xml_tree_cpp::Row(u'\'', u"&apos;"), xml_tree_cpp::Row(u'<', u"&lt;"),
      xml_tree_cpp::Row(u'>', u"&gt;")};
  return table;
}

// Replaced text is not looked at again: `&amp;lt;` gives '&' for the first five characters, then
// `lt;` is copied, and the result is `&lt;`. Rows are tried in table order, so where one reference
// is the beginning of another, the earlier row wins.
std::u16string DecodeEntities(std::u16string_view text, const XmlEntityTable& table) {
  std::u16string out;
  // A reference has at least one character and is replaced by exactly one, so the result cannot
  // outgrow the input.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const XmlEntity& row : table) {
      const std::u16string_view reference = xml_tree_cpp::ReferenceOf(row);
      // The test for an empty reference must come first: reference[0] would read outside the view,
      // and a match of length 0 would leave `i` where it is and never end the loop.
      if (!reference.empty() && text[i] == reference[0] &&
          xml_tree_cpp::StartsAt(text, i, reference)) {
        out.push_back(row.character);
        i += reference.size();
        replaced = true;
        break;
      }
    }
    // Text that only looks like a reference, such as a lone '&', is copied as it stands.
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

std::u16string DecodeEntities(std::u16string_view text) {
  return DecodeEntities(text, DefaultXmlEntities());
}

// Input characters are looked up one by one and the inserted references are not, so `a<b` becomes
// `a&lt;b`. Text that is already encoded is encoded again: `&lt;` becomes `&amp;lt;`.
std::u16string EncodeEntities(std::u16string_view text, const XmlEntityTable& table) {
  // The first row for a character decides when a table lists it twice; null means the character is
  // copied as it is.
  auto row_of = [&table](char16_t c) -> const XmlEntity* {
    for (const XmlEntity& row : table)
      if (row.character == c) return &row;
    return nullptr;
  };
  std::size_t replaced = 0;
  for (char16_t c : text)
    if (row_of(c) != nullptr) ++replaced;
  if (replaced == 0) return std::u16string(text);
  std::u16string out;
  // A reference adds at most 9 characters, so 10 for each replaced one is enough for the whole
  // result and the string does not grow in the loop.
  out.reserve(text.size() + 10 * replaced);
  for (char16_t c : text) {
    if (const XmlEntity* row = row_of(c))
      out += xml_tree_cpp::ReferenceOf(*row);
    else
      out.push_back(c);
  }
  return out;
}

std::u16string EncodeEntities(std::u16string_view text) {
  return EncodeEntities(text, DefaultXmlEntities());
}

// Empty text counts as blank. ParseElementAt relies on this: a new node with an empty value takes
// the first text it meets.
bool IsBlank(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return xml_tree_cpp::IsWhite(c); });
}

// --- XmlElement: lifetime and parsing ---------------------------------------------------------

XmlElement::~XmlElement() { Clear(); }

// Removes attributes and children only; name, value, type, parent and document stay. Code that
// reuses a node has to deal with those itself. Pointers to the removed attributes and children are
// invalid afterwards.
void XmlElement::Clear() {
  attributes.clear();
  if (children.empty()) return;
  // Children are taken out level by level into one list, so destroying a deep tree does not
  // recurse once per level.
  std::vector<std::unique_ptr<XmlElement>> doomed = std::move(children);
  children.clear();
  while (!doomed.empty()) {
    // The node dies at the end of this turn. By then its children have moved into the list, so its
    // destructor finds none and returns at once.
    std::unique_ptr<XmlElement> node = std::move(doomed.back());
    doomed.pop_back();
    for (auto& child : node->children) doomed.push_back(std::move(child));
    // Moving left null pointers in the vector. If they stayed, the node's destructor would see a
    // non-empty list, take the nulls over and dereference them.
    node->children.clear();
  }
}

XmlPosition XmlElement::ParseAttributes(std::u16string_view text, XmlPosition from,
                                        XmlParseSettings& settings) {
  return ParseAttributes(text, from, kXmlNoPosition, settings);
}

// With `end` given (declarations) reading stops there, and '>' and '/' have no special meaning
// between attributes; without it (elements) either of them stops the loop. The stopping character
// is not consumed, and a successful result is an index inside the text, so the caller may read it
// directly.
XmlPosition XmlElement::ParseAttributes(std::u16string_view text, XmlPosition at, XmlPosition end,
                                        XmlParseSettings& settings) {
  const bool bounded = end != kXmlNoPosition;
  for (;;) {
    at = xml_tree_cpp::SkipWhite(text, at);
    if (at >= text.size()) return kXmlNoPosition;
    if (bounded ? at >= end : text[at] == u'>' || text[at] == u'/') return at;
    const XmlPosition name_end = xml_tree_cpp::FindAny(text, at, u" =");
    if (name_end == kXmlNoPosition) {
      xml_tree_cpp::Fail(settings, at, XML_ERR_ATTRIBUTE, u"<" + name + u"> attribute has error ");
      return kXmlNoPosition;
    }
    auto attribute = std::make_unique<XmlAttribute>();
    attribute->parent = this;
    xml_tree_cpp::SetString(text, at, name_end, attribute->name);
    // Added before its value is read, so a name without a value stays in the list with an empty
    // one. The reference stays good because the list holds pointers, not the attributes
    // themselves.
    XmlAttribute& added = *attributes.emplace_back(std::move(attribute));
    at = xml_tree_cpp::SkipWhite(text, name_end);
    // In `<a b c="1">` the character after `b ` is 'c', so b keeps an empty value and the next
    // turn starts reading at c. At the end of the text the next turn returns kXmlNoPosition.
    if (at >= text.size() || text[at] != u'=') continue;  // a name without a value
    at = xml_tree_cpp::SkipWhite(text, at + 1);
    if (at >= text.size()) return kXmlNoPosition;
    const char16_t quote = text[at];
    XmlPosition value_end;
    if (quote == u'"' || quote == u'\'') {
      ++at;
      // A backslash takes the next character along, so `\"` does not end the value. This holds
      // even when settings.escape is 0; then the backslash also stays in the stored value.
      value_end = at;
      while (value_end < text.size() && text[value_end] != quote)
        value_end += text[value_end] == u'\\' ? 2 : 1;
      // An unterminated value, or a backslash in last place, can carry the index past the end.
      value_end = std::min(value_end, text.size());
    } else {
      value_end = xml_tree_cpp::FindAny(text, at, u" >");
      if (value_end == kXmlNoPosition) value_end = text.size();
    }
    if (xml_tree_cpp::SetString(text, at, value_end, added.value, settings.trim, settings.escape))
      xml_tree_cpp::DecodeInPlace(added.value, settings);
    at = value_end;
    // Only a closing quote is consumed. A blank or '>' that ended an unquoted value must remain,
    // as the next turn needs to see the '>' to finish the tag.
    if ((quote == u'"' || quote == u'\'') && at < text.size()) ++at;
  }
}

// Takes declarations, comments and CDATA sections, with white space between them, until a pass
// finds nothing more. For `<?xml?> <!--c--><a/>` read by a root, the first pass takes both
// constructs and the second stops at `<a`. `handled` tells the caller that a comment or CDATA was
// stored for the parent and this node has no element to read.
XmlPosition XmlElement::ParseNode(std::u16string_view text, XmlPosition at,
                                  XmlParseSettings& settings, bool& handled) {
  handled = false;
  // True for a node below another element. A root, or a node without a parent, goes on after a
  // comment, since its own element may still follow.
  const bool for_parent = parent != nullptr && parent->type != XML_DOCUMENT;
  for (;;) {
    const XmlPosition start = at;
    at = xml_tree_cpp::SkipWhite(text, at);
    if (xml_tree_cpp::StartsAt(text, at, u"<?")) {
      at = ParseDeclaration(text, at, settings);
      if (at == kXmlNoPosition) return kXmlNoPosition;
    }
    at = xml_tree_cpp::SkipWhite(text, at);
    if (xml_tree_cpp::StartsAt(text, at, u"<!--")) {
      at = ParseComment(text, at, settings);
      if (at == kXmlNoPosition) return kXmlNoPosition;
      if (for_parent) {
        handled = true;
        return at;
      }
    }
    at = xml_tree_cpp::SkipWhite(text, at);
    if (xml_tree_cpp::StartsAt(text, at, u"<![CDATA[")) {
      at = ParseCData(text, at, settings);
      if (at == kXmlNoPosition) return kXmlNoPosition;
      if (for_parent) {
        handled = true;
        return at;
      }
    }
    // A pass that took something or skipped white space has moved forward, so the loop ends at the
    // latest with the text.
    if (at == start) return at;
  }
}

// The closing `?>` is found first and then bounds the attributes. For `<?xml version="1.0"?>` at
// 0, the name ends at 5, `close` is 19 and the result is 21.
XmlPosition XmlElement::ParseDeclaration(std::u16string_view text, XmlPosition at,
                                         XmlParseSettings& settings) {
  if (at >= text.size()) return kXmlNoPosition;
  XmlPosition after = kXmlNoPosition;
  const XmlPosition close = xml_tree_cpp::FindEscaped(text, at + 2, u"?>", settings.escape, after);
  if (close == kXmlNoPosition) return kXmlNoPosition;
  // Without a document there is nowhere to keep the node, so the declaration is stepped over and
  // parsing goes on.
  if (document == nullptr) return after;
  auto node = std::make_unique<XmlElement>();
  node->type = XML_DECLARATION;
  // Declarations go to the document whatever node met them; the document is their parent.
  node->parent = document;
  node->document = document;
  XmlPosition name_end = xml_tree_cpp::FindAny(text, at + 2, u" ?>");
  name_end = std::min(name_end, close);
  xml_tree_cpp::SetString(text, at + 2, name_end, node->name);
  if (node->ParseAttributes(text, name_end, close, settings) == kXmlNoPosition)
    return kXmlNoPosition;
  // Goes into the same list as the root element, which XmlDocument::Parse adds only after reading
  // it; declarations before the root therefore precede it.
  if (xml_tree_cpp::Keeps(settings, *node)) document->children.push_back(std::move(node));
  return after;
}

namespace xml_tree_cpp {
namespace {

// A comment or CDATA section met by `node`: kept by its parent, or by the document when it has
// none, or dropped when it has neither.
XmlElement* KeeperOf(XmlElement& node) {
  if (node.parent != nullptr) return node.parent;
  return node.document;
}

// The body is stored exactly as written: no trimming, no dropping of escape characters, no
// decoding. For `<!--ab-->` at 0, the body is text[4, 6) and the result is 9.
XmlPosition ParseBody(XmlElement& node, Text text, XmlPosition at, XmlParseSettings& settings,
                      Text open, Text close, XmlNodeType type, Text node_name) {
  if (at >= text.size()) return kXmlNoPosition;
  XmlPosition after = kXmlNoPosition;
  const XmlPosition end = FindEscaped(text, at + open.size(), close, settings.escape, after);
  if (end == kXmlNoPosition) return kXmlNoPosition;
  XmlElement* keeper = KeeperOf(node);
  if (keeper == nullptr) return after;
  auto body = std::make_unique<XmlElement>();
  body->type = type;
  body->name = node_name;
  body->value = text.substr(at + open.size(), end - (at + open.size()));
  body->parent = keeper;  // the node that keeps it (the one that met it may be dropped)
  body->document = node.document;
  // While an element is being read, the node that met this section is held by a local pointer in
  // its parent's ParseElementAt and is not in this list yet. The section therefore lands between
  // the siblings read before and after it.
  if (Keeps(settings, *body)) keeper->children.push_back(std::move(body));
  return after;
}

}  // namespace
}  // namespace xml_tree_cpp

XmlPosition XmlElement::ParseComment(std::u16string_view text, XmlPosition at,
                                     XmlParseSettings& settings) {
  return xml_tree_cpp::ParseBody(*this, text, at, settings, u"<!--", u"-->", XML_COMMENT,
                                 u"#COMMENT");
}

XmlPosition XmlElement::ParseCData(std::u16string_view text, XmlPosition at,
                                   XmlParseSettings& settings) {
  return xml_tree_cpp::ParseBody(*this, text, at, settings, u"<![CDATA[", u"]]>", XML_CDATA,
                                 u"#CDATA");
}

// Counts the element ancestors, so parsing into a node that already hangs in a tree uses up the
// same depth limit. A document is not counted: a root directly below it has depth 1.
XmlPosition XmlElement::ParseElement(std::u16string_view text, XmlPosition from,
                                     XmlParseSettings& settings) {
  int depth = 1;
  for (const XmlElement* up = parent; up != nullptr && up->type != XML_DOCUMENT; up = up->parent)
    ++depth;
  return ParseElementAt(text, from, settings, depth);
}

// Returns the position after what was read, or kXmlNoPosition on failure. When it meets a closing
// tag, or a comment or CDATA taken for the parent, the name stays empty, and that is how the
// calling level knows that no element was read. A node passed in for reuse must therefore have an
// empty name.
XmlPosition XmlElement::ParseElementAt(std::u16string_view text, XmlPosition at,
                                       XmlParseSettings& settings, int depth) {
  Clear();
  // The first '<': a closing tag goes back to the caller; declarations, comments and CDATA
  // before the element are taken (a comment or CDATA inside an element ends this node's work:
  // it belongs to the parent), and the search goes on after them.
  XmlPosition open;
  for (;;) {
    open = at < text.size() ? text.find(u'<', at) : std::u16string_view::npos;
    if (open == std::u16string_view::npos) return kXmlNoPosition;
    // The position of the '<' itself is returned, not the one after the tag, because the calling
    // level compares the closing name with its own.
    if (open + 1 < text.size() && text[open + 1] == u'/') return open;
    bool handled = false;
    const XmlPosition reached = ParseNode(text, open, settings, handled);
    if (reached == kXmlNoPosition) return kXmlNoPosition;
    if (handled) return reached;
    // ParseNode began on a '<' and did not move, so this '<' opens an element.
    if (reached == open) break;
    at = reached;
  }

  XmlPosition name_end = xml_tree_cpp::FindAny(text, open + 1, u" />\t\r\n");
  if (name_end == kXmlNoPosition) name_end = text.size();
  xml_tree_cpp::SetString(text, open + 1, name_end, name);
  // Tested after the name is read, so the error can show it, and before any child is parsed, so
  // the recursion stops here.
  if (depth > kXmlMaxDepth) {
    xml_tree_cpp::Fail(settings, open, XML_ERR_TOO_DEEP,
                       u"<" + name + u"> is nested deeper than 256 elements.");
    return kXmlNoPosition;
  }
  at = ParseAttributes(text, name_end, settings);
  if (at == kXmlNoPosition) return kXmlNoPosition;

  if (text[at] == u'/') {
    if (at + 1 < text.size() && text[at + 1] == u'>') return at + 2;
    xml_tree_cpp::Fail(settings, at + 1, XML_ERR_NOT_CLOSED_ALONE, u"Element must be closed.");
    return kXmlNoPosition;
  }

  // At '>': the first run of text is the value (only while the value is blank).
  ++at;
  // The value is not cleared on entry, so a value the node already has is kept and the element's
  // text is then passed over.
  bool blank = IsBlank(value);
  // Moves `at` to the next '<' or the end of the text even when nothing is stored, so a blank run
  // cannot hold up the loop.
  auto take_value = [&] {
    const XmlPosition end = xml_tree_cpp::ScanToTagOpen(text, at);
    if (xml_tree_cpp::SetString(text, at, end, value, settings.trim, settings.escape)) {
      xml_tree_cpp::DecodeInPlace(value, settings);
      blank = IsBlank(value);
    }
    at = end;
  };
  if (blank) take_value();

  // A node that read no element (a closing tag, a comment or CDATA taken for this node) is
  // dropped; the next attempt reuses it.
  std::unique_ptr<XmlElement> child;
  while (at < text.size()) {
    // A child that was stored or refused by the filter has left the pointer null; one that read no
    // element is still here and is used again.
    if (child == nullptr) {
      child = std::make_unique<XmlElement>();
      child->parent = this;
      child->document = document;
      child->type = type;
    } else {
      child->value.clear();
    }
    const XmlPosition reached = child->ParseElementAt(text, at, settings, depth + 1);
    // Any failure below ends this level too; no attempt is made to go on with the next sibling.
    if (reached == kXmlNoPosition) return kXmlNoPosition;
    if (!child->name.empty()) {
      // Read whole: kept, or destroyed at once when the filter refuses it.
      if (xml_tree_cpp::Keeps(settings, *child)) {
        children.push_back(std::move(child));
      } else {
        child.reset();
      }
    }
    at = reached;

    if (at + 1 < text.size() && text[at] == u'<' && text[at + 1] == u'/') {
      // White space between `</` and the name is allowed and is not part of the compared name.
      const XmlPosition close_name = xml_tree_cpp::SkipWhite(text, at + 2);
      const XmlPosition close_end = xml_tree_cpp::FindAny(text, close_name, u" >");
      if (close_end == kXmlNoPosition) {
        xml_tree_cpp::Fail(settings, close_name, XML_ERR_NOT_CLOSED,
                           u"it must be closed with </" + name + u">");
        return kXmlNoPosition;
      }
      const std::u16string_view closing = text.substr(close_name, close_end - close_name);
      at = close_end + 1;
      // The comparison is exact, so `</A>` does not close `<a>`.
      if (closing == name) return at;
      // With `force`, a closing tag that does not fit is dropped and this element goes on: in
      // `<b></c></b>` the `</c>` is passed over and `</b>` closes b.
      if (!settings.force) {
        xml_tree_cpp::Fail(
            settings, at, XML_ERR_NOT_NESTED,
            u"'<" + name + u"> ... </" + std::u16string(closing) + u">' is not wel-formed.");
        return kXmlNoPosition;
      }
    } else if (blank && at < text.size() && text[at] != u'<') {
      // Text after a child becomes the value only if there was none before: `<a><b/>t</a>` has the
      // value `t`, while `<a>x<b/>t</a>` keeps `x` and the search for the next '<' passes over the
      // `t`.
      take_value();
    }
  }
  // Reached when the text ends before a closing tag; what was read still counts, so `<a><b/>`
  // gives a with the child b and returns 7.
  return text.size();
}

// --- XmlDocument ------------------------------------------------------------------------------

XmlDocument::XmlDocument() {
  type = XML_DOCUMENT;
  // New nodes copy this pointer from the node they are created under, so it has to be set before
  // anything is parsed or appended.
  document = this;
}

// The root is built outside the tree and added only on success. Declarations and comments met
// before a failure have already gone into the document and stay there, as do the children of an
// earlier Parse, because nothing is cleared here.
XmlPosition XmlDocument::Parse(std::u16string_view text, XmlParseSettings* parse_settings) {
  XmlParseSettings& used = parse_settings != nullptr ? *parse_settings : settings;
  auto root = std::make_unique<XmlElement>();
  root->parent = this;
  root->document = this;
  const XmlPosition reached = root->ParseElement(text, 0, used);
  if (reached == kXmlNoPosition) return kXmlNoPosition;
  // The root is kept without asking the filter. The reference survives the growth of the list when
  // ParseNode appends trailing comments, because the list stores pointers.
  XmlElement& kept = *children.emplace_back(std::move(root));
  bool handled = false;
  const XmlPosition after = kept.ParseNode(text, reached, used, handled);
  // Trouble after the root, such as an unterminated comment, does not undo the parse; the position
  // where the root ended is returned instead.
  return after != kXmlNoPosition ? after : reached;
}

XmlElement* XmlDocument::GetRoot() const {
  // Declarations, comments and CDATA sections share this list, so the type decides and not the
  // index.
  for (const auto& child : children)
    if (child->type == XML_ELEMENT) return child.get();
  return nullptr;
}

// --- Lookups ----------------------------------------------------------------------------------

XmlAttribute* XmlElement::GetAttributeRecord(std::u16string_view attribute_name) const {
  // The parser and AppendAttribute keep duplicate names, and the first one is found. Names compare
  // exactly, case included.
  for (const auto& attribute : attributes)
    if (attribute->name == attribute_name) return attribute.get();
  return nullptr;
}

// Null means that there is no such attribute; an attribute without a value gives a pointer to an
// empty string. The pointer goes into the tree and ends with the attribute.
const std::u16string* XmlElement::GetAttribute(std::u16string_view attribute_name) const {
  const XmlAttribute* attribute = GetAttributeRecord(attribute_name);
  return attribute != nullptr ? &attribute->value : nullptr;
}

XmlAttribute* XmlElement::GetAttributeAt(std::size_t index) const {
  return index < attributes.size() ? attributes[index].get() : nullptr;
}

XmlElement* XmlElement::GetChildAt(std::size_t index) const {
  return index < children.size() ? children[index].get() : nullptr;
}

// Looks at direct children only and answers the first match. Parsed comments and CDATA sections
// are found under `#COMMENT` and `#CDATA`.
XmlElement* XmlElement::GetChild(std::u16string_view child_name) const {
  for (const auto& child : children)
    if (child->name == child_name) return child.get();
  return nullptr;
}

const std::u16string* XmlElement::GetChildValue(std::u16string_view child_name) const {
  const XmlElement* child = GetChild(child_name);
  return child != nullptr ? &child->value : nullptr;
}

// Only the first child of that name is asked; a later one that has the attribute is not tried.
XmlAttribute* XmlElement::GetChildAttributeRecord(std::u16string_view child_name,
                                                  std::u16string_view attribute_name) const {
  const XmlElement* child = GetChild(child_name);
  return child != nullptr ? child->GetAttributeRecord(attribute_name) : nullptr;
}

const std::u16string* XmlElement::GetChildAttribute(std::u16string_view child_name,
                                                    std::u16string_view attribute_name) const {
  const XmlAttribute* attribute = GetChildAttributeRecord(child_name, attribute_name);
  return attribute != nullptr ? &attribute->value : nullptr;
}

std::vector<XmlElement*> XmlElement::GetChildren(std::u16string_view child_name) const {
  std::vector<XmlElement*> found;
  for (const auto& child : children)
    if (child->name == child_name) found.push_back(child.get());
  return found;
}

// Searches everything below this node in the order of the text; the node itself is not compared. A
// match is returned before its own descendants are looked at.
XmlElement* XmlElement::FindElement(std::u16string_view element_name) const {
  // Depth first without recursion: a stack of (node, next child index).
  std::vector<std::pair<const XmlElement*, std::size_t>> stack{{this, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->children.size()) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before the push below, which may move the stack's storage and leave
    // `node` and `next` dangling. They must not be used after it.
    XmlElement* child = node->children[next++].get();
    if (child->name == element_name) return child;
    stack.emplace_back(child, 0);
  }
  return nullptr;
}

// The nodes remain owned by this element. Because the list is separate, children can be detached
// while walking it, but an entry whose node was removed must not be followed.
std::vector<XmlElement*> XmlElement::CopyChildList() const {
  std::vector<XmlElement*> list;
  list.reserve(children.size());
  for (const auto& child : children) list.push_back(child.get());
  return list;
}

// --- Building and editing ---------------------------------------------------------------------

XmlElement* XmlElement::AppendChild(std::u16string_view child_name,
                                    std::u16string_view child_value) {
  auto child = std::make_unique<XmlElement>();
  child->name = child_name;
  child->value = child_value;
  child->parent = this;
  child->document = document;
  // The list owns the node, and the returned pointer stays valid while further children are added,
  // until this child is removed.
  return children.emplace_back(std::move(child)).get();
}

// Does not look for an attribute of the same name: a second one is added behind the first, and
// GetAttribute goes on answering the first.
XmlAttribute* XmlElement::AppendAttribute(std::u16string_view attribute_name,
                                          std::u16string_view attribute_value) {
  auto attribute = std::make_unique<XmlAttribute>();
  attribute->name = attribute_name;
  attribute->value = attribute_value;
  attribute->parent = this;
  return attributes.emplace_back(std::move(attribute)).get();
}

// Copies everything but the children. `other` must not lie below this node, because Clear would
// destroy it before it is read. The copied parent pointer does not put this node into that
// parent's list.
void XmlElement::CopyNode(const XmlElement& other) {
  if (&other == this) return;
  Clear();
  name = other.name;
  value = other.value;
  parent = other.parent;
  document = other.document;
  type = other.type;
  for (const auto& attribute : other.attributes) AppendAttribute(attribute->name, attribute->value);
}

void XmlElement::CopyBranch(const XmlElement& other) {
  // CopyNode makes the same test, but without this one the loop below would append to the very
  // list it walks.
  if (&other == this) return;
  CopyNode(other);
  for (const auto& child : other.children) AppendCopy(*child);
}

// The copy is finished before it is attached, so a node can be given a copy of itself or of one of
// its ancestors.
XmlElement* XmlElement::AppendCopy(const XmlElement& other) {
  auto copy = std::make_unique<XmlElement>();
  copy->CopyBranch(other);
  // Has to follow CopyBranch, which sets the parent of the source.
  copy->parent = this;
  return children.emplace_back(std::move(copy)).get();
}

// The detached node is destroyed on the spot with everything below it, so `child` must not be used
// after a true answer.
bool XmlElement::RemoveChild(const XmlElement* child) { return DetachChild(child) != nullptr; }

bool XmlElement::RemoveAttribute(const XmlAttribute* attribute) {
  return DetachAttribute(attribute) != nullptr;
}

// Compares addresses without following `child`, so null or a grandchild gives null and changes
// nothing. Ownership passes to the caller, and the node's parent and document pointers keep their
// old values.
std::unique_ptr<XmlElement> XmlElement::DetachChild(const XmlElement* child) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->get() == child) {
      std::unique_ptr<XmlElement> taken = std::move(*it);
      children.erase(it);
      return taken;
    }
  }
  return nullptr;
}

// Works like DetachChild: the caller owns the result, whose parent pointer still names this
// element.
std::unique_ptr<XmlAttribute> XmlElement::DetachAttribute(const XmlAttribute* attribute) {
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    if (it->get() == attribute) {
      std::unique_ptr<XmlAttribute> taken = std::move(*it);
      attributes.erase(it);
      return taken;
    }
  }
  return nullptr;
}

// --- Text -------------------------------------------------------------------------------------

std::u16string XmlElement::Write(XmlWriteOptions& options) const {
  // The options are not const because WriteTo uses their depth as its running indentation; it is
  // back at its starting value when this returns.
  std::u16string out;
  WriteTo(out, options);
  return out;
}

std::u16string XmlElement::Write() const {
  XmlWriteOptions options;
  return Write(options);
}

// The value is written after the children, whatever the order was in the parsed text: without line
// breaks, `<a>x<b/></a>` comes out as `<a><b/>x</a>`.
void XmlElement::WriteTo(std::u16string& out, XmlWriteOptions& options) const {
  if (type == XML_DOCUMENT) {
    for (const auto& child : children) child->WriteTo(out, options);
    return;
  }
  // The break goes before the node, so with `newline` set the output begins with an empty line.
  if (options.newline) {
    out += u"\r\n";
    xml_tree_cpp::AppendTabs(out, options.depth);
  }
  // Each attribute is followed by a blank, also the last one: with a double quote as the quote,
  // the tag reads `<a b="1" >`.
  auto write_attributes = [&] {
    if (!attributes.empty()) out.push_back(u' ');
    for (const auto& attribute : attributes) {
      out += attribute->name;
      out.push_back(u'=');
      out.push_back(static_cast<unsigned char>(options.quote));
      xml_tree_cpp::AppendEncoded(out, attribute->value, options);
      out.push_back(static_cast<unsigned char>(options.quote));
      out.push_back(u' ');
    }
  };
  switch (type) {
    case XML_DECLARATION:
      out += u"<?";
      out += name;
      write_attributes();
      out += u"?>";
      return;
    case XML_COMMENT:
      out += u"<!--";
      // Comment and CDATA bodies are written without encoding, matching ParseBody, which stores
      // them without decoding.
      out += value;
      out += u"-->";
      return;
    case XML_CDATA:
      out += u"<![CDATA[";
      out += value;
      out += u"]]>";
      return;
    default:
      break;
  }
  out.push_back(u'<');
  out += name;
  write_attributes();
  if (children.empty() && value.empty()) {
    out += u"/>";
    return;
  }
  out.push_back(u'>');
  // An element that holds only text stays on one line, as added breaks and tabs would become part
  // of its value when read back.
  const bool lines = options.newline && !children.empty();
  if (lines) ++options.depth;
  for (const auto& child : children) child->WriteTo(out, options);
  if (!value.empty()) {
    if (lines) {
      out += u"\r\n";
      xml_tree_cpp::AppendTabs(out, options.depth);
    }
    xml_tree_cpp::AppendEncoded(out, value, options);
  }
  if (lines) {
    out += u"\r\n";
    // The closing tag lines up with the opening one. From depth 0, a child is written at depth 1
    // with one tab, the closing tag gets none, and the depth returns to 0 for the next sibling.
    xml_tree_cpp::AppendTabs(out, options.depth - 1);
    --options.depth;
  }
  out += u"</";
  out += name;
  out.push_back(u'>');
}

std::u16string XmlElement::GetText(const XmlWriteOptions& options) const {
  std::u16string out;
  AppendTextTo(out, options);
  return out;
}

std::u16string XmlElement::GetText() const { return GetText(XmlWriteOptions{}); }

// A missing child and a child without text both give an empty string; use GetChild to tell them
// apart.
std::u16string XmlElement::GetChildText(std::u16string_view child_name,
                                        const XmlWriteOptions& options) const {
  const XmlElement* child = GetChild(child_name);
  return child != nullptr ? child->GetText(options) : std::u16string();
}

// Joins text in the writer's order, children first and the own value last: `<a>x<b>y</b></a>`
// gives `yx`. Declarations and comments add nothing, and CDATA is added without encoding.
void XmlElement::AppendTextTo(std::u16string& out, const XmlWriteOptions& options) const {
  switch (type) {
    case XML_DOCUMENT:
      for (const auto& child : children) child->AppendTextTo(out, options);
      return;
    case XML_CDATA:
      out += value;
      return;
    case XML_DECLARATION:
    case XML_COMMENT:
      return;
    default:
      break;
  }
  // The caller's options apply to this element's own value only; the text from its children is
  // taken with the defaults. A document, in contrast, hands the options on to its children.
  const XmlWriteOptions defaults;
  for (const auto& child : children) child->AppendTextTo(out, defaults);
  xml_tree_cpp::AppendEncoded(out, value, options);
}
