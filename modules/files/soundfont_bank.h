// SoundFontBank: one SoundFont 2 file in memory (a RIFF form "sfbk": 16-bit sample data in
// "sdta"/"smpl", the preset, instrument and sample header tables in "pdta") answering the
// SoundFont modules and their design objects: which presets exist and their names, whether a
// preset's samples are in the file or in a sound card's ROM, which preset each of 16 MIDI
// channels plays, and which zone (sample and generator values) sounds for a note and velocity.
//
// Zones are built per preset when the bank loads and never change while the bank lives:
// selecting a preset points the channel at its preset's zone list, and FindZone searches that
// list from the last zone to the first. The audio thread thus never allocates and a pointer to
// a zone stays good as long as the bank.
//
// Untrusted input: every index read from the file (bags, generators, instruments, samples) is
// checked against its table before use. A preset whose bag range fails has no zones; a zone
// whose generators, instrument or sample fail is left out. The last record of every table is
// taken as its terminal record: it only bounds the range of the record before it. Sample positions
// are checked where they are read (the zone user); the sample data keeps a zeroed margin of
// kSampleMargin samples at each end.
//
// Threads: Load runs once on a new bank on the panel side. The names, statuses and zone lists
// are then read-only and may be read from any thread. The channel table and the reference count
// are atomics, changed from the panel (menus) and the audio thread ("Bank"/"Patch" pins).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/byte_source.h"

// One zone: the 60 generator values of SoundFont 2, indexed by generator number. Key range (43)
// and velocity range (44) hold the low value in the low byte and the high value in the high one.
struct Jzone {
  static constexpr int kGeneratorCount = 60;

  void SetDefaults();
  // The value of generator `id`; an id outside 0..59 reads generator 0.
  std::int16_t GetGen(int id) const { return gen[(id >= 0 && id < kGeneratorCount) ? id : 0]; }
  // Stores `amount` for an id below 60; ignores other ids.
  void SetGen(int id, std::uint16_t amount) {
    if (id >= 0 && id < kGeneratorCount) gen[id] = static_cast<std::int16_t>(amount);
  }
  int RangeLow(int id) const { return static_cast<std::uint16_t>(GetGen(id)) & 0xFF; }
  int RangeHigh(int id) const { return static_cast<std::uint16_t>(GetGen(id)) >> 8; }

  std::int16_t gen[kGeneratorCount] = {};
};

// A sample header as the file stores it (46 bytes, read field by field).
struct SoundFontSample {
  std::string name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  std::uint32_t sample_rate = 0;
  std::uint8_t original_key = 0;
  std::int8_t correction = 0;
  std::uint16_t link = 0;
  std::uint16_t type = 0;
};

class SoundFontBank {
 public:
  // Generator numbers the bank reads.
  static constexpr int kGenKeyRange = 43;
  static constexpr int kGenVelocityRange = 44;
  static constexpr int kGenInstrument = 41;
  static constexpr int kGenSampleId = 53;
  // Sample type bits.
  static constexpr std::uint16_t kSampleMono = 1;
  static constexpr std::uint16_t kSampleRight = 2;
  static constexpr std::uint16_t kSampleLeft = 4;
  static constexpr std::uint16_t kSampleCompressed = 0x10;  // not 16-bit data: never played
  static constexpr std::uint16_t kSampleRom = 0x8000;
  static constexpr int kChannels = 16;
  static constexpr std::uint8_t kNone = 255;  // channel program or bank not set
  // Zeroed samples kept before and after the sample data, so interpolation taps stay inside.
  static constexpr int kSampleMargin = 4;
  // Bound on the zones of all presets together: a hostile file cannot make the load unbounded.
  static constexpr std::size_t kMaxZones = 1 << 18;

  SoundFontBank();
  ~SoundFontBank() = default;
  SoundFontBank(const SoundFontBank&) = delete;
  SoundFontBank& operator=(const SoundFontBank&) = delete;

  // Panel side, once on a new bank. 0 on success; 1 when the source is not a RIFF form "sfbk".
  // Reads the whole source and allocates. A missing chunk leaves its table empty.
  int Load(wv::ByteSource* source);
  // The same from a regular file by its native path; 1 when it cannot be opened.
  int LoadPath(const std::string& path);
  void FreeData();

  // Holders. AddRef adds one; Release drops one and deletes the bank when it was the last.
  // Either thread; the last Release must run where freeing is allowed (not the audio thread).
  void AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  int References() const { return references_.load(std::memory_order_relaxed); }

