// Newer-interface module libraries: the module XML reader (Module_Info3), the records a design
// stores, the making of run-time parts from the test library of tests/hosting/wvm3 (built from
// sdk/ alone) and the run-time host ug_plugin3 on the real engine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "engine/uplug.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/sdk3/sdk3_call.h"
#include "hosting/sdk3/ug_plugin3.h"
#include "hosting/xml/xml_tree.h"
#include "patch/host_controls.h"
#include "platform/archive/archive.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "tests/hosting/wvm3/test_module3_description.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/module_bench.h"
#include "tools/design_writer/module_info3_record.h"

namespace sdk3_test {
namespace {

std::string LibraryPath(const char* variant = "plain") { return wvtest::TestModule3Path(variant); }

std::u16string ReadXmlFile() { return wvtest::ReadTestModule3Xml(); }

// The test library, kept loaded for the test so that its log and hook outlive the host's own
// loads.
class TestLibrary {
 public:
  TestLibrary() : handle_(::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {
    Reset();
    SetHook(nullptr);
  }
  ~TestLibrary() {
    SetHook(nullptr);
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  TestLibrary(const TestLibrary&) = delete;
  TestLibrary& operator=(const TestLibrary&) = delete;

  template <typename T>
  T Symbol(const char* name) const {
    return reinterpret_cast<T>(handle_ != nullptr ? ::dlsym(handle_, name) : nullptr);
  }
  std::string Log() const { return Symbol<const char* (*)()>("wvm3_test_log")(); }
  void Reset() const { Symbol<void (*)()>("wvm3_test_reset")(); }
  int Live() const { return Symbol<int (*)()>("wvm3_test_live")(); }
  int FactoryReferences() const { return Symbol<int (*)()>("wvm3_test_factory_references")(); }
  using Hook = void (*)(const char*, gmpi::IMpUnknown*, int);
  void SetHook(Hook hook) const { Symbol<void (*)(Hook)>("wvm3_test_set_hook")(hook); }
  void SetQuiet(bool quiet) const { Symbol<void (*)(int)>("wvm3_test_set_quiet")(quiet ? 1 : 0); }
  // How "MP_GetFactory" answers (0: it works; see the library).
  void SetFactoryFault(int fault) const {
    Symbol<void (*)(int)>("wvm3_test_set_factory_fault")(fault);
  }

 private:
  void* handle_;
};

// The hook's work: a test sets it, the library calls it from inside a module call.
std::function<void(const std::string& where, gmpi::IMpUnknown* host, int instance)> g_action;
void RunAction(const char* where, gmpi::IMpUnknown* host, int instance) {
  if (g_action) g_action(where, host, instance);
}

gmpi::IMpHost* AsHost(gmpi::IMpUnknown* unknown) {
  void* host = nullptr;
  if (unknown == nullptr || unknown->QueryInterface(gmpi::MP_IID_HOST, &host) != 0) return nullptr;
  return static_cast<gmpi::IMpHost*>(host);
}

// The records of every module element of a description, read as the design tool reads them.
struct Description {
  std::vector<std::unique_ptr<Module_Info3>> modules;
};

std::unique_ptr<Description> Describe(std::u16string_view xml, std::u16string path) {
  auto description = std::make_unique<Description>();
  XmlParseSettings settings;
  description->modules = Module_Info3::ReadModuleXml(xml, path, settings);
  EXPECT_FALSE(settings.error) << wv::Utf16ToUtf8(settings.error_text);
  EXPECT_EQ(settings.filter, nullptr) << "the caller's settings as they were";
  return description;
}

std::vector<std::u16string> Texts(const wvtest::CaptureNotifier& notifier) {
  std::vector<std::u16string> texts;
  for (const auto& message : notifier.messages) texts.push_back(message.text);
  return texts;
}

// --- The module XML.

struct XmlCase {
  const char* name;
  const char16_t* xml;  // one <Plugin> element
  std::function<void(const Module_Info3&)> check;
  std::vector<std::u16string> messages;
};

TEST(ModuleXml, ReadsAttributesParametersAndPinsAsTheTableSays) {
  const XmlCase cases[] = {
      {"blank id",
       uR"(<Plugin name=""/>)",
       [](const Module_Info3& m) {
         EXPECT_EQ(m.GetId(), u"<!!!BLANK-ID!!!>");
         EXPECT_EQ(m.GetName(), u"<!!!BLANK-ID!!!>");
         EXPECT_TRUE(m.HasNoGui());
         EXPECT_EQ(m.GetModuleKind(), 2);
         EXPECT_EQ(m.GetFlags() & (CF_BUILT_IN_PINS | CF_STRUCTURE_VIEW), CF_STRUCTURE_VIEW);
       },
       {}},
      {"unknown graphics API",
       uR"(<Plugin id="a" graphicsApi="OpenGL" category="Cat" helpUrl="h"/>)",
       [](const Module_Info3& m) {
         EXPECT_FALSE(m.HasNoGui());
         EXPECT_EQ(m.GetGraphicsApi(), kSdk3GraphicsNone);
         EXPECT_EQ(m.GetGroupName(), u"Cat");
         EXPECT_EQ(m.GetHelpUrl(), u"h");
       },
       {}},
      {"window and flags",
       uR"(<Plugin id="a" graphicsApi="HWND" polyphonicSource="true" cloned="true" voiceMonitorIgnore="TRUE"/>)",
       [](const Module_Info3& m) {
         EXPECT_EQ(m.GetGraphicsApi(), kSdk3GraphicsWindow);
         EXPECT_EQ(m.GetFlags() & 0x60, 0x60);
         EXPECT_EQ(m.GetDspFlags(), 0x24 | 0x100000);  // "TRUE" is not "true"
       },
       {}},
      {"automation",
       uR"(<Plugin id="a"><Parameters><Parameter id="1" automation="Voice/Pitch"/><Parameter id="2"/>
           <Parameter id="3" datatype="int" automation="Sideways" persistant="false" private="true"/>
           </Parameters></Plugin>)",
       [](const Module_Info3& m) {
         EXPECT_EQ(static_cast<std::uint32_t>(m.FindParameter(1)->automation), 0x07000000u);
         EXPECT_EQ(static_cast<std::uint32_t>(m.FindParameter(2)->automation), 0xFF000000u);
         EXPECT_EQ(m.FindParameter(2)->datatype, DT_FLOAT);
         EXPECT_EQ(m.FindParameter(2)->flags, IO_PERSISTENT);
         EXPECT_EQ(m.FindParameter(3)->datatype, DT_INT);
         EXPECT_EQ(m.FindParameter(3)->flags, IO_PRIVATE_PARAMETER);
       },
       {u"ERROR. module XML file (lib.wvm): parameter id 3 unknown automation."}},
      {"parameter twice and polyphonic without ignorePatchChange",
       uR"(<Plugin id="a" name="N"><Parameters><Parameter id="4" name="first" isPolyphonic="true"/>
           <Parameter id="4" name="second"/></Parameters></Plugin>)",
       [](const Module_Info3& m) { EXPECT_EQ(m.FindParameter(4)->name, u"first"); },
       {u"ERROR. 'N' module XML file: pin id 4 - Polyphonic parameters need ignorePatchChange=true",
        u"ERROR. module XML file: parameter id 4 used twice."}},
      {"audio rate",
       uR"(<Plugin id="a"><Audio><Pin id="0" rate="audio" default="0.5"/>
           <Pin id="1" rate="audio" datatype="int" default="0.25"/>
           <Pin id="2" rate="audio" direction="out" notes="help"/></Audio></Plugin>)",
       [](const Module_Info3& m) {
         EXPECT_EQ(m.FindPin(0)->GetDefaultRef(), u"5");
         EXPECT_EQ(m.FindPin(0)->GetDatatype(), DT_AUDIO);
         EXPECT_EQ(m.FindPin(0)->GetFlags(), IO_NON_LINEAR_AUDIO_IN);
         EXPECT_EQ(m.FindPin(1)->GetDefaultRef(), u"2.5");
         EXPECT_EQ(m.FindPin(1)->GetDatatype(), DT_AUDIO);
         EXPECT_EQ(m.FindPin(2)->GetDirection(), DR_OUT);
         EXPECT_EQ(m.FindPin(2)->GetNotes(), u"help");
         EXPECT_EQ(m.FindPin(2)->GetParameterId(), -1);
         EXPECT_TRUE(m.HasDsp());
         EXPECT_FALSE(m.HasGui());
       },
       {u"ERROR. module XML file (lib.wvm): pin id 1 audio-rate not supported."}},
      {"parameter not defined, and pin rules",
       uR"(<Plugin id="a" name="N"><Parameters><Parameter id="0"/></Parameters>
           <Audio><Pin id="0" parameterId="3"/><Pin id="1" parameterId="0" parameterField="ShortName"/>
           <Pin id="2" parameterId="0" autoDuplicate="true"/><Pin id="3" isParameter="true" automation="CC"/>
           <Pin id="4" direction="out" default="1"/></Audio>
           <GUI><Pin id="0" parameterId="0" direction="out"/></GUI></Plugin>)",
       [](const Module_Info3& m) {
         ASSERT_NE(m.FindPin(0), nullptr);
         EXPECT_EQ(m.FindPin(0)->GetParameterId(), 3);
         EXPECT_EQ(m.FindPin(0)->GetFlags(), IO_PATCH_STORE | IO_PRIVATE);
         EXPECT_EQ(m.FindPin(1)->GetParameterFieldId(), FT_SHORT_NAME);
         EXPECT_EQ(m.FindGuiPin(0)->GetFlags(), IO_UI_COMMUNICATION | IO_PATCH_STORE | IO_PRIVATE);
         EXPECT_EQ(m.GetFlags() & CF_PANEL_VIEW, CF_PANEL_VIEW);
         EXPECT_TRUE(m.HasGui());
       },
       {u"ERROR. 'N' module XML file: pin id 0 - parameter:3 not defined",
        u"ERROR. 'N' module XML file: pin id 1 - parameterField not supported on Audio (DSP) pins",
        u"ERROR. 'N' module XML file: pin id 2 - can't have both 'autoDuplicate' and 'parameterId'",
        u"'isParameter' not allowed in pin XML", u"'automation' not allowed in pin XML",
        u"module data: default not supported on output pin",
        u"ERROR. 'N' module XML file: pin id 0 - Can't have isParameter on output Gui Pin."}},
      {"host controls",
       uR"(<Plugin id="a"><Audio><Pin id="0" hostConnect="Program"/>
           <Pin id="1" datatype="string" hostConnect="XXXXXXXXXX"/><Pin id="2" datatype="int" hostConnect="Program"/>
           <Pin id="3" hostConnect="Nowhere"/></Audio></Plugin>)",
       [](const Module_Info3& m) {
         EXPECT_EQ(m.FindPin(0)->GetFlags(), IO_HOST_CONTROL | IO_PRIVATE);
         EXPECT_EQ(m.FindPin(0)->GetHostConnect(), u"Program");
         EXPECT_NE(m.FindPin(3), nullptr);
       },
       {u"ERROR. module XML file (lib.wvm): pin id 0 Parameter Field ID wrong datatype.",
        u"ERROR. module XML: parameter id 'Nowhere' unknown HOST CONTROL."}},
      {"parameter fields",
       uR"(<Plugin id="a"><Parameters><Parameter id="0"/></Parameters><GUI>
           <Pin id="0" parameterId="0" parameterField="RangeMaximum"/>
           <Pin id="1" parameterId="0" parameterField="RangeMinimum"/>
           <Pin id="2" parameterId="0" parameterField="RangeMinimum                           "/>
           <Pin id="3" parameterId="0" parameterField="rangemaximum"/></GUI></Plugin>)",
       [](const Module_Info3& m) {
         EXPECT_EQ(m.FindGuiPin(0)->GetParameterFieldId(), FT_RANGE_HI);
         EXPECT_EQ(m.FindGuiPin(1)->GetParameterFieldId(), FT_RANGE_LO);
         EXPECT_EQ(m.FindGuiPin(2)->GetParameterFieldId(), FT_RANGE_LO);
         EXPECT_EQ(m.FindGuiPin(3)->GetParameterFieldId(), FT_VALUE);
       },
       {u"ERROR. module XML file (lib.wvm): pin id 3 unknown Parameter Field ID."}},
      {"pin twice, groups and unknown datatype",
       uR"(<Plugin id="a"><GUI><Pin id="5" name="first"/><Group><Pin id="6" datatype="complex"/>
           <Group><Pin id="5" name="second"/></Group></Group><Other id="7"/></GUI></Plugin>)",
       [](const Module_Info3& m) {
         EXPECT_EQ(m.FindGuiPin(5)->GetNameRef(), u"first");
         EXPECT_EQ(m.FindGuiPin(6)->GetDatatype(), DT_FLOAT);
         EXPECT_EQ(m.gui_pins().size(), 2u);
       },
       {u"ERROR. module XML file (lib.wvm): pin id 6 unknown datatype.",
        u"ERROR. module XML file: pin id 5 used twice."}},
  };
  for (const XmlCase& c : cases) {
    SCOPED_TRACE(c.name);
    wvtest::CaptureNotifier notifier;
    const std::u16string xml = std::u16string(u"<List>") + c.xml + u"</List>";
    auto description = Describe(xml, u"lib.wvm");
    ASSERT_EQ(description->modules.size(), 1u);
    c.check(*description->modules[0]);
    EXPECT_EQ(Texts(notifier), c.messages);
    for (const auto& message : notifier.messages) EXPECT_EQ(message.style, wv::kMbIconError);
  }
}

