// The patch manager: program selection and its order of effects, names, the host controls,
// creating and finding parameters, the parameter iterator, the host parameter list, the stored
// design form, and the DSP-side twin in a running engine (values, panel edits and MIDI learn
// going round between the two halves through the real queues).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/design_load.h"
#include "document/file_version.h"
#include "engine/message_stream.h"
#include "patch/automation_ids.h"
#include "patch/dsp_patch_manager.h"
#include "patch/host_controls.h"
#include "patch/patch_automator_decoder.h"
#include "patch/patch_parameter_host.h"
#include "platform/archive/archive.h"
#include "platform/system/gui_lock.h"
#include "platform/text/wide_string.h"
#include "tests/patch/patch_engine.h"
#include "tests/patch/patch_panel_fixture.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/message_recorder.h"
#include "tools/design_writer/design_writer.h"

namespace patch_manager_test {
namespace {

using wvtest::Bytes;
using wvtest::PanelFixture;

// Views the text as raw bytes in the machine's own byte order, two per code unit and with no
// terminator, so u"Pad" gives 6 bytes. That is the form in which text fields are compared with and
// written through SetFieldRaw below.
std::string Utf16(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// SetPatch's effects in their fixed order: code 29 to the root's observers (the panel commits
// its typing to the program still current), "setp" to the DSP side (only while the engine runs),
// code 28 to the root's observers, every parameter's OnPatchChange (heard as its fields 0 and
// 15), then the plug-in's current program and a display update.
TEST(PatchManagerTest, SetPatchKeepsItsOrderOfEffects) {
  // The two runs differ by one log entry, "dsp setp". The notifications, the parameter's fields
  // and the host calls have to come out the same with the engine stopped.
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "engine running" : "engine stopped");
    PanelFixture f;
    auto* p = f.Create<PatchParameterFloat>(f.AddModule(u"Osc"),
                                            wvtest::Describe(0, DT_FLOAT, u"Cutoff", u"5"));
    // Stores 7 in program 3 while another program is current, so the later switch has a value to
    // bring up that differs from the default 5.
    p->SetValue(3, 7.0f);
    p->SetHostIndex(0);
    f.root.running = running;
    // The whole log is compared with an exact list, so entries left by creating and setting up the
    // parameter have to go first.
    f.log.clear();
    f.host.reports.clear();

    f.manager.SetPatch(3);
    EXPECT_EQ(f.manager.GetCurrentPatch(), 3);
    // The list is completed from the back: "dsp setp" goes to the front when running, then "notify
    // 29" goes in front of that. The running order is thus 29, setp, 28, fields 0 and 15, host
    // program, host display.
    std::vector<std::string> expected = {"notify 28", "field 0", "field 15", "host program 3",
                                         "host display"};
    if (running) expected.insert(expected.begin(), "dsp setp");
    expected.insert(expected.begin(), "notify 29");
    EXPECT_EQ(f.log, expected);
    if (running) {
      ASSERT_EQ(f.root.Sent("setp").size(), 1u);
      EXPECT_EQ(f.root.Sent("setp")[0].handle, f.root.GetHandle());
      EXPECT_EQ(f.root.Sent("setp")[0].payload, Bytes().I32(3).I32(1).bytes)
          << "the patch and its stamp, the first of the manager's";
    }
    // Hosts show the new program's values from these reports: they are not silenced.
    ASSERT_FALSE(f.host.reports.empty());
    EXPECT_EQ(f.host.Audible(), static_cast<int>(f.host.reports.size()));
    // The host hears normalized values: 7.0 in a range of 0 to 10 is reported as 0.7.
    EXPECT_FLOAT_EQ(f.host.reports.back().value, 0.7f);

    // A refused program number must leave the log empty, without even the early "notify 29". Here
    // -1 is out of range too, although the name and value calls take it to mean the current
    // program.
    f.log.clear();
    f.manager.SetPatch(128);
    f.manager.SetPatch(-1);
    EXPECT_TRUE(f.log.empty()) << "programs are 0..127";
    EXPECT_EQ(f.manager.GetCurrentPatch(), 3);
  }
}

// Both host controls are made before any rename, so the updates counted per handle show which
// control each rename reaches. The client's updates are not cleared in between, so the counts run
// over the whole test.
TEST(PatchManagerTest, NamesAndTheirHostControls) {
  PanelFixture f;
  // An index of -1 means the current program, which is 0 in a new manager. Names never set are
  // generated: the number counts from one and is padded to three places, giving "Patch   1" and
  // "Patch 128".
  EXPECT_EQ(f.manager.GetPatchName(-1), u"Patch   1");
  EXPECT_EQ(f.manager.GetPatchName(127), u"Patch 128");
  auto* list = f.manager.GetHostControlParameter(u"ProgramNamesList", true);
  auto* name = f.manager.GetHostControlParameter(u"ProgramName", true);
  ASSERT_TRUE(list && name);
  const std::u16string text =
      static_cast<PatchParameter_host_ProgramNamesList*>(list)->GetHostValue(0);
  // One entry is number, colon, name and comma. "1:Patch   1," has 12 characters, so two entries
  // fill the first 24, and "128:Patch 128," is the last 14. The final entry keeps its comma.
  EXPECT_EQ(text.substr(0, 24), u"1:Patch   1,2:Patch   2,");
  EXPECT_EQ(text.substr(text.size() - 14), u"128:Patch 128,");

  f.log.clear();
  f.host.displays = 0;
  // Program 0 is current, so renaming program 5 changes the list text but not the "Program Name"
  // control.
  f.manager.SetPatchName(5, u"Lead");
  EXPECT_EQ(f.host.displays, 0) << "another program: the host is not asked";
  EXPECT_EQ(f.client.Of(list->GetHandle(), FT_VALUE).size(), 1u);
  EXPECT_TRUE(f.client.Of(name->GetHandle(), FT_VALUE).empty());
  f.manager.SetPatchName(-1, u"Pad");
  EXPECT_EQ(f.host.displays, 1) << "the current program: once";
  ASSERT_EQ(f.client.Of(name->GetHandle(), FT_VALUE).size(), 1u);
  EXPECT_EQ(f.client.Of(name->GetHandle(), FT_VALUE)[0].bytes, Utf16(u"Pad"));

  // Host input names only programs 0..127.
  f.manager.SetPatchName(128, u"X");
  // Among the negative indexes -1 has a special meaning, while -7 is refused like 128. The name
  // map then holds just the entries set so far, for programs 5 and 0; generated names are not
  // stored in it.
  f.manager.SetPatchName(-7, u"X");
  EXPECT_EQ(f.manager.GetPatchNames().size(), 2u);

  // "Program Name" writes the current program's name through the field protocol.
  const std::string bass = Utf16(u"Bass");
  // The length is given in bytes, 8 for "Bass". The write goes to program 0, still the current
  // one, and replaces "Pad".
  name->SetFieldRaw(FT_VALUE, 0, bass.data(), static_cast<int>(bass.size()));
  EXPECT_EQ(f.manager.GetPatchName(0), u"Bass");
}

// The host-control table: what each name makes.
TEST(PatchManagerTest, HostControlTable) {
  const struct Row {
    const char16_t* name;
    std::u16string own_name;
    int automation;
    float minimum;
    // A maximum of 0 marks a row whose range is not checked; the loop skips both range fields for
    // it.
    float maximum;
    bool polyphonic;
    bool gate;
    int datatype;  // of field 0
  } rows[] = {
      {u"PatchCommands", u"Patch Commands", -1, 0, 0, false, false, DT_INT},
      {u"MidiChannelIn", u"Midi Channel In", -1, 0, 16, false, false, DT_INT},
      {u"ProgramNamesList", u"Program Names List", -1, 0, 0, false, false, DT_TEXT},
      {u"Program", u"Program", -1, 0, 127, false, false, DT_INT},
      {u"ProgramName", u"Program Name", -1, 0, 0, false, false, DT_TEXT},
      {u"Voice/Trigger", u"Voice/Trigger", 0x18000000, 0, 10, true, false, DT_FLOAT},
      {u"Voice/Gate", u"Voice/Gate", 0x14000000, 0, 10, true, true, DT_FLOAT},
      {u"Voice/Pitch", u"Voice/Pitch", 0x07000000, 0, 10, true, false, DT_FLOAT},
      {u"Voice/VelocityKeyOn", u"Voice/VelOn", 0x15000000, 0, 10, true, false, DT_FLOAT},
      {u"Voice/VelocityKeyOff", u"Voice/VelOff", 0x16000000, 0, 10, true, false, DT_FLOAT},
      {u"Voice/Aftertouch", u"Voice/Aftertouch", 0x17000000, 0, 10, true, false, DT_FLOAT},
      {u"Voice/VirtualVoiceId", u"Voice/VirtualVoiceId", 0x1b000000, 0, 10, true, true, DT_INT},
      {u"Voice/Active", u"Voice/Active", 0x19000000, 0, 10, true, false, DT_FLOAT},
      {u"VoiceAllocationMode", u"Voice Allocation Mode", -1, 0, 10, false, false, DT_INT},
      {u"Bender", u"Bender", 0x06000000, -1, 1, false, false, DT_FLOAT},
      {u"HoldPedal", u"Hold Pedal", 0x02000040, 0, 10, false, false, DT_FLOAT},
  };
  PanelFixture f;
  for (const Row& r : rows) {
    SCOPED_TRACE(wv::Narrow(r.name));
    // The rows share one fixture, so the controls pile up in the same manager, and a lookup must
    // still find the right one among those made earlier.
    PatchParameter_base* p = f.manager.GetHostControlParameter(r.name, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(f.manager.GetHostControlParameter(r.name, true), p) << "made once";
    EXPECT_EQ(p->GetName(), r.own_name);
    EXPECT_EQ(p->GetHostControlName(), r.name);
    EXPECT_EQ(p->GetOwner(), &f.root);
    EXPECT_EQ(p->GetAutomationId(), r.automation);
    EXPECT_EQ(p->IsPolyphonic(), r.polyphonic);
    EXPECT_EQ(p->IsPolyphonicGate(), r.gate);
    EXPECT_FALSE(p->IsPersistent());
    EXPECT_TRUE(p->IsPrivate());
    EXPECT_GE(p->GetHandle(), 0);
    int type = -1;
    p->GetFieldType(FT_VALUE, &type);
    EXPECT_EQ(type, r.datatype);
    if (r.polyphonic) {
      EXPECT_EQ(p->GetVoiceCount(), 128);
    }
    // Range fields come back in the parameter's own datatype, so the expected bytes are built to
    // match. "Voice/VirtualVoiceId" is an int and returns 10 as an integer, while "Voice/Gate"
    // returns 10 as a float.
    if (r.maximum != 0) {
      EXPECT_EQ(wvtest::Raw(p->GetFieldRaw(FT_RANGE_HI, 0, -1)),
                r.datatype == DT_FLOAT ? Bytes().F32(r.maximum).bytes
                                       : Bytes().I32(static_cast<int>(r.maximum)).bytes);
      EXPECT_EQ(wvtest::Raw(p->GetFieldRaw(FT_RANGE_LO, 0, -1)),
                r.datatype == DT_FLOAT ? Bytes().F32(r.minimum).bytes
                                       : Bytes().I32(static_cast<int>(r.minimum)).bytes);
    }
    const bool host_class = p->GetPersistentTypeId() < 0;
    EXPECT_EQ(wvtest::Raw(p->GetFieldRaw(FT_FIELD_16, 0, -1)),
              host_class ? "\x01" : std::string(1, '\0'));
    if (host_class) {
      EXPECT_FALSE(p->HasDspSide());
      EXPECT_EQ(wvtest::Raw(p->GetFieldRaw(FT_DEFAULT, 0, -1)), "<none>");
    }
  }
  std::vector<PatchParameter_base*> listed;
  f.manager.ListHostParameters(listed);
  EXPECT_TRUE(listed.empty()) << "host controls are never listed to the host";

  // Installed just before the failing lookups so that the messages they raise are collected and
  // can be counted.
  wvtest::CaptureNotifier boxes;
  EXPECT_EQ(f.manager.GetHostControlParameter(u"XXXXXXXXXX", true), nullptr);
  EXPECT_EQ(f.manager.GetHostControlParameter(u"", true), nullptr);
  EXPECT_TRUE(boxes.messages.empty()) << "the placeholder row and no name are silent";
  // Matching is case-sensitive: "Voice/Gate" is in the table, "Voice/gate" is not. Asked to create
  // it, the manager returns null and shows one message.
  EXPECT_EQ(f.manager.GetHostControlParameter(u"Voice/gate", true), nullptr);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text,
            u"ERROR. module XML: parameter id 'Voice/gate' unknown HOST CONTROL.");
  EXPECT_EQ(f.manager.GetHostControlParameter(u"Bender2", false), nullptr);
  EXPECT_EQ(boxes.messages.size(), 1u) << "looking without creating shows nothing";
}

TEST(PatchManagerTest, HostControlValues) {
  PanelFixture f;
  // Channel and voice mode changes are checked through the messages sent to the DSP side, so the
  // root has to count as running.
  f.root.running = true;
  auto* program = f.manager.GetHostControlParameter(u"Program", true);
  // A normalized position is scaled by 127 and cut down to a whole program: 0.5 gives 63.5 and so
  // 63. A position below the range is clamped, so -0.2 selects 0.
  const struct {
    float x;
    int program;
  } positions[] = {{1.0f, 127}, {0.5f, 63}, {-0.2f, 0}};
  for (const auto& c : positions) {
    program->SetNormalized(c.x);
    EXPECT_EQ(f.manager.GetCurrentPatch(), c.program) << c.x;
  }
  // Unlike a normalized position, a raw value outside 0..127 is refused, not clamped. The last
  // position above left program 0 current, so 0 here means unchanged; clamping would have given
  // 127 for 128 and 1000.
  for (const int outside : {128, -1, 1000}) {
    program->SetFieldRaw(FT_VALUE, 0, &outside, 4);
    EXPECT_EQ(f.manager.GetCurrentPatch(), 0) << outside << " is refused";
  }
  const int nine = 9;
  program->SetFieldRaw(FT_VALUE, 0, &nine, 4);
  EXPECT_EQ(f.manager.GetCurrentPatch(), 9);
  EXPECT_EQ(wvtest::AsInt(wvtest::Raw(program->GetFieldRaw(FT_VALUE, 0, -1))), 9);

  auto* channel = f.manager.GetHostControlParameter(u"MidiChannelIn", true);
  EXPECT_EQ(wvtest::AsInt(wvtest::Raw(channel->GetFieldRaw(FT_VALUE, 0, -1))), -1) << "all";
  // The accepted channels run from -1, for all, to 15. Of the four writes 15 and -1 get through,
  // which accounts for the two "setc" messages and for the final -1.
  for (const int c : {15, -1, 16, -2}) channel->SetFieldRaw(FT_VALUE, 0, &c, 4);
  EXPECT_EQ(f.manager.GetMidiChannel(), -1);
  ASSERT_EQ(f.root.Sent("setc").size(), 2u) << "16 and -2 are refused";
  EXPECT_EQ(f.root.Sent("setc")[0].payload, Bytes().I32(15).bytes);

  auto* mode = f.manager.GetHostControlParameter(u"VoiceAllocationMode", true);
  EXPECT_EQ(wvtest::AsInt(wvtest::Raw(mode->GetFieldRaw(FT_VALUE, 0, -1))), 768);
  const int mono = 2;
  // The written mode is kept by the manager and also sent on as a "mono" message; 768 is what the
  // manager holds before any write.
  mode->SetFieldRaw(FT_VALUE, 0, &mono, 4);
  EXPECT_EQ(f.manager.GetVoiceMode(), 2);
  EXPECT_EQ(f.root.Sent("mono").back().payload, Bytes().I32(2).bytes);

  auto* commands = f.manager.GetHostControlParameter(u"PatchCommands", true);
  EXPECT_EQ(wvtest::Raw(commands->GetFieldRaw(FT_ENUM_LIST, 0, -1)),
            Utf16(PatchParameter_host_PatchCommands::kCommands));
  const int save_inst = 3;
  // Writing a value to this control runs the command of that number in the root. Nothing is
  // stored, so the next read gives 0 again and the same command can be written twice.
  commands->SetFieldRaw(FT_VALUE, 0, &save_inst, 4);
  EXPECT_EQ(f.root.commands, std::vector<int>{3});
  EXPECT_EQ(wvtest::AsInt(wvtest::Raw(commands->GetFieldRaw(FT_VALUE, 0, -1))), 0)
      << "reads 0 always";
}

// The first half makes one parameter per datatype. The second half asks again for an existing
// module and id with a changed description, to show which parts of it are taken over.
TEST(PatchManagerTest, CreateParameterMakesByDatatypeAndReusesByModuleAndId) {
  PanelFixture f;
  CUG* osc = f.AddModule(u"Osc");
  const struct {
    int datatype;
    int type_id;
  } kinds[] = {{DT_ENUM, 0}, {DT_TEXT, 1}, {DT_BOOL, 4}, {DT_FLOAT, 6}, {DT_INT, 8}, {DT_BLOB, 10}};
  // Counting up gives the ids 0 to 5 on one module. A repeated id would return the earlier
  // parameter in place of a new one.
  int id = 0;
  for (const auto& k : kinds) {
    PatchParameter_base* p =
        f.manager.CreateParameter(osc, wvtest::Describe(id++, k.datatype, u"P"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPersistentTypeId(), k.type_id);
    EXPECT_EQ(p->GetStoredPatchCount(), 128);
  }
  // Audio and MIDI pins get no parameter. The count of 6 checked after the removal below confirms
  // that these calls added nothing.
  EXPECT_EQ(f.manager.CreateParameter(osc, wvtest::Describe(9, DT_AUDIO, u"P")), nullptr);
  EXPECT_EQ(f.manager.CreateParameter(osc, wvtest::Describe(9, DT_MIDI, u"P")), nullptr);

  auto d = wvtest::Describe(20, DT_ENUM, u"Mode", u"1", u"A=0,B=1",
                            IO_PERSISTENT | IO_IGNORE_PATCH_CHANGE | IO_PRIVATE_PARAMETER);
  d.automation = 0x02000005;
  PatchParameter_base* first = f.manager.CreateParameter(osc, d);
  EXPECT_TRUE(first->IsPrivate());
  EXPECT_EQ(first->GetStoredPatchCount(), 1) << "it ignores program changes";
  EXPECT_EQ(first->GetAutomationId(), 0x02000005);
  // The module and id 20 stay the same, so the call must return the existing object. The polyphony
  // flag and the list of choices follow the new description; the automation id keeps 0x02000005
  // and ignores the 7.
  d.flags |= IO_POLYPHONIC;
  d.metadata = u"A=0,B=1,C=2";
  d.automation = 7;
  PatchParameter_base* again = f.manager.CreateParameter(osc, d);
  EXPECT_EQ(again, first) << "reused";
  EXPECT_TRUE(again->IsPolyphonic()) << "the polyphony flags are refreshed";
  EXPECT_EQ(wvtest::Raw(again->GetFieldRaw(FT_ENUM_LIST, 0, -1)), Utf16(u"A=0,B=1,C=2"));
  EXPECT_EQ(again->GetAutomationId(), 0x02000005) << "nothing else changes";

  EXPECT_EQ(f.manager.FindParameter(osc, 20), first);
  // In a search -1 is not a wildcard and finds nothing, whereas RemoveParameters below takes it as
  // all parameters of the module.
  EXPECT_EQ(f.manager.FindParameter(osc, -1), nullptr);
  EXPECT_EQ(f.manager.FindParameterByHandle(first->GetHandle()), first);
  EXPECT_EQ(f.manager.FindParameterByName(osc, u"Mode"), first);
  EXPECT_EQ(f.document.registry.Lookup(first->GetHandle()), first) << "registered";

  // Removing unregisters.
  const int handle = first->GetHandle();
  f.manager.RemoveParameters(osc, 20);
  EXPECT_EQ(f.manager.FindParameter(osc, 20), nullptr);
  EXPECT_EQ(f.document.registry.Lookup(handle), nullptr);
  EXPECT_EQ(f.manager.Parameters().size(), 6u);
  f.manager.RemoveParameters(osc, -1);
  EXPECT_TRUE(f.manager.Parameters().empty());
}

// The host list leaves out what no host value sets: private parameters, texts and blobs; numbers,
// list choices and switches stay, in the manager's order.
TEST(PatchManagerTest, TheHostListHoldsWhatAHostValueSets) {
  PanelFixture f;
  CUG* a = f.AddModule(u"A");
  std::vector<PatchParameter_base*> made;
  for (const int datatype : {DT_FLOAT, DT_TEXT, DT_ENUM, DT_BLOB, DT_BOOL, DT_INT}) {
    // The id is the current size of the list, so a parameter's id equals its index in made: 0
    // float, 1 text, 2 enum, 3 blob, 4 bool, 5 int.
    made.push_back(f.manager.CreateParameter(
        a, wvtest::Describe(static_cast<int>(made.size()), datatype, u"p")));
  }
  made.push_back(f.manager.CreateParameter(
      a,
      wvtest::Describe(6, DT_FLOAT, u"private", u"", u"", IO_PERSISTENT | IO_PRIVATE_PARAMETER)));
  std::vector<PatchParameter_base*> host;
  f.manager.ListHostParameters(host);
  // Index 1 is the text, 3 the blob and 6 the private float, and these are left out. The others
  // keep their relative order.
  EXPECT_EQ(host, (std::vector<PatchParameter_base*>{made[0], made[2], made[4], made[5]}));
  f.modules.clear();
}

// Parameters stay grouped by module, modules in the order they first came, which the host list
// and the chunk follow; the iterator of a container yields its modules' parameters at any depth.
TEST(PatchManagerTest, OrderIteratorAndHostList) {
  PanelFixture f;
  auto inner = std::make_unique<wvtest::ScopeContainer>();
  inner->ignore = false;
  inner->SetParent(&f.root);
  // Registration gives the container the handle by which the iterator is asked for its contents
  // further down.
  f.document.registry.RegisterNew(inner.get());
  CUG* a = f.AddModule(u"A");
  CUG* b = f.AddModule(u"B", inner.get());
  auto* a0 = f.manager.CreateParameter(a, wvtest::Describe(0, DT_FLOAT, u"a0"));
  auto* b0 = f.manager.CreateParameter(b, wvtest::Describe(0, DT_FLOAT, u"b0"));
  // Created after b0 yet expected right behind a0: a new parameter joins its module's group
  // instead of going to the end. Being private, it appears in the full list and in the iterator
  // but not in the host list.
  auto* a1 = f.manager.CreateParameter(
      a, wvtest::Describe(1, DT_FLOAT, u"a1", u"", u"", IO_PERSISTENT | IO_PRIVATE_PARAMETER));
  std::vector<PatchParameter_base*> all;
  f.manager.ListParameters(all);
  EXPECT_EQ(all, (std::vector<PatchParameter_base*>{a0, a1, b0}));
  std::vector<PatchParameter_base*> host;
  f.manager.ListHostParameters(host);
  EXPECT_EQ(host, (std::vector<PatchParameter_base*>{a0, b0}));

  // Walks an iterator made for the handle of a container or a module. IsDone is asked again after
  // First and after each Next, because GetParameter is meaningful only at a valid position.
  auto collect = [&](int handle) {
    std::unique_ptr<IGuiHostParameterIterator> it;
    f.manager.CreateParameterIterator(handle, &it);
    std::vector<IGuiHostParameter*> found;
    bool done = false;
    it->IsDone(&done);
    EXPECT_TRUE(done) << "no position before First";
    for (it->First(), it->IsDone(&done); !done; it->Next(), it->IsDone(&done)) {
      IGuiHostParameter* p = nullptr;
      it->GetParameter(&p);
      found.push_back(p);
    }
    return found;
  };
  EXPECT_EQ(collect(f.root.GetHandle()), (std::vector<IGuiHostParameter*>{a0, a1, b0}));
  EXPECT_EQ(collect(inner->GetHandle()), std::vector<IGuiHostParameter*>{b0});
  EXPECT_EQ(collect(a->GetHandle()), (std::vector<IGuiHostParameter*>{a0, a1}));
  // An unknown handle must still give an iterator, just an empty one; collect uses the pointer
  // without testing it.
  EXPECT_TRUE(collect(12345).empty());

  IGuiHostParameter* looked_up = nullptr;
  f.manager.GetParameter(b0->GetHandle(), &looked_up);
  EXPECT_EQ(looked_up, b0);
  // looked_up still points to b0 here, so the null shows that a failed lookup overwrites the
  // output instead of leaving it alone.
  f.manager.GetParameter(-7, &looked_up);
  EXPECT_EQ(looked_up, nullptr);

  // The parameters of a pass to b and line up behind those b already has. Nothing is merged: a0
  // and b0 both carry id 0 and both stay.
  f.manager.MoveParameters(a, b);
  all.clear();
  f.manager.ListParameters(all);
  EXPECT_EQ(all, (std::vector<PatchParameter_base*>{b0, a0, a1}));
  EXPECT_EQ(a0->GetOwner(), b);
  // inner is declared after the fixture and so is destroyed before it. Emptying the module list
  // here keeps b from outliving the container it sits in.
  f.modules.clear();
}

// The stored form of the manager read from a written design: fields by file version, names only
// for programs 0..127, parameters by their type ids; a type the registry does not know, or a
// DSP type, ends the load with an archive error and a message.
TEST(PatchManagerTest, StoredForm) {
  wv::ClassRegistry classes;
  RegisterDocumentClasses(classes);
  RegisterPatchClasses(classes);
  RegisterPatchParameterTypes();
  auto load = [&](int version, const std::vector<std::uint8_t>& bytes) {
    // The fields read depend on the file version, so the scope has to be in place for the whole
    // read. TakeObjectAs then hands the manager over to the caller, so it survives the archive,
    // which ends with this lambda.
    FileVersionScope scope(version);
    wv::Archive archive(bytes, classes);
    auto* manager = archive.ReadObjectOf<CPatchManager>();
    return archive.TakeObjectAs(manager);
  };
  wvtools::PatchManagerRecord record;
  record.current_patch = 4;
  record.midi_channel = 3;
  record.voice_mode = 2;
  // Index 200 lies outside the programs and must be dropped on load, which leaves the two names
  // counted below.
  record.names = {{0, u"Init"}, {200, u"Dropped"}, {127, u"Last"}};
  wvtools::PatchParameterRecord float_record;
  float_record.type_id = 6;
  float_record.handle = 500;
  float_record.name = u"Cutoff";
  float_record.patch_count = 1;
  const std::string v = Bytes().F32(2.0f).bytes;
  float_record.values = {std::vector<std::uint8_t>(v.begin(), v.end())};
  // The second record is a host control: it is identified by its control name, has no voices and
  // stores no program values.
  wvtools::PatchParameterRecord program_record;
  program_record.type_id = 25;
  program_record.handle = 501;
  program_record.host_control = u"Program";
  program_record.voice_count = 0;
  program_record.patch_count = 0;
  record.parameters = {float_record, program_record};

  // The versions lie on both sides of the limits. 114500 has channel and voice mode; 111000 has
  // the channel but not the voice mode, which starts at 111001; 95320 has neither. A field that is
  // not in the file keeps the manager's default, -1 or 768.
  for (const int version : {114500, 111000, 95320}) {
    SCOPED_TRACE(version);
    wvtools::DesignWriter writer;
    wvtools::WritePatchManager(writer, version, record);
    auto manager = load(version, writer.TakeBytes());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetCurrentPatch(), 4);
    EXPECT_EQ(manager->GetMidiChannel(), version >= 111000 ? 3 : -1);
    EXPECT_EQ(manager->GetVoiceMode(), version >= 111001 ? 2 : 768);
    EXPECT_EQ(manager->GetPatchName(0), u"Init");
    EXPECT_EQ(manager->GetPatchName(127), u"Last");
    EXPECT_EQ(manager->GetPatchNames().size(), 2u);
    ASSERT_EQ(manager->Parameters().size(), 2u);
    auto* cutoff = dynamic_cast<PatchParameterFloat*>(manager->FindParameterByHandle(500));
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->GetManager(), manager.get());
    EXPECT_NE(dynamic_cast<PatchParameter_host_Program*>(manager->FindParameterByHandle(501)),
              nullptr);
    if (version >= 111000) {
      EXPECT_EQ(cutoff->GetValue(0), 2.0f);
      EXPECT_FALSE(manager->FindParameterByHandle(501)->IsPersistent())
          << "a stored host control is never written into the chunk";
    }
  }

