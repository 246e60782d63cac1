/*
 * Exercises wv::FileRule and the objects it hands out against real folders: how a requested name
 * becomes a path, when written bytes replace a target, and which source answers a read. Each test
 * builds its own BenchFiles, prepares files, links or folders there, then goes through the rule.
 * Writes run CreateForWriting, Write, Commit, and the target changes at Commit. Reads ask ReadPath
 * for the disk path, if there is one, and OpenForReading for the content, which may come from an
 * embedded file instead.
 */
#include "platform/system/file_rule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "tests/support/bench_files.h"

namespace file_rule_test {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FileRule, WrittenNamesLandInTheDataFolderOrAreRefused) {
  wvtest::BenchFiles files;
  const wv::FileRule& rule = files.Service().rule();
  struct Case {
    std::u16string name;
    std::optional<std::string> lands;  // nullopt: refused
  };
  // Both slash kinds separate components and the last one decides: "a\\b\\c.wav" lands as c.wav,
  // while "dir/." ends in a dot component and is refused. The extension argument is added where a
  // name has none, so "song.mid" keeps its own. In the longest case 251 + 4 for ".wav" makes 255.
  const Case cases[] = {
      {u"take", "take.wav"},
      {u"../x", "x.wav"},
      {u"/etc/x", "x.wav"},
      {u"a\\b\\c.wav", "c.wav"},
      {u"C:\\x.wav", "x.wav"},
      {u"", std::nullopt},
      {u"..", std::nullopt},
      {u"dir/.", std::nullopt},
      {u"song.mid", "song.mid"},
      // The longest name a folder holds (255 bytes with the extension) is written too.
      {std::u16string(251, u'n'), std::string(251, 'n') + ".wav"},
  };
  for (const Case& c : cases) {
    // Cut to 16 characters so the 251-character name doesn't flood a failure report.
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()).substr(0, 16));
    std::u16string tried;
    auto writer = rule.CreateForWriting(c.name, u"wav", &tried);
    if (!c.lands) {
      EXPECT_EQ(writer, nullptr);
      EXPECT_EQ(tried, c.name);  // the message names what was refused
      continue;
    }
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->target_path(), files.PathOf(*c.lands));
    EXPECT_TRUE(writer->Write("abc", 3));
    EXPECT_TRUE(writer->Commit());
    EXPECT_EQ(wvtest::ReadFileBytes(files.PathOf(*c.lands)), Bytes("abc"));
  }
}

TEST(FileRule, ALinkAtTheTargetIsReplacedNotFollowed) {
  wvtest::BenchFiles files;
  const std::string victim = files.Write("victim.txt", Bytes("keep"));
  // The link has to exist before the writer commits; following it would overwrite victim.txt with
  // "new".
  ASSERT_EQ(::symlink(victim.c_str(), files.PathOf("take.wav").c_str()), 0);
  auto writer = files.Service().rule().CreateForWriting(u"take", u"wav", nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->Write("new", 3));
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(wvtest::ReadFileBytes(victim), Bytes("keep"));
  EXPECT_FALSE(std::filesystem::is_symlink(files.PathOf("take.wav")));
  EXPECT_EQ(wvtest::ReadFileBytes(files.PathOf("take.wav")), Bytes("new"));
}

TEST(FileRule, AnUnfinishedOrFailedRunKeepsThePreviousFile) {
  wvtest::BenchFiles files;
  files.Write("take.wav", Bytes("old"));
  {
    // The inner scope destroys the writer without a Commit, so the check after it sees what
    // abandoning a write leaves on disk.
    auto writer = files.Service().rule().CreateForWriting(u"take", u"wav", nullptr);
    ASSERT_NE(writer, nullptr);
    writer->Write("partial", 7);
  }  // never committed
  EXPECT_EQ(wvtest::ReadFileBytes(files.PathOf("take.wav")), Bytes("old"));
  // A target the rename cannot replace (a folder with contents) fails the commit.
  files.Write("blocked.wav.keep", Bytes("x"));
  std::filesystem::create_directory(files.PathOf("blocked.wav"));
  files.Write("blocked.wav/inside", Bytes("x"));
  auto writer = files.Service().rule().CreateForWriting(u"blocked", u"wav", nullptr);
  ASSERT_NE(writer, nullptr);
  writer->Write("abc", 3);
  EXPECT_FALSE(writer->Commit());
  EXPECT_TRUE(std::filesystem::is_directory(files.PathOf("blocked.wav")));
  // No temporary file is left behind by either.
  int entries = 0;
  // The iterator doesn't descend and omits "." and "..", so a leading dot here means a leftover
  // file. The second writer is still alive, so the failed Commit itself must have cleaned up.
  for (const auto& entry : std::filesystem::directory_iterator(files.folder())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    ++entries;
  }
  // take.wav, blocked.wav.keep and the folder blocked.wav; "inside" lies one level down and isn't
  // counted.
  EXPECT_EQ(entries, 3);
}