// A description of more pins or parameters than a module may have keeps the first 1024 of each
// section and says so once per section; what is past a cap is not read.
TEST(ModuleXml, KeepsAtMost1024PinsOfEachSectionAndParameters) {
  std::u16string parameters, audio, gui;
  for (int i = 0; i < sdk3::kMaxPins + 6; ++i) {
    const std::u16string id = wv::Utf8ToUtf16(std::to_string(i));
    parameters += u"<Parameter id=\"" + id + u"\" name=\"P\"/>";
    audio += u"<Pin id=\"" + id + u"\" name=\"A\"/>";
    gui += u"<Pin id=\"" + id + u"\" name=\"G\"/>";
  }
  // Past the cap, an id already kept is left out unread too: no word of its datatype.
  parameters += u"<Parameter id=\"0\" datatype=\"bogus\"/>";
  wvtest::CaptureNotifier notifier;
  auto description = Describe(u"<PluginList><Plugin id=\"many\"><Parameters>" + parameters +
                                  u"</Parameters><Audio>" + audio + u"</Audio><GUI><Group>" + gui +
                                  u"</Group></GUI></Plugin></PluginList>",
                              u"/modules/many");
  ASSERT_EQ(description->modules.size(), 1u);
  const Module_Info3& many = *description->modules[0];
  EXPECT_EQ(many.parameters().size(), 1024u);
  EXPECT_EQ(many.dsp_pins().size(), 1024u);
  EXPECT_EQ(many.gui_pins().size(), 1024u);
  EXPECT_NE(many.FindPin(1023), nullptr);
  EXPECT_EQ(many.FindPin(1024), nullptr);
  EXPECT_EQ(Texts(notifier),
            (std::vector<std::u16string>{
                u"ERROR. module XML file (/modules/many): more than 1024 parameters, the rest are "
                u"left out.",
                u"ERROR. module XML file (/modules/many): more than 1024 Audio pins, the rest are "
                u"left out.",
                u"ERROR. module XML file (/modules/many): more than 1024 GUI pins, the rest are "
                u"left out."}));
}

