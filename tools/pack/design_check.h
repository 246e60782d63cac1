// The one check the packer makes of a design before it packs it: does it load? It is the
// document's own load (CWavoricDocVST::LoadFromBytes: header, tree, link checks) with the built-in
// module types registered, the hosted plug-ins the design names looked for but not loaded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wvtools {

// `design` is an unscrambled design archive. False with one line in `error` when it does not
// load (why), or when the load ends before the design does (the count of bytes left). Message boxes
// the load raises are kept out of the tool's output; the first of them is the error when the load
// fails. When it loads, `warnings` (when given) gets a line for each plug-in the design names
// that this machine lacks (neither among the design's files nor where the plug-in looks, or a
// Windows library), in the words the plug-in's own load would use, escaped as a message. Never
// throws.
bool CheckDesignLoads(std::span<const std::uint8_t> design, std::string* error,
                      std::vector<std::string>* warnings = nullptr);

}  // namespace wvtools
