// Designs written by the design writer, loaded, walked, and refused when hostile.
#include <gtest/gtest.h>

#include <map>

#include "document/iterators.h"
#include "document/line.h"
#include "document/plug.h"
#include "platform/archive/archive.h"
#include "tests/document/design_fixture.h"
#include "tools/design_dump/design_dump.h"
#include "tools/design_writer/design_writer.h"

namespace design_load_test {
namespace {

using wvtest::LoadTestDesign;
using wvtest::Types;
using wvtools::Ref;
using wvtools::Writes;

// Goes both to the stream's head and to the writers of modules and wires, so a test that wants
// another version has to pass it in both places, as OldPinsLoad does.
constexpr int kVersion = 114500;

// Writes objects with the module type records in place at first use, back-references after.
struct Builder {
  // The version goes out first, as four bytes, so the object references start at byte 4.
  // DumpListsTheClasses relies on that offset.
  explicit Builder(int version = kVersion) : version(version) { w.out().WriteInt(version); }

  // Nothing is written here: the returned closure writes when the enclosing writer calls it. It
  // holds this builder by pointer, so the builder must stay alive and in place until then. Whether
  // the type is written whole or as a reference is decided at that moment, so with two "T8 Osc"
  // modules the one written first carries the record and the other refers to it.
  Writes DocOb(std::u16string type, int handle) {
    return [this, type, handle] {
      wvtools::WriteDocObPart(
          w, version,
          [this, type] {
            if (type.empty()) {
              // An empty id stands for no type; wires are written this way.
              w.WriteNull();
            } else if (auto it = types.find(type); it != types.end()) {
              w.WriteReference(it->second);
            } else {
              // Just the id is filled in. The loader finds the registered type by it, so the type
              // must be in the registry for a loaded module to have its pins.
              wvtools::ModuleInfoRecord record;
              record.id = type;
              types[type] = wvtools::WriteModuleInfo(w, record);
            }
          },
          handle);
    };
  }
  // The registry's description of pin `id` of `type`, written in place.
  Writes Desc(Module_Info* type, int id) {
    // The pin is looked up when the closure runs and dereferenced at once, so `id` must be a pin
    // that `type` has.
    return [this, type, id] { wvtools::WriteInterfaceObject(w, *type->FindPin(id)); };
  }
  // A new wire in place: the output end `from_index` (already written) to `to`.
  Writes NewLine(std::uint32_t& index, std::uint32_t& from_index, Writes to) {
    // Both indexes are captured by reference because they are not known yet when the closure is
    // made. In SmallDesign `out` is still 0 when NewLine is called, and the enclosing Plug sets it
    // just before the wire is written. The caller's variables must therefore outlive the writing.
    return [this, &index, &from_index, to] {
      // The index must be taken before the wire is written: `to` may write a plug in place whose
      // own wire list refers back to this wire.
      index = w.IndexOfNext("CLine2");
      wvtools::WriteLine2(
          w, version, DocOb(u"", 900), [this, &from_index] { w.WriteReference(from_index); }, to);
    };
  }
  // Sets `index` before the plug's content is written, so that its layers and wires can refer to
  // the plug while it is still being written. `index` must outlive the closure, and its value
  // means nothing until the closure has run.
  Writes Plug(std::uint32_t& index, Writes chain, std::vector<Writes> lines = {}) {
    return [this, &index, chain, lines] {
      index = w.IndexOfNext("CPlug4");
      wvtools::WritePlug4(w, chain, lines);
    };
  }
  // Closes both lists of the layout, the second one left empty, and takes the bytes out of the
  // writer, so it is the last call on a builder. A test that needs records in the second list has
  // to write the two ends itself.
  std::vector<std::uint8_t> Finish() {
    w.WriteNull();  // end of the children
    w.WriteNull();  // end of the module type records
    return w.TakeBytes();
  }

