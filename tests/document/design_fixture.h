// Test fixtures for design-time modules: module types registered under test ids, a small
// container (child list, "IO Mod" lookup) standing in for the real one, and a loader for designs
// written by the design writer in the layout
//   int32 file version, child object references until null, Module_Info records until null.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/iterators.h"
#include "document/ug.h"
#include "engine/module_registry.h"

namespace wvtest {

// A registered module type built from pin descriptions.
class TestType : public Module_Info {
 public:
  TestType(std::u16string id, int flags, const std::vector<InterfaceObject>& dsp_pins,
           const std::vector<InterfaceObject>& gui_pins = {}, DspFactory dsp_factory = nullptr);
};

// Registers the type once (by id) and answers the registry's record.
Module_Info* RegisterTestType(std::u16string id, int flags,
                              const std::vector<InterfaceObject>& dsp_pins,
                              const std::vector<InterfaceObject>& gui_pins = {},
                              DspFactory dsp_factory = nullptr);
Module_Info* RegisterTestType(ModuleDatabase& registry, std::u16string id, int flags,
                              const std::vector<InterfaceObject>& dsp_pins,
                              const std::vector<InterfaceObject>& gui_pins = {},
                              DspFactory dsp_factory = nullptr);

InterfaceObject MakePin(int id, const char16_t* name, int direction, int datatype,
                        const char16_t* default_text = u"", const char16_t* metadata = u"",
                        int flags = 0);

// The types the document tests share.
struct TestTypes {
  Module_Info* osc;        // "T8 Osc": 0 Pitch (float in, "5"), 1 Audio Out, 2 Mode (enum in),
                           // 3 Mode Out (enum out), 4 Value Out (float out, editable)
  Module_Info* adder;      // "T8 Adder": 0 Input (audio in, auto-duplicate, auto-rename), 1 Output
  Module_Info* io_mod;     // "T8 IO Mod" (flag 0x4): 0 the spare I/O plug
  Module_Info* container;  // "T8 Container": 0 the spare I/O plug
  Module_Info* note_source;  // "T8 Note Source" (flag 0x20): 0 Polyphony, 1 Polyphony Reserve
  Module_Info* gui;          // "T8 Gui": 0 GUI float input, 1 GUI float output, 2 GUI enum out
  Module_Info* lists;        // "T8 Lists": enum inputs 0 Speed "Regular=2, Fast=5", 1 Speed Free
                             // (flag 0x4000), 2 Auto "{AUTO}", 3 Auto2 "{AUTO} "
  Module_Info* order;        // "T8 Order": GUI pins 5 and 2, DSP pins 1 and 0, I/O pin 7
  Module_Info* order_own;    // the same with flag 0x1000
};
// The shared types, registered in the process-wide registry once.
const TestTypes& Types();
// The same types registered in `registry` (a registry of the caller's own, as each fuzz input
// gets).
TestTypes RegisterTestTypes(ModuleDatabase& registry);

class TestContainer : public CUG, public IDocObContainer {
 public:
  explicit TestContainer(Module_Info* type = nullptr);
  ~TestContainer() override;

  const std::vector<CDocOb*>& GetChildList() override { return list_; }
  void RemoveChild(CDocOb* child) override;
  CUG* GetIoModule(bool create) override;

  // Takes the child: modules go to the front, wires to the end.
  CDocOb* AddChild(std::unique_ptr<CDocOb> child);
  template <typename T>
  T* Add(std::unique_ptr<T> child) {
    return static_cast<T*>(AddChild(std::move(child)));
  }
  // A new wire between two plugs, held by this container.
  CLine2* Connect(IPlug* a, IPlug* b);

 private:
  std::vector<CDocOb*> list_;
  std::vector<std::unique_ptr<CDocOb>> owned_;
};

// Reads the test layout, registering the design's module types in `registry` (by default the
// process-wide one). Throws wv::ArchiveError for a bad design.
//
// With WAVORIC_RECORD_DESIGNS set to a folder, every design given is also written there (named by
// a hash of its bytes): scripts/fuzz seeds the design fuzzer with the tests' own designs so.
std::unique_ptr<TestContainer> LoadTestDesign(std::span<const std::uint8_t> bytes);
std::unique_ptr<TestContainer> LoadTestDesign(std::span<const std::uint8_t> bytes,
                                              ModuleDatabase& registry);

}  // namespace wvtest
