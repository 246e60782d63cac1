/*
 * Turns a bank given as values into the SoundFont 2 tables, then wraps them in RIFF chunks. An
 * instrument or preset record stores only the index of its first bag, and a bag the index of its
 * first generator, so a range ends where the next record's begins; the terminal records close the
 * last ranges. AssembleSf2 checks nothing, so tables edited after BuildSf2Tables are written as
 * they stand, with chunk sizes that follow the edited data.
 */
#include "tests/support/soundfont_writer.h"

#include "tests/support/bench_files.h"

namespace wvtest {
namespace soundfont_writer_cpp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The field is 20 bytes: a shorter name is padded with zeros, a longer one is cut, and one of 20
// or more has no closing zero.
void PutName(Bytes& out, const std::string& name) {
  for (std::size_t i = 0; i < 20; ++i) {
    out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  }
}

// The two counters run on across calls for one table pair, since the indices count from the
// table's start. From 0, zones of 2 and 3 generators write bags 0 and 2 and leave gen at 5 and bag
// at 2. PutLe16 keeps the low 16 bits, so counts must stay below 65536.
void PutZones(const std::vector<Sf2Zone>& zones, Bytes& bags, Bytes& gens, std::uint32_t* bag,
              std::uint32_t* gen) {
  for (const Sf2Zone& zone : zones) {
    PutLe16(bags, *gen);
    PutLe16(bags, 0);
    for (const Sf2Generator& g : zone) {
      PutLe16(gens, g.id);
      PutLe16(gens, g.amount);
      ++*gen;
    }
    ++*bag;
  }
}

void PutTerminals(Bytes& bags, Bytes& gens, Bytes& mods, std::uint32_t gen) {
  PutLe16(bags, gen);
  PutLe16(bags, 0);
  PutLe32(gens, 0);
  mods.insert(mods.end(), 10, 0);
}

}  // namespace
}  // namespace soundfont_writer_cpp

Sf2Tables BuildSf2Tables(const Sf2Bank& bank) {
  Sf2Tables t;
  std::uint32_t at = 0;
  for (const Sf2Sample& s : bank.samples) {
    t.sample_starts.push_back(at);
    for (std::int16_t v : s.data) PutLe16(t.smpl, static_cast<std::uint16_t>(v));
    for (int i = 0; i < 46; ++i) PutLe16(t.smpl, 0);
    // An empty sample gets start and end 0, though sample_starts still records its place and its
    // padding is still written.
    const std::uint32_t start = s.data.empty() ? 0 : at;
    soundfont_writer_cpp::PutName(t.shdr, s.name);
    PutLe32(t.shdr, start);
    PutLe32(t.shdr, start + static_cast<std::uint32_t>(s.data.size()));
    PutLe32(t.shdr, start + s.loop_start);
    PutLe32(t.shdr, start + s.loop_end);
    PutLe32(t.shdr, s.rate);
    t.shdr.push_back(s.key);
    t.shdr.push_back(static_cast<std::uint8_t>(s.correction));
    PutLe16(t.shdr, s.link);
    PutLe16(t.shdr, s.type);
    // Counted in samples, not bytes: after a first sample of 100 values the second starts at 146.
    at += static_cast<std::uint32_t>(s.data.size()) + 46;
  }
  soundfont_writer_cpp::PutName(t.shdr, "EOS");
  t.shdr.insert(t.shdr.end(), 26, 0);

  std::uint32_t bag = 0;
  std::uint32_t gen = 0;
  for (const Sf2Instrument& instrument : bank.instruments) {
    soundfont_writer_cpp::PutName(t.inst, instrument.name);
    PutLe16(t.inst, bag);
    soundfont_writer_cpp::PutZones(instrument.zones, t.ibag, t.igen, &bag, &gen);
  }
  soundfont_writer_cpp::PutName(t.inst, "EOI");
  // The bag count after the last instrument closes that instrument's zone range.
  PutLe16(t.inst, bag);
  soundfont_writer_cpp::PutTerminals(t.ibag, t.igen, t.imod, gen);

  // Presets index their own pbag and pgen tables, so both counts start again.
  bag = 0;
  gen = 0;
  for (const Sf2Preset& preset : bank.presets) {
    soundfont_writer_cpp::PutName(t.phdr, preset.name);
    PutLe16(t.phdr, preset.program);
    PutLe16(t.phdr, preset.bank);
    PutLe16(t.phdr, bag);
    t.phdr.insert(t.phdr.end(), 12, 0);
    soundfont_writer_cpp::PutZones(preset.zones, t.pbag, t.pgen, &bag, &gen);
  }
  soundfont_writer_cpp::PutName(t.phdr, "EOP");
  PutLe16(t.phdr, 0);
  PutLe16(t.phdr, 0);
  PutLe16(t.phdr, bag);
  t.phdr.insert(t.phdr.end(), 12, 0);
  soundfont_writer_cpp::PutTerminals(t.pbag, t.pgen, t.pmod, gen);
  return t;
}

std::vector<std::uint8_t> AssembleSf2(const Sf2Tables& t) {
  soundfont_writer_cpp::Bytes version;
  PutLe16(version, 2);
  PutLe16(version, 1);
  return ListChunk(
      "RIFF", "sfbk",
      {ListChunk("LIST", "INFO", {Chunk("ifil", version)}),
       ListChunk("LIST", "sdta", {Chunk("smpl", t.smpl)}),
       ListChunk("LIST", "pdta",
                 {Chunk("phdr", t.phdr), Chunk("pbag", t.pbag), Chunk("pmod", t.pmod),
                  Chunk("pgen", t.pgen), Chunk("inst", t.inst), Chunk("ibag", t.ibag),
                  Chunk("imod", t.imod), Chunk("igen", t.igen), Chunk("shdr", t.shdr)})});
}

}  // namespace wvtest
