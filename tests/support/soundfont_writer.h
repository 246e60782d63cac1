// Hand-built SoundFont 2 banks for tests: samples, instruments and presets described as values,
// written as the ten tables of a RIFF form "sfbk". The tables can be edited between building
// and assembling, to write damaged banks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wvtest {

struct Sf2Generator {
  std::uint16_t id;
  std::uint16_t amount;
};

// A key or velocity range amount.
inline std::uint16_t Sf2Range(int low, int high) {
  return static_cast<std::uint16_t>(low | (high << 8));
}

struct Sf2Sample {
  std::string name;
  std::vector<std::int16_t> data;  // empty for a ROM sample (start and end 0)
  std::uint32_t loop_start = 0;    // relative to the sample's first sample
  std::uint32_t loop_end = 0;
  std::uint32_t rate = 44100;
  std::uint8_t key = 60;
  std::int8_t correction = 0;
  std::uint16_t link = 0;
  std::uint16_t type = 1;
};

// A zone: its generators in file order. A zone of an instrument names its sample last (53); a
// preset zone names its instrument last (41); a zone without them is a global zone.
using Sf2Zone = std::vector<Sf2Generator>;

struct Sf2Instrument {
  std::string name;
  std::vector<Sf2Zone> zones;
};

struct Sf2Preset {
  std::string name;
  std::uint16_t program = 0;
  std::uint16_t bank = 0;
  std::vector<Sf2Zone> zones;
};

struct Sf2Bank {
  std::vector<Sf2Sample> samples;
  std::vector<Sf2Instrument> instruments;
  std::vector<Sf2Preset> presets;
};

// The chunk data of a bank, each table with its terminal record.
struct Sf2Tables {
  std::vector<std::uint8_t> smpl, phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  // Where each sample's data starts in smpl, in samples.
  std::vector<std::uint32_t> sample_starts;
};

// Samples are stored one after another, each followed by 46 zero samples.
Sf2Tables BuildSf2Tables(const Sf2Bank& bank);
std::vector<std::uint8_t> AssembleSf2(const Sf2Tables& tables);
inline std::vector<std::uint8_t> WriteSf2(const Sf2Bank& bank) {
  return AssembleSf2(BuildSf2Tables(bank));
}

}  // namespace wvtest