// Names (the module's id, name and group, pins', parameters' and host controls' names) are cut to
// their first 99 characters, never inside a surrogate pair, and that is said once a module; a
// design stores them cut, so the plug-in reads them so.
TEST(ModuleXml, NamesAreCutTo99CharactersAndSaidOnce) {
  const std::u16string huge(1 << 17, u'n');
  const std::u16string cut(99, u'n');
  const std::u16string paired = std::u16string(98, u'p') + u"\U0001F600 and more";
  const std::u16string exact(99, u'e');
  wvtest::CaptureNotifier notifier;
  auto description = Describe(
      u"<PluginList><Plugin id=\"" + huge + u"\" name=\"" + huge + u"\" category=\"" + huge +
          u"\"><Parameters><Parameter id=\"0\" name=\"" + huge +
          u"\"/></Parameters><Audio><Pin id=\"0\" name=\"" + paired + u"\" hostConnect=\"" + huge +
          u"\"/><Pin id=\"1\" name=\"" + exact + u"\"/></Audio></Plugin></PluginList>",
      u"/modules/long");
  ASSERT_EQ(description->modules.size(), 1u);
  const Module_Info3& module = *description->modules[0];
  EXPECT_EQ(module.GetId(), cut);
  EXPECT_EQ(module.GetName(), cut);
  EXPECT_EQ(module.GetGroupName(), cut);
  ASSERT_NE(module.FindParameter(0), nullptr);
  EXPECT_EQ(module.FindParameter(0)->name, cut);
  ASSERT_NE(module.FindPin(0), nullptr);
  EXPECT_EQ(module.FindPin(0)->GetNameRef(), std::u16string(98, u'p'));
  EXPECT_EQ(module.FindPin(0)->GetHostConnect(), cut);
  ASSERT_NE(module.FindPin(1), nullptr);
  EXPECT_EQ(module.FindPin(1)->GetNameRef(), exact);
  EXPECT_EQ(Texts(notifier),
            (std::vector<std::u16string>{
                u"ERROR. module XML file (/modules/long): a name longer than 99 characters, cut to "
                u"its first 99.",
                u"ERROR. module XML: parameter id '" + cut + u"' unknown HOST CONTROL."}));
  // What a design stores, read back as the plug-in reads it.
  wv::ClassRegistry classes;
  RegisterEngineClasses(classes);
  RegisterSdk3Classes(classes);
  wvtools::DesignWriter writer;
  wvtools::WriteModuleInfo3(writer, module);
  writer.WriteNull();
  const auto bytes = writer.TakeBytes();
  EXPECT_LT(bytes.size(), 4096u);
  wv::Archive archive(bytes, classes);
  auto* read = dynamic_cast<Module_Info3*>(archive.ReadObject(&Module_Info::RuntimeClass()));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetId(), cut);
  ASSERT_NE(read->FindPin(0), nullptr);
  EXPECT_EQ(read->FindPin(0)->GetHostConnect(), cut);
}

// The design's road: a stored record whose module id, pin name and host-connect name hold a
// million characters each (5,000,000 reached the plug-in whole) reads them cut to 99, said once;
// its library path of a million characters is shortened in its middle and still names its
// library's file, which the record is found by.
TEST(ModuleXml, NamesAndPathsOfAStoredRecordAreHeldToTheirCaps) {
  const std::u16string huge(1 << 20, u'x');
  wvtools::ModuleInfoRecord record;
  record.id = huge;
  XmlPinRecord pin;
  pin.name = huge;
  pin.host_connect = huge;
  record.dsp_pins.emplace_back(0, pin);
  const std::u16string path = u"/" + std::u16string(1 << 20, u'd') + u"/test_module3_plain.wvm";
  wvtools::DesignWriter writer;
  wvtools::WriteModuleInfo(writer, record, "Module_Info3");
  writer.out().WriteInt(0);  // DSP-object flags
  writer.out().WriteInt(kSdk3GraphicsNone);
  writer.out().WriteString(path);
  writer.out().WriteByte(0);
  writer.out().WriteByte(1);
  writer.WriteNull();
  const auto bytes = writer.TakeBytes();
  wv::ClassRegistry classes;
  RegisterEngineClasses(classes);
  RegisterSdk3Classes(classes);
  wvtest::CaptureNotifier notifier;
  wv::Archive archive(bytes, classes);
  auto* read = dynamic_cast<Module_Info3*>(archive.ReadObject(&Module_Info::RuntimeClass()));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetId(), std::u16string(99, u'x'));
  ASSERT_NE(read->FindPin(0), nullptr);
  EXPECT_EQ(read->FindPin(0)->GetNameRef(), std::u16string(99, u'x'));
  EXPECT_EQ(read->FindPin(0)->GetHostConnect(), std::u16string(99, u'x'));
  EXPECT_LE(read->GetModuleFilePath().size(), sdk3::kMaxLibraryPathLength + 64);
  EXPECT_EQ(wv::PathFileName(read->GetModuleFilePath()), u"test_module3_plain.wvm");
  EXPECT_EQ(Texts(notifier),
            std::vector<std::u16string>{
                u"A module record of the design holds a name longer than 99 "
                u"characters (a module id or a pin's name); it is cut to its first "
                u"99."});
}

// A description far past the caps (thousands of pins of both sections and parameters, with
// comments and elements the reading passes over) is read holding about what the records keep:
// the parse drops what the reading will not use as soon as it is read, so four times the pins
// take no more memory at the peak. The records are as the caps say.
TEST(ModuleXml, ReadingPastTheCapsHoldsNoMoreThanWhatIsKept) {
  const auto description = [](int count) {
    std::u16string parameters, audio, gui;
    for (int i = 0; i < count; ++i) {
      const std::u16string id = wv::Utf8ToUtf16(std::to_string(i));
      parameters += u"<Parameter id=\"" + id + u"\" name=\"Parameter " + id + u"\"/>";
      audio += u"<Pin id=\"" + id + u"\" name=\"Signal " + id + u"\" rate=\"audio\"/><!-- " + id +
               u" -->";
      gui += u"<Pin id=\"" + id + u"\" name=\"Control " + id + u"\"/><Note text=\"" + id + u"\"/>";
    }
    return u"<PluginList><Plugin id=\"big\"><Parameters>" + parameters + u"</Parameters><Audio>" +
           audio + u"</Audio><GUI><Group>" + gui + u"</Group></GUI></Plugin></PluginList>";
  };
  std::int64_t peaks[2] = {};
  const int counts[2] = {2000, 8000};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(counts[k]);
    const std::u16string text = description(counts[k]);
    wvtest::CaptureNotifier notifier;
    std::vector<std::unique_ptr<Module_Info3>> modules;
    {
      wvtest::CountAllocations count;
      XmlParseSettings settings;
      modules = Module_Info3::ReadModuleXml(text, u"/modules/big", settings);
      peaks[k] = count.PeakBytes();
    }
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0]->parameters().size(), 1024u);
    EXPECT_EQ(modules[0]->dsp_pins().size(), 1024u);
    EXPECT_EQ(modules[0]->gui_pins().size(), 1024u);
    EXPECT_EQ(notifier.messages.size(), 3u) << "one for each cap";
  }
  // About 2 MB either way (the records, the kept tree, the parse's own buffers); the whole tree
  // of the larger text would be some 25 MB.
  EXPECT_LT(peaks[1], peaks[0] + peaks[0] / 4)
      << "four times the pins: " << peaks[0] << " and " << peaks[1] << " bytes at the peak";
  EXPECT_LT(peaks[1], 4 << 20);
}

