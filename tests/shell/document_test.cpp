// The document through real designs: headers and trees written by the design writer, read from
// bytes (and from a scrambled .dat file beside a plug-in path) by CWavoricDocVST.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "document/container.h"
#include "document/design_tree.h"
#include "document/file_version.h"
#include "document/line.h"
#include "platform/system/design_resource.h"
#include "platform/text/codepage.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_doc.h"
#include "tests/document/tree_writer.h"
#include "tests/support/capture_notifier.h"

namespace document_test {
namespace {

using wvtest::TreeWriter;
using wvtools::DocumentHeaderRecord;
using wvtools::Writes;

// Every type the plug-in registers, as every other test of this program registers them: the
// built-in registration happens once per process, so a narrower first call would leave the
// hosting and panel layers out for the tests that run after this one.
void RegisterEverything() { RegisterPluginTypes(); }

class RecordingApplication final : public IDocumentApplication {
 public:
  void StopEngine() override { ++stops; }
  void AdoptEmbeddedFiles(std::vector<std::unique_ptr<imbedded_file>> adopted) override {
    for (auto& file : adopted) files.push_back(std::move(file));
  }
  void AddIdleClient(IdleClient*) override {}
  void RemoveIdleClient(IdleClient*) override {}
  bool GetSnapToGrid() override { return true; }
  MenuCommandRouter& GetMenuCommandRouter() override { return router; }
  wv::gfx::SIZE GetDefaultSize() override { return {640, 480}; }
  void ShowFileDialog(bool, std::u16string_view extension, std::u16string_view,
                      FileDialogDone done) override {
    dialogs.emplace_back(extension);
    done(true, u"chosen");
  }
  std::vector<std::u16string> dialogs;
  int stops = 0;
  MenuCommandRouter router;
  std::vector<std::unique_ptr<imbedded_file>> files;
};

// A whole design: the header, then a top container holding the containers `children` writes.
std::vector<std::uint8_t> Design(const DocumentHeaderRecord& header,
                                 const std::function<std::vector<Writes>(TreeWriter&)>& children) {
  RegisterEverything();
  TreeWriter d([&](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, header); });
  return d.Finish(d.Container(u"Top", children(d)));
}

std::vector<std::uint8_t> SmallDesign(const DocumentHeaderRecord& header = {}) {
  return Design(header, [](TreeWriter& d) {
    return std::vector<Writes>{d.Container(u"Synth", {d.Module(u"IO Mod", u"IO")})};
  });
}

// The minimal plug-in design: a root container holding "IO Mod", "Midi to CV" and
// "Float Adder2", the gate wired to the adder's input. The wire is written inside the gate's plug
// list and named again, by reference, in the root's child list; two adders share one module type
// record.
std::vector<std::uint8_t> MinimalDesign() {
  RegisterEverything();
  TreeWriter d([](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, {}); });
  const int gate = wvtest::PlugPosition(u"Midi to CV", u"Gate");
  std::vector<std::uint32_t> key_plugs;
  std::uint32_t wire_index = 0;
  const Writes wire = [&] {
    wire_index = d.w.IndexOfNext("CLine2");
    wvtools::WriteLine2(d.w, TreeWriter::kVersion, d.DocOb(u"", 70),
                        wvtools::Ref(d.w, key_plugs.back()), [&] { d.w.WriteNull(); });
  };
  const Writes wire_again = [&] { d.w.WriteReference(wire_index); };
  return d.Finish(d.Container(
      u"Top", {d.Container(u"Synth",
                           {d.Module(u"Float Adder2", u"Sum 2"), d.Module(u"Float Adder2", u"Sum"),
                            d.Module(u"Midi to CV", u"Keys", {{gate, {wire}}}, 0, &key_plugs),
                            wire_again, d.Module(u"IO Mod", u"IO")})}));
}

