// The file chooser on a temporary tree, driven headless: the listing (folders first, case-blind
// order, the filter, hidden files), moving between folders, typed paths, saving with the
// extension and the question before replacing, and each request answered exactly once.
#include "controls/file_chooser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/text/codepage.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/xvfb.h"

namespace wvtest {
namespace file_chooser_test {
namespace {

namespace fs = std::filesystem;
using namespace wv::win;

class FileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("wv-chooser-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "sub");
    fs::create_directories(root_ / "Zeta");
    fs::create_directories(root_ / "locked");
    for (const char* name : {"a.WAV", "b.wav", "c.txt", ".x.wav", "\xc3\xa9t\xc3\xa9.wav"})
      std::ofstream(root_ / name) << "x";
    ::chmod((root_ / "locked").c_str(), 0);
    folder_ = wv::Utf8ToUtf16(root_.string()) + u"/";
    editor_ = TopLevel::OpenHeadless(screen_, POINT{0, 0}, SIZE{640, 480});
    chooser_ = std::make_unique<FileChooser>(*editor_, u"/no/such/data/folder/");
  }
  void TearDown() override {
    chooser_.reset();
    editor_.reset();
    ::chmod((root_ / "locked").c_str(), 0755);
    fs::remove_all(root_);
  }

  // Opens a request; answers land in answers_.
  Dialog& Request(bool loading, std::u16string proposed) {
    const std::vector<std::u16string> offered{u"wav"};
    chooser_->ChooseFile(loading, u"wav", offered, proposed,
                         [this](const std::u16string& chosen) { answers_.push_back(chosen); });
    EXPECT_NE(chooser_->OpenDialog(), nullptr);
    return *chooser_->OpenDialog();
  }
  std::vector<std::u16string> Rows(Dialog& dialog) {
    std::vector<std::u16string> rows;
    auto* list = dialog.Item<ListBox>(kChooserEntries);
    for (int i = 0; i < list->GetCount(); ++i) rows.push_back(list->GetText(i));
    return rows;
  }
  std::u16string Text(Dialog& dialog, int id) { return dialog.GetDlgItem(id)->GetWindowText(); }
  void Enter() { screen_.Key(VK_RETURN, u'\r'); }

  fs::path root_;
  std::u16string folder_;
  HeadlessScreen screen_{SIZE{640, 480}};
  std::unique_ptr<TopLevel> editor_;
  std::unique_ptr<FileChooser> chooser_;
  std::vector<std::u16string> answers_;
};

TEST_F(FileChooserTest, ListsFoldersFirstThenFilteredFilesWithoutHiddenOnes) {
  // Names that are not UTF-8 (Latin-1 bytes) could not be answered as text: left out, counted.
  std::ofstream(root_ / "n\xe4me.wav") << "x";
  fs::create_directories(root_ / "f\xf6lder");
  Dialog& dialog = Request(true, folder_);
  EXPECT_EQ(dialog.DialogTopLevel()->Owner(), editor_.get());
  EXPECT_EQ(Text(dialog, kChooserPath), folder_);
  const std::u16string accented = u"\u00e9t\u00e9.wav";
  EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"locked/", u"sub/", u"Zeta/", u"a.WAV",
                                                       u"b.wav", accented}));
  EXPECT_EQ(Text(dialog, kChooserMessage), u"2 names are not listed: they are not UTF-8 text.");
  DialogDriver driver(dialog);
  ASSERT_TRUE(driver.ChooseRow(kChooserFilter, 1));  // "All files"
  EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"locked/", u"sub/", u"Zeta/", u"a.WAV",
                                                       u"b.wav", u"c.txt", accented}));
  // Choosing a file names it; Open answers its path, once.
  ASSERT_TRUE(driver.ChooseRow(kChooserEntries, 6));
  EXPECT_EQ(Text(dialog, kChooserName), accented);
  ASSERT_TRUE(driver.Press(IDOK));
  screen_.Pump();
  EXPECT_EQ(answers_, std::vector<std::u16string>{folder_ + accented});
  EXPECT_EQ(chooser_->OpenDialog(), nullptr);
  EXPECT_TRUE(editor_->Dialogs().empty());
}