  // Presets. Any thread after Load; never allocate except GetPresetName.
  int PresetCount() const { return static_cast<int>(presets_.size()); }
  // The index of the first preset with that bank and preset number (bank compared as a signed
  // 16-bit value, program as a signed 8-bit one, so 128..255 never match); -1 when none.
  int FindPreset(int bank, int program) const;
  // The preset's name (up to 20 characters, to its first zero byte); empty when there is none.
  std::string GetPresetName(int bank, int program) const;
  // 1: no such preset, or its instrument has no zone naming a usable sample; 0: a zone names a
  // sample in the file; 2: every sample named is a ROM sample.
  int GetPresetStatus(int bank, int program) const;
  // False as soon as a preset of the bank reaches a sample in the file; true otherwise.
  bool BankIsRomOnly(int bank) const;
  // The preset's bank and preset number by index (for listings).
  int PresetBank(int index) const { return presets_[index].bank; }
  int PresetProgram(int index) const { return presets_[index].program; }
  const std::string& PresetName(int index) const { return presets_[index].name; }

  // The channel table. Either thread; never allocate. Channels outside 0..15 are ignored.
  void SetChannelProgram(int channel, int program);
  void SetChannelBank(int channel, int bank);
  int ChannelProgram(int channel) const;
  int ChannelBank(int channel) const;
  bool ChannelOn(int channel) const;
  void SetChannelOn(int channel, bool on);
  // Points the channel at the preset's zones (none when there is no such preset); false then.
  bool SelectPreset(int channel, int bank, int program);
  // The last zone of the channel's preset whose key and velocity ranges hold the note and the
  // velocity (bounds included); null when none. Audio thread.
  const Jzone* FindZone(int channel, int note, int velocity) const;

  // Sample headers: the entries before the terminal record.
  int SampleHeaderCount() const { return static_cast<int>(samples_.size()); }
  // The header at `index`; null when out of range.
  const SoundFontSample* GetSampleHeader(int index) const;
  // The 16-bit sample data: SampleCount() samples from SampleData(), with kSampleMargin zeroed
  // samples readable before and after.
  const std::int16_t* SampleData() const { return sample_data_.get() + kSampleMargin; }
  std::uint32_t SampleCount() const { return sample_count_; }

  // The zones built for a preset (by index), in the order FindZone searches them backwards.
  const Jzone* PresetZones(int index, int* count) const;

 private:
  struct Preset {
    std::string name;
    int bank = 0;
    int program = 0;
    std::uint32_t first_zone = 0;
    std::uint32_t zone_count = 0;
  };
  struct Channel {
    std::atomic<std::uint8_t> program{kNone};
    std::atomic<std::uint8_t> bank{kNone};
    std::atomic<std::uint8_t> on{1};
    std::atomic<int> preset{-1};  // index into presets_; -1 none
  };
  struct Bag {
    std::uint32_t first_gen;
    std::uint32_t gen_end;
  };

  // Table entries (terminal record excluded) and the record readers; all check the index.
  // Reads `count` 16-bit little-endian samples at `offset` of `source` between zeroed margins
  // (none without a source or an offset below 0).
  void ReadSampleData(wv::ByteSource* source, std::int64_t offset, std::uint32_t count);
  int Entries(const std::vector<std::uint8_t>& table, int size) const;
  bool ReadBags(const std::vector<std::uint8_t>& headers, int header_size, int header_bag_offset,
                const std::vector<std::uint8_t>& bags, const std::vector<std::uint8_t>& gens,
                int index, std::vector<Bag>* out) const;
  std::uint16_t GenId(const std::vector<std::uint8_t>& gens, std::uint32_t index) const;
  std::uint16_t GenAmount(const std::vector<std::uint8_t>& gens, std::uint32_t index) const;
  void BuildPresets();
  void AddInstrumentZones(int instrument);
  void NarrowZones(int generator, std::uint16_t range, std::size_t from);
  // The instrument a preset by index plays for status: that of the last zone naming one
  // (instrument 0 when none); -1 when its records fail or only failed zones could name one.
  int StatusInstrument(int preset_index) const;
  // 0: the instrument reaches a sample in the file; 2: only ROM samples; 1: no usable sample.
  int InstrumentStatus(int instrument) const;
  bool UsableSample(int index) const;
  bool ValidChannel(int channel) const { return channel >= 0 && channel < kChannels; }

  std::vector<std::uint8_t> phdr_, pbag_, pmod_, pgen_, inst_, ibag_, imod_, igen_, shdr_;
  std::unique_ptr<std::int16_t[]> sample_data_;  // with the margins
  std::uint32_t sample_count_ = 0;
  std::vector<SoundFontSample> samples_;
  std::vector<Preset> presets_;
  std::vector<Jzone> zones_;  // all presets' zones, each preset a run
  Channel channels_[kChannels];
  std::atomic<int> references_{0};
};
