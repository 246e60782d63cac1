// Finishing a design load safely. Links read from a design (a plug's wires, a wire's ends, an I/O
// plug's partner) are untrusted until checked here, while the archive that read them still
// exists:
// - a plug keeps only the wires that name it as an end, each once;
// - a wire keeps only the ends that are plugs of a module of the design and list it back; a wire
//   from a plug to itself loses its input end;
// - an I/O partner link is kept only when it is mutual and not the plug itself; any other link is
//   broken on both sides;
// - a wire listed by a plug but held by no container ("owned by nobody") is adopted: taken from
//   the archive and handed to the caller, who puts it into a child list.
// Afterwards every checked object is trusted: destructors follow its links again.
//
// GUI thread only.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

class CUG;
class CLine2;
namespace wv {
class Archive;
}

class LoadedLinkCheck {
 public:
  void AddModule(CUG* module);
  void AddWire(CLine2* wire);
  // Runs the checks; answers the adopted wires.
  std::vector<std::unique_ptr<CLine2>> Run(wv::Archive& archive);

 private:
  std::vector<CUG*> modules_;
  std::vector<CLine2*> wires_;
};

// Registers the document's serialisable classes (CDocOb, CUG, CUG2, CLine2, the plugs and the
// description layers) and the engine's, and installs the module registry's design-object hooks
// (CreatePlainDesignObject, CreateGuiDesignObject), so that every registered module type has a
// design object, and builds the null values of the typed values (BuildNullValues). Call it
// before the built-in registrations are used; calling it again changes nothing.
namespace wv {
class ClassRegistry;
}
void RegisterDocumentClasses(wv::ClassRegistry& classes);