  int version;
  wvtools::DesignWriter w;
  // Stream index of the type record by type id, filled at the first use of a type.
  std::map<std::u16string, std::uint32_t> types;
};

// An oscillator whose audio output feeds an adder; the wire is met first inside the output's
// wire list and again in the child list. `extra` may add children before the list ends.
std::vector<std::uint8_t> SmallDesign() {
  const auto& t = Types();
  Builder b;
  std::uint32_t pitch = 0, out = 0, in = 0, spare = 0, sum = 0, line = 0;
  wvtools::ModuleFields osc_fields;
  osc_fields.title = u"Osc";
  // The writing nests: the output's wire list writes the wire in place, the wire writes its input
  // end in place, and that plug's list refers back to the wire. The adder's input is thus in the
  // stream before the adder itself.
  wvtools::WriteModule(
      b.w, kVersion, b.DocOb(u"T8 Osc", 11),
      {b.Plug(pitch, b.Desc(t.osc, 0)),
       b.Plug(out, b.Desc(t.osc, 1), {b.NewLine(line, out, b.Plug(in, b.Desc(t.adder, 0), {[&] {
                                                                    b.w.WriteReference(line);
                                                                  }}))})},
      osc_fields);
  (void)pitch;
  (void)out;
  wvtools::ModuleFields adder_fields;
  adder_fields.title = u"Sum";
  // The adder's first plug was already written inside the wire, so a reference suffices. The
  // second has the same description, pin 0, and no wire: it is the spare that an auto-duplicating
  // input keeps.
  wvtools::WriteModule(b.w, kVersion, b.DocOb(u"T8 Adder", 12),
                       {[&] { b.w.WriteReference(in); }, b.Plug(spare, b.Desc(t.adder, 0)),
                        b.Plug(sum, b.Desc(t.adder, 1))},
                       adder_fields);
  // The container's own mention of the wire. Without it the wire would be an orphan, the case
  // OrphanWire builds.
  b.w.WriteReference(line);
  return b.Finish();
}

TEST(DesignLoad, SmallDesignLoadsAndIsWalked) {
  (void)Types();
  const auto bytes = SmallDesign();
  auto root = LoadTestDesign(bytes);
  const auto& children = root->GetChildList();
  ASSERT_EQ(children.size(), 3u);
  // The container puts modules at the front and wires at the end, so the order is the reverse of
  // the writing for modules: the adder, written second, comes first.
  auto* sum = dynamic_cast<CUG*>(children[0]);
  auto* osc = dynamic_cast<CUG*>(children[1]);
  auto* line = dynamic_cast<CLine2*>(children[2]);
  ASSERT_TRUE(sum && osc && line);
  EXPECT_EQ(osc->GetTitle(), u"Osc");
  EXPECT_EQ(osc->GetModuleInfo(), Types().osc);  // rebound to the registry's record
  EXPECT_EQ(osc->GetHandle(), 11);

  IPlug* out = osc->FindPlugByName(u"Audio Out");
  IPlug* in = sum->GetPlug(0);
  // One wire object, known to both ends and to the container.
  ASSERT_EQ(out->GetLineCount(), 1);
  EXPECT_EQ(out->GetLines()[0], line);
  EXPECT_EQ(in->GetLines()[0], line);
  EXPECT_EQ(line->GetFrom(), out);
  EXPECT_EQ(line->GetTo(), in);
  // Both inputs share one description; what tells them apart is that the first has a wire.
  EXPECT_FALSE(in->IsSpare());
  EXPECT_TRUE(sum->GetPlug(1)->IsSpare());

  std::vector<CDocOb*> walked;
  it_doc_ob it(root.get());
  for (it.First(); !it.IsDone(); it.Next()) walked.push_back(it.CurrentItem());
  EXPECT_EQ(walked, children);

  it_plug_destinations to(out);
  to.First();
  ASSERT_FALSE(to.IsDone());
  EXPECT_EQ(to.CurrentItem(), in);
  to.Next();
  EXPECT_TRUE(to.IsDone());

  // Removing the adder takes its wire along and leaves the oscillator's output free.
  sum->Delete();
  EXPECT_EQ(out->GetLineCount(), 0);
  // Of the three children the adder and the wire are gone, and the oscillator remains.
  EXPECT_EQ(root->GetChildList().size(), 1u);
}

TEST(DesignLoad, DumpListsTheClasses) {
  // The dump reads one run of object references: start it after the version number and end it
  // before the (empty) list of module type records.
  const auto bytes = SmallDesign();
  // Six bytes are left out: the four of the version in front and the two of the closing null at
  // the end. For a design of 100 bytes the dump reads bytes 4 to 97, which still include the null
  // that ends the children.
  const auto dump = wvtools::DumpDesign(std::span(bytes).subspan(4, bytes.size() - 6));
  EXPECT_TRUE(dump.ok) << dump.cause;
  EXPECT_NE(dump.listing.find("CUG type=\"T8 Osc\" title=\"Osc\" plugs=2"), std::string::npos)
      << dump.listing;
  EXPECT_NE(dump.listing.find("CLine2 from=\"Audio Out\" to=\"Input\""), std::string::npos);
  EXPECT_NE(dump.listing.find("CPlug4 name=\"Pitch\" in type=6 lines=0"), std::string::npos);
}

TEST(DesignLoad, EveryCutOfTheDesignFailsCleanly) {
  const auto bytes = SmallDesign();
  // The full length is left out since that design loads. Even the longest cut lacks the last byte
  // of the closing null, so no prefix is a complete design.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::span<const std::uint8_t> part(bytes.data(), cut);
    EXPECT_THROW(LoadTestDesign(part), wv::ArchiveError) << "cut at " << cut;
  }
}

TEST(DesignLoad, OldPinsLoad) {
  const auto& t = Types();
  for (int version : {35, 36, 110000}) {
    Builder b(version);
    wvtools::ModuleFields fields;
    fields.title = u"Old";
    // The three pins cover an id the type has (0), one it lacks (40) and a negative one (-2). Each
    // old pin stores an id and a default text rather than a description.
    wvtools::WriteModule(b.w, version, b.DocOb(u"T8 Osc", 1),
                         {[&] { wvtools::WritePlug2(b.w, version, 0, u"3", {}); },
                          [&] { wvtools::WritePlug2(b.w, version, 40, u"", {}); },
                          [&] { wvtools::WritePlug2(b.w, version, -2, u"", {}); }},
                         fields);
    auto root = LoadTestDesign(b.Finish());
    auto* module = dynamic_cast<CUG*>(root->GetChildList().at(0));
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->GetPlugCount(), 3);
    EXPECT_EQ(module->GetTitle(), u"Old");
    // Old designs carry no module type in the object; the pins answer the empty description.
    module->SetModuleInfo(t.osc);
    // The name comes from the type set just above, through pin id 0, while the default is the
    // stored "3" and not the type's own "5".
    EXPECT_EQ(module->GetPlug(0)->GetName(), u"Pitch") << version;
    EXPECT_EQ(module->GetPlug(0)->GetDefaultValue(), u"3");
    // The type's pins are 0 to 4, so ids 40 and -2 find nothing and answer an empty name and
    // datatype 0 instead of failing.
    EXPECT_EQ(module->GetPlug(1)->GetName(), u"");
    EXPECT_EQ(module->GetPlug(1)->GetDatatype(), 0);
    EXPECT_EQ(module->GetPlug(2)->GetName(), u"");
  }
}