// A design of an older version: a top container holding one container "Synth" (no module type
// records: before version 110001 objects carry none).
std::vector<std::uint8_t> OldDesign(
    const DocumentHeaderRecord& header, int plain_modules = 0,
    const std::function<void(wvtools::ContainerFields&)>& adjust_root = {}) {
  RegisterEverything();
  const int v = header.version;
  wvtools::DesignWriter w;
  wvtools::WriteDocumentHeader(w, header);
  const Writes doc_ob = [&] { wvtools::WriteDocObPart(w, v, {}, 0); };
  wvtools::ContainerFields root;
  root.module.title = u"Synth";
  if (adjust_root) adjust_root(root);
  wvtools::ContainerFields top;
  top.module.title = u"Top";
  for (int i = 0; i < plain_modules; ++i) {
    root.children.push_back([&] {
      wvtools::ModuleFields fields;
      fields.title = u"Plain";
      wvtools::WriteModule(w, v, doc_ob, {}, fields);
    });
  }
  top.children = {[&] { wvtools::WriteContainer(w, v, doc_ob, {}, root); }};
  wvtools::WriteContainer(w, v, doc_ob, {}, top);
  return w.TakeBytes();
}

std::vector<std::u16string> Titles(CContainer& container) {
  std::vector<std::u16string> titles;
  for (CDocOb* child : container.GetChildList()) titles.push_back(child->GetTitle());
  return titles;
}

TEST(DocumentHeader, VersionGatesAndLimits) {
  struct Case {
    const char* name;
    DocumentHeaderRecord header;
    int programs;
    int width;
    int height;
    std::u16string vendor;
  };
  DocumentHeaderRecord v60;
  v60.version = 60;
  DocumentHeaderRecord v95000;
  v95000.version = 95000;
  v95000.program_count = 40;
  DocumentHeaderRecord few;
  few.program_count = 0;
  few.panel_width = -5;
  few.panel_height = 0;
  DocumentHeaderRecord many;
  many.program_count = 500;
  many.panel_width = 70000;
  many.panel_height = 40000;
  const std::vector<Case> cases = {
      {"V 60 stores no program count", v60, 16, 400, 300, u""},
      {"V 95000", v95000, 40, 400, 300, u"Wavoric"},
      {"V 114500", DocumentHeaderRecord{}, 16, 400, 300, u"Wavoric"},
      {"clamped up", few, 1, 1, 1, u"Wavoric"},
      {"clamped down", many, 128, 32767, 32767, u"Wavoric"},
  };
  for (const Case& c : cases) {
    CWavoricDocVST doc;
    EXPECT_EQ(doc.GetProgramCount(), 64) << c.name;
    const auto bytes = c.header.version > 110000 ? SmallDesign(c.header) : OldDesign(c.header);
    ASSERT_TRUE(doc.LoadFromBytes(bytes, false)) << c.name << doc.LastError();
    EXPECT_EQ(doc.GetProgramCount(), c.programs) << c.name;
    EXPECT_EQ(doc.GetPanelWidth(), c.width) << c.name;
    EXPECT_EQ(doc.GetPanelHeight(), c.height) << c.name;
    EXPECT_EQ(doc.GetVendorText(), c.vendor) << c.name;
    EXPECT_EQ(doc.GetUniqueId(), static_cast<std::int32_t>(0x57765473)) << c.name;  // "WvTs"
    EXPECT_EQ(doc.GetFileVersion(), kCurrentFileVersion) << c.name;
    ASSERT_NE(doc.GetRoot(), nullptr) << c.name;
    EXPECT_EQ(doc.GetRoot()->GetTitle(), u"Synth") << c.name;
  }
}

// Plain modules of old designs name no module type: they load, stay inert and are reported in one
// message.
TEST(DocumentTree, UntypedModulesOfOldDesignsAreReportedOnce) {
  DocumentHeaderRecord header;
  header.version = 95000;
  CWavoricDocVST doc;
  wvtest::CaptureNotifier notifier;
  ASSERT_TRUE(doc.LoadFromBytes(OldDesign(header, 3), true)) << doc.LastError();
  ASSERT_NE(doc.GetRoot(), nullptr);
  ASSERT_EQ(doc.GetRoot()->GetChildList().size(), 3u);
  EXPECT_EQ(doc.GetRoot()->GetChildList()[0]->GetModuleInfo(), nullptr);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_NE(notifier.messages[0].text.find(u"3 module(s)"), std::u16string::npos);
  ASSERT_TRUE(doc.LoadFromBytes(OldDesign(header, 0), true));
  EXPECT_EQ(notifier.messages.size(), 1u);
}