  for (const int bad_type : {99, 22}) {
    SCOPED_TRACE(bad_type);
    wvtools::PatchManagerRecord bad = record;
    // Changes the second record, so the load fails after one parameter has already been read. 99
    // is a type the registry does not know, and 22 is a DSP type.
    bad.parameters[1].type_id = bad_type;
    wvtools::DesignWriter writer;
    wvtools::WritePatchManager(writer, 114500, bad);
    wvtest::CaptureNotifier boxes;
    try {
      load(114500, writer.TakeBytes());
      ADD_FAILURE() << "no error";
    } catch (const wv::ArchiveError& e) {
      EXPECT_EQ(e.cause(), wv::kArchiveBadClass);
    }
    EXPECT_EQ(boxes.messages.size(), 1u);
  }
}

// A loaded manager keeps only parameters of modules the design really holds, and forgets design
// plugs that are not its owner's.
TEST(PatchManagerTest, CheckLoadedLinksDropsStrangers) {
  PanelFixture f;
  CUG* a = f.AddModule(u"A");
  CUG* b = f.AddModule(u"B");
  auto* pa = f.manager.CreateParameter(a, wvtest::Describe(0, DT_FLOAT, u"a"));
  auto* pb = f.manager.CreateParameter(b, wvtest::Describe(0, DT_FLOAT, u"b"));
  // Gives pa a plug of the wrong module on purpose, while pb gets one of its own. The first check
  // must clear pa's link and leave pb's.
  pa->SetDesignPlug(b->GetPlug(0));
  pb->SetDesignPlug(b->GetPlug(0));
  f.manager.CheckLoadedLinks({a, &f.root, b});
  EXPECT_EQ(pa->GetDesignPlug(), nullptr);
  EXPECT_EQ(pb->GetDesignPlug(), b->GetPlug(0));
  // With b gone from the list its parameter is removed and destroyed, so pb must not be used from
  // here on. The parameter of a stays.
  f.manager.CheckLoadedLinks({a, &f.root});
  ASSERT_EQ(f.manager.Parameters().size(), 1u);
  EXPECT_EQ(f.manager.Parameters()[0].get(), pa);
}

