// Reads a WAV file whole through libsndfile, for tests that check what a tool wrote (the test
// links libsndfile).
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <vector>

namespace wvtest {

struct Audio {
  int rate = 0;
  std::vector<std::vector<float>> channels;  // empty when the file cannot be read
};

inline Audio ReadWav(const std::filesystem::path& path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return audio;
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  audio.rate = info.samplerate;
  audio.channels.assign(static_cast<std::size_t>(info.channels),
                        std::vector<float>(static_cast<std::size_t>(info.frames)));
  for (sf_count_t f = 0; f < info.frames; ++f) {
    for (int c = 0; c < info.channels; ++c)
      audio.channels[c][f] = interleaved[static_cast<std::size_t>(f * info.channels + c)];
  }
  return audio;
}

}  // namespace wvtest
