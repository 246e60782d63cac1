// A small XML tree over UTF-16 text: a lenient parser that turns a text into XmlElement nodes
// with XmlAttribute records, lookups, copies, and a writer that turns a tree back into text. It
// serves the module XML description of external modules.
//
// The parser skips text before the first element, keeps only the first run of text of an
// element, and records only the first error it meets. It knows no DTD, namespaces or numeric
// character references. Positions are indexes into the parsed text; kXmlNoPosition stands for a
// step that failed. Every scan stops at the end of the text, and elements nest at most
// kXmlMaxDepth deep (deeper ones fail with XML_ERR_TOO_DEEP), so no input can read past the text
// or exhaust the stack.
//
// Any thread, one tree per thread at a time. Parsing, writing and editing allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using XmlPosition = std::size_t;
inline constexpr XmlPosition kXmlNoPosition = std::numeric_limits<std::size_t>::max();
// The deepest element nesting the parser accepts (the root is at depth 1).
inline constexpr int kXmlMaxDepth = 256;

enum XmlNodeType : std::int32_t {
  XML_ELEMENT = 0,      // element with attributes, children and a text value
  XML_DECLARATION = 1,  // "<?" name attributes "?>"
  XML_COMMENT = 2,      // "<!--" value "-->", named "#COMMENT"
  XML_CDATA = 3,        // "<![CDATA[" value "]]>", named "#CDATA"
  XML_DOCUMENT = 4,     // the invisible root: its children are written one after the other
};

enum XmlParseError : std::int32_t {
  XML_ERR_NONE = 0,
  XML_ERR_NOT_CLOSED_ALONE = 1,  // "Element must be closed."
  XML_ERR_NOT_CLOSED = 2,        // "it must be closed with </%s>"
  XML_ERR_NOT_NESTED = 3,        // "'<%s> ... </%s>' is not wel-formed."
  XML_ERR_ATTRIBUTE = 4,         // "<%s> attribute has error "
  XML_ERR_TOO_DEEP = 5,          // "<%s> is nested deeper than 256 elements."
};

// One row of an entity table: a character and the reference that stands for it.
struct XmlEntity {
  char16_t character = 0;
  char16_t reference[10] = {};  // at most 9 characters, zero-terminated
  std::int32_t length = 0;      // characters of the reference
};
using XmlEntityTable = std::vector<XmlEntity>;

// &amp; &quot; &apos; &lt; &gt;, in this order; shared by every settings and options record
// that is not given another table.
const XmlEntityTable& DefaultXmlEntities();

class XmlElement;

// What a reader keeps of a parse. The parser asks it about every node it has read, just before
// the node joins its parent: an element once its attributes, value and children are read (its
// ancestors, still being read, are there through `parent` with their names and attributes), a
// comment, CDATA section or declaration once read. A node refused is destroyed at once, so what
// a reader will never look at does not build up while the rest of the text is parsed. The root
// element is not asked about. Refusing changes nothing else of the parse: the same text is read,
// with the same errors and positions.
class XmlNodeFilter {
 public:
  virtual bool Keep(const XmlElement& node) = 0;

 protected:
  ~XmlNodeFilter() = default;
};

struct XmlParseSettings {
  bool trim = false;   // strip white space around element and attribute values
  bool decode = true;  // replace entity references in values by their characters
  const XmlEntityTable* entities = &DefaultXmlEntities();
  char16_t escape = u'\\';  // dropped from values, the character after it kept as it is; 0: none
  bool force = false;       // accept a closing tag whose name differs from the element's
  XmlNodeFilter* filter = nullptr;  // not owned; null: every node is kept
  // Set by the first error of a parse only; the caller resets them between parses.
  bool error = false;
  XmlPosition error_position = kXmlNoPosition;
  XmlParseError error_code = XML_ERR_NONE;
  std::u16string error_text;
};

struct XmlWriteOptions {
  bool newline = true;  // every node on a new line ("\r\n"), indented by tabs
  bool encode = true;   // entity references for the table's characters in values
  char quote = '"';     // around attribute values
  const XmlEntityTable* entities = &DefaultXmlEntities();
  std::int32_t depth = 0;  // current indentation, back at its start after a whole write
};

class XmlDocument;

struct XmlAttribute {
  std::u16string name;
  std::u16string value;
  XmlElement* parent = nullptr;  // not owned
};

// One node of any type. Owns its children and attributes.
class XmlElement {
 public:
  XmlElement() = default;
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;
  // Destroys the descendants without recursion, however deep a built tree is.
  virtual ~XmlElement();

  std::u16string name;
  std::u16string value;
  XmlElement* parent = nullptr;  // not owned; a top-level element's is the document
  std::vector<std::unique_ptr<XmlElement>> children;
  std::vector<std::unique_ptr<XmlAttribute>> attributes;
  XmlNodeType type = XML_ELEMENT;
  XmlDocument* document = nullptr;  // not owned; null for a tree built without one