TEST(DesignLoad, NewPinsKeepTheirLayersAndTakeTheRegistryDescription) {
  const auto& t = Types();
  Builder b;
  std::uint32_t p0 = 0, p1 = 0, p2 = 0;
  wvtools::ModuleFields fields;
  // Pin 33 is not among the type's pins, so the registry has nothing to put in place of this
  // description.
  const InterfaceObject stale = wvtest::MakePin(33, u"Gone", DR_IN, DT_FLOAT);
  wvtools::WriteModule(
      b.w, kVersion, b.DocOb(u"T8 Osc", 1),
      {b.Plug(p0,
              [&] {
                // Layers are written from the outside in: a name over a default over the
                // description. The plug answers "Freq" from the first and "9" from the second, and
                // the description at the bottom is replaced by the registry's.
                wvtools::WriteNamableLayer(
                    b.w, [&] { wvtools::WriteDefaultLayer(b.w, b.Desc(t.osc, 0), u"9"); }, u"Freq");
              }),
       b.Plug(p1, [&] { wvtools::WriteInterfaceObject(b.w, stale); }),
       [&] {
         // The class name given here must match the one WritePlug4 is told to write below.
         p2 = b.w.IndexOfNext("CPlugSdk2Dynamic");
         wvtools::WritePlug4(
             b.w, [&] { wvtools::WriteSelfContained(b.w, 30, false, u"Dyn", DT_INT, DR_OUT); }, {},
             "CPlugSdk2Dynamic");
       }},
      fields);
  auto root = LoadTestDesign(b.Finish());
  auto* module = dynamic_cast<CUG*>(root->GetChildList().at(0));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetPlug(0)->GetName(), u"Freq");
  EXPECT_EQ(module->GetPlug(0)->GetDefaultValue(), u"9");
  EXPECT_EQ(dynamic_cast<CPlug4*>(module->GetPlug(0))->LastLayer(), t.osc->FindPin(0));
  // A stored description whose pin the type no longer has stays as stored.
  EXPECT_EQ(module->GetPlug(1)->GetName(), u"Gone");
  EXPECT_EQ(module->GetPlug(2)->GetName(), u"Dyn");
  EXPECT_TRUE(dynamic_cast<CPlugSdk2Dynamic*>(module->GetPlug(2)) != nullptr);
}

