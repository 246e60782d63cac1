/*
 * Runs the module folder scan over a small temporary tree and checks which files are listed, which
 * are passed on for loading and which are reported to the user. The fixture builds the tree and
 * replaces the registry's load hook with a recorder, so the made-up libraries are never really
 * loaded. The recorder writes to a global list that is cleared before each fixture test, and the
 * earlier hooks are put back afterwards. The last test inspects single files without a scan.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "platform/system/shared_object.h"
#include "platform/text/codepage.h"
#include "tests/support/capture_notifier.h"

namespace module_folder_scan_test {
namespace {

namespace fs = std::filesystem;

// One call of the load hook. The path is complete, the title is the file name without its
// extension, and the folder is relative to the scanned root, as in "sub/deeper".
struct LoadCall {
  std::u16string path;
  std::u16string title;
  std::u16string folder;
};
std::vector<LoadCall> g_loads;

void RecordLoad(ModuleDatabase&, const std::u16string& path, const std::u16string& title,
                const std::u16string& folder) {
  g_loads.push_back({path, title, folder});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // scan can read it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// An ELF header for a shared object of the given machine.
std::string ElfHeader(unsigned machine) {
  std::string header(64, '\0');
  header[0] = 0x7F;
  header[1] = 'E';
  header[2] = 'L';
  header[3] = 'F';
  header[4] = 2;   // 64-bit
  header[5] = 1;   // little-endian
  header[16] = 3;  // shared object
  // The machine number is stored low byte first, to agree with the little-endian mark in byte 5:
  // 183 becomes 0xB7, 0x00.
  header[18] = static_cast<char>(machine & 0xFF);
  header[19] = static_cast<char>(machine >> 8);
  return header;
}

class FolderScan : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wavoric-scan-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and root_ can only be taken from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "sub" / "deeper");
    WriteBytes(root_ / "a.wv1", "design");
    WriteBytes(root_ / "sub" / "b.dll", "MZ windows");
    WriteBytes(root_ / "win.wvm", "MZ\x90\x00 a Windows module library");
    WriteBytes(root_ / "arm.wvp", ElfHeader(183));
    WriteBytes(root_ / "sub" / "deeper" / "elf.wvm", ElfHeader(62));
    WriteBytes(root_ / "readme.txt", "not a module");
    // A link back to the top: the scan must not walk round it for ever.
    fs::create_directory_symlink(root_, root_ / "sub" / "loop");
    // The hooks are saved whole and only one is changed in the copy, so the others keep working
    // during the test and TearDown can restore them all.
    previous_hooks_ = GetModuleRegistryHooks();
    ModuleRegistryHooks hooks = previous_hooks_;
    hooks.load_module_library = &RecordLoad;
    SetModuleRegistryHooks(hooks);
    g_loads.clear();
  }
  void TearDown() override {
    SetModuleRegistryHooks(previous_hooks_);
    // remove_all deletes the link in "sub" itself and does not follow it, so the loop does no harm
    // here.
    fs::remove_all(root_);
  }
  std::u16string Root() const { return wv::Utf8ToUtf16(root_.string()); }

  fs::path root_;
  ModuleRegistryHooks previous_hooks_;
};

TEST_F(FolderScan, ListsLoadsOnlyLibrariesOfThisMachineAndReportsTheRestOnce) {
  // The expected results hold only where machine 62 is the one running the test. Elsewhere elf.wvm
  // would be unloadable too.
  if (wv::InspectLibraryFile((root_ / "sub" / "deeper" / "elf.wvm").string()) !=
      wv::LibraryFormat::kElfThisMachine) {
    GTEST_SKIP() << "this machine is not x86-64";
  }
  wvtest::CaptureNotifier capture;
  ModuleDatabase db;
  db.ScanFolder(Root(), u"wv1,dll,wvm,wvp");
  db.ScanFolder(Root(), u"wv1,dll,wvm,wvp");  // a second scan reports nothing new

  // The loop link is not followed, so each file is met once per scan.
  const std::vector<std::u16string> expected_files = {u"a.wv1", u"sub/b.dll", u"a.wv1",
                                                      u"sub/b.dll"};
  // Scans add to the list without dropping what is already there, so two scans give each file
  // twice. The library files are absent because they go to the load hook instead.
  EXPECT_EQ(db.GetModuleFiles(), expected_files);
  ASSERT_EQ(g_loads.size(), 2u);
  EXPECT_EQ(g_loads[0].title, u"elf");
  EXPECT_EQ(g_loads[0].folder, u"sub/deeper");
  EXPECT_EQ(g_loads[0].path, Root() + u"/sub/deeper/elf.wvm");

  // Four refusals in two scans give two messages. They come in name order, with arm.wvp before
  // win.wvm.
  ASSERT_EQ(capture.messages.size(), 2u) << "each unloadable library is reported once";
  EXPECT_NE(capture.messages[0].text.find(u"arm.wvp is not a shared library for this machine"),
            std::u16string::npos);
  EXPECT_NE(capture.messages[1].text.find(u"win.wvm is a Windows library"), std::u16string::npos);
}

TEST_F(FolderScan, ExtensionListIsASubstringSearchAndMissingFoldersAreQuiet) {
  wvtest::CaptureNotifier capture;
  ModuleDatabase db;
  db.ScanFolder(Root(), u"wv1");
  EXPECT_EQ(db.GetModuleFiles(), std::vector<std::u16string>{u"a.wv1"});
  // The libraries in the tree are neither loaded nor reported, since their extensions are not
  // asked for.
  EXPECT_TRUE(g_loads.empty());
  db.ScanFolder(u"/no/such/folder", u"wv1,dll,wvm,wvp");
  EXPECT_TRUE(capture.messages.empty());
}

// Hosted VST 2 plug-ins (".so") are listed by their full path and never loaded by the scan.
TEST_F(FolderScan, ListsVstPluginsByFullPath) {
  WriteBytes(root_ / "sub" / "Plug-vst.so", ElfHeader(62));
  wvtest::CaptureNotifier capture;
  ModuleDatabase db;
  db.ScanFolder(Root(), u"so");
  EXPECT_EQ(db.GetModuleFiles(), std::vector<std::u16string>{Root() + u"/sub/Plug-vst.so"});
  EXPECT_TRUE(g_loads.empty());
  EXPECT_TRUE(capture.messages.empty());
}

// Entries are taken in name order and a folder is walked where it is met, before the entries
// that follow it.
TEST_F(FolderScan, WalksEachSubFolderWhereItIsMet) {
  const fs::path top = root_ / "order";
  fs::create_directories(top / "a");
  fs::create_directories(top / "c" / "z");
  // The names are chosen so that the order of the walk shows. A scan that took all files before
  // the folders would put b.wv1 and d.wv1 ahead of a/x.wv1.
  for (const char* file : {"a/x.wv1", "b.wv1", "c/y.wv1", "c/z/w.wv1", "d.wv1"}) {
    WriteBytes(top / file, "design");
  }
  ModuleDatabase db;
  db.ScanFolder(wv::Utf8ToUtf16(top.string()), u"wv1");
  const std::vector<std::u16string> expected = {u"a/x.wv1", u"b.wv1", u"c/y.wv1", u"c/z/w.wv1",
                                                u"d.wv1"};
  EXPECT_EQ(db.GetModuleFiles(), expected);
}

TEST(LibraryFormat, RecognisesRealLibrariesAndOthers) {
  // A file that cannot be opened and a readable file that is no library give different answers.
  EXPECT_EQ(wv::InspectLibraryFile("/no/such/file"), wv::LibraryFormat::kUnreadable);
  EXPECT_EQ(wv::InspectLibraryFile("/etc/passwd"), wv::LibraryFormat::kOther);
#if defined(__x86_64__)
  EXPECT_EQ(wv::InspectLibraryFile("/usr/lib/vst/Kars-vst.so"), wv::LibraryFormat::kElfThisMachine);
#endif
}

}  // namespace

}  // namespace module_folder_scan_test
