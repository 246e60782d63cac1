// The effect made in this process from a design's bytes, as the plug-in's entry makes it for a
// host, for the tests and benchmarks that call its AEffect as a host would.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/vst2/aeffect.h"
#include "shell/wv_vst.h"

namespace wvtest {

// A host that answers its version and nothing else.
inline std::intptr_t VersionOnlyHost(wv::vst2::AEffect*, std::int32_t opcode, std::int32_t,
                                     std::intptr_t, void*, float) {
  return opcode == wv::vst2::audioMasterVersion ? 2400 : 0;
}

// Owns the effect from construction to effClose; a design the effect refuses leaves none
// (`Failed`), as the entry answers no effect.
class EffectInProcess {
 public:
  // `complete` completes the design in memory (WvVst::DesignSource).
  EffectInProcess(wv::vst2::audioMasterCallback host, std::vector<std::uint8_t> design,
                  decltype(WvVst::DesignSource::complete) complete = {})
      : design_(std::move(design)) {
    bool failed = true;
    effect_ = new WvVst(host, {.plugin_path = {}, .bytes = design_, .complete = complete}, failed);
    if (failed) {
      delete effect_;
      effect_ = nullptr;
      return;
    }
    a_ = effect_->GetAEffect();
  }
  ~EffectInProcess() {
    if (a_ != nullptr) Call(wv::vst2::effClose);
  }
  EffectInProcess(const EffectInProcess&) = delete;
  EffectInProcess& operator=(const EffectInProcess&) = delete;

  bool Failed() const { return effect_ == nullptr; }
  std::intptr_t Call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
    return a_->dispatcher(a_, opcode, index, value, ptr, opt);
  }
  // Sets the rate and the block size and resumes, as a host does before its first block.
  void Start(float rate, int block) {
    Call(wv::vst2::effSetSampleRate, 0, 0, nullptr, rate);
    Call(wv::vst2::effSetBlockSize, 0, block);
    Call(wv::vst2::effMainsChanged, 0, 1);
  }
  // Opens the editor on whatever top-level window the editor's opener gives; false where it
  // does not open.
  bool OpenEditor() { return Call(wv::vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(1)) == 1; }
  // The bank (or, with `preset`, the current program) as the host saves it.
  std::vector<std::uint8_t> Chunk(bool preset = false) {
    void* data = nullptr;
    const std::intptr_t size = Call(wv::vst2::effGetChunk, preset ? 1 : 0, 0, &data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return bytes != nullptr ? std::vector<std::uint8_t>(bytes, bytes + size)
                            : std::vector<std::uint8_t>();
  }

  WvVst& Effect() { return *effect_; }
  wv::vst2::AEffect* AEffect() { return a_; }

 private:
  std::vector<std::uint8_t> design_;
  WvVst* effect_ = nullptr;
  wv::vst2::AEffect* a_ = nullptr;
};

}  // namespace wvtest