// Hostile designs: each is refused with an archive error or repaired, never a crash or a hang.
struct Hostile {
  const char* name;
  // A plain function pointer, so builders that take an argument, such as IoPartners, are wrapped
  // in lambdas without captures.
  std::vector<std::uint8_t> (*make)();
  int cause;  // 0: loads (repaired)
};

std::vector<std::uint8_t> LoopingChain() {
  Builder b;
  std::uint32_t plug = 0;
  wvtools::WriteModule(
      b.w, kVersion, b.DocOb(u"T8 Osc", 1),
      {b.Plug(plug,
              [&] {
                // The name layer's index is taken before it is written, so the default layer
                // inside it can name it as the next layer. The chain runs name, default, name and
                // so on without an end; a loader that simply followed it would hang.
                const std::uint32_t self = b.w.IndexOfNext("Plug_decorator_namable");
                wvtools::WriteNamableLayer(
                    b.w, [&] { wvtools::WriteDefaultLayer(b.w, Ref(b.w, self), u"x"); }, u"Loop");
              })},
      {});
  return b.Finish();
}

// The second plug's default layer names the first plug where a further layer or a description
// belongs. The object exists but has the wrong class, hence the bad class cause.
std::vector<std::uint8_t> ChainThroughAnotherPlug() {
  Builder b;
  std::uint32_t first = 0, second = 0;
  wvtools::WriteModule(
      b.w, kVersion, b.DocOb(u"T8 Osc", 1),
      {b.Plug(first, b.Desc(Types().osc, 0)),
       b.Plug(second, [&] { wvtools::WriteDefaultLayer(b.w, Ref(b.w, first), u"x"); })},
      {});
  return b.Finish();
}

// Both plugs name one name layer. A layer belongs to a single plug, unlike a pin description,
// which many plugs may name.
std::vector<std::uint8_t> LayerSharedByTwoPlugs() {
  Builder b;
  std::uint32_t first = 0, second = 0, layer = 0;
  wvtools::WriteModule(
      b.w, kVersion, b.DocOb(u"T8 Osc", 1),
      {b.Plug(first,
              [&] { layer = wvtools::WriteNamableLayer(b.w, b.Desc(Types().osc, 0), u"Shared"); }),
       b.Plug(second, [&] { b.w.WriteReference(layer); })},
      {});
  return b.Finish();
}

