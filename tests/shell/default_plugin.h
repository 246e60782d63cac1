// The build's default plug-in (plugin/Wavoric.so) as the shell's tests drive it: loaded and
// resumed as a host does, its parameters found by name, notes played block by block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/vst_host/vst_host.h"

namespace wvtest {

// Loaded, opened and resumed at 44.1 kHz and 512-frame blocks; null (with `error`) when it does
// not load.
inline std::unique_ptr<wv::vsthost::HostedPlugin> PlayingDefaultPlugin(std::string* error) {
  auto plugin = wv::vsthost::HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, error);
  if (plugin == nullptr) return nullptr;
  plugin->Open();
  plugin->SetSampleRate(44100);
  plugin->SetBlockSize(512);
  plugin->Resume();
  return plugin;
}

// The host index of the parameter named `name`, or -1.
inline int ParameterIndex(wv::vsthost::HostedPlugin& plugin, const std::string& name) {
  for (int i = 0; i < plugin.NumParams(); ++i) {
    if (plugin.ParamName(i) == name) return i;
  }
  return -1;
}

// `seconds` of 512-frame blocks: `notes` (key, velocity) start in the first block and end in the
// block `hold` seconds later. Answers the left channel.
inline std::vector<float> PlayNotes(wv::vsthost::HostedPlugin& plugin,
                                    const std::vector<std::pair<int, int>>& notes, double seconds,
                                    double hold) {
  const int blocks = static_cast<int>(seconds * 44100 / 512);
  const int off = static_cast<int>(hold * 44100 / 512);
  std::vector<float> left(512), right(512), all;
  float* outputs[] = {left.data(), right.data()};
  for (int b = 0; b < blocks; ++b) {
    std::vector<wv::vsthost::TimedMidi> midi;
    for (const auto& [key, velocity] : notes) {
      const auto k = static_cast<std::uint8_t>(key);
      if (b == 0) midi.push_back({0, {0x90, k, static_cast<std::uint8_t>(velocity)}});
      if (b == off) midi.push_back({0, {0x80, k, 0}});
    }
    plugin.ProcessBlock({}, outputs, 512, midi);
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

}  // namespace wvtest