// A pin or parameter repeating an id its module has is left out as it is read (nothing else of
// it is read: no word of its datatype), and each kind is said once with a count. 20,000 repeats
// of each kind (4.4 MB of text) are read holding a few kilobytes at the peak, where the parse
// kept every repeat (a peak of 704 MB for 57 MB of pins of one id) for a message each. The
// whole tree's reading gives the same records and messages.
TEST(ModuleXml, ARepeatedIdIsLeftOutAsItIsReadWithOneMessageAKind) {
  constexpr int kRepeats = 20000;
  std::u16string parameters = u"<Parameter id=\"1\" name=\"first\"/>";
  std::u16string audio = u"<Pin id=\"0\"/><Pin id=\"3\" name=\"first\"/>";
  std::u16string gui = u"<Pin id=\"2\" name=\"first\"/>";
  for (int i = 0; i < kRepeats; ++i) {
    parameters += u"<Parameter id=\"1\" datatype=\"bogus\"/>";
    audio += u"<Pin id=\"3\" datatype=\"bogus\"/>";
    gui += u"<Group><Pin id=\"2\" automation=\"CC\"/></Group>";
  }
  // One repeat of another id, after them: only the first repeated id is named.
  audio += u"<Pin id=\"0\"/>";
  const std::u16string xml = u"<PluginList><Plugin id=\"r\"><Parameters>" + parameters +
                             u"</Parameters><Audio>" + audio + u"</Audio><GUI>" + gui +
                             u"</GUI></Plugin></PluginList>";
  const std::vector<std::u16string> said = {
      u"ERROR. module XML file: parameter id 1 used twice; 20000 parameters repeat an id read "
      u"before, and each is left out.",
      u"ERROR. module XML file: pin id 3 used twice; 20001 Audio pins repeat an id read before, "
      u"and each is left out.",
      u"ERROR. module XML file: pin id 2 used twice; 20000 GUI pins repeat an id read before, and "
      u"each is left out."};
  const auto expect_records = [](const Module_Info3& m) {
    ASSERT_EQ(m.parameters().size(), 1u);
    EXPECT_EQ(m.FindParameter(1)->name, u"first");
    EXPECT_EQ(m.FindParameter(1)->datatype, DT_FLOAT);
    ASSERT_EQ(m.dsp_pins().size(), 2u);
    EXPECT_EQ(m.FindPin(3)->GetNameRef(), u"first");
    ASSERT_EQ(m.gui_pins().size(), 1u);
    EXPECT_EQ(m.FindGuiPin(2)->GetNameRef(), u"first");
  };
  {
    wvtest::CaptureNotifier notifier;
    std::vector<std::unique_ptr<Module_Info3>> modules;
    std::int64_t peak = 0;
    {
      wvtest::CountAllocations count;
      XmlParseSettings settings;
      modules = Module_Info3::ReadModuleXml(xml, u"/modules/repeats", settings);
      peak = count.PeakBytes();
    }
    ASSERT_EQ(modules.size(), 1u);
    expect_records(*modules[0]);
    EXPECT_EQ(Texts(notifier), said);
    const auto text_bytes = static_cast<std::int64_t>(xml.size() * sizeof(char16_t));
    EXPECT_LT(peak, 64 << 10) << peak << " bytes at the peak for " << text_bytes;
  }
  wvtest::CaptureNotifier notifier;
  XmlDocument document;
  ASSERT_NE(document.Parse(xml), kXmlNoPosition);
  const auto whole = Module_Info3::ReadModuleElements(u"/modules/repeats", *document.GetRoot());
  ASSERT_EQ(whole.size(), 1u);
  expect_records(*whole[0]);
  EXPECT_EQ(Texts(notifier), said);
}

// A description is read for its first 64 modules in the text (the root first when it is one),
// "Plugin" ones before "Module" ones as ever, and the rest are left out with one message, as the
// parse reads them: four times the modules past the cap take no more memory at the peak (1,000
// modules of 1,024 pins, 45 MB, took 920 MB).
TEST(ModuleXml, ADescriptionIsReadForItsFirst64Modules) {
  const auto module = [](const char16_t* element, int n) {
    const std::u16string id = wv::Utf8ToUtf16(std::to_string(n));
    std::u16string pins;
    for (int p = 0; p < 64; ++p)
      pins += u"<Pin id=\"" + wv::Utf8ToUtf16(std::to_string(p)) + u"\"/>";
    return u"<" + std::u16string(element) + u" id=\"m" + id + u"\"><Audio>" + pins + u"</Audio></" +
           element + u">";
  };
  const struct {
    const char* what;
    bool root_is_module;
  } cases[] = {{"a list of modules", false}, {"a module holding modules", true}};
  for (const auto& c : cases) {
    std::int64_t peaks[2] = {};
    const int counts[2] = {250, 1000};
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << counts[k] << " modules");
      // Every third a "Module", the rest "Plugin".
      std::u16string xml = c.root_is_module ? u"<Plugin id=\"root\">" : u"<PluginList>";
      for (int n = 0; n < counts[k]; ++n) xml += module(n % 3 == 2 ? u"Module" : u"Plugin", n);
      xml += c.root_is_module ? u"</Plugin>" : u"</PluginList>";
      // The first 64 in the text, the root counting first; "Plugin" ones read first.
      std::vector<std::u16string> ids;
      if (c.root_is_module) ids.push_back(u"root");
      const int children = c.root_is_module ? 63 : 64;
      for (const bool plugins : {true, false}) {
        for (int n = 0; n < children; ++n) {
          if ((n % 3 != 2) == plugins) ids.push_back(u"m" + wv::Utf8ToUtf16(std::to_string(n)));
        }
      }
      const std::vector<std::u16string> said = {
          u"ERROR. module XML file (/modules/many): more than 64 modules, the rest are left out."};
      std::vector<std::unique_ptr<Module_Info3>> modules;
      std::vector<std::u16string> texts;
      {
        wvtest::CaptureNotifier notifier;
        wvtest::CountAllocations count;
        XmlParseSettings settings;
        modules = Module_Info3::ReadModuleXml(xml, u"/modules/many", settings);
        peaks[k] = count.PeakBytes();
        texts = Texts(notifier);
      }
      std::vector<std::u16string> read;
      for (const auto& m : modules) read.push_back(m->GetId());
      EXPECT_EQ(read, ids);
      EXPECT_EQ(texts, said);

      wvtest::CaptureNotifier notifier;
      XmlDocument document;
      ASSERT_NE(document.Parse(xml), kXmlNoPosition);
      read.clear();
      for (const auto& m : Module_Info3::ReadModuleElements(u"/modules/many", *document.GetRoot()))
        read.push_back(m->GetId());
      EXPECT_EQ(read, ids);
      EXPECT_EQ(Texts(notifier), said);
    }
    // The records of 64 modules of 64 pins, about 2.4 MB either way.
    EXPECT_LT(peaks[1], peaks[0] + peaks[0] / 4)
        << c.what << ": " << peaks[0] << " and " << peaks[1] << " bytes at the peak";
  }
}

