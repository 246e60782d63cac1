// Lists the objects of an unscrambled design archive, one line per object in reading order,
// indented two spaces per level of nesting: the class name, then the module type id and the title
// where the object has them; a patch manager adds one line per stored parameter. Grows with each
// stored class that lands.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wvtools {

struct DumpResult {
  std::string listing;  // the lines read, also those before an error
  bool ok = true;
  int cause = 0;           // the archive error's cause when !ok
  std::size_t offset = 0;  // where reading stopped
};

// Reads object references until a null reference or the end of the data. (The document header
// in front of the top container is read here once the document's reader exists.)
DumpResult DumpDesign(std::span<const std::uint8_t> bytes);

// Reads a skins block (as the document header stores it) at the file version `version` and
// lists each skin with its images and text styles. No skin file is read.
DumpResult DumpSkins(std::span<const std::uint8_t> bytes, int version);

}  // namespace wvtools