// Program names stored in an old root container: more than 128 are read and dropped, and a
// current program outside the table selects nothing.
TEST(DocumentTree, StoredProgramNamesBeyondTheTableAreDropped) {
  DocumentHeaderRecord header;
  header.version = 95000;
  for (int current : {129, -1, 127}) {
    const auto bytes = OldDesign(header, 0, [&](wvtools::ContainerFields& root) {
      for (int i = 0; i < 130; ++i) {
        root.program_names.push_back(u"P" + wv::Utf8ToUtf16(std::to_string(i)));
      }
      root.current_program = current;
    });
    CWavoricDocVST doc;
    ASSERT_TRUE(doc.LoadFromBytes(bytes, true)) << doc.LastError();
    ASSERT_NE(doc.GetRoot(), nullptr);
    EXPECT_EQ(doc.GetRoot()->GetPatchName(127), u"P127");
    EXPECT_EQ(doc.GetRoot()->GetCurrentPatch(), current == 127 ? 127 : 0) << current;
  }
}

TEST(DocumentHeader, ANewerDesignIsRefusedBeforeAnythingIsRead) {
  DocumentHeaderRecord header;
  header.version = 114501;
  const auto bytes = SmallDesign(header);
  CWavoricDocVST doc;
  wvtest::CaptureNotifier notifier;
  EXPECT_FALSE(doc.LoadFromBytes(bytes, true));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(wv::Utf16ToUtf8(notifier.messages[0].text),
            "Load Cancelled.  File created by a newer version of Wavoric (V1145.01). See Wavoric "
            "web site for latest version.");
  EXPECT_EQ(notifier.messages[0].style, wv::kMbIconInformation);
  EXPECT_EQ(doc.GetTopContainer(), nullptr);
  EXPECT_EQ(get_file_version(), kCurrentFileVersion);
}

TEST(DocumentHeader, KeepSettingsLeavesTheToolAndProductTextsEmpty) {
  DocumentHeaderRecord header;
  header.title = u"My design";
  header.unique_id = u"ab";
  header.header_flag = 1;
  header.header_text = u"kept";
  header.can_mono = 0;
  header.plugin_flags = 0xB;
  for (bool keep : {true, false}) {
    CWavoricDocVST doc;
    ASSERT_TRUE(doc.LoadFromBytes(SmallDesign(header), keep)) << doc.LastError();
    EXPECT_EQ(doc.GetProductText(), keep ? u"" : u"Test Synth");
    EXPECT_EQ(doc.GetTitle(), keep ? u"" : u"My design");
    EXPECT_EQ(doc.GetUniqueId(), static_cast<std::int32_t>(0x61622020));  // "ab  "
    EXPECT_TRUE(doc.GetHeaderFlag());
    EXPECT_EQ(doc.GetHeaderText(), u"kept");
    EXPECT_FALSE(doc.PluginCanMono());
    EXPECT_EQ(doc.GetPluginFlags(), 0xBu);
    EXPECT_TRUE(doc.IsLoaded());
  }
}