  // Parsing. Each returns the position after what it consumed, or kXmlNoPosition.
  // One element (with the comments, CDATA and declarations before it) into this node.
  XmlPosition ParseElement(std::u16string_view text, XmlPosition from, XmlParseSettings& settings);
  // Attributes up to '>' or '/'; the second form stops at `end` instead.
  XmlPosition ParseAttributes(std::u16string_view text, XmlPosition from,
                              XmlParseSettings& settings);
  XmlPosition ParseAttributes(std::u16string_view text, XmlPosition from, XmlPosition end,
                              XmlParseSettings& settings);
  // Declarations, comments and CDATA sections; `handled` is set when a comment or CDATA section
  // was taken for this node's parent element.
  XmlPosition ParseNode(std::u16string_view text, XmlPosition from, XmlParseSettings& settings,
                        bool& handled);
  XmlPosition ParseDeclaration(std::u16string_view text, XmlPosition from,
                               XmlParseSettings& settings);
  XmlPosition ParseComment(std::u16string_view text, XmlPosition from, XmlParseSettings& settings);
  XmlPosition ParseCData(std::u16string_view text, XmlPosition from, XmlParseSettings& settings);

  // Lookups (names compared exactly); null or "" when nothing matches.
  const std::u16string* GetAttribute(std::u16string_view attribute_name) const;
  XmlAttribute* GetAttributeRecord(std::u16string_view attribute_name) const;
  XmlAttribute* GetAttributeAt(std::size_t index) const;
  XmlElement* GetChildAt(std::size_t index) const;
  std::size_t GetChildCount() const { return children.size(); }
  XmlElement* GetChild(std::u16string_view child_name) const;
  const std::u16string* GetChildValue(std::u16string_view child_name) const;
  XmlAttribute* GetChildAttributeRecord(std::u16string_view child_name,
                                        std::u16string_view attribute_name) const;
  const std::u16string* GetChildAttribute(std::u16string_view child_name,
                                          std::u16string_view attribute_name) const;
  std::vector<XmlElement*> GetChildren(std::u16string_view child_name) const;
  // Depth first, each child before its own descendants; the first match.
  XmlElement* FindElement(std::u16string_view element_name) const;
  std::vector<XmlElement*> CopyChildList() const;

  // Building and editing.
  XmlElement* AppendChild(std::u16string_view child_name, std::u16string_view child_value = {});
  XmlAttribute* AppendAttribute(std::u16string_view attribute_name,
                                std::u16string_view attribute_value = {});
  // A deep copy of `other` as the last child.
  XmlElement* AppendCopy(const XmlElement& other);
  // Clears this node, then takes `other`'s name, value, parent, document, type and attributes.
  void CopyNode(const XmlElement& other);
  // CopyNode, then copies of all of `other`'s descendants.
  void CopyBranch(const XmlElement& other);
  bool RemoveChild(const XmlElement* child);
  bool RemoveAttribute(const XmlAttribute* attribute);
  std::unique_ptr<XmlElement> DetachChild(const XmlElement* child);
  std::unique_ptr<XmlAttribute> DetachAttribute(const XmlAttribute* attribute);
  // Destroys all children and attributes.
  void Clear();

  // The node and its descendants as XML text.
  std::u16string Write(XmlWriteOptions& options) const;
  std::u16string Write() const;
  // The text content without markup.
  std::u16string GetText(const XmlWriteOptions& options) const;
  std::u16string GetText() const;
  std::u16string GetChildText(std::u16string_view child_name, const XmlWriteOptions& options) const;

 private:
  XmlPosition ParseElementAt(std::u16string_view text, XmlPosition from, XmlParseSettings& settings,
                             int depth);
  void WriteTo(std::u16string& out, XmlWriteOptions& options) const;
  void AppendTextTo(std::u16string& out, const XmlWriteOptions& options) const;
};

// The invisible root: its children are the root element and the declarations, comments and
// CDATA sections around it.
class XmlDocument : public XmlElement {
 public:
  XmlDocument();

  // Used by Parse when it is given no settings.
  XmlParseSettings settings;

  // One root element with what surrounds it, appended to the children; the position after what
  // was consumed, or kXmlNoPosition (the partial root destroyed, the settings carrying the
  // error).
  XmlPosition Parse(std::u16string_view text, XmlParseSettings* parse_settings = nullptr);
  // The first child that is an element.
  XmlElement* GetRoot() const;
};

std::u16string DecodeEntities(std::u16string_view text, const XmlEntityTable& table);
std::u16string DecodeEntities(std::u16string_view text);
std::u16string EncodeEntities(std::u16string_view text, const XmlEntityTable& table);
std::u16string EncodeEntities(std::u16string_view text);
// True when the text is empty once white space is removed from both ends.
bool IsBlank(std::u16string_view text);