std::vector<std::uint8_t> WireWithMissingEnd() {
  Builder b;
  std::uint32_t out = 0, line = 0;
  // The wire has its output end and is in the child list, but its input end is null. The loader
  // keeps such a wire and leaves the end empty.
  wvtools::WriteModule(
      b.w, kVersion, b.DocOb(u"T8 Osc", 1),
      {b.Plug(out, b.Desc(Types().osc, 1), {b.NewLine(line, out, [&] { b.w.WriteNull(); })})}, {});
  b.w.WriteReference(line);
  return b.Finish();
}

std::vector<std::uint8_t> WireNotListedBack() {
  // The adder's input names the wire, but the wire names another plug as its input end.
  Builder b;
  std::uint32_t out = 0, in = 0, other = 0, line = 0;
  // Both plugs listed by the module list the wire, but its input end is `other`, a plug written
  // inside the wire that no module lists. Loading clears that end and takes the wire off the Pitch
  // plug's list.
  wvtools::WriteModule(b.w, kVersion, b.DocOb(u"T8 Osc", 1),
                       {b.Plug(out, b.Desc(Types().osc, 1),
                               {b.NewLine(line, out, b.Plug(other, b.Desc(Types().adder, 0)))}),
                        b.Plug(in, b.Desc(Types().osc, 0), {[&] { b.w.WriteReference(line); }})},
                       {});
  b.w.WriteReference(line);
  return b.Finish();
}

std::vector<std::uint8_t> OrphanWire() {
  // The wire is listed by both plugs but by no container.
  Builder b;
  std::uint32_t out = 0, in = 0, line = 0;
  // The wire joins two plugs of the same module, Value Out to Pitch, and both ends agree. No
  // reference to it follows the module, which is what leaves it out of the child list.
  wvtools::WriteModule(
      b.w, kVersion, b.DocOb(u"T8 Osc", 1),
      {b.Plug(out, b.Desc(Types().osc, 4),
              {b.NewLine(line, out,
                         b.Plug(in, b.Desc(Types().osc, 0), {[&] { b.w.WriteReference(line); }}))}),
       [&] { b.w.WriteReference(in); }},
      {});
  return b.Finish();
}

std::vector<std::uint8_t> IoPartners(int kind) {
  // kind 0: partner does not point back; 1: self partner; 2: unknown datatype; 3: mutual.
  Builder b;
  std::uint32_t first = 0, second = 0;
  // As in Builder::Plug, the index is set before the plug is written, so a partner written in
  // place inside it can point back.
  auto io = [&](std::uint32_t& index, Writes partner, int datatype) {
    return [&, partner, datatype] {
      index = b.w.IndexOfNext("CPlugIO4");
      wvtools::WritePlugIO4(b.w, b.Desc(Types().container, 0), {}, DR_IN, datatype, partner);
    };
  };
  Writes partner_of_first;
  if (kind == 1) {
    partner_of_first = [&] { b.w.WriteReference(first); };
  } else if (kind == 3) {
    // The mutual pair: the first plug writes the second in place as its partner, and the second
    // refers back to the first.
    partner_of_first = io(
        second, [&] { b.w.WriteReference(first); }, DT_AUDIO);
  } else {
    // Kinds 0 and 2 share this partner, which names no partner of its own. Kind 2 is refused for
    // its datatype, so the one-sided link matters to kind 0 alone.
    partner_of_first = io(
        second, [&] { b.w.WriteNull(); }, DT_AUDIO);
  }
  wvtools::WriteModule(b.w, kVersion, b.DocOb(u"T8 Container", 1),
                       {io(first, partner_of_first, kind == 2 ? 7 : DT_AUDIO)}, {});
  // The second plug needs a module of its own in the designs that are to load. Kind 1 has no
  // second plug, and kind 2 fails before it would matter.
  if (kind == 0 || kind == 3) {
    wvtools::WriteModule(b.w, kVersion, b.DocOb(u"T8 IO Mod", 2),
                         {[&] { b.w.WriteReference(second); }}, {});
  }
  return b.Finish();
}