// The type list sits beside the name field, clear of the Open and Cancel buttons below: its
// field shows the offered type whole (written to test-output/controls/file_chooser.png).
TEST_F(FileChooserTest, TheTypeListIsClearOfTheButtons) {
  const std::vector<std::u16string> offered{u"sf2"};
  chooser_->ChooseFile(true, u"sf2", offered, folder_, [](const std::u16string&) {});
  ASSERT_NE(chooser_->OpenDialog(), nullptr);
  Dialog& dialog = *chooser_->OpenDialog();
  screen_.Pump();
  const wv::gfx::Surface shot = screen_.Snapshot();
  WriteSurfacePngIn(shot, "controls", "file_chooser");
  auto* filter = dialog.Item<ComboBox>(kChooserFilter);
  EXPECT_EQ(filter->GetLBText(filter->GetCurSel()), u"*.sf2");
  const RECT field = filter->GetWindowRect();
  for (const int id : {IDOK, IDCANCEL}) {
    const RECT button = dialog.GetDlgItem(id)->GetWindowRect();
    EXPECT_TRUE(field.bottom <= button.top || field.top >= button.bottom ||
                field.right <= button.left || field.left >= button.right)
        << "the type list and button " << id << " overlap";
  }
  // The field as tall as the name field beside it, which it lines up with.
  const RECT name = dialog.GetDlgItem(kChooserName)->GetWindowRect();
  EXPECT_EQ(field.top, name.top);
  EXPECT_EQ(field.Height(), name.Height());
}

TEST_F(FileChooserTest, MovesBetweenFoldersByKeysClicksPlacesAndTypedPaths) {
  Dialog& dialog = Request(true, folder_ + u"b.wav");
  EXPECT_EQ(Text(dialog, kChooserName), u"b.wav");
  DialogDriver driver(dialog);
  // Enter on a folder row opens it; Backspace in the list goes up.
  ASSERT_TRUE(driver.ChooseRow(kChooserEntries, 1));
  dialog.GetDlgItem(kChooserEntries)->SetFocus();
  Enter();
  EXPECT_EQ(Text(dialog, kChooserPath), folder_ + u"sub/");
  EXPECT_TRUE(Rows(dialog).empty());
  screen_.Key(VK_BACK);
  EXPECT_EQ(Text(dialog, kChooserPath), folder_);
  ASSERT_TRUE(driver.DoubleClickRow(kChooserEntries, 2));
  EXPECT_EQ(Text(dialog, kChooserPath), folder_ + u"Zeta/");
  // A place that cannot be read says so and stays.
  ASSERT_TRUE(driver.ChooseRow(kChooserPlaces, 1));  // the data folder, which does not exist
  EXPECT_EQ(Text(dialog, kChooserPath), folder_ + u"Zeta/");
  EXPECT_NE(Text(dialog, kChooserMessage).find(u"Cannot open /no/such/data/folder/"),
            std::u16string::npos);
  ASSERT_TRUE(driver.ChooseRow(kChooserPlaces, 2));  // the current file's folder
  EXPECT_EQ(Text(dialog, kChooserPath), folder_);
  if (::geteuid() != 0) {  // root reads any folder
    ASSERT_TRUE(driver.DoubleClickRow(kChooserEntries, 0));
    EXPECT_EQ(Text(dialog, kChooserPath), folder_);
    EXPECT_NE(Text(dialog, kChooserMessage).find(u"Cannot open"), std::u16string::npos);
  }
  // A typed folder and Enter go there; a typed file answers; nothing more after the answer.
  ASSERT_TRUE(driver.Type(kChooserPath, folder_ + u"sub"));
  Enter();
  EXPECT_EQ(Text(dialog, kChooserPath), folder_ + u"sub/");
  ASSERT_TRUE(driver.Type(kChooserPath, folder_ + u"missing.wav"));
  Enter();
  EXPECT_TRUE(answers_.empty());
  ASSERT_TRUE(driver.Type(kChooserPath, folder_ + u"a.WAV"));
  Enter();
  screen_.Key(VK_ESCAPE);
  screen_.Pump();
  EXPECT_EQ(answers_, std::vector<std::u16string>{folder_ + u"a.WAV"});
}

TEST_F(FileChooserTest, SavingAddsTheExtensionAndAsksBeforeReplacingInsideTheChooser) {
  Dialog& dialog = Request(false, folder_);
  EXPECT_EQ(dialog.GetDlgItem(IDOK)->GetWindowText(), u"Save");
  DialogDriver driver(dialog);
  ASSERT_TRUE(driver.Type(kChooserName, u"b"));
  Enter();
  EXPECT_TRUE(answers_.empty());
  EXPECT_EQ(Text(dialog, kChooserMessage), u"b.wav exists: Save again to replace it.");
  Enter();
  EXPECT_EQ(answers_, std::vector<std::u16string>{folder_ + u"b.wav"});

  Dialog& second = Request(false, folder_ + u"new");
  // A name that ends in a separator, or whose folder does not exist, is refused as typed.
  const struct {
    const char16_t* typed;
    std::u16string message;
  } refused[] = {
      {u"nosuch/", u"No such folder: " + folder_ + u"nosuch/"},
      {u"nosuch/x", u"No such folder: " + folder_ + u"nosuch/"},
      {u"c.txt/", u"No such folder: " + folder_ + u"c.txt/"},
  };
  DialogDriver second_driver(second);
  for (const auto& c : refused) {
    SCOPED_TRACE(wv::Utf16ToUtf8(c.typed));
    ASSERT_TRUE(second_driver.Type(kChooserName, c.typed));
    Enter();
    ASSERT_EQ(answers_.size(), 1u) << "refused, not answered";
    EXPECT_EQ(Text(second, kChooserMessage), c.message);
  }
  ASSERT_TRUE(second_driver.Type(kChooserName, u"new"));
  Enter();
  EXPECT_EQ(answers_.back(), folder_ + u"new.wav");
  EXPECT_EQ(answers_.size(), 2u);
}

