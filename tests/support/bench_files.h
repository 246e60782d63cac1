// Files for module tests: a temporary data folder with the file rule over it (the engine's file
// service in the module bench) and embedded files held in memory; WAVE fixtures made by sox; RIFF
// bytes built by hand where sox cannot make the case.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/file_service.h"

namespace wvtest {

// A fresh folder below /tmp (removed with its contents) serving as the data folder, with the
// design's embedded files in memory.
class BenchFiles {
 public:
  BenchFiles();
  ~BenchFiles();
  BenchFiles(const BenchFiles&) = delete;
  BenchFiles& operator=(const BenchFiles&) = delete;

  const std::string& folder() const { return folder_; }
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  FileRuleService& Service() { return *service_; }
  // Embeds a file of the design (served by name when the disk has none).
  void Embed(std::u16string name, std::vector<std::uint8_t> bytes);
  // Writes a file into the data folder; answers its path.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  // Makes a file in the data folder with sox from nothing: `sox -n FORMAT NAME EFFECTS`
  // (e.g. "-r 22050 -b 8 -e unsigned-integer -c 1", "synth 0.05 sine 440"); a test failure when
  // sox fails. Answers its path.
  std::string Sox(const std::string& name, const std::string& format,
                  const std::string& effects) const;

 private:
  std::string folder_;
  std::vector<wv::EmbeddedFile> embedded_;
  std::unique_ptr<FileRuleService> service_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// Runs a shell command in `folder` and answers its standard output.
std::string RunCommand(const std::string& folder, const std::string& command);

// Little-endian RIFF pieces.
void PutLe16(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value);
// A chunk: id, size, data and the pad byte of an odd size.
std::vector<std::uint8_t> Chunk(std::string_view id, const std::vector<std::uint8_t>& data);
// A "RIFF" or "LIST" chunk of the type holding the pieces.
std::vector<std::uint8_t> ListChunk(std::string_view id, std::string_view type,
                                    std::initializer_list<std::vector<std::uint8_t>> pieces);
// A "fmt " chunk of 16 bytes.
std::vector<std::uint8_t> FormatChunk(int tag, int channels, int rate, int bits);

}  // namespace wvtest
