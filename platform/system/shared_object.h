// What kind of library a file holds, read from its first bytes. Only ELF shared objects built for
// this machine may be handed to the dynamic loader; a Windows library named by a design (or any
// other file) is reported instead of loaded.
#pragma once

#include <string>

namespace wv {

enum class LibraryFormat {
  kUnreadable,       // missing, unreadable or too short
  kElfThisMachine,   // an ELF shared object for this machine's architecture
  kElfOtherMachine,  // ELF, but another class, byte order, type or machine
  kWindows,          // a Windows (PE) library
  kOther,
};

// Any thread; reads at most 64 bytes.
LibraryFormat InspectLibraryFile(const std::string& native_path);

}  // namespace wv
