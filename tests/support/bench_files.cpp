/*
 * Gives tests a throwaway folder with a file service over it, and ways to fill both: raw bytes,
 * sox output or in-memory embedded files. The constructor makes the folder before the service,
 * which needs its path, and the destructor removes the folder. The free functions read files back,
 * run shell commands and build a format chunk.
 */
#include "tests/support/bench_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace wvtest {

BenchFiles::BenchFiles() {
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
  // afterwards.
  std::string pattern = "/tmp/wavoric-files-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
  folder_ = pattern;
  service_ = std::make_unique<FileRuleService>(wv::FileRule(folder_));
}

BenchFiles::~BenchFiles() {
  // With an error code remove_all does not throw on a file system error, which would end the
  // program inside a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void BenchFiles::Embed(std::u16string name, std::vector<std::uint8_t> bytes) {
  embedded_.push_back(
      {std::move(name), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))});
  // The rule is handed the whole list again, including files embedded earlier.
  service_->rule().SetEmbeddedFiles(embedded_);
}

std::string BenchFiles::Write(const std::string& name,
                              const std::vector<std::uint8_t>& bytes) const {
  // A name starting with a slash is taken as a full path and not placed below the folder.
  const std::string path = name.starts_with('/') ? name : PathOf(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string BenchFiles::Sox(const std::string& name, const std::string& format,
                            const std::string& effects) const {
  const std::string command =
      "cd '" + folder_ + "' && sox -n " + format + " '" + name + "' " + effects + " 2>&1";
  // The && makes a failed cd fail the test too. The expectation does not stop the test, so the
  // path is answered even when no file was made.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return PathOf(name);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string RunCommand(const std::string& folder, const std::string& command) {
  // Error output is merged in, and the exit status is dropped, so callers see a failure only
  // through the text.
  const std::string full = "cd '" + folder + "' && " + command + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  ::pclose(pipe);
  return output;
}

std::vector<std::uint8_t> FormatChunk(int tag, int channels, int rate, int bits) {
  std::vector<std::uint8_t> data;
  PutLe16(data, tag);
  PutLe16(data, channels);
  PutLe32(data, rate);
  // Bytes per second, then bytes per frame: 2 channels at 44100 Hz and 16 bits give 176400 and 4.
  PutLe32(data, rate * channels * bits / 8);
  PutLe16(data, channels * bits / 8);
  PutLe16(data, bits);
  return Chunk("fmt ", data);
}

}  // namespace wvtest