TEST(FileRule, WritesGoToTheFallbackWhenTheDataFolderCannotBeMade) {
  wvtest::BenchFiles files;
  const std::string blocker = files.Write("blocker", Bytes("x"));
  // A regular file can't be a parent folder, so creating blocker/data fails whatever the user's
  // permissions.
  const wv::FileRule rule(blocker + "/data", files.PathOf("fallback"));
  auto writer = rule.CreateForWriting(u"take", u"wav", nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->target_path(), files.PathOf("fallback/take.wav"));
}

TEST(FileRule, ReadsResolveUnderTheDataFolderElseFromTheEmbeddedFiles) {
  wvtest::BenchFiles files;
  std::filesystem::create_directory(files.PathOf("sub"));
  files.Write("sub/a.wav", Bytes("disk"));
  const std::string outside = files.Write("/tmp/wavoric-rule-outside.wav", Bytes("out"));
  // Stored with a drive, a folder and capitals, yet found below as "a": embedded files match on
  // the last component, ignoring case.
  files.Embed(u"C:\\samples\\A.WAV", Bytes("embedded"));
  const wv::FileRule& rule = files.Service().rule();
  struct Case {
    std::u16string name;
    std::optional<std::string> path;  // where the disk is asked; nullopt: never
    std::string content;              // what is read; empty: nothing
  };
  // The differing contents tell which source answered. "../sub/a.wav" would reach no disk file
  // even though sub/a.wav exists, and gets "embedded".
  const Case cases[] = {
      {u"sub\\a", files.PathOf("sub/a.wav"), "disk"},
      {u"sub/./a.wav", files.PathOf("sub/a.wav"), "disk"},
      {u"../sub/a.wav", std::nullopt, "embedded"},  // no climbing; the last component remains
      {u"C:\\x\\a.wav", std::nullopt, "embedded"},
      {u"\\\\server\\a.wav", std::nullopt, "embedded"},
      {u"a", files.PathOf("a.wav"), "embedded"},
      {u"/tmp/wavoric-rule-outside.wav", outside, "out"},
      {u"missing", files.PathOf("missing.wav"), ""},
      {u"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()).substr(0, 16));
    // A path is returned whether or not the file exists: "a" gives a.wav in the data folder, which
    // isn't there, so the open falls back to the embedded bytes.
    EXPECT_EQ(rule.ReadPath(c.name, u"wav"), c.path);
    auto source = rule.OpenForReading(c.name, u"wav");
    if (c.content.empty()) {
      EXPECT_EQ(source, nullptr);
      continue;
    }
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(wv::ReadWhole(*source, 100), Bytes(c.content));
  }
  ::unlink(outside.c_str());
}

TEST(FileRule, OnlyRegularFilesAreOpenedForReading) {
  wvtest::BenchFiles files;
  ASSERT_EQ(::mkfifo(files.PathOf("pipe.wav").c_str(), 0600), 0);
  std::filesystem::create_directory(files.PathOf("dir.wav"));
  // None of these may wait or read for ever: a FIFO without a writer, a folder, a device.
  for (const std::string& path :
       {files.PathOf("pipe.wav"), files.PathOf("dir.wav"), std::string("/dev/zero")}) {
    // A plain blocking open of the FIFO would wait for a writer, so a regression may hang here
    // instead of failing.
    EXPECT_EQ(wv::DiskSource::Open(path), nullptr) << path;
  }
  auto source = wv::DiskSource::Open(files.Write("x.wav", Bytes("12345")));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Size(), 5u);
  // Five bytes against a limit of 4 give no result at all, not the first four.
  EXPECT_EQ(wv::ReadWhole(*source, 4), std::nullopt);  // larger than allowed
  char tail[8] = {};
  // Offset 3 of 5 leaves two bytes although eight are asked for; an offset past the end reads
  // zero.
  EXPECT_EQ(source->ReadAt(3, tail, sizeof tail), 2u);
  EXPECT_EQ(source->ReadAt(9, tail, sizeof tail), 0u);
}

}  // namespace
}  // namespace file_rule_test
