// Writing a copy of an x86-64 ELF shared object with the design section added, replaced or
// removed, without binutils. The section is not loaded into memory (no flags, no address), so no
// segment changes: the loaded part of the file is copied as it is, every section that is not
// loaded is laid out again after it (the design section after them) and a new section header
// table ends the file. Bytes of the template that no section or segment names are dropped, as a
// linker's strip step would drop them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wvtools {

// `scrambled` null removes the design section. False with one line in `error` for a template that
// is not an x86-64 ELF shared object with section headers, whose tables do not fit, or that has
// more than one section named ".rsrc.WV1.165".
bool EmbedDesignSection(std::span<const std::uint8_t> template_bytes,
                        const std::vector<std::uint8_t>* scrambled, std::vector<std::uint8_t>& out,
                        std::string* error);

}  // namespace wvtools
