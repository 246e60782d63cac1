/*
 * Checks how CRiffFile walks nested RIFF chunks and fills the outputs of the requests registered
 * with it. The tests build small files in memory or make WAVE files with sox, add requests holding
 * pointers to local results, open the source and then scan it. Opening answers true on failure, so
 * a scan follows only a false answer. Outputs start at sentinel values, which lets a test tell a
 * request that was never matched from one that was filled. The cases cover chunk padding, nested
 * and truncated lists, the depth limit, refused input, and disk against memory.
 */
#include "modules/files/riff_file.h"

#include <gtest/gtest.h>

#include "tests/support/bench_files.h"

namespace riff_file_test {
namespace {

using wvtest::Chunk;
using wvtest::ListChunk;
using Bytes = std::vector<std::uint8_t>;

// The view built from a plain literal ends at its first NUL, so bytes with embedded zeros need a
// view with an explicit length.
Bytes Data(std::string_view text) { return {text.begin(), text.end()}; }

// What one request received.
struct Result {
  Bytes data;
  // 0xDEAD and -1 survive when no chunk matches, which keeps "not found" apart from a chunk found
  // with a count of 0.
  std::uint32_t count = 0xDEAD;
  std::int64_t offset = -1;
};

// A chunk matches by its id together with the type of the list or form directly holding it; the
// count answered is its byte size divided by element_size.
struct Request {
  const char* list;
  const char* id;
  std::uint32_t element_size;
};

// Packs four characters with the first in the lowest byte, as RIFF stores them: "TEST" gives
// 0x54534554. The casts to unsigned char stop characters above 0x7F from sign-extending over the
// other bytes. The text must have at least four characters.
std::uint32_t Code(const char* text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Scans the bytes with the requests; answers each request's outputs.
std::vector<Result> Scan(const Bytes& file, const std::vector<Request>& requests,
                         std::uint32_t* form = nullptr) {
  // Sized once before the requests are added, because they keep pointers into its elements;
  // growing it later would leave them dangling.
  std::vector<Result> results(requests.size());
  wv::MemorySource source(file);
  CRiffFile riff;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    riff.AddRequest({u"", Code(requests[i].list), Code(requests[i].id), &results[i].data,
                     &results[i].count, requests[i].element_size, &results[i].offset});
  }
  std::uint32_t form_type = 0;
  if (!riff.Open(&source, &form_type)) riff.Scan();
  if (form != nullptr) *form = form_type;
  return results;
}

TEST(RiffFile, WalksChunksAndFillsTheRequests) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<Request> requests;
    std::vector<Result> expected;
  };
  // Offsets count from the start of the file to a chunk's data. The RIFF header takes 12 bytes and
  // a chunk header 8, so the first data is at 20. With "abc" there, the pad is at 23, the next
  // header at 24 and its data at 32.
  const Case cases[] = {
      {"an odd chunk is read without its pad, the next found after it",
       ListChunk("RIFF", "TEST", {Chunk("odd ", Data("abc")), Chunk("next", Data("xy"))}),
       {{"TEST", "odd ", 1}, {"TEST", "next", 1}},
       {{Data("abc"), 3, 20}, {Data("xy"), 2, 32}}},
      {"two requests for one id: the last added is filled",
       ListChunk("RIFF", "TEST", {Chunk("data", Data("1234"))}),
       {{"TEST", "data", 1}, {"TEST", "data", 2}},
       {{{}, 0xDEAD, -1}, {Data("1234"), 2, 20}}},
      {"a LIST in a LIST: its chunks match its own type only",
       ListChunk("RIFF", "TEST",
                 {ListChunk("LIST", "OUTR",
                            {Chunk("info", Data("o")),
                             ListChunk("LIST", "INNR", {Chunk("info", Data("in"))})})}),
       {{"OUTR", "info", 1}, {"INNR", "info", 1}, {"TEST", "info", 1}},
       {{Data("o"), 1, 32}, {Data("in"), 2, 54}, {{}, 0xDEAD, -1}}},
      {"a size not a multiple of the element size: the count is rounded down",
       ListChunk("RIFF", "TEST", {Chunk("shdr", Data("1234567"))}),
       {{"TEST", "shdr", 2}},
       {{Data("1234567"), 3, 20}}},
      {"a chunk running past the file is cut to the bytes present and ends the walk",
       [] {
         Bytes file = ListChunk("RIFF", "TEST", {Chunk("data", Data("12345678"))});
         // The chunk still claims 8 bytes but 5 remain, so the count in 2-byte elements is 2.
         file.resize(file.size() - 3);
         return file;
       }(),
       {{"TEST", "data", 2}},
       {{Data("12345"), 2, 20}}},
      {"a chunk running past its LIST is cut to the LIST and ends the walk",
       [] {
         Bytes inner = Chunk("info", Data("123456"));
         // Changes the low byte of the little-endian size. The file holds 16 bytes from the data
         // at 32 onward, so receiving just 6 shows that the list's end is the limit, not the
         // file's.
         inner[4] = 40;  // claims 40 bytes inside a list of 6
         return ListChunk("RIFF", "TEST",
                          {ListChunk("LIST", "INNR", {inner}), Chunk("late", Data("zz"))});
       }(),
       {{"INNR", "info", 1}, {"TEST", "late", 1}},
       {{Data("123456"), 6, 32}, {{}, 0xDEAD, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t form = 0;
    const std::vector<Result> results = Scan(c.file, c.requests, &form);
    // Holds for the truncated file too: a RIFF size larger than the bytes present does not make
    // Open fail.
    EXPECT_EQ(form, Code("TEST"));
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(results[i].data, c.expected[i].data);
      EXPECT_EQ(results[i].count, c.expected[i].count);
      EXPECT_EQ(results[i].offset, c.expected[i].offset);
    }
  }
}

TEST(RiffFile, ListsNestedBeyondTheStackAreSkipped) {
  // 40 nested lists, the deepest holding a chunk; a chunk at the top follows them.
  Bytes nested = Chunk("deep", Data("d"));
  // Wraps from the inside out, so the chunk ends up in the innermost list.
  for (int level = 0; level < 40; ++level) nested = ListChunk("LIST", "NEST", {nested});
  const Bytes file = ListChunk("RIFF", "TEST", {nested, Chunk("tail", Data("t"))});
  const std::vector<Result> results = Scan(file, {{"NEST", "deep", 1}, {"TEST", "tail", 1}});
  EXPECT_EQ(results[0].count, 0xDEADu);
  // Finding the tail shows that the walk resumes right after the lists it skipped.
  EXPECT_EQ(results[1].data, Data("t"));
  // In 29 nested lists, as deep as the stack holds, the chunk is still reached.
  nested = Chunk("deep", Data("d"));
  // The outer RIFF form accounts for the one level subtracted here.
  for (int level = 0; level < CRiffFile::kStackDepth - 1; ++level) {
    nested = ListChunk("LIST", "NEST", {nested});
  }
  EXPECT_EQ(Scan(ListChunk("RIFF", "TEST", {nested}), {{"NEST", "deep", 1}})[0].data, Data("d"));
}

TEST(RiffFile, RefusesWhatIsNotRiff) {
  // No bytes at all, a tag without size or form, a different tag, and a LIST as the outermost
  // chunk. The explicit length 12 keeps the zeros inside the RIFX literal.
  for (const Bytes& file : {Bytes{}, Data("RIFF"), Data(std::string_view("RIFX\x04\0\0\0WAVE", 12)),
                            ListChunk("LIST", "WAVE", {})}) {
    wv::MemorySource source(file);
    CRiffFile riff;
    // Starts nonzero so that the check below proves a refused Open resets the form to 0.
    std::uint32_t form = 99;
    EXPECT_TRUE(riff.Open(&source, &form));
    EXPECT_EQ(form, 0u);
  }
  CRiffFile riff;
  std::uint32_t form = 99;
  EXPECT_TRUE(riff.OpenPath("/nonexistent/file.wav", &form));
  // This path can be opened, but it yields only zero bytes and so no RIFF tag.
  EXPECT_TRUE(riff.OpenPath("/dev/zero", &form));
}

TEST(RiffFile, DiskAndMemoryGiveEqualOffsets) {
  wvtest::BenchFiles files;
  const std::string path =
      files.Sox("f.wav", "-r 22050 -e floating-point -b 32 -c 2", "synth 0.01 sine 440");
  const Bytes bytes = wvtest::ReadFileBytes(path);
  std::int64_t offsets[2] = {-1, -1};
  std::uint32_t counts[2] = {0, 0};
  for (int disk = 0; disk < 2; ++disk) {
    CRiffFile riff;
    // A null data pointer asks for the count and offset alone; with element size 1 the count is in
    // bytes.
    riff.AddRequest({u"Data", CRiffFile::Code("WAVE"), CRiffFile::Code("data"), nullptr,
                     &counts[disk], 1, &offsets[disk]});
    wv::MemorySource memory(bytes);
    std::uint32_t form = 0;
    ASSERT_FALSE(disk ? riff.OpenPath(path, &form) : riff.Open(&memory, &form));
    EXPECT_EQ(form, CRiffFile::Code("WAVE"));
    riff.Scan();
  }
  EXPECT_GT(offsets[0], 12);
  EXPECT_EQ(offsets[0], offsets[1]);
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_GT(counts[0], 0u);
  EXPECT_EQ(counts[0] % 8, 0u);  // whole stereo float frames
}

// Every prefix of a real WAVE scans less or fails cleanly, and nothing reads past its end
// (AddressSanitizer watches the copies of each prefix).
TEST(RiffFile, EveryTruncationOfAWaveFailsCleanlyOrScansLess) {
  wvtest::BenchFiles files;
  const Bytes whole =
      wvtest::ReadFileBytes(files.Sox("t.wav", "-r 8000 -b 16 -c 2", "synth 0.005 sine 440"));
  // A plain PCM WAVE header takes 44 bytes, so a larger file has samples to truncate.
  ASSERT_GT(whole.size(), 44u);
  const std::vector<Result> full = Scan(whole, {{"WAVE", "fmt ", 2}, {"WAVE", "data", 1}});
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const std::vector<Result> cut = Scan(prefix, {{"WAVE", "fmt ", 2}, {"WAVE", "data", 1}});
    for (int i = 0; i < 2; ++i) {
      EXPECT_LE(cut[i].data.size(), full[i].data.size()) << size;
      EXPECT_TRUE(std::equal(cut[i].data.begin(), cut[i].data.end(), full[i].data.begin())) << size;
      // A prefix may end before the chunk is reached, leaving the sentinel. Otherwise the count
      // must follow the bytes delivered, not the size the header claims: 5 bytes of "fmt " count
      // as 2.
      if (cut[i].count != 0xDEAD) {
        EXPECT_EQ(cut[i].count, cut[i].data.size() / (i == 0 ? 2 : 1));
      }
    }
  }
}

}  // namespace
}  // namespace riff_file_test