// The parse keeps all that the reading uses: comments, unknown elements, empty sections and
// groups, repeated ids and what lies past the caps are dropped from the tree, and the records and
// messages are those the whole tree gives.
TEST(ModuleXml, TheDroppingParseGivesTheRecordsOfTheWholeTree) {
  // Pins 3 and 4 and parameter 2 come first: the loop below repeats them.
  std::u16string pins = u"<Pin id=\"3\" datatype=\"bool\"/><Pin id=\"4\"/>";
  std::u16string parameters = u"<Parameter id=\"2\" datatype=\"int\"/>";
  for (int i = 0; i < sdk3::kMaxPins + 3; ++i) {
    const std::u16string id = wv::Utf8ToUtf16(std::to_string(i % 1100));
    pins += u"<Pin id=\"" + id + u"\" datatype=\"" + (i % 7 == 0 ? u"bogus" : u"int") +
            u"\"/><Other/><!-- c -->";
    parameters +=
        u"<Parameter id=\"" + id + u"\" automation=\"" + (i % 11 == 0 ? u"bogus" : u"CC") + u"\"/>";
  }
  const std::u16string xml =
      u"<?xml version=\"1.0\"?><!-- list --><PluginList><Plugin id=\"a\"><Audio/><Audio>" + pins +
      u"</Audio><Audio/><Parameters/><Parameters>" + parameters +
      u"</Parameters><GUI><Group/><Group><Group><Pin id=\"5\" parameterId=\"99\"/></Group>"
      u"</Group><Pin id=\"5\"/></GUI><Junk><Pin id=\"9\"/></Junk></Plugin><Module id=\"b\">"
      u"<GUI/><Plugin id=\"inner\"><Audio><Pin id=\"1\"/></Audio></Plugin></Module>"
      u"<Other><Plugin id=\"deep\"/></Other></PluginList>";
  wvtest::CaptureNotifier whole_notifier;
  XmlDocument document;
  ASSERT_NE(document.Parse(xml), kXmlNoPosition);
  const std::vector<std::unique_ptr<Module_Info3>> whole =
      Module_Info3::ReadModuleElements(u"/m", *document.GetRoot());
  const std::vector<std::u16string> whole_messages = Texts(whole_notifier);
  EXPECT_NE(std::find(whole_messages.begin(), whole_messages.end(),
                      u"ERROR. module XML file: pin id 3 used twice; 2 Audio pins repeat an id "
                      u"read before, and each is left out."),
            whole_messages.end());
  wvtest::CaptureNotifier notifier;
  const auto description = Describe(xml, u"/m");
  EXPECT_EQ(Texts(notifier), whole_messages);
  ASSERT_EQ(whole.size(), 2u);
  ASSERT_EQ(description->modules.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const Module_Info3& read = *description->modules[i];
    const Module_Info3& full = *whole[i];
    SCOPED_TRACE(wv::Utf16ToUtf8(full.GetId()));
    EXPECT_EQ(read.GetId(), full.GetId());
    EXPECT_EQ(read.GetFlags(), full.GetFlags());
    EXPECT_EQ(read.HasGui(), full.HasGui());
    EXPECT_EQ(read.HasDsp(), full.HasDsp());
    for (const bool gui : {false, true}) {
      const auto& a = gui ? read.gui_pins() : read.dsp_pins();
      const auto& b = gui ? full.gui_pins() : full.dsp_pins();
      ASSERT_EQ(a.size(), b.size());
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        EXPECT_EQ(x->first, y->first);
        EXPECT_EQ(x->second->GetDatatype(), y->second->GetDatatype());
        EXPECT_EQ(x->second->GetFlags(), y->second->GetFlags());
      }
    }
    ASSERT_EQ(read.parameters().size(), full.parameters().size());
    for (auto x = read.parameters().begin(), y = full.parameters().begin();
         x != read.parameters().end(); ++x, ++y) {
      EXPECT_EQ(x->first, y->first);
      EXPECT_EQ(x->second->automation, y->second->automation);
    }
  }
  EXPECT_EQ(description->modules[0]->dsp_pins().size(), 1024u);
  EXPECT_EQ(description->modules[0]->parameters().size(), 1024u);
}

TEST(ModuleXml, LooksUpHostControlsByTheirExactNames) {
  const char16_t* names[] = {u"PatchCommands",
                             u"MidiChannelIn",
                             u"ProgramNamesList",
                             u"Program",
                             u"ProgramName",
                             u"Voice/Trigger",
                             u"Voice/Gate",
                             u"Voice/Pitch",
                             u"Voice/VelocityKeyOn",
                             u"Voice/VelocityKeyOff",
                             u"Voice/Aftertouch",
                             u"Voice/VirtualVoiceId",
                             u"Voice/Active",
                             u"XXXXXXXXXX",
                             u"VoiceAllocationMode",
                             u"Bender",
                             u"HoldPedal"};
  wvtest::CaptureNotifier notifier;
  for (int i = 0; i < 17; ++i) EXPECT_EQ(LookupHostControl(names[i]), i) << i;
  EXPECT_EQ(LookupHostControl(u""), -1);
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(LookupHostControl(u"program"), -1);
  EXPECT_EQ(Texts(notifier),
            std::vector<std::u16string>{
                u"ERROR. module XML: parameter id 'program' unknown HOST CONTROL."});
}

// --- Libraries and instances.

class Sdk3LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetModuleLibraryFiles();
    description = Describe(ReadXmlFile(), wv::Utf8ToUtf16(LibraryPath()));
    ASSERT_EQ(description->modules.size(), 4u);
    library.Reset();
  }
  void TearDown() override {
    library.SetHook(nullptr);
    library.SetFactoryFault(0);
    g_action = nullptr;
    ForgetModuleLibraryFiles();
  }
  Module_Info3& Gain() { return *description->modules[0]; }
  TestLibrary library;
  std::unique_ptr<Description> description;
};

TEST_F(Sdk3LibraryTest, TheTestDescriptionReadsWithoutAWord) {
  wvtest::CaptureNotifier notifier;
  auto again = Describe(ReadXmlFile(), u"x");
  EXPECT_TRUE(notifier.messages.empty()) << wv::Utf16ToUtf8(notifier.messages[0].text);
  const Module_Info3& gain = *again->modules[0];
  EXPECT_EQ(gain.GetId(), u"WvTest Gain3");
  EXPECT_EQ(gain.GetGraphicsApi(), kSdk3GraphicsComposited);
  EXPECT_EQ(gain.dsp_pins().size(), 4u);
  EXPECT_EQ(gain.gui_pins().size(), 2u);  // one of them inside a group
  EXPECT_EQ(again->modules[3]->GetDspFlags(), 0x4);
}

TEST_F(Sdk3LibraryTest, CreatesRunTimePartsAndReportsEachFailure) {
  wvtest::CaptureNotifier notifier;
  std::unique_ptr<ug_base> made(Gain().CreateDspObject());
  auto* module = dynamic_cast<ug_plugin3*>(made.get());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module->GetModule(), nullptr);
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(library.Log(), "get-factory;create dsp gain;");
  made.reset();
  EXPECT_EQ(library.Live(), 0);               // the host released the module
  EXPECT_EQ(library.FactoryReferences(), 0);  // and every reference to the factory

  // The window module has no run-time part: nothing is asked.
  EXPECT_EQ(description->modules[2]->CreateDspObject(), nullptr);
  EXPECT_TRUE(notifier.messages.empty());

  // An id the library does not know.
  XmlDocument document;
  document.Parse(u"<Plugin id=\"WvTest Nobody\"><Audio><Pin id=\"0\"/></Audio></Plugin>");
  auto nobody = Module_Info3::FromXml(wv::Utf8ToUtf16(LibraryPath()), *document.GetRoot());
  EXPECT_EQ(nobody->CreateDspObject(), nullptr);
  EXPECT_EQ(Texts(notifier), std::vector<std::u16string>{
                                 u"Fail to instansiate module audio class (WvTest Nobody). check "
                                 u"RegisterPlugin() matches XML file module id"});
  EXPECT_EQ(notifier.messages[0].style, wv::kMbIconError);
}

// A library whose "MP_GetFactory" gives no factory makes no part, and each attempt is reported
// as an instance the factory did not make.
TEST_F(Sdk3LibraryTest, ALibraryWithoutAFactoryIsReportedAsAFailedInstance) {
  const struct {
    const char* name;
    int fault;
  } cases[] = {{"an error", 1},
               {"a null object", 2},
               {"an exception", 3},
               {"an object refusing the factory's identifier", 4}};
  const std::vector<std::u16string> expected = {
      u"Fail to instansiate module audio class (WvTest Gain3). check RegisterPlugin() matches "
      u"XML file module id",
      u"Fail to instansiate module GUI class. check RegisterPlugin() matches XML file module id"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    library.SetFactoryFault(c.fault);
    wvtest::CaptureNotifier notifier;
    EXPECT_EQ(Gain().CreateDspObject(), nullptr);
    EXPECT_EQ(Gain().CreateGuiObject(), nullptr);
    EXPECT_EQ(Texts(notifier), expected);
    EXPECT_EQ(library.FactoryReferences(), 0);  // nothing the host took is kept
  }
  library.SetFactoryFault(0);
  std::unique_ptr<ug_base> made(Gain().CreateDspObject());
  EXPECT_NE(made, nullptr);
}

TEST_F(Sdk3LibraryTest, ALibraryThatDoesNotLoadIsReportedAtEachAttempt) {
  wvtest::CaptureNotifier notifier;
  XmlDocument document;
  document.Parse(u"<Plugin id=\"WvTest Gain3\"><Audio><Pin id=\"0\"/></Audio></Plugin>");
  auto missing = Module_Info3::FromXml(u"/nowhere/Missing", *document.GetRoot());
  EXPECT_EQ(missing->CreateDspObject(), nullptr);
  EXPECT_EQ(missing->CreateDspObject(), nullptr);  // within a second: held back
  wv::ForgetSaidMessages();                        // a second later
  EXPECT_EQ(missing->CreateDspObject(), nullptr);
  const std::u16string expected =
      u"Can't load WV Plugin(no such module library). (/nowhere/Missing.WVM).";
  EXPECT_EQ(Texts(notifier), (std::vector<std::u16string>{expected, expected}));

  // A library built for another interface is refused before anything of it is called.
  notifier.messages.clear();
  auto other =
      Module_Info3::FromXml(wv::Utf8ToUtf16(LibraryPath("other_marker")), *document.GetRoot());
  EXPECT_EQ(other->CreateDspObject(), nullptr);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_NE(notifier.messages[0].text.find(u"ABI marker 99, this host reads 1"),
            std::u16string::npos);
  EXPECT_FALSE(other->IsLibraryLoaded());
}