TEST_F(FileChooserTest, EachRequestIsAnsweredExactlyOnce) {
  Request(true, folder_);
  // A second request while one is open: no file, at once; the first stays open.
  Request(true, folder_);
  EXPECT_EQ(answers_, std::vector<std::u16string>{u""});
  screen_.Key(VK_ESCAPE);
  screen_.Pump();
  EXPECT_EQ(answers_, (std::vector<std::u16string>{u"", u""}));
  // The window manager's close, and the editor closing, answer no file once.
  Request(true, folder_).DialogTopLevel()->RequestClose();
  EXPECT_EQ(answers_.size(), 3u);
  Request(true, folder_);
  chooser_->Cancel();  // the editor closing, before its panel objects go
  chooser_->Cancel();
  EXPECT_EQ(answers_.size(), 4u);
  Request(true, folder_);
  editor_.reset();
  EXPECT_EQ(answers_, (std::vector<std::u16string>{u"", u"", u"", u"", u""}));
}

// Under Xvfb: the chooser is a managed window over a host-like window; a path typed by xdotool
// into the name field and Return answer it; closing the editor leaves nothing on the root.
TEST(FileChooserX11, ATypedPathAndReturnAnswerIt) {
  PinTestFonts();
  Xvfb server(1024, 768, 24);
  if (!server.Available()) GTEST_SKIP() << server.Reason();
  if (!Xvfb::MissingXdoTool().empty()) GTEST_SKIP() << Xvfb::MissingXdoTool();
  HostWindow host(server.Display(), wv::gfx::RECT{50, 50, 650, 450});
  ASSERT_TRUE(host.Valid());
  const std::vector<std::uint64_t> before = host.RootChildren();
  std::string error;
  auto editor = TopLevel::OpenX11(server.Display().c_str(), host.Id(), SIZE{600, 400}, &error);
  ASSERT_NE(editor, nullptr) << error;
  const fs::path tree = fs::temp_directory_path() / ("wv-chooser-x-" + std::to_string(::getpid()));
  fs::create_directories(tree);
  std::ofstream(tree / "song.fxp") << "x";
  std::vector<std::u16string> answers;
  {
    FileChooser chooser(*editor, u"");
    const std::u16string offered[] = {u"fxp"};
    chooser.ChooseFile(true, u"fxp", offered, u"/",
                       [&](const std::u16string& chosen) { answers.push_back(chosen); });
    ASSERT_NE(chooser.OpenDialog(), nullptr);
    const std::uint64_t id = chooser.OpenDialog()->DialogTopLevel()->NativeWindow();
    EXPECT_EQ(host.TransientFor(id), host.Id());
    EXPECT_EQ(host.Property(id, "_NET_WM_NAME"), "Open File");
    const auto pump_until = [&](const std::function<bool()>& done) {
      for (int i = 0; i < 400 && !done(); ++i) {
        editor->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return done();
    };
    ASSERT_TRUE(pump_until([&] { return Window::GetFocus() != nullptr; }));
    const std::string path = (tree / "song.fxp").string();
    EXPECT_EQ(server.XdoTool({"type", "--window", std::to_string(id), path}), 0);
    EXPECT_EQ(server.XdoTool({"key", "--window", std::to_string(id), "Return"}), 0);
    EXPECT_TRUE(pump_until([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<std::u16string>{wv::Utf8ToUtf16(path)});
    chooser.ChooseFile(true, u"fxp", offered, u"/",
                       [&](const std::u16string& chosen) { answers.push_back(chosen); });
    editor->Pump();
    editor.reset();  // the editor closes with the chooser open: "no file", nothing left
  }
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(host.RootChildren(), before);
  EXPECT_EQ(HostWindow::HostErrors(), 0);
  fs::remove_all(tree);
}

}  // namespace
}  // namespace file_chooser_test
}  // namespace wvtest
