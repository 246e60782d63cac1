// .fxp/.fxb files of a module with a program memory, against golden headers, through real files
// in a temporary folder; messages are captured.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/ug_with_patches.h"
#include "platform/text/fourcc.h"
#include "platform/text/wide_string.h"
#include "tests/support/capture_notifier.h"

namespace fx_file_test {

// The umask calls of this test executable, counted (see umask below): a save must learn the mask
// without setting it, since the host's other threads create files meanwhile.
std::atomic<int> umask_calls{0};

namespace {

// A module whose programs are a name and a chunk of bytes.
class Programs : public CUG_with_patches {
 public:
  std::int32_t GetUniqueId() override { return id; }
  // Written into the header at offset 20, where the golden test expects 3.
  std::int32_t GetFxVersion() override { return 3; }
  int GetCurrentPatch() override { return current; }
  void SetCurrentPatch(int patch) override { current = patch; }
  void SetCurrentPatchName(const std::u16string& name) override { this->name = name; }
  std::u16string GetCurrentPatchName() override { return name; }
  // One digit only: program 2 is "P2", and program 12 would be "P2" again.
  std::u16string GetPatchName(int patch) override {
    return u"P" + std::u16string(1, u'0' + patch % 10);
  }
  int GetPatchCount() override { return 4; }
  // The span points into buffer, so it holds only until the next GetChunk call. Tests may change
  // the source chunks without touching a span already handed out.
  std::span<const std::uint8_t> GetChunk(bool program) override {
    buffer = program ? program_chunk : bank_chunk;
    return buffer;
  }
  // Copies the bytes, since the span belongs to the caller and need not outlive the call. The
  // loads counter lets a test prove that a refused file never got this far.
  int SetChunk(std::span<const std::uint8_t> bytes, bool program) override {
    received.assign(bytes.begin(), bytes.end());
    received_program = program;
    ++loads;
    return 0;
  }