TEST_F(Sdk3LibraryTest, FindsTheLibraryInAnyLetterCaseAndByItsFileName) {
  // A Linux path whose file differs in letter case, without the extension.
  std::u16string path = wv::Utf8ToUtf16(LibraryPath());
  path.resize(path.size() - 4);  // no ".wvm"
  const std::size_t slash = path.rfind(u'/');
  std::u16string upper = path.substr(0, slash + 1);
  for (char16_t c : path.substr(slash + 1))
    upper += (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  EXPECT_EQ(ResolveSdk3LibraryPath(upper), wv::Utf8ToUtf16(LibraryPath()));
  // A Windows path: only a library the registry was given, by file name.
  const std::u16string windows = u"C:\\Modules\\TEST_MODULE3_PLAIN.wvm";
  EXPECT_EQ(ResolveSdk3LibraryPath(windows), u"");
  NoteModuleLibraryFile(wv::Utf8ToUtf16(LibraryPath()));
  EXPECT_EQ(ResolveSdk3LibraryPath(windows), wv::Utf8ToUtf16(LibraryPath()));
  EXPECT_EQ(ResolveSdk3LibraryPath(u"test_module3_plain"), wv::Utf8ToUtf16(LibraryPath()));
}

TEST_F(Sdk3LibraryTest, ShowsTheSdkInformationCutToItsCapacity) {
  wvtest::CaptureNotifier notifier;
  Gain().ShowSdkInfo();
  ASSERT_EQ(notifier.messages.size(), 1u);
  // The library writes all 30 characters and no terminator.
  EXPECT_EQ(notifier.messages[0].text,
            u"SDK3. ID: WvTest Gain3. SDK V1.020300, Wavoric test modules, a text l");
  EXPECT_EQ(notifier.messages[0].style, wv::kMbIconInformation);
  EXPECT_EQ(library.FactoryReferences(), 0);
}

TEST_F(Sdk3LibraryTest, ReloadingPinsKeepsTheDescribedPinsAndParameters) {
  Module_Info3& gain = Gain();
  gain.ReloadPins();
  EXPECT_TRUE(gain.IsLibraryLoaded());
  gain.ReloadPins();  // loaded: freed and loaded again
  EXPECT_EQ(gain.dsp_pins().size(), 4u);
  EXPECT_EQ(gain.gui_pins().size(), 2u);
  EXPECT_NE(gain.FindParameter(0), nullptr);
}

// --- The records a design stores.

TEST_F(Sdk3LibraryTest, RecordsWrittenFromTheXmlReadBackFieldForField) {
  wv::ClassRegistry classes;
  RegisterEngineClasses(classes);
  RegisterSdk3Classes(classes);
  wvtools::DesignWriter writer;
  for (const auto& module : description->modules) wvtools::WriteModuleInfo3(writer, *module);
  writer.WriteNull();
  const auto bytes = writer.TakeBytes();
  wv::Archive archive(bytes, classes);
  for (const auto& written : description->modules) {
    SCOPED_TRACE(wv::Utf16ToUtf8(written->GetId()));
    auto* read = dynamic_cast<Module_Info3*>(archive.ReadObject(&Module_Info::RuntimeClass()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetId(), written->GetId());
    EXPECT_EQ(read->GetFlags(), written->GetFlags());
    EXPECT_EQ(read->GetDspFlags(), written->GetDspFlags());
    EXPECT_EQ(read->GetGraphicsApi(), written->GetGraphicsApi());
    EXPECT_EQ(read->GetModuleFilePath(), written->GetModuleFilePath());
    EXPECT_EQ(read->HasGui(), written->HasGui());
    EXPECT_EQ(read->HasDsp(), written->HasDsp());
    EXPECT_EQ(read->GetModuleKind(), 2);
    for (const auto* maps : {&written->dsp_pins(), &written->gui_pins()}) {
      const bool gui = maps == &written->gui_pins();
      const auto& other = gui ? read->gui_pins() : read->dsp_pins();
      ASSERT_EQ(other.size(), maps->size());
      for (const auto& [id, pin] : *maps) {
        const InterfaceObject* back = gui ? read->FindGuiPin(id) : read->FindPin(id);
        ASSERT_NE(back, nullptr) << id;
        EXPECT_EQ(back->GetNameRef(), pin->GetNameRef());
        EXPECT_EQ(back->GetDatatype(), pin->GetDatatype());
        EXPECT_EQ(back->GetDirection(), pin->GetDirection());
        EXPECT_EQ(back->GetFlags(), pin->GetFlags());
        EXPECT_EQ(back->GetDefaultRef(), pin->GetDefaultRef());
        EXPECT_EQ(back->GetParameterId(), pin->GetParameterId());
        EXPECT_EQ(back->GetParameterFieldId(), pin->GetParameterFieldId());
      }
    }
    ASSERT_EQ(read->parameters().size(), written->parameters().size());
    for (const auto& [id, parameter] : written->parameters()) {
      ASSERT_NE(read->FindParameter(id), nullptr);
      EXPECT_EQ(read->FindParameter(id)->datatype, parameter->datatype);
      EXPECT_EQ(read->FindParameter(id)->flags, parameter->flags);
    }
  }
  EXPECT_EQ(archive.ReadObject(nullptr), nullptr);

  // A registered id: the record read from the design is set aside.
  ModuleDatabase database;
  ASSERT_TRUE(database.RegisterModule(std::make_unique<Module_Info>(u"WvTest Gain3")));
  wv::Archive again(bytes, classes);
  database.LoadFromArchive(again);
  EXPECT_EQ(database.SetAsideCount(), 1u);
  EXPECT_EQ(database.FindModule(u"WvTest Gain3")->GetModuleKind(), 0);
  EXPECT_EQ(database.FindModule(u"WvTest Window3")->GetModuleKind(), 2);
}

// --- The run-time host on the engine.

class Sdk3RuntimeTest : public Sdk3LibraryTest {
 protected:
  void SetUp() override {
    Sdk3LibraryTest::SetUp();
    library.SetHook(&RunAction);
    bench.Registry().RegisterModule(std::move(description->modules[0]));
    bench.Registry().RegisterModule(std::move(description->modules[3]));
    module = bench.AddAs<ug_plugin3>(u"WvTest Gain3");
    ASSERT_NE(module, nullptr);
  }
  wvtest::ModuleBench bench{64};
  ug_plugin3* module = nullptr;
};

TEST_F(Sdk3RuntimeTest, GivesBuffersThenOpensThenProcessesSampleAccurately) {
  bench.Drive(module->FindPlugById(0)).Stream([](SampleTime t) {
    return 0.01f * static_cast<float>(t % 50);
  });
  bench.Drive(module->FindPlugById(1)).Hold(0.5f).Hold(2.0f, 100).Hold(4.0f, 128);
  wvtest::Recorder& out = bench.Record(module->FindPlugById(2));
  wvtest::Recorder& value = bench.Record(module->FindPlugById(3));
  bench.Run(64);
  const std::string opened = library.Log();
  // Buffers of the two audio pins, then Open, then the first call with the input's stream start,
  // the Gain and the engine's open event at time 0.
  EXPECT_EQ(opened,
            "get-factory;create dsp gain;dsp 0 buffer 0;dsp 0 buffer 2;dsp 0 open;dsp 0 process 64 "
            "[0 101 0] [0 100 1] [0 104 0];");
  library.Reset();
  bench.Run(64 * 3);
  // The event at 128 (the end of the second call) waits for the third, at its time 0; no new
  // buffers while the offset stays.
  EXPECT_EQ(library.Log(),
            "dsp 0 process 64 [36 100 1];dsp 0 process 64 [0 100 1];dsp 0 process 64;");
  ASSERT_GE(out.samples.size(), 256u);
  for (SampleTime t : {0, 99, 100, 127, 128, 255}) {
    const float gain = t < 100 ? 0.5f : t < 128 ? 2.0f : 4.0f;
    EXPECT_EQ(out.samples[static_cast<std::size_t>(t)], 0.01f * static_cast<float>(t % 50) * gain)
        << t;
  }
  // Value Out echoes each Gain at its own time.
  ASSERT_EQ(value.values.size(), 3u);
  EXPECT_EQ(value.values[1].time, 100);
  EXPECT_EQ(value.values[2].number, 4.0);
  // Quiet (the library's log allocates), the steady state allocates nothing.
  library.SetQuiet(true);
  bench.Run(64 * 4);
  library.SetQuiet(false);
  EXPECT_EQ(bench.Allocations(), 0);
}

// Host blocks of half a sub-block: calls at offsets 0 and 32 of the engine's blocks.
TEST_F(Sdk3RuntimeTest, GivesTheBuffersAgainOnlyWhenTheOffsetChanges) {
  bench.Drive(module->FindPlugById(0)).Stream([](SampleTime) { return 1.0f; });
  bench.Record(module->FindPlugById(2));
  bench.Run(64);
  library.Reset();
  bench.Process(32);
  bench.Process(32);
  bench.Process(32);
  EXPECT_EQ(library.Log(),
            "dsp 0 process 32;dsp 0 buffer 0;dsp 0 buffer 2;dsp 0 process 32;dsp 0 buffer 0;dsp 0 "
            "buffer 2;dsp 0 process 32;");
}

TEST_F(Sdk3RuntimeTest, SetPinAtTimeZeroReachesTheInputAtTheCallsStart) {
  wvtest::Recorder& value = bench.Record(module->FindPlugById(3));
  bench.Run(64);
  g_action = [&](const std::string& where, gmpi::IMpUnknown* host, int) {
    if (where != "process") return;
    const float marker = 7.0f;
    AsHost(host)->SetPin(0, 3, 4, &marker);
    const float wrong = 1.0f;
    EXPECT_EQ(AsHost(host)->SetPin(0, 3, 2, &wrong), -1);  // 2 bytes are no float
  };
  bench.Process(32);
  bench.Process(32);
  g_action = nullptr;
  bench.Process(32);
  std::vector<SampleTime> times;
  for (const auto& change : value.values) times.push_back(change.time);
  // The engine's block starts at 64; the second call starts at its offset 32.
  EXPECT_EQ(times, (std::vector<SampleTime>{64, 96}));
}

TEST_F(Sdk3RuntimeTest, APanelMessageReachesEveryCloneOnceInChainOrder) {
  std::vector<std::unique_ptr<ug_base>> clones;
  for (int i = 0; i < 3; ++i) clones.push_back(module->Clone());
  for (const auto& clone : clones) ASSERT_NE(clone, nullptr);
  bench.Run(64);
  library.Reset();
  my_string_output_stream message;
  const std::int32_t head[2] = {42, 3};
  message.Write(head, sizeof head);
  message.Write("abc", 3);
  my_memory_input_stream payload(message.bytes().data(), static_cast<int>(message.bytes().size()));
  module->OnUiMessage(MessageId("sdk"), payload);
  // Instance 0 is the master; its clones were made 1, 2, 3 (the library counts every instance).
  EXPECT_EQ(library.Log(),
            "dsp 0 gui-message 42 3 abc;dsp 1 gui-message 42 3 abc;dsp 2 gui-message 42 3 "
            "abc;dsp 3 gui-message 42 3 abc;");
  // A count beyond the message is not read.
  library.Reset();
  const std::int32_t lying[2] = {1, 1000};
  my_memory_input_stream short_payload(lying, sizeof lying);
  module->OnUiMessage(MessageId("sdk"), short_payload);
  EXPECT_EQ(library.Log(), "");
  for (auto& clone : clones) clone.reset();
}

TEST_F(Sdk3RuntimeTest, SharedMemoryIsOneTablePerNameAndRate) {
  std::vector<std::pair<void*, int>> answers;
  std::vector<int> results;
  bench.Add(u"WvTest Voice3");
  g_action = [&](const std::string& where, gmpi::IMpUnknown* host, int) {
    if (where != "open") return;
    void* data = nullptr;
    int32_t need = -1;
    results.push_back(AsHost(host)->AllocateSharedMemory(u"table", &data, 44100.7f, 16, &need));
    answers.emplace_back(data, need);
    if (need == 1) static_cast<float*>(data)[15] = 3.0f;
    // More floats than the table holds: refused, not a short table.
    void* bigger = reinterpret_cast<void*>(1);
    int32_t bigger_need = -1;
    results.push_back(
        AsHost(host)->AllocateSharedMemory(u"table", &bigger, 44100.0f, 17, &bigger_need));
    EXPECT_EQ(bigger, nullptr);
    // A rate that is no number, or beyond the integers, names no table.
    void* none = nullptr;
    EXPECT_EQ(AsHost(host)->AllocateSharedMemory(u"table", &none, std::nanf(""), 4, &bigger_need),
              -1);
    EXPECT_EQ(AsHost(host)->AllocateSharedMemory(u"table", &none, 1e30f, 4, &bigger_need), -1);
  };
  bench.Run(64);
  g_action = nullptr;
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(results, (std::vector<int>{0, -1, 0, -1}));
  EXPECT_NE(answers[0].first, nullptr);
  EXPECT_EQ(answers[0].first, answers[1].first);
  EXPECT_EQ(answers[0].second + answers[1].second, 1);  // one of them fills it
  EXPECT_EQ(static_cast<float*>(answers[1].first)[15], 3.0f);
}

// What a module hands over or asks for is bounded: a shared table holds 1 to 2^24 floats (an
// empty one is refused before its name is taken), a pin value (a blob here) and a message to the
// panel at most 16 MiB. Beyond, -1 and nothing allocated or copied; each kind is reported once
// per module type.
TEST_F(Sdk3RuntimeTest, OversizedRequestsAreRefusedAndReportedOncePerKind) {
  auto blob_module = Describe(
      uR"(<PluginList><Plugin id="WvTest Amp3"><Audio>
            <Pin id="0" name="Signal In" rate="audio"/><Pin id="1" name="Gain"/>
            <Pin id="2" name="Signal Out" rate="audio" direction="out"/>
            <Pin id="3" name="Blob Out" datatype="blob" direction="out"/>
          </Audio></Plugin></PluginList>)",
      wv::Utf8ToUtf16(LibraryPath()));
  ASSERT_EQ(blob_module->modules.size(), 1u);
  bench.Registry().RegisterModule(std::move(blob_module->modules[0]));
  auto* amp = bench.AddAs<ug_plugin3>(u"WvTest Amp3");
  ASSERT_NE(amp, nullptr);
  wvtest::Recorder& blobs = bench.Record(amp->FindPlugById(3));
  const std::vector<std::uint8_t> big(static_cast<std::size_t>(sdk3::kMaxValueBytes) + 1, 7);
  const auto big_size = static_cast<int32_t>(big.size());
  std::vector<int> results;
  void* empty_then_eight = reinterpret_cast<void*>(1);
  int32_t need = -1;
  g_action = [&](const std::string& where, gmpi::IMpUnknown* unknown, int) {
    gmpi::IMpHost* h = AsHost(unknown);
    if (where != "process" || h != amp->HostInterface() || !results.empty()) return;
    void* data = nullptr;
    for (int twice = 0; twice < 2; ++twice) {
      results.push_back(h->AllocateSharedMemory(u"bounded", &data, 44100.0f, 0, &need));
      results.push_back(h->AllocateSharedMemory(u"bounded", &data, 44100.0f,
                                                sdk3::kMaxSharedTableFloats + 1, &need));
      results.push_back(h->SetPin(0, 3, big_size, big.data()));
      results.push_back(h->SendMessageToGui(1, big_size, big.data()));
    }
    EXPECT_EQ(data, nullptr);
    // What fits goes through; the name refused at size 0 is free.
    results.push_back(h->AllocateSharedMemory(u"bounded", &empty_then_eight, 44100.0f, 8, &need));
    results.push_back(h->SetPin(0, 3, 100, big.data()));
    results.push_back(h->SendMessageToGui(1, 3, "abc"));
  };
  bench.Run(64);
  g_action = nullptr;
  EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0}));
  EXPECT_NE(empty_then_eight, nullptr);
  EXPECT_EQ(need, 1);
  EXPECT_EQ(blobs.values.size(), 1u);
  EXPECT_EQ(bench.GuiMessages("sdk").size(), 1u);
  EXPECT_EQ(bench.MessageBoxes(),
            (std::vector<std::u16string>{
                u"ug_plugin3 : Module WvTest Amp3 asked for a shared table of 0 floats: refused "
                u"(a table holds 1 to 16777216 floats).",
                u"ug_plugin3 : Module WvTest Amp3 sent a value of 16777217 bytes to its pin 3: "
                u"refused (at most 16777216 bytes).",
                u"ug_plugin3 : Module WvTest Amp3 sent a message of 16777217 bytes to its panel: "
                u"refused (at most 16777216 bytes)."}));
}