std::vector<std::uint8_t> NegativePlugCount() {
  Builder b;
  // Written by hand, since WriteModule takes a list of plugs and so cannot state a negative count.
  // The module's remaining fields are absent: the load has to stop at the count.
  b.w.BeginObject("CUG");
  b.DocOb(u"T8 Osc", 1)();
  b.w.out().WriteInt(-1);
  return b.Finish();
}

std::vector<std::uint8_t> NullPlugEntry() {
  Builder b;
  wvtools::WriteModule(b.w, kVersion, b.DocOb(u"T8 Osc", 1), {[&] { b.w.WriteNull(); }}, {});
  return b.Finish();
}

// The second module refers to the plug the first one wrote. A plug has one owning module, so the
// second claim is refused.
std::vector<std::uint8_t> PlugOwnedByTwoModules() {
  Builder b;
  std::uint32_t plug = 0;
  wvtools::WriteModule(b.w, kVersion, b.DocOb(u"T8 Osc", 1), {b.Plug(plug, b.Desc(Types().osc, 0))},
                       {});
  wvtools::WriteModule(b.w, kVersion, b.DocOb(u"T8 Osc", 2), {[&] { b.w.WriteReference(plug); }},
                       {});
  return b.Finish();
}

std::vector<std::uint8_t> ModuleAsPlug() {
  Builder b;
  std::uint32_t module = 0;
  // Taken before the module is written, so its plug list can name the module itself while that is
  // still being read.
  module = b.w.IndexOfNext("CUG");
  wvtools::WriteModule(b.w, kVersion, b.DocOb(u"T8 Osc", 1), {[&] { b.w.WriteReference(module); }},
                       {});
  return b.Finish();
}

TEST(DesignLoad, HostileDesignsAreRefusedOrRepaired) {
  (void)Types();
  // The causes are checked exactly, so a design refused for another reason than the one it was
  // built for fails the test.
  const Hostile cases[] = {
      {"looping chain", &LoopingChain, wv::kArchiveBadIndex},
      {"chain through another plug", &ChainThroughAnotherPlug, wv::kArchiveBadClass},
      {"layer shared by two plugs", &LayerSharedByTwoPlugs, wv::kArchiveBadIndex},
      {"negative plug count", &NegativePlugCount, wv::kArchiveGeneric},
      {"null plug entry", &NullPlugEntry, wv::kArchiveBadClass},
      {"plug owned by two modules", &PlugOwnedByTwoModules, wv::kArchiveBadIndex},
      {"module as its own plug", &ModuleAsPlug, wv::kArchiveBadClass},
      {"unknown I/O datatype", [] { return IoPartners(2); }, wv::kArchiveGeneric},
      {"wire with a missing end", &WireWithMissingEnd, 0},
      {"wire not listed back", &WireNotListedBack, 0},
      {"orphan wire", &OrphanWire, 0},
      {"non-mutual partner", [] { return IoPartners(0); }, 0},
      {"self partner", [] { return IoPartners(1); }, 0},
  };
  for (const Hostile& c : cases) {
    const auto bytes = c.make();
    if (c.cause != 0) {
      try {
        LoadTestDesign(bytes);
        ADD_FAILURE() << c.name << " loaded";
      } catch (const wv::ArchiveError& error) {
        EXPECT_EQ(error.cause(), c.cause) << c.name;
      }
    } else {
      EXPECT_NO_THROW(LoadTestDesign(bytes)) << c.name;
    }
    // Every cut of a hostile design fails cleanly as well.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 3) {
      EXPECT_THROW(LoadTestDesign(std::span(bytes.data(), cut)), wv::ArchiveError) << c.name;
    }
  }
}