  // Tests overwrite this to play a module with another id; the file reader compares it with the id
  // stored at offset 16.
  std::int32_t id = static_cast<std::int32_t>(wv::FourCC("Abcd"));
  int current = 0;
  std::u16string name = u"Init";
  std::vector<std::uint8_t> program_chunk{1, 2, 3};
  std::vector<std::uint8_t> bank_chunk{9, 8, 7, 6, 5};
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint8_t> received;
  bool received_program = false;
  int loads = 0;
};

// Answers at once, or keeps the answer back until Answer when `later` is set.
class Chooser : public IFileChooser {
 public:
  // Records the proposed name in both modes, then either calls back inside this call or stores the
  // callback for Answer.
  void ChooseFile(bool, std::u16string_view, std::span<const std::u16string>,
                  std::u16string_view proposed, FileChosen done) override {
    asked.push_back(std::u16string(proposed));
    if (later) {
      pending = std::move(done);
    } else {
      done(answer);
    }
  }
  // Takes the callback out before running it, so a callback that asks again can store a new one
  // without losing it. The explicit null leaves nothing behind whatever the move does, so a second
  // Answer does nothing.
  void Answer() {
    FileChosen done = std::move(pending);
    pending = nullptr;
    if (done) done(answer);
  }
  // Read when the callback runs, not when the question is asked, so a test can still change it
  // while an answer is pending.
  std::u16string answer;
  std::vector<std::u16string> asked;
  bool later = false;
  FileChosen pending;
};

// Gives each test an empty folder of its own, a message catcher and a module, plus helpers to
// read, patch and rewrite the files' bytes.
class FxFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and neighbouring tests out of each other's
    // folders; some tests count the folder's entries.
    folder = std::filesystem::temp_directory_path() /
             ("wavoric_fx_" + std::to_string(::getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  // Symbolic links are removed as links and not followed, so a link to a device leaves the device
  // alone.
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::u16string Path(const char* name) { return wv::Widen((folder / name).string()); }
  // A file that cannot be opened gives an empty vector, which is why callers check the size before
  // indexing.
  std::vector<std::uint8_t> Read(const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Replaces old content. The temporary stream closes at the end of the statement, so the bytes
  // are on file before the next line reads them.
  void Write(const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Reads four bytes with the highest first: 0, 0, 0, 3 gives 3. Shifting as unsigned keeps a top
  // byte of 0x80 or more from overflowing a signed int. There is no bounds check, so at + 3 must
  // lie inside the vector.
  static std::int32_t Big(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int32_t>((std::uint32_t{b[at]} << 24) |
                                     (std::uint32_t{b[at + 1]} << 16) |
                                     (std::uint32_t{b[at + 2]} << 8) | b[at + 3]);
  }
  // Overwrites four bytes in place, highest first, with shifts of 24, 16, 8 and 0. A value of -1
  // becomes four 0xFF bytes. The vector must already be long enough.
  static void PutBig(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (24 - 8 * i));
  }

  std::filesystem::path folder;
  // Declared before module, so it exists before the module is built and outlives it; messages from
  // either end of its life are caught too.
  wvtest::CaptureNotifier notifier;
  Programs module;
};

TEST_F(FxFiles, ProgramAndBankFilesMatchTheirGoldenHeadersAndReadBack) {
  module.name = u"ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25 characters
  ASSERT_TRUE(module.WriteFxChunkFile(true, Path("one.fxp")));
  const auto fxp = Read("one.fxp");
  // The program header takes 60 bytes and the chunk 3.
  ASSERT_EQ(fxp.size(), 63u);
  EXPECT_EQ(Big(fxp, 0), static_cast<std::int32_t>(wv::FourCC("CcnK")));
  EXPECT_EQ(Big(fxp, 4), 0) << "the byte size is written as 0";
  EXPECT_EQ(Big(fxp, 8), static_cast<std::int32_t>(wv::FourCC("FPCh")));
  EXPECT_EQ(Big(fxp, 12), 1);
  EXPECT_EQ(Big(fxp, 16), module.id);
  EXPECT_EQ(Big(fxp, 20), 3);
  EXPECT_EQ(Big(fxp, 24), 1);
  // The name field covers bytes 28 to 55. Of the 25 characters 19 are kept, in bytes 28 to 46, and
  // the remaining 9 bytes are zero.
  EXPECT_EQ(std::string(fxp.begin() + 28, fxp.begin() + 47), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_TRUE(std::all_of(fxp.begin() + 47, fxp.begin() + 56, [](auto b) { return b == 0; }));
  EXPECT_EQ(Big(fxp, 56), 3);
  EXPECT_EQ(std::vector<std::uint8_t>(fxp.begin() + 60, fxp.end()), module.program_chunk);

  ASSERT_TRUE(module.WriteFxChunkFile(false, Path("all.fxb")));
  auto fxb = Read("all.fxb");
  // A bank header is 160 bytes: its chunk size sits at 156 and the 5 chunk bytes follow it.
  ASSERT_EQ(fxb.size(), 165u);
  EXPECT_EQ(Big(fxb, 8), static_cast<std::int32_t>(wv::FourCC("FBCh")));
  // In a bank this field holds the module's program count, where the program file above holds 1.
  EXPECT_EQ(Big(fxb, 24), 4);
  EXPECT_TRUE(std::all_of(fxb.begin() + 28, fxb.begin() + 156, [](auto b) { return b == 0; }));
  EXPECT_EQ(Big(fxb, 156), 5);

  // Cleared so that the name checked after reading can only have come from the file, cut to 19
  // characters.
  module.name.clear();
  ASSERT_TRUE(module.ReadFxChunkFile(true, Path("one.fxp")));
  EXPECT_EQ(module.name, u"ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(module.received, module.program_chunk);
  EXPECT_TRUE(module.received_program);
  // Bytes 28..155 of a bank are ignored on reading.
  for (std::size_t i = 28; i < 156; ++i) fxb[i] = 0xEE;
  Write("noisy.fxb", fxb);
  ASSERT_TRUE(module.ReadFxChunkFile(false, Path("noisy.fxb")));
  EXPECT_EQ(module.received, module.bank_chunk);
  EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(FxFiles, TheFxIdTableDecidesWhichFilesLoad) {
  ASSERT_TRUE(module.WriteFxChunkFile(true, Path("p.fxp")));
  const auto good = Read("p.fxp");
  // One row per pairing of the id in the file with the module's own id, and whether that file
  // should load.
  struct Case {
    std::int32_t file_id;
    std::int32_t own_id;
    bool loads;
  };
  const std::int32_t abcd = static_cast<std::int32_t>(wv::FourCC("Abcd"));
  const std::int32_t wvrc = static_cast<std::int32_t>(wv::FourCC("WVrc"));
  const std::int32_t other = static_cast<std::int32_t>(wv::FourCC("Zq9x"));
  // Equal ids load, and so does "WVrc" on either side: in the file for module "Abcd", or as the
  // module's own id for a file marked "Zq9x". The last row has neither, so it is refused and the
  // message spells out the file's id.
  for (const Case& c :
       {Case{abcd, abcd, true}, Case{0x20202020, abcd, true}, Case{wvrc, abcd, true},
        Case{other, wvrc, true}, Case{other, abcd, false}}) {
    // Each row starts from the intact file and changes only the id, so a refusal can have no other
    // cause.
    auto bytes = good;
    PutBig(bytes, 16, c.file_id);
    Write("id.fxp", bytes);
    module.id = c.own_id;
    module.loads = 0;
    notifier.messages.clear();
    EXPECT_EQ(module.ReadFxChunkFile(true, Path("id.fxp")), c.loads) << std::hex << c.file_id;
    EXPECT_EQ(module.loads, c.loads ? 1 : 0);
    if (!c.loads) {
      ASSERT_EQ(notifier.messages.size(), 1u);
      EXPECT_EQ(notifier.messages[0].text, u"This file not compatible - Zq9x");
    }
  }
}

TEST_F(FxFiles, DamagedFilesLoadNothing) {
  ASSERT_TRUE(module.WriteFxChunkFile(true, Path("p.fxp")));
  ASSERT_TRUE(module.WriteFxChunkFile(false, Path("b.fxb")));
  const auto program = Read("p.fxp");
  const auto bank = Read("b.fxb");
  std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases;
  // One byte less than the 60-byte header.
  cases.push_back({"shorter than the program header", {program.begin(), program.begin() + 59}});
  auto past_end = program;
  // The header now claims 4 chunk bytes where only 3 follow.
  PutBig(past_end, 56, 4);
  cases.push_back({"chunk past the end", past_end});
  auto negative = program;
  // A signed size must be rejected before it is used as a length, where -1 would turn into a huge
  // number.
  PutBig(negative, 56, -1);
  cases.push_back({"negative chunk size", negative});
  // The bytes are intact, but offset 8 says "FBCh" where a program file has "FPCh".
  auto bank_as_program = bank;
  cases.push_back({"a bank picked as a program", bank_as_program});
  auto wrong_magic = program;
  wrong_magic[0] = 'X';
  cases.push_back({"no CcnK", wrong_magic});
  for (const auto& [what, bytes] : cases) {
    Write("bad.fxp", bytes);
    // Reset for each file, so a load or message from one case cannot hide in the next.
    module.loads = 0;
    notifier.messages.clear();
    wv::ForgetSaidMessages();  // each file a second after the last
    EXPECT_FALSE(module.ReadFxChunkFile(true, Path("bad.fxp"))) << what;
    EXPECT_EQ(module.loads, 0) << what;
    EXPECT_EQ(notifier.messages.size(), 1u) << what;
  }
  // One byte short of the 160-byte bank header, the counterpart of the 59-byte program above.
  Write("short.fxb", {bank.begin(), bank.begin() + 159});
  EXPECT_FALSE(module.ReadFxChunkFile(false, Path("short.fxb")));
  EXPECT_FALSE(module.ReadFxChunkFile(true, Path("missing.fxp")));
  EXPECT_EQ(module.loads, 0);
}

TEST_F(FxFiles, ARefusedSaveLeavesTheOldFileWhole) {
  ASSERT_TRUE(module.WriteFxChunkFile(true, Path("keep.fxp")));
  const auto before = Read("keep.fxp");
  // An empty chunk makes the save refuse. The path already holds a good file, so the comparison
  // below shows that it was not truncated first.
  module.program_chunk.clear();
  notifier.messages.clear();
  EXPECT_FALSE(module.WriteFxChunkFile(true, Path("keep.fxp")));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"Save Disabled by plugin");
  EXPECT_EQ(Read("keep.fxp"), before);
  // Nothing but the file itself in the folder (no temporary left behind).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(FxFiles, CommandsMenusAndTheChooser) {
  // Without a chooser the commands report that no file was chosen.
  module.DoPatchCommand(kPatchCommandLoadProgram);
  EXPECT_EQ(module.loads, 0);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"No file was chosen: the plug-in's editor is not open.");

  Chooser chooser;
  module.SetFileChooser(&chooser);
  // The slash would split the proposed name into a folder and a file. The name is built from the
  // title, " - " and the current program's name, here "P2" for program 2.
  module.SetTitle(u"Lead/Pad");
  module.current = 2;
  // Has no extension on purpose: saving and loading must both arrive at chosen.fxp.
  chooser.answer = Path("chosen");
  module.DoPatchCommand(kPatchCommandSaveProgram);
  ASSERT_EQ(chooser.asked.size(), 1u);
  EXPECT_EQ(chooser.asked[0], u"Lead_Pad - P2") << "a separator in the proposed name is replaced";
  EXPECT_EQ(Read("chosen.fxp").size(), 63u) << "the extension is added";
  module.DoPatchCommand(kPatchCommandLoadProgram);
  EXPECT_EQ(module.loads, 1) << "\"chosen\" without extension reads chosen.fxp";
  // Command numbers outside the known range must do nothing; the load count is still 1 in the next
  // check.
  module.DoPatchCommand(99);
  module.DoPatchCommand(-1);

  // A later answer: the load runs when it comes, and not at all for an object gone by then.
  chooser.later = true;
  module.OnMenuCommand(VIEW_PANEL, kMenuLoadProgram);
  EXPECT_EQ(module.loads, 1) << "nothing until the chooser answers";
  chooser.Answer();
  EXPECT_EQ(module.loads, 2);
  {
    // The object dies while its question is still open, so the stored callback outlives it.
    // Answering afterwards must not reach the dead object.
    CUG_with_patches gone;
    gone.SetFileChooser(&chooser);
    gone.OnMenuCommand(VIEW_PANEL, kMenuSaveBank);
  }
  chooser.Answer();  // reaches nothing
  chooser.later = false;

  module.OnMenuCommand(VIEW_PANEL, kMenuFirstProgram);
  EXPECT_EQ(module.current, 0);
  // Selects 127 although this module reports 4 programs: the menu ids cover a fixed range of 128
  // and are not cut to GetPatchCount.
  module.OnMenuCommand(VIEW_PANEL, kMenuLastProgram);
  EXPECT_EQ(module.current, 127);
  module.OnMenuCommand(VIEW_PANEL, kMenuLastProgram + 1);
  EXPECT_EQ(module.current, 127) << "ids past the last program select nothing";
  // Each name is followed by a comma, the last one too, so the number of commas equals the number
  // of programs.
  EXPECT_EQ(module.GetPatchNamesList(), u"P0,P1,P2,P3,");
  CUG_with_patches plain;
  const std::u16string names = plain.GetPatchNamesList();
  // Without overrides the class lists 128 programs, hence 128 commas.
  EXPECT_EQ(std::count(names.begin(), names.end(), u','), 128);
}

// Only regular files of at most a bank's size are read: a folder, a FIFO, a device and a file too
// large are each refused with one message, without throwing, blocking or reading them.
TEST_F(FxFiles, OnlyRegularFilesOfABanksSizeAreRead) {
  std::filesystem::create_directory(folder / "folder.fxb");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((folder / "fifo.fxb").c_str(), 0600), 0);
  std::ofstream(folder / "huge.fxb").put('x');
  // The limit is 256 MiB, or 268435456 bytes, and this is one byte more. Extending the file leaves
  // a hole, so the test needs hardly any disk space.
  std::filesystem::resize_file(folder / "huge.fxb", (std::uintmax_t{256} << 20) + 1);  // sparse
  // The link is judged by its target. Reading /dev/zero never reaches an end, so it has to be
  // refused before any read.
  std::filesystem::create_symlink("/dev/zero", folder / "zero.fxb");
  const std::pair<std::u16string, std::u16string> cases[] = {
      {Path("folder.fxb"), u"not a regular file"},
      {Path("fifo.fxb"), u"not a regular file"},
      {Path("zero.fxb"), u"not a regular file"},
      {Path("huge.fxb"), u"larger than 256 MiB: not a program or bank file"},
      {Path("missing.fxb"), u"No such file or directory"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(wv::Narrow(path));
    module.loads = 0;
    notifier.messages.clear();
    EXPECT_FALSE(module.ReadFxChunkFile(false, path));
    EXPECT_EQ(module.loads, 0);
    ASSERT_EQ(notifier.messages.size(), 1u);
    // The message names the full path and the reason, so each kind of refusal can be told apart.
    EXPECT_EQ(notifier.messages[0].text, u"Couldn't open file: " + path + u" (" + reason + u")");
  }
}

// A saved file gets the permissions of any new file under the process's mask, and the mask is
// never changed to learn it.
TEST_F(FxFiles, ASaveKeepsTheFileModeMask) {
  // New files ask for 0666, and 0666 without the bits of 027 is 0640, the mode expected below. The
  // old mask is kept because it belongs to the whole process.
  const mode_t previous = ::umask(027);
  // Zeroed after the test's own umask call, which is counted as well.
  umask_calls = 0;
  const bool saved = module.WriteFxChunkFile(true, Path("masked.fxp"));
  // Taken before the mask is restored, since that call would add one. The assertions wait until
  // after the restore, because a failing ASSERT leaves the test at once and would keep the changed
  // mask.
  const int calls = umask_calls.load();
  ::umask(previous);
  ASSERT_TRUE(saved);
  EXPECT_EQ(calls, 0) << "the mask was set while the host's other threads may create files";
  struct stat info {};
  ASSERT_EQ(::stat((folder / "masked.fxp").c_str(), &info), 0);
  // The & 0777 drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A save that runs into the process's file size limit fails with a message (the limit's signal
// does not end the host), leaves the old file whole and removes its temporary file.
TEST_F(FxFiles, ASavePastTheFileSizeLimitFailsWhole) {
  ASSERT_TRUE(module.WriteFxChunkFile(false, Path("keep.fxb")));
  const auto before = Read("keep.fxb");
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // The test sets a soft limit of 16 KiB, which may not exceed the hard one; with a hard limit
  // under 64 KiB it skips instead of failing for outside reasons.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 64 * 1024) {
    GTEST_SKIP() << "the hard file size limit is below this test's own";
  }
  // 256 KiB against a limit of 16 KiB, so the write is bound to hit the limit partway through.
  module.bank_chunk.assign(256 * 1024, 7);
  notifier.messages.clear();
  rlimit low = limit;
  // Only the soft limit goes down. Lowering the hard one could not be undone without privileges.
  low.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  // The limit holds for the whole process, so nothing but the save runs under it, and the result
  // is checked only once the old limit is back.
  const bool saved = module.WriteFxChunkFile(false, Path("keep.fxb"));
  ::setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_FALSE(saved);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            u"Couldn't write file: " + Path("keep.fxb") + u" (File too large)");
  // The small bank saved at the start must still be there byte for byte, and the count below shows
  // that the half-written temporary is gone.
  EXPECT_EQ(Read("keep.fxb"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
  // A save that merely blocked SIGXFSZ could leave it waiting, and its default action would end
  // the process once unblocked. So the set of pending signals must not contain it.
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_FALSE(sigismember(&pending, SIGXFSZ)) << "the limit's signal is left pending";
}

}  // namespace
}  // namespace fx_file_test

// Counts every umask call of the executable, then does what the C library's would.
extern "C" mode_t umask(mode_t mask) __THROW {
  // Atomic because any thread may call umask. Tests read differences by zeroing the counter first.
  fx_file_test::umask_calls.fetch_add(1);
  // Goes straight to the kernel: calling umask by name here would call this function again without
  // end. The result is the previous mask, as callers of umask expect.
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}
