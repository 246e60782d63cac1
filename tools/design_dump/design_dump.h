// Lists the objects of a design archive (plain or scrambled), one line per object in reading order,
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
  int cause = 0;           // the archive error's cause when reading failed on one (else 0)
  std::size_t offset = 0;  // where reading stopped
  std::string error;       // one line saying why, when !ok
};

// Reads a design (its document header, listed in one "document ..." line, then the top container
// and the module records), or one run of object references (starting with a class record), ended
// by a null reference or the end of the data; input that fails is unscrambled and read again (its
// listing then starts with "scrambled"). Input whose first bytes are neither a file version this
// reads nor a class record is "not a design file" ("a design of a newer release" for a newer file
// version), plain and unscrambled. An empty input, bytes left after the run, an archive error and
// any other failure (memory running out among them) make the result not ok; nothing is thrown.
// Quoted texts are cut to a few hundred characters, so the listing stays in proportion to the input
// even where many objects name one long text, and escaped as messages are (wv::EscapeMessageLine):
// no text of the design puts a control character on the terminal or a line into the listing.
DumpResult DumpDesign(std::span<const std::uint8_t> bytes);

// Reads a skins block (as the document header stores it) at the file version `version` and
// lists each skin with its images and text styles. No skin file is read.
DumpResult DumpSkins(std::span<const std::uint8_t> bytes, int version);

}  // namespace wvtools
