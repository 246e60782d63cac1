/*
 * Supplies the document tests with module types, a plain owning container and designs loaded from
 * bytes. Types are registered by id in a module database and looked up again from there, so
 * repeated registration yields the same type. TestContainer keeps its children twice, in an owning
 * list in order of arrival and in a raw list with modules ahead of wires, and adding or removing a
 * child updates both. LoadTestDesign fills such a container from an archive, then rebinds the
 * children to the registry, checks the links and initialises, in that order.
 */
#include "tests/document/design_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "document/design_load.h"
#include "document/file_version.h"
#include "document/line.h"
#include "platform/archive/archive.h"

namespace wvtest {

// Copies each pin into a table under the pin's own id, not its position in the list. A repeated id
// within one list replaces the earlier pin.
TestType::TestType(std::u16string id, int flags, const std::vector<InterfaceObject>& dsp_pins,
                   const std::vector<InterfaceObject>& gui_pins, DspFactory dsp_factory)
    : Module_Info(std::move(id)) {
  flags_ = flags;
  dsp_factory_ = dsp_factory;
  for (const InterfaceObject& pin : dsp_pins) {
    dsp_pins_[pin.GetId()] = std::make_unique<InterfaceObject>(pin);
  }
  for (const InterfaceObject& pin : gui_pins) {
    gui_pins_[pin.GetId()] = std::make_unique<InterfaceObject>(pin);
  }
}

Module_Info* RegisterTestType(std::u16string id, int flags,
                              const std::vector<InterfaceObject>& dsp_pins,
                              const std::vector<InterfaceObject>& gui_pins,
                              DspFactory dsp_factory) {
  return RegisterTestType(GetModuleDatabase(), std::move(id), flags, dsp_pins, gui_pins,
                          dsp_factory);
}

Module_Info* RegisterTestType(ModuleDatabase& registry, std::u16string id, int flags,
                              const std::vector<InterfaceObject>& dsp_pins,
                              const std::vector<InterfaceObject>& gui_pins,
                              DspFactory dsp_factory) {
  // An id that is already registered wins: the flags, pins and factory passed now are ignored. A
  // test that needs different pins must therefore use a new id or another registry.
  if (Module_Info* found = registry.FindModule(id)) return found;
  // The id is copied, not moved, because the lookup below still needs it. The registry takes
  // ownership, and callers get a plain pointer.
  registry.RegisterModule(std::make_unique<TestType>(id, flags, dsp_pins, gui_pins, dsp_factory));
  return registry.FindModule(id);
}

InterfaceObject MakePin(int id, const char16_t* name, int direction, int datatype,
                        const char16_t* default_text, const char16_t* metadata, int flags) {
  return InterfaceObject(
      id, PinDescriptionEntry{name, direction, datatype, default_text, metadata, flags, nullptr});
}

// Registers the set in the shared database on the first call; later calls return the same
// pointers.
const TestTypes& Types() {
  static const TestTypes types = RegisterTestTypes(GetModuleDatabase());
  return types;
}

TestTypes RegisterTestTypes(ModuleDatabase& registry) {
  constexpr int kIo = IO_IO_PIN | IO_AUTODUPLICATE | IO_DYNAMIC;
  TestTypes t;
  auto add = [&registry](std::u16string id, int flags, const std::vector<InterfaceObject>& dsp,
                         const std::vector<InterfaceObject>& gui = {}) {
    return RegisterTestType(registry, std::move(id), flags, dsp, gui);
  };
  t.osc =
      add(u"T8 Osc", 0,
          {MakePin(0, u"Pitch", DR_IN, DT_FLOAT, u"5"), MakePin(1, u"Audio Out", DR_OUT, DT_AUDIO),
           MakePin(2, u"Mode", DR_IN, DT_ENUM, u"0", u"Sine=0,Saw=1"),
           MakePin(3, u"Mode Out", DR_OUT, DT_ENUM, u"0", u"Sine=0,Saw=1"),
           MakePin(4, u"Value Out", DR_OUT, DT_FLOAT, u"", u"", IO_EDITABLE_OUTPUT)});
  t.adder = add(u"T8 Adder", 0,
                {MakePin(0, u"Input", DR_IN, DT_AUDIO, u"", u"", IO_AUTODUPLICATE | IO_RENAME),
                 MakePin(1, u"Output", DR_OUT, DT_AUDIO)});
  // CF_IO_MOD is the flag by which TestContainer::GetIoModule recognises this module.
  t.io_mod = add(u"T8 IO Mod", CF_IO_MOD, {MakePin(0, u"Spare", DR_IN, DT_AUDIO, u"", u"", kIo)});
  t.container = add(u"T8 Container", 0, {MakePin(0, u"Spare", DR_IN, DT_AUDIO, u"", u"", kIo)});
  t.note_source = add(u"T8 Note Source", CF_NOTESOURCE,
                      {MakePin(0, u"Polyphony", DR_IN, DT_INT, u"6"),
                       MakePin(1, u"Polyphony Reserve", DR_IN, DT_INT, u"2")});
  t.gui =
      add(u"T8 Gui", 0, {},
          {MakePin(0, u"Gui In", DR_IN, DT_FLOAT, u"", u"", IO_UI_COMMUNICATION),
           MakePin(1, u"Gui Out", DR_OUT, DT_FLOAT, u"", u"", IO_UI_COMMUNICATION),
           MakePin(2, u"Gui Enum Out", DR_OUT, DT_ENUM, u"", u"A=0,B=1,C=2", IO_UI_COMMUNICATION)});
  // The listed enum values have gaps: 2 and 5 are in the list, 3 is not. The first two pins differ
  // only in IO_NO_ENUM_TEST, the last two only in a trailing space.
  t.lists =
      add(u"T8 Lists", 0,
          {MakePin(0, u"Speed", DR_IN, DT_ENUM, u"2", u"Regular=2, Fast=5"),
           MakePin(1, u"Speed Free", DR_IN, DT_ENUM, u"2", u"Regular=2, Fast=5", IO_NO_ENUM_TEST),
           MakePin(2, u"Auto", DR_IN, DT_ENUM, u"0", u"{AUTO}"),
           MakePin(3, u"Auto2", DR_IN, DT_ENUM, u"0", u"{AUTO} ")});
  // Ids are deliberately out of order, 1, 0, 7 and 5, 2, and no id occurs in both lists. The two
  // types built from them differ only in CF_BUILT_IN_PINS.
  const std::vector<InterfaceObject> order_dsp = {
      MakePin(1, u"DSP1", DR_IN, DT_FLOAT), MakePin(0, u"DSP0", DR_IN, DT_FLOAT),
      MakePin(7, u"IO", DR_IN, DT_AUDIO, u"", u"", kIo)};
  const std::vector<InterfaceObject> order_gui = {
      MakePin(5, u"GUI5", DR_IN, DT_FLOAT, u"", u"", IO_UI_COMMUNICATION),
      MakePin(2, u"GUI2", DR_IN, DT_FLOAT, u"", u"", IO_UI_COMMUNICATION)};
  t.order = add(u"T8 Order", 0, order_dsp, order_gui);
  t.order_own = add(u"T8 Order Own", CF_BUILT_IN_PINS, order_dsp, order_gui);
  return t;
}

TestContainer::TestContainer(Module_Info* type) : CUG(type) {}

TestContainer::~TestContainer() {
  // Children go last first while the container still answers as their parent; each takes its
  // wires along. Wires, added after the modules, go first. Every search runs from the end, so
  // taking a container of many wires apart stays linear.
  while (!owned_.empty()) {
    // The child leaves both lists before it is destroyed, so a RemoveChild call from its
    // destructor finds nothing to release and cannot cause a second delete.
    std::unique_ptr<CDocOb> child = std::move(owned_.back());
    owned_.pop_back();
    auto listed = std::find(list_.rbegin(), list_.rend(), child.get());
    // A reverse iterator's base() is one element further on, hence the step first: for the last
    // element, next(rbegin()).base() is end() - 1.
    if (listed != list_.rend()) list_.erase(std::next(listed).base());
    if (dynamic_cast<CLine2*>(child.get()) != nullptr) {
      // Out of both lists already: the wire need not look for itself in them.
      child->Notify(kDocObGoingAway, nullptr);
      child->SetParent(nullptr);
    }
    // Destroying a module can remove its wires from owned_ as well, so the loop tests empty()
    // afresh and holds no iterator across this call.
    child.reset();
  }
}

// Announces the departure while the child is still listed, then drops it from both lists. A child
// found in neither is only notified.
void TestContainer::RemoveChild(CDocOb* child) {
  child->Notify(kDocObGoingAway, nullptr);
  auto listed = std::find(list_.rbegin(), list_.rend(), child);
  if (listed != list_.rend()) list_.erase(std::next(listed).base());
  auto owned = std::find_if(owned_.rbegin(), owned_.rend(),
                            [child](const auto& entry) { return entry.get() == child; });
  // Deleting the child is its caller's business (Delete, or a destructor already running).
  if (owned != owned_.rend()) {
    (void)owned->release();
    // The entry was released above, so erasing it deletes nothing.
    owned_.erase(std::next(owned).base());
  }
}

// Returns the first module in list order whose type has CF_IO_MOD; wires fail the cast and are
// skipped. Without a match it returns null, or with create set adds a new module that this
// container owns.
CUG* TestContainer::GetIoModule(bool create) {
  for (CDocOb* child : list_) {
    auto* module = dynamic_cast<CUG*>(child);
    if (module != nullptr && (module->GetModuleTypeFlags() & CF_IO_MOD)) return module;
  }
  if (!create) return nullptr;
  auto* io = Add(std::make_unique<CUG>(Types().io_mod));
  return io;
}

// Modules go to the front and wires to the back of list_, while owned_ keeps the order of arrival.
// Adding A, B and then wire w gives list_ B, A, w and owned_ A, B, w.
CDocOb* TestContainer::AddChild(std::unique_ptr<CDocOb> child) {
  CDocOb* added = child.get();
  added->AttachToParent(this);
  if (dynamic_cast<CLine2*>(added) != nullptr) {
    list_.push_back(added);
  } else {
    list_.insert(list_.begin(), added);
  }
  owned_.push_back(std::move(child));
  return added;
}

CLine2* TestContainer::Connect(IPlug* a, IPlug* b) {
  auto line = std::make_unique<CLine2>(a, b);
  return Add(std::move(line));
}

namespace design_fixture_cpp {
namespace {

// Writes the design into the folder named by WAVORIC_RECORD_DESIGNS, if any.
void RecordDesign(std::span<const std::uint8_t> bytes) {
  const char* folder = std::getenv("WAVORIC_RECORD_DESIGNS");
  if (folder == nullptr || *folder == 0) return;
  // The name comes from the content, so loading the same design again rewrites one file instead of
  // adding another. The folder must already exist, as ofstream doesn't create it.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
  std::ofstream(std::string(folder) + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace design_fixture_cpp

std::unique_ptr<TestContainer> LoadTestDesign(std::span<const std::uint8_t> bytes) {
  return LoadTestDesign(bytes, GetModuleDatabase());
}

std::unique_ptr<TestContainer> LoadTestDesign(std::span<const std::uint8_t> bytes,
                                              ModuleDatabase& registry) {
  // Done before any parsing, so a design whose load throws is recorded too.
  design_fixture_cpp::RecordDesign(bytes);
  static wv::ClassRegistry classes;
  // The static initialiser makes the registration run once per process, however many designs are
  // loaded.
  static const bool registered = (RegisterDocumentClasses(classes), true);
  (void)registered;
  wv::Archive archive(bytes, classes);
  const int version = archive.ReadInt();
  // The version is the first integer in the bytes and has to be in force before any object is
  // read.
  FileVersionScope scope(version);
  auto root = std::make_unique<TestContainer>();
  LoadedLinkCheck check;
  // A null object ends the list. The link check sees each object once, since repeats are skipped
  // before it.
  for (;;) {
    CDocOb* object = archive.ReadObjectOf<CDocOb>();
    if (object == nullptr) break;
    std::unique_ptr<CDocOb> child = archive.TakeObjectAs(object);
    if (child == nullptr) continue;  // listed twice
    if (auto* module = dynamic_cast<CUG*>(object)) check.AddModule(module);
    if (auto* line = dynamic_cast<CLine2*>(object)) check.AddWire(line);
    root->AddChild(std::move(child));
  }
  // Module descriptions follow the objects only in versions above 110000; 110000 itself has none.
  // They are loaded before rebinding so that children can be bound to them.
  if (version > 110000) registry.LoadFromArchive(archive);
  for (CDocOb* child : root->GetChildList()) child->RebindModuleInfo(registry);
  // Runs once all modules and wires are known; the wires it hands back join the container before
  // anything is initialised.
  for (auto& line : check.Run(archive)) root->AddChild(std::move(line));
  // Iterates over a copy, because a child that adds or removes others while initialising would
  // invalidate iterators into the live list.
  const std::vector<CDocOb*> children = root->GetChildList();
  for (CDocOb* child : children) child->Initialise(true);
  registry.DeleteDuplicates();
  return root;
}

}  // namespace wvtest
