// The one check the packer makes of a design before it packs it: does it load? It is the
// document's own load (CWavoricDocVST::LoadFromBytes: header, tree, link checks) with the built-in
// module types registered.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wvtools {

// `design` is an unscrambled design archive. False with one line in `error` when it does not
// load (why), or when the load ends before the design does (the count of bytes left). Message boxes
// the load raises are kept out of the tool's output; the first of them is the error when the load
// fails. Never throws.
bool CheckDesignLoads(std::span<const std::uint8_t> design, std::string* error);

}  // namespace wvtools