// The DSP twin in a running engine: built from the panel side with every value, reached by
// panel edits through the GUI-to-DSP queue, and sending its own changes and MIDI learn back
// through the DSP-to-GUI queue.
TEST(PatchManagerTest, TheDspTwinInARunningEngine) {
  // Declared before the fixture so that it is destroyed after it: the fixture's root holds a
  // pointer to this engine.
  wvtest::PatchEngine e;
  PanelFixture f;
  f.root.engine = &e.engine;
  CUG* osc = f.AddModule(u"Osc");
  auto* cutoff = f.Create<PatchParameterFloat>(osc, wvtest::Describe(0, DT_FLOAT, u"Cutoff", u"5"));
  // Value, maximum, program and channel are set before the twin exists, so the twin can only have
  // them from its construction. 8 differs from the parameter's default 5 and the probe's default
  // 0, so neither can pass for it.
  cutoff->SetValue(2, 8.0f);
  cutoff->SetMaximum(20.0f);
  f.manager.SetPatch(2);
  f.manager.SetMidiChannel(4);

  auto* probe = e.Add(std::make_unique<wvtest::ValueProbe>());
  probe->GetPlug(0)->SetDefault(u"0");
  // The probe is registered under the handle of the panel's module, which is how the twin finds
  // it; parameter id 0 then binds to plug 0. This has to be done before the DSP manager is
  // created.
  e.engine.RegisterModule(probe, osc->GetHandle());
  dsp_patch_manager* dsp = f.manager.CreateDspPatchManager(&e.root);
  ASSERT_NE(dsp, nullptr);
  EXPECT_EQ(e.root.patchManager.get(), dsp);
  EXPECT_EQ(dsp->GetCurrentPatch(), 2);
  EXPECT_EQ(dsp->GetMidiChannel(), 4);
  EXPECT_EQ(dsp->GetVoiceMode(), 768);
  ASSERT_EQ(dsp->Parameters().size(), 1u);
  auto* twin = dynamic_cast<DspParameterFloat*>(dsp->Parameters()[0].get());
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->handle, cutoff->GetHandle());
  EXPECT_EQ(twin->GetModuleHandle(), osc->GetHandle());
  EXPECT_EQ(twin->GetMaximum(), 20.0f);
  EXPECT_EQ(twin->GetBoundPlug(), probe->GetPlug(0));

  e.Start();
  f.root.running = true;
  e.Run(wvtest::PatchEngine::kBlock);
  EXPECT_EQ(probe->value, 8.0f) << "program 2's value when the container opens";

  // Program -1 is the current one, here 2. The edit travels through a queue, so the engine runs
  // for a full service period before the pin is checked, not just one block.
  cutoff->SetValue(-1, 4.5f);
  e.Run(wvtest::PatchEngine::kServicePeriod);
  EXPECT_EQ(probe->value, 4.5f) << "a panel edit reaches the pin";

  // MIDI learn: "CCID" -2 to the twin, the next note binds it, "lern" comes back.
  const std::int32_t learn = 1;
  cutoff->SetFieldRaw(FT_MENU_SELECTION, 0, &learn, 4);
  e.Run(wvtest::PatchEngine::kServicePeriod);
  EXPECT_EQ(dsp->GetLearnTarget(), twin);
  PatchAutomatorDecoder decoder(128);
  {
    // Decoding belongs to the audio thread, and the test has just one thread. The scope marks it
    // as the audio thread for this block and ends before the panel side is used again.
    wv::AudioThreadScope audio_thread;
    // A note-on for key 60 with the highest velocity, 127.
    const std::uint8_t note[] = {0x90, 60, 127};
    decoder.Decode(e.engine.GetNow(), note, 3, *dsp);
  }
  e.Run(wvtest::PatchEngine::kServicePeriod);
  wvtest::MessageRecorder recorder;
  e.host.queue.Dispatch(recorder);
  // Cleared just before the replies are delivered, so the counts below cover only what the DSP
  // side sent back.
  f.client.updates.clear();
  f.host.reports.clear();
  for (const auto& m : recorder.received) {
    // The messages are delivered by hand: each must be addressed to the panel parameter, which
    // then reads its payload as a stream.
    ASSERT_EQ(m.handle, cutoff->GetHandle());
    my_memory_input_stream in(m.payload.data(), static_cast<int>(m.payload.size()));
    cutoff->OnMessage(m.id, in);
  }
  // 0x14000000 is the id of "Voice/Gate" in the host-control table, and the key number is added to
  // it, so the parameter now follows the gate of key 60.
  EXPECT_EQ(cutoff->GetAutomationId(), 0x14000000 + 60);
  EXPECT_EQ(f.client.Of(cutoff->GetHandle(), FT_AUTOMATION).size(), 1u);
  // An open gate drives the parameter to the top of its range, the 20 set by SetMaximum, not to
  // the 10 of the original range.
  EXPECT_EQ(cutoff->GetValue(), 20.0f) << "the gate's value came back as a DSP change";
  ASSERT_FALSE(f.host.reports.empty());
  EXPECT_FALSE(f.host.reports.back().silent) << "a change made on the DSP side is automation";
  // Destroys the DSP manager while the probe that its twin is bound to still exists.
  e.root.patchManager.reset();
}

}  // namespace

}  // namespace patch_manager_test
