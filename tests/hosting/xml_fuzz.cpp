// libFuzzer target for the XML tree (built by scripts/fuzz, not by CMake). The first byte picks
// the parse settings (force, trim, no decoding, no escape character); the rest is UTF-8 text,
// parsed from a block of exactly its length. The parse ends inside the text or fails; a parsed
// tree is written, read for its text, searched, and copied, and the copy writes the same text.
// The text is parsed again with a filter dropping every other node it is asked about: the same
// end and the same first error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "hosting/xml/xml_tree.h"
#include "platform/text/wide_string.h"

namespace {

// Refuses every other node; each one it is asked about hangs from the document.
class EveryOther final : public XmlNodeFilter {
 public:
  bool Keep(const XmlElement& node) override {
    const XmlElement* up = &node;
    while (up->parent != nullptr) up = up->parent;
    if (up->type != XML_DOCUMENT) std::abort();
    return (++asked_ & 1) == 0;
  }

 private:
  std::uint64_t asked_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::u16string wide =
      wv::Widen(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::vector<char16_t> exact(wide.begin(), wide.end());
  const std::u16string_view text(exact.data(), exact.size());

  XmlParseSettings settings;
  settings.force = (flags & 1) != 0;
  settings.trim = (flags & 2) != 0;
  settings.decode = (flags & 4) == 0;
  if ((flags & 8) != 0) settings.escape = 0;
  XmlDocument document;
  const XmlPosition reached = document.Parse(text, &settings);
  if (reached != kXmlNoPosition && reached > text.size()) std::abort();
  {
    EveryOther filter;
    XmlParseSettings filtered = settings;
    filtered.error = false;
    filtered.error_position = kXmlNoPosition;
    filtered.error_code = XML_ERR_NONE;
    filtered.error_text.clear();
    filtered.filter = &filter;
    XmlDocument thinned;
    if (thinned.Parse(text, &filtered) != reached || filtered.error != settings.error ||
        filtered.error_position != settings.error_position ||
        filtered.error_code != settings.error_code || filtered.error_text != settings.error_text) {
      std::abort();
    }
  }
  if (reached == kXmlNoPosition) return 0;

  XmlWriteOptions options;
  options.newline = (flags & 16) == 0;
  const std::u16string written = document.Write(options);
  if (options.depth != 0) std::abort();
  (void)document.GetText();
  if (const XmlElement* root = document.GetRoot()) (void)document.FindElement(root->name);
  XmlDocument copy;
  copy.CopyBranch(document);
  if (copy.Write(options) != written) std::abort();
  XmlDocument again;
  (void)again.Parse(written, &settings);
  return 0;
}
