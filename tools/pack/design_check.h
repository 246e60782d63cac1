// The one check the packer makes of a design before it packs it: does it load? Until the document
// reader of the design header exists, this is the whole-archive read that design-dump makes
// (every object read, nothing left over); the document's own load takes its place here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wvtools {

// `design` is an unscrambled design archive. False with one line in `error` when it does not
// load. Never throws.
bool CheckDesignLoads(std::span<const std::uint8_t> design, std::string* error);

}  // namespace wvtools