// A message to the panel of the largest size the interface promises (16 MiB) reaches it whole,
// also through a panel that takes nothing for a while; one its queue cannot take beside the
// messages waiting (a panel that does not drain) is refused with -1 and reported once per module
// type, and a small one after it still goes.
TEST_F(Sdk3RuntimeTest, AMessageOfTheLargestSizeReachesThePanelAndARefusalIsReported) {
  const std::vector<std::uint8_t> largest(static_cast<std::size_t>(sdk3::kMaxValueBytes), 5);
  const auto size = static_cast<int32_t>(largest.size());
  std::vector<int> results;
  g_action = [&](const std::string& where, gmpi::IMpUnknown* unknown, int) {
    gmpi::IMpHost* h = AsHost(unknown);
    if (where != "process" || h != module->HostInterface() || !results.empty()) return;
    for (int i = 0; i < 3; ++i) results.push_back(h->SendMessageToGui(1, size, largest.data()));
    results.push_back(h->SendMessageToGui(2, 3, "abc"));
  };
  bench.HoldGuiMessages(true);
  bench.Run(64);
  g_action = nullptr;
  EXPECT_EQ(results, (std::vector<int>{0, -1, -1, 0}));
  EXPECT_EQ(bench.DroppedGuiMessages(), 2);
  bench.HoldGuiMessages(false);
  // The panel takes what waits a ring (1 MiB here) a pass, reassembling the largest message.
  for (int pass = 0; pass < 64 && bench.GuiMessages("sdk").size() < 2; ++pass) bench.Service();
  const auto messages = bench.GuiMessages("sdk");
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(messages[0].payload.size(), largest.size() + 8);
  EXPECT_EQ(messages[0].payload.substr(8), std::string(largest.size(), '\5'));
  EXPECT_EQ(messages[1].payload.substr(8), "abc");
  EXPECT_EQ(bench.MessageBoxes(),
            (std::vector<std::u16string>{
                u"ug_plugin3 : Module WvTest Gain3 sent a message of 16777216 bytes to its panel: "
                u"refused (the panel has not taken the messages before it)."}));
}