TEST(DocumentHeader, EmbeddedFilesGoToTheApplicationOnlyWhenTheDesignLoads) {
  DocumentHeaderRecord header;
  header.embedded_files = {{u"C:\\Samples\\kick.wav", {1, 2, 3}}, {u"empty.sf2", {}}};
  RecordingApplication app;
  {
    CWavoricDocVST doc(&app);
    ASSERT_TRUE(doc.LoadFromBytes(SmallDesign(header), true)) << doc.LastError();
    ASSERT_EQ(app.files.size(), 2u);
    EXPECT_EQ(app.files[0]->GetName(), u"C:\\Samples\\kick.wav");
    EXPECT_EQ(app.files[0]->GetBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(app.files[1]->GetBytes().empty());
    doc.CloseDocument();
    EXPECT_EQ(app.stops, 1);
    EXPECT_EQ(doc.GetTopContainer(), nullptr);
  }

  // The size field of the first file: a negative size and one past the end are bad data.
  const auto good = SmallDesign(header);
  const std::vector<std::uint8_t> sized = {3, 0, 0, 0, 1, 2, 3};
  const std::size_t size_at =
      std::search(good.begin(), good.end(), sized.begin(), sized.end()) - good.begin();
  ASSERT_EQ(good[size_at], 3);
  for (std::int32_t size : {-1, 0x7FFFFFF0, static_cast<std::int32_t>(good.size())}) {
    auto bad = good;
    for (int i = 0; i < 4; ++i) bad[size_at + i] = static_cast<std::uint8_t>(size >> (8 * i));
    RecordingApplication none;
    CWavoricDocVST doc(&none);
    wvtest::CaptureNotifier notifier;
    EXPECT_FALSE(doc.LoadFromBytes(bad, true)) << size;
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(doc.GetTopContainer(), nullptr);
  }
}

TEST(DocumentTree, TheRootIsTheFirstContainerThatIsNotExcluded) {
  const auto bytes = Design({}, [](TreeWriter& d) {
    // Children are listed newest first: "Last" is written first and ends up last.
    return std::vector<Writes>{d.Container(u"Last", {}), d.Container(u"Used", {}),
                               d.Module(u"IO Mod", u"Not a container"),
                               d.Container(u"Excluded", {}, 1)};
  });
  CWavoricDocVST doc;
  ASSERT_TRUE(doc.LoadFromBytes(bytes, true)) << doc.LastError();
  ASSERT_NE(doc.GetRoot(), nullptr);
  EXPECT_EQ(doc.GetRoot()->GetTitle(), u"Used");

  const auto none = Design(
      {}, [](TreeWriter& d) { return std::vector<Writes>{d.Container(u"Excluded", {}, 1)}; });
  ASSERT_TRUE(doc.LoadFromBytes(none, true));
  EXPECT_EQ(doc.GetRoot(), nullptr);
}

TEST(DocumentTree, TheMinimalDesignLoadsWithItsLinksChecked) {
  CWavoricDocVST doc;
  ASSERT_TRUE(doc.LoadFromBytes(MinimalDesign(), true)) << doc.LastError();
  CContainer* root = doc.GetRoot();
  ASSERT_NE(root, nullptr);
  // The wire met in the plug's list and again in the child list is one object, held once.
  EXPECT_EQ(Titles(*root),
            (std::vector<std::u16string>{u"IO", u"Keys", u"Sum", u"Sum 2", u"Line"}));
  auto* keys = static_cast<CUG*>(root->GetChildList()[1]);
  auto* wire = dynamic_cast<CLine2*>(root->GetChildList()[4]);
  ASSERT_NE(wire, nullptr);
  IPlug* gate = keys->GetPlug(wvtest::PlugPosition(u"Midi to CV", u"Gate"));
  EXPECT_EQ(wire->GetFrom(), gate);
  EXPECT_EQ(gate->GetLineCount(), 1);
  // Every module type is the registry's own record, the stored ones having been set aside.
  for (CDocOb* child : root->GetChildList()) {
    if (dynamic_cast<CUG*>(child) == nullptr) continue;
    Module_Info* type = child->GetModuleInfo();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, GetModuleDatabase().FindModule(type->GetId()));
  }
  EXPECT_EQ(root->GetModuleInfo(), GetModuleDatabase().FindModule(u"Container"));
  // Handles are registered with the document.
  EXPECT_EQ(doc.Handles().Lookup(keys->GetHandle()), keys);
}

TEST(DocumentTree, NewDocumentIsAnEmptyMainContainer) {
  RegisterEverything();
  CWavoricDocVST doc;
  ASSERT_TRUE(doc.OnNewDocument());
  ASSERT_NE(doc.GetTopContainer(), nullptr);
  EXPECT_EQ(doc.GetTopContainer()->GetTitle(), u"Main");
  EXPECT_EQ(doc.GetRoot(), nullptr);
  EXPECT_TRUE(doc.IsLoaded());
}