TEST(DesignLoad, RepairedLinks) {
  {
    auto root = LoadTestDesign(WireWithMissingEnd());
    auto* line = dynamic_cast<CLine2*>(root->GetChildList().back());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetTo(), nullptr);
    // A wire without an input end gives the walk no destination, so it is done at once rather than
    // yielding a null plug.
    it_plug_destinations it(line->GetFrom());
    it.First();
    EXPECT_TRUE(it.IsDone());
  }
  {
    auto root = LoadTestDesign(WireNotListedBack());
    auto* osc = dynamic_cast<CUG*>(root->GetChildList().front());
    auto* line = dynamic_cast<CLine2*>(root->GetChildList().back());
    EXPECT_EQ(line->GetTo(), nullptr);  // the stray plug belongs to no module
    EXPECT_EQ(osc->FindPlugByName(u"Pitch")->GetLineCount(), 0);
  }
  {
    auto root = LoadTestDesign(OrphanWire());
    ASSERT_EQ(root->GetChildList().size(), 2u);  // the wire was adopted
    auto* line = dynamic_cast<CLine2*>(root->GetChildList().back());
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->IsComplete());
    EXPECT_EQ(line->GetParent(), root.get());
  }
  for (int kind : {0, 1}) {
    auto root = LoadTestDesign(IoPartners(kind));
    // Modules are added at the front, so the container, written before the I/O module, is the last
    // child; for the self partner it is the sole one.
    auto* container = dynamic_cast<CUG*>(root->GetChildList().back());
    auto* io = dynamic_cast<CPlugIO4*>(container->GetPlug(0));
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetIoPartner(), nullptr) << kind;
  }
  {
    auto root = LoadTestDesign(IoPartners(3));
    auto* container = dynamic_cast<CUG*>(root->GetChildList().back());
    auto* io = dynamic_cast<CPlugIO4*>(container->GetPlug(0));
    ASSERT_NE(io->GetIoPartner(), nullptr);
    // The control for the two cases above: a link that both sides confirm survives the load.
    EXPECT_EQ(io->GetIoPartner()->GetIoPartner(), io);
  }
}

}  // namespace

namespace {

// The plug's stored description is owned by a module type record that the registry sets aside as
// a duplicate and deletes after the load: the plug must not depend on it.
TEST(DesignLoad, StoredDescriptionOutlivesItsDuplicateRecord) {
  (void)Types();
  Builder b;
  std::uint32_t plug = 0, description = 0, ends_null = 0;
  wvtools::WriteModule(
      b.w, kVersion, b.DocOb(u"T8 Osc", 1),
      {b.Plug(plug,
              [&] {
                // The description is first written inside the plug's chain, and its index is kept
                // so the type record further down can name the same object.
                description = wvtools::WriteInterfaceObject(
                    b.w, wvtest::MakePin(33, u"Gone", DR_IN, DT_FLOAT));
              }),
       b.Plug(ends_null, [&] { wvtools::WriteNamableLayer(b.w, {}, u"Open end"); })},
      {});
  // Finish would close the record list empty, so both ends are written by hand with a record
  // between them.
  b.w.WriteNull();  // end of the children
  b.w.BeginObject("Module_Info");
  // The id of a type that is already registered, which makes this record a duplicate.
  b.w.out().WriteString(u"T8 Osc");
  b.w.out().WriteInt(0);
  b.w.out().WriteInt(0);
  b.w.out().WriteInt(0);
  b.w.out().WriteInt(1);
  b.w.WriteReference(description);  // the record takes the plug's stored description
  b.w.out().WriteInt(0);
  b.w.out().WriteInt(0);
  b.w.WriteNull();
  auto root = LoadTestDesign(b.w.TakeBytes());  // deletes the set-aside record
  auto* module = dynamic_cast<CUG*>(root->GetChildList().at(0));
  ASSERT_NE(module, nullptr);
  // Read after the load has deleted the duplicate record; a plug still pointing into that record
  // would be reading freed memory here.
  EXPECT_EQ(module->GetPlug(0)->GetName(), u"Gone");
  EXPECT_EQ(module->GetPlug(0)->GetDatatype(), DT_FLOAT);
  // A chain that ends without a complete description answers as the empty one below its layers.
  EXPECT_EQ(module->GetPlug(1)->GetName(), u"Open end");
  EXPECT_EQ(module->GetPlug(1)->GetDatatype(), 0);
}

}  // namespace

}  // namespace design_load_test