TEST_F(Sdk3RuntimeTest, SleepLeavesTheRunListUntilAnEventComes) {
  wvtest::Driver& gain = bench.Drive(module->FindPlugById(1)).Hold(0.5f);
  bool sleep = true;
  g_action = [&](const std::string& where, gmpi::IMpUnknown* host, int) {
    if (where == "process" && sleep) AsHost(host)->Sleep();
  };
  bench.Run(64);
  EXPECT_FALSE(bench.OnRunList(module));
  library.Reset();
  bench.Run(64 * 4);
  EXPECT_EQ(library.Log(), "");  // asleep: nothing is called
  sleep = false;
  gain.Hold(1.0f, bench.Now() + 10);
  bench.Run(64);
  EXPECT_TRUE(bench.OnRunList(module));
  EXPECT_NE(library.Log().find("[10 100 1]"), std::string::npos) << library.Log();
}

TEST_F(Sdk3RuntimeTest, AnswersTheHostQueries) {
  std::vector<std::u16string> texts;
  std::vector<int> numbers;
  g_action = [&](const std::string& where, gmpi::IMpUnknown* host, int) {
    if (where != "open") return;
    gmpi::IMpHost* h = AsHost(host);
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    h->GetHostId(4, buffer);
    texts.emplace_back(buffer);
    h->GetHostId(0, buffer);  // nothing written
    EXPECT_EQ(buffer[0], u'W');
    h->ResolveFilename(u"sample.wav", 6, buffer);
    EXPECT_EQ(buffer[5], u'\0');
    int32_t n = 0;
    h->GetHostVersion(&n);
    numbers.push_back(n);
    h->GetBlockSize(&n);
    numbers.push_back(n);
    h->IsPolyphonic(&n);
    numbers.push_back(n);
    EXPECT_EQ(h->SendMessageToGui(9, 2, "hi"), 0);
    EXPECT_EQ(h->SendMessageToGui(9, -1, "hi"), -1);
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->QueryInterface(gmpi::MP_IID_GUI_MODULE, &other), gmpi::MP_NOSUPPORT);
    EXPECT_EQ(other, nullptr);
  };
  bench.Run(64);
  g_action = nullptr;
  EXPECT_EQ(texts, std::vector<std::u16string>{u"Wav"});
  // The message to the panel: id 9, 2 bytes, the bytes.
  const auto messages = bench.GuiMessages("sdk");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].payload, std::string("\x09\0\0\0\x02\0\0\0hi", 10));
  EXPECT_EQ(numbers, (std::vector<int>{115100, bench.SubBlock(), 0}));
}

// An exception out of the module switches it off: its output falls silent, nothing calls it
// again, and the user hears of it once.
TEST_F(Sdk3RuntimeTest, AModuleThatThrowsIsSwitchedOffAndReportedOnce) {
  bench.Drive(module->FindPlugById(0)).Stream([](SampleTime) { return 1.0f; });
  bench.Drive(module->FindPlugById(1)).Hold(0.5f);
  wvtest::Recorder& out = bench.Record(module->FindPlugById(2));
  bench.Run(64);
  g_action = [](const std::string& where, gmpi::IMpUnknown*, int) {
    if (where == "process") throw std::runtime_error("module fault");
  };
  bench.Run(64);
  g_action = nullptr;
  EXPECT_TRUE(module->IsDisabled());
  library.Reset();
  bench.Run(128);
  EXPECT_EQ(library.Log(), "");
  ASSERT_GE(out.samples.size(), 256u);
  EXPECT_EQ(out.samples[10], 0.5f);
  EXPECT_EQ(out.samples[200], 0.0f);
  EXPECT_EQ(bench.MessageBoxes(),
            std::vector<std::u16string>{
                u"ug_plugin3 : Module WvTest Gain3 failed with an exception and is switched off."});
}

TEST_F(Sdk3RuntimeTest, APinCheckMismatchIsReported) {
  EXPECT_EQ(module->PinCheck(2, DR_OUT, DT_AUDIO), 0);
  EXPECT_EQ(module->PinCheck(2, DR_IN, DT_AUDIO), -1);
  EXPECT_EQ(module->PinCheck(9, DR_IN, DT_FLOAT), -1);
  // From the audio thread: through the engine's message box, which names the module.
  EXPECT_EQ(bench.MessageBoxes(),
            (std::vector<std::u16string>{
                u"ug_plugin3 : SDK3 Module 'Gain 3'. pin 2 : XML file don't match InitPin()",
                u"ug_plugin3 : SDK3 Module 'Gain 3'. pin 9 : XML file don't match InitPin()"}));
}

}  // namespace
}  // namespace sdk3_test