// What the panel asks of the document goes to the application; without one the document answers
// on its own. The about box shows only a text that is not empty, as an OK-only message.
TEST(DocumentPanel, PanelQuestionsGoToTheApplication) {
  RecordingApplication app;
  CWavoricDocVST with_app(&app);
  IPanelDocument& panel = with_app;
  EXPECT_TRUE(panel.GetSnapToGrid());
  EXPECT_EQ(&panel.GetMenuCommandRouter(), &app.router);
  EXPECT_EQ(panel.GetDefaultSize(), (wv::gfx::SIZE{640, 480}));
  std::u16string chosen;
  panel.ShowFileDialog(true, u"wav", u"", [&](bool, const std::u16string& path) { chosen = path; });
  EXPECT_EQ(app.dialogs, (std::vector<std::u16string>{u"wav"}));
  EXPECT_EQ(chosen, u"chosen");

  CWavoricDocVST alone;
  IPanelDocument& own = alone;
  EXPECT_FALSE(own.GetSnapToGrid());
  EXPECT_EQ(&own.GetMenuCommandRouter(), &own.GetMenuCommandRouter());
  EXPECT_EQ(own.GetDefaultSize(), (wv::gfx::SIZE{1000, 1000}));

  wvtest::CaptureNotifier notifier;
  EXPECT_EQ(panel.GetAboutText(), u"") << "no stored design carries an about text";
  panel.ShowAboutBox(nullptr);
  EXPECT_TRUE(notifier.messages.empty());
  with_app.SetAboutText(u"Made with Wavoric");
  panel.ShowAboutBox(nullptr);  // no editor window to show it over: nothing, no message either
  EXPECT_TRUE(notifier.messages.empty());
}

// Every cut and many flipped bytes of real designs end in a clean failure or a load: never a
// crash, a read past the end or a leak, and the file version in force is 114500 afterwards.
TEST(DocumentTree, CutAndFlippedDesignsFailCleanly) {
  DocumentHeaderRecord header;
  header.embedded_files = {{u"a.wav", {9, 9}}};
  wvtools::SkinRecord skin;
  skin.name = u"stored";
  skin.styles = {wvtools::SkinFontRecord{}};
  header.skins = {skin};
  wvtest::CaptureNotifier notifier;
  for (const auto& bytes : {MinimalDesign(), SmallDesign(header)}) {
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      CWavoricDocVST doc;
      EXPECT_FALSE(doc.LoadFromBytes({bytes.data(), cut}, true)) << cut;
      EXPECT_EQ(doc.GetTopContainer(), nullptr);
      ASSERT_EQ(get_file_version(), kCurrentFileVersion);
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
        auto flipped = bytes;
        flipped[at] ^= mask;
        CWavoricDocVST doc;
        (void)doc.LoadFromBytes(flipped, at % 2 == 0);
        ASSERT_EQ(get_file_version(), kCurrentFileVersion);
      }
    }
  }
}

// Containers nested deeper than the archive allows end the load with an error, not a deep
// recursion.
TEST(DocumentTree, DeepNestingIsRefused) {
  const auto bytes = Design({}, [](TreeWriter& d) {
    Writes inner = d.Container(u"Inner", {});
    for (int i = 0; i < 400; ++i) inner = d.Container(u"Level", {inner});
    return std::vector<Writes>{inner};
  });
  CWavoricDocVST doc;
  wvtest::CaptureNotifier notifier;
  EXPECT_FALSE(doc.LoadFromBytes(bytes, true));
  EXPECT_EQ(doc.GetTopContainer(), nullptr);
  EXPECT_EQ(notifier.messages.size(), 1u);
}

// The plug-in's own path: the scrambled .dat file beside it (the section is read first; the
// packer's tests cover it), an empty resource, and no resource at all.
TEST(DocumentResource, LoadsTheDatFileBesideThePlugin) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("wavoric_res_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string plugin = (dir / "synth.so").string();
  auto write_dat = [&](std::vector<std::uint8_t> bytes) {
    wv::ScrambleDesign(bytes);
    std::ofstream(dir / "synth.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  wvtest::CaptureNotifier notifier;
  CWavoricDocVST doc;
  EXPECT_FALSE(doc.LoadFromResource(plugin));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(wv::Utf16ToUtf8(notifier.messages[0].text),
            "synth: Can't find plugin resource data. (" + (dir / "synth.dat").string() + ")");

  write_dat({});
  EXPECT_FALSE(doc.LoadFromResource(plugin));
  EXPECT_EQ(doc.GetTopContainer(), nullptr);

  write_dat(MinimalDesign());
  ASSERT_TRUE(doc.LoadFromResource(plugin)) << doc.LastError();
  ASSERT_NE(doc.GetRoot(), nullptr);
  EXPECT_EQ(doc.GetRoot()->GetTitle(), u"Synth");
  EXPECT_EQ(doc.GetProductText(), u"");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace document_test
