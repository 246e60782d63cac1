/*
 * Loads the record tables of a SoundFont file as raw bytes, decodes the sample headers, and then
 * flattens presets and instruments into one shared zone array that the playback queries search.
 * Load drives this in order: sample data, sample headers, then BuildPresets, which reaches
 * instruments through AddInstrumentZones and trims them with NarrowZones. ReadBags is the common
 * gate to the tables: it turns a preset or instrument index into checked generator ranges, and the
 * status queries go through it again on the raw tables. Channels hold only an index into the
 * preset list, so changing a program is one atomic store and FindZone scans that preset's run of
 * zones.
 */
#include "modules/files/soundfont_bank.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "modules/files/riff_file.h"

namespace soundfont_bank_cpp {
namespace {

// Record sizes and field offsets in bytes as the file stores them. The tables stay byte vectors,
// so these constants do the work that a packed struct would otherwise do.
constexpr int kPresetSize = 38;
constexpr int kPresetBagOffset = 24;
constexpr int kBagSize = 4;
constexpr int kGenSize = 4;
constexpr int kInstSize = 22;
constexpr int kInstBagOffset = 20;
constexpr int kSampleSize = 46;
constexpr int kNameSize = 20;

// The search is bounded because a name that fills all 20 bytes has no zero byte after it; building
// the string from a plain C pointer would run on into the next field.
std::string Name(const std::uint8_t* p) {
  const void* zero = std::memchr(p, 0, kNameSize);
  const std::size_t length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p)
                      : kNameSize;
  return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace
}  // namespace soundfont_bank_cpp

// Fills in the values a generator has when the file does not mention it. It must run before
// generators are applied, since it overwrites all 60.
void Jzone::SetDefaults() {
  std::fill(std::begin(gen), std::end(gen), std::int16_t{0});
  gen[8] = 13500;  // initial filter cutoff
  // These generators are delay and envelope times in timecents: -12000 is 2^(-12000/1200) = 2^-10
  // seconds, about 1 ms, so an unset stage is practically instant. Zero would mean a full second.
  for (int id : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) gen[id] = -12000;
  // 127 << 8 is 0x7F00: low byte 0, high byte 127, so a zone without its own range accepts 0 to
  // 127.
  gen[SoundFontBank::kGenKeyRange] = 127 << 8;
  gen[SoundFontBank::kGenVelocityRange] = 127 << 8;
  gen[46] = gen[47] = gen[58] = -1;  // fixed key, fixed velocity, overriding root key
  gen[56] = 100;                     // scale tuning
}

// Allocates the two margins at once, so SampleData() points into a real buffer even before Load.
SoundFontBank::SoundFontBank() { ReadSampleData(nullptr, -1, 0); }

// The source is closed on return. That is fine because Load reads everything it needs and the bank
// keeps no pointer to it.
int SoundFontBank::LoadPath(const std::string& path) {
  std::unique_ptr<wv::DiskSource> source = wv::DiskSource::Open(path);
  return source ? Load(source.get()) : 1;
}

// Expects an empty bank: BuildPresets appends to zones_ without clearing it. Absent tables are not
// an error here; they yield zero entries and the result is still 0.
int SoundFontBank::Load(wv::ByteSource* source) {
  std::uint32_t smpl_count = 0;
  std::int64_t smpl_offset = -1;
  CRiffFile riff;
  const auto request = [&riff](const char16_t* description, std::uint32_t list, const char(&id)[5],
                               std::vector<std::uint8_t>* data, std::uint32_t size) {
    riff.AddRequest({description, list, CRiffFile::Code(id), data, nullptr, size, nullptr});
  };
  const std::uint32_t sdta = CRiffFile::Code("sdta");
  const std::uint32_t pdta = CRiffFile::Code("pdta");
  // The sample data is read once, straight into its place, after the scan.
  riff.AddRequest(
      {u"Sample Data", sdta, CRiffFile::Code("smpl"), nullptr, &smpl_count, 2, &smpl_offset});
  request(u"Preset Headers", pdta, "phdr", &phdr_, soundfont_bank_cpp::kPresetSize);
  request(u"Preset Bag Headers", pdta, "pbag", &pbag_, soundfont_bank_cpp::kBagSize);
  request(u"Preset Layer Modulators", pdta, "pmod", &pmod_, 10);
  request(u"Preset Layers", pdta, "pgen", &pgen_, soundfont_bank_cpp::kGenSize);
  request(u"Instruments", pdta, "inst", &inst_, soundfont_bank_cpp::kInstSize);
  request(u"Inst Splits", pdta, "ibag", &ibag_, soundfont_bank_cpp::kBagSize);
  request(u"Inst Split Modulators", pdta, "imod", &imod_, 10);
  request(u"Inst Split Split Gens", pdta, "igen", &igen_, soundfont_bank_cpp::kGenSize);
  request(u"Sample Headers", pdta, "shdr", &shdr_, soundfont_bank_cpp::kSampleSize);
  std::uint32_t form = 0;
  if (riff.Open(source, &form) || form != CRiffFile::Code("sfbk")) return 1;
  riff.Scan();

  // If the offset is still -1, this produces an empty buffer rather than a failure.
  ReadSampleData(source, smpl_offset, smpl_count);
  const int sample_entries = Entries(shdr_, soundfont_bank_cpp::kSampleSize);
  samples_.resize(sample_entries);
  for (int i = 0; i < sample_entries; ++i) {
    // Fields are picked out by byte offset: the 20-byte name, five 32-bit values from 20 to 39,
    // two single bytes, then two 16-bit values ending at 46.
    const std::uint8_t* p = &shdr_[static_cast<std::size_t>(i) * soundfont_bank_cpp::kSampleSize];
    SoundFontSample& s = samples_[i];
    s.name = soundfont_bank_cpp::Name(p);
    s.start = CRiffFile::Le32(p + 20);
    s.end = CRiffFile::Le32(p + 24);
    s.loop_start = CRiffFile::Le32(p + 28);
    s.loop_end = CRiffFile::Le32(p + 32);
    s.sample_rate = CRiffFile::Le32(p + 36);
    s.original_key = p[40];
    // The correction is signed: a stored byte of 0xFF means -1, not 255.
    s.correction = static_cast<std::int8_t>(p[41]);
    s.link = CRiffFile::Le16(p + 42);
    s.type = CRiffFile::Le16(p + 44);
  }
  // Must come after samples_ is filled, because UsableSample rejects any index beyond it and every
  // zone would be dropped.
  BuildPresets();
  return 0;
}

// The buffer is left uninitialised but for the margins: the samples read fill it, and a source
// that delivers fewer (a file that shrank) keeps only those.
void SoundFontBank::ReadSampleData(wv::ByteSource* source, std::int64_t offset,
                                   std::uint32_t count) {
  if (source == nullptr || offset < 0) count = 0;
  // The count is widened before the margins are added, so a count near the 32-bit limit does not
  // wrap on a 64-bit build.
  sample_data_.reset(new std::int16_t[std::size_t{count} + 2 * kSampleMargin]);
  std::int16_t* data = sample_data_.get() + kSampleMargin;
  std::fill_n(data - kSampleMargin, kSampleMargin, std::int16_t{0});
  const std::size_t bytes =
      count != 0 ? source->ReadAt(static_cast<std::uint64_t>(offset), data, std::size_t{count} * 2)
                 : 0;
  // Counts what was really read, rounding an odd byte down. If 100 samples are asked for and 151
  // bytes arrive, the count is 75 and the end margin starts at sample 75, covering the stray byte.
  sample_count_ = static_cast<std::uint32_t>(bytes / 2);
  std::fill_n(data + sample_count_, kSampleMargin, std::int16_t{0});
  // The file's samples are little-endian and were read straight into 16-bit storage, so a
  // big-endian machine has to swap the bytes of each one.
  if constexpr (std::endian::native == std::endian::big) {
    for (std::uint32_t i = 0; i < sample_count_; ++i) {
      const auto v = static_cast<std::uint16_t>(data[i]);
      data[i] = static_cast<std::int16_t>((v >> 8) | (v << 8));
    }
  }
}

// Invalidates every zone and sample pointer handed out earlier. The channels keep their program,
// bank and on values; only the preset they point at is dropped.
void SoundFontBank::FreeData() {
  for (std::vector<std::uint8_t>* table :
       {&phdr_, &pbag_, &pmod_, &pgen_, &inst_, &ibag_, &imod_, &igen_, &shdr_}) {
    table->clear();
    // clear() alone keeps the capacity; this asks the vector to give the memory back.
    table->shrink_to_fit();
  }
  // Swaps in a margins-only buffer instead of a null pointer, so SampleData() plus its margins
  // stays readable with a count of 0.
  ReadSampleData(nullptr, -1, 0);
  samples_.clear();
  presets_.clear();
  zones_.clear();
  // FindZone indexes presets_ without a bounds check, so no channel may keep an index into the
  // emptied list.
  for (Channel& channel : channels_) channel.preset.store(-1, std::memory_order_release);
}

void SoundFontBank::Release() {
  // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
  // acquire-release order makes the other holders' earlier writes visible before the delete.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// A phdr table of 114 bytes holds 3 records of 38, giving 2 entries. Trailing bytes short of a
// full record are ignored, and an empty or one-record table gives 0. The cap matches the 16-bit
// indexes used by the file.
int SoundFontBank::Entries(const std::vector<std::uint8_t>& table, int size) const {
  // The last record is the table's terminal record: it only bounds the record before it.
  const std::size_t records = table.size() / static_cast<std::size_t>(size);
  return records >= 1 ? static_cast<int>(std::min<std::size_t>(records - 1, 0xFFFF)) : 0;
}

// Collects the generator ranges of one preset or instrument as half-open pairs. On false the
// output is empty, which lets some callers ignore the result. True does not promise that every bag
// survived, so the output may be shorter than the bag range.
bool SoundFontBank::ReadBags(const std::vector<std::uint8_t>& headers, int header_size,
                             int header_bag_offset, const std::vector<std::uint8_t>& bags,
                             const std::vector<std::uint8_t>& gens, int index,
                             std::vector<Bag>* out) const {
  out->clear();
  if (index < 0 || index >= Entries(headers, header_size)) return false;
  // The record after the header exists: at worst it is the terminal record.
  const std::uint8_t* header = &headers[static_cast<std::size_t>(index) * header_size];
  const std::uint32_t first = CRiffFile::Le16(header + header_bag_offset);
  const std::uint32_t next = CRiffFile::Le16(header + header_size + header_bag_offset);
  const std::uint32_t bag_entries =
      static_cast<std::uint32_t>(Entries(bags, soundfont_bank_cpp::kBagSize));
  // next may equal bag_entries: the loop below reads record b + 1 to find where bag b ends, and
  // the terminal record serves for the last one. With first 2 and next 5, bags 2, 3 and 4 are
  // visited and record 5 is only read as a bound.
  if (first > next || next > bag_entries) return false;
  const std::uint32_t gen_entries =
      static_cast<std::uint32_t>(Entries(gens, soundfont_bank_cpp::kGenSize));
  for (std::uint32_t b = first; b < next; ++b) {
    const std::uint32_t gen_first = CRiffFile::Le16(&bags[b * soundfont_bank_cpp::kBagSize]);
    const std::uint32_t gen_end = CRiffFile::Le16(&bags[(b + 1) * soundfont_bank_cpp::kBagSize]);
    // A bag whose generator range fails is left out; the others stay.
    if (gen_first > gen_end || gen_end > gen_entries) continue;
    out->push_back({gen_first, gen_end});
  }
  return true;
}

// The index is not checked here or in GenAmount; it must come from a range that ReadBags accepted.
std::uint16_t SoundFontBank::GenId(const std::vector<std::uint8_t>& gens,
                                   std::uint32_t index) const {
  return CRiffFile::Le16(&gens[index * soundfont_bank_cpp::kGenSize]);
}

std::uint16_t SoundFontBank::GenAmount(const std::vector<std::uint8_t>& gens,
                                       std::uint32_t index) const {
  return CRiffFile::Le16(&gens[index * soundfont_bank_cpp::kGenSize + 2]);
}

void SoundFontBank::BuildPresets() {
  const int entries = Entries(phdr_, soundfont_bank_cpp::kPresetSize);
  presets_.resize(entries);
  std::vector<Bag> bags;
  for (int p = 0; p < entries; ++p) {
    const std::uint8_t* header =
        &phdr_[static_cast<std::size_t>(p) * soundfont_bank_cpp::kPresetSize];
    Preset& preset = presets_[p];
    preset.name = soundfont_bank_cpp::Name(header);
    preset.program = CRiffFile::Le16(header + 20);
    preset.bank = CRiffFile::Le16(header + 22);
    // Stored as an index, not a pointer, because zones_ may reallocate while later presets are
    // added.
    preset.first_zone = static_cast<std::uint32_t>(zones_.size());
    // The result can be ignored: on failure bags is empty, and the preset stays listed with a zone
    // count of 0.
    ReadBags(phdr_, soundfont_bank_cpp::kPresetSize, soundfont_bank_cpp::kPresetBagOffset, pbag_,
             pgen_, p, &bags);
    for (const Bag& bag : bags) {
      // Walked from the last generator: the instrument (last by the format's order) comes
      // before the ranges that narrow its zones.
      std::size_t from = 0;
      bool instrument = false;
      // The test comes before the decrement, so the unsigned counter can stop at 0. For first_gen
      // 3 and gen_end 5 it visits 4, then 3.
      for (std::uint32_t g = bag.gen_end; g-- > bag.first_gen;) {
        const int id = GenId(pgen_, g);
        if (id == kGenInstrument) {
          // Remembers where this instrument's zones begin, so the ranges met next narrow those
          // zones and leave the ones from earlier bags alone.
          from = zones_.size();
          instrument = true;
          AddInstrumentZones(GenAmount(pgen_, g));
        } else if ((id == kGenKeyRange || id == kGenVelocityRange) && instrument) {
          NarrowZones(id, GenAmount(pgen_, g), from);
        }
      }
    }
    preset.zone_count = static_cast<std::uint32_t>(zones_.size()) - preset.first_zone;
  }
}

// Appends the instrument's playable zones to zones_. A preset layer gets its own copies, so
// narrowing them does not affect another preset using the same instrument.
void SoundFontBank::AddInstrumentZones(int instrument) {
  std::vector<Bag> bags;
  if (!ReadBags(inst_, soundfont_bank_cpp::kInstSize, soundfont_bank_cpp::kInstBagOffset, ibag_,
                igen_, instrument, &bags))
    return;
  Jzone global;
  global.SetDefaults();
  for (const Bag& bag : bags) {
    Jzone zone = global;
    for (std::uint32_t g = bag.first_gen; g < bag.gen_end; ++g) {
      zone.SetGen(GenId(igen_, g), GenAmount(igen_, g));
    }
    // Only a sample id in last position makes a bag a playable zone. Testing gen_end > first_gen
    // first keeps an empty bag from reading the generator before its range.
    if (bag.gen_end > bag.first_gen && GenId(igen_, bag.gen_end - 1) == kGenSampleId) {
      const int sample = GenAmount(igen_, bag.gen_end - 1);
      // A zone with an unusable sample is dropped here and does not become the global zone. Once
      // the limit is reached, further zones are dropped and the load goes on.
      if (UsableSample(sample) && zones_.size() < kMaxZones) zones_.push_back(zone);
    } else {
      global = zone;  // a global zone: its values become the defaults of the following zones
    }
  }
}

// Intersects the preset's range with each zone's own. Range 0x5030 is 48 to 80; a zone covering 0
// to 60 becomes 48 to 60, stored as 0x3C30. Ranges that do not meet end with low above high (90 to
// 100 becomes 90 to 80), which no note satisfies, so the zone stays but never sounds.
void SoundFontBank::NarrowZones(int generator, std::uint16_t range, std::size_t from) {
  const int low = range & 0xFF;
  const int high = range >> 8;
  for (std::size_t i = from; i < zones_.size(); ++i) {
    Jzone& zone = zones_[i];
    const int new_low = std::max(low, zone.RangeLow(generator));
    const int new_high = std::min(high, zone.RangeHigh(generator));
    zone.SetGen(generator, static_cast<std::uint16_t>(new_low | (new_high << 8)));
  }
}

// ROM samples count as usable here; callers that care test that bit themselves. A type of 0x11
// fails because bit 0x10 is set.
bool SoundFontBank::UsableSample(int index) const {
  return index >= 0 && index < static_cast<int>(samples_.size()) &&
         (samples_[index].type & kSampleCompressed) == 0;
}

// Only the low 8 bits of program and the low 16 of bank count: program 200 becomes -56 and is
// refused, while a bank stored as 65535 is found by -1.
int SoundFontBank::FindPreset(int bank, int program) const {
  const int signed_program = static_cast<std::int8_t>(program);
  if (signed_program < 0) return -1;
  const std::int16_t signed_bank = static_cast<std::int16_t>(bank);
  for (std::size_t i = 0; i < presets_.size(); ++i) {
    if (presets_[i].program == signed_program &&
        static_cast<std::int16_t>(presets_[i].bank) == signed_bank) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string SoundFontBank::GetPresetName(int bank, int program) const {
  const int index = FindPreset(bank, program);
  return index < 0 ? std::string() : presets_[index].name;
}

// Reads the raw tables rather than the built zones, and a later bag overrides an earlier one.
int SoundFontBank::StatusInstrument(int preset_index) const {
  std::vector<Bag> bags;
  if (!ReadBags(phdr_, soundfont_bank_cpp::kPresetSize, soundfont_bank_cpp::kPresetBagOffset, pbag_,
                pgen_, preset_index, &bags)) {
    return -1;
  }
  // A preset whose only zones failed plays nothing: it does not default to instrument 0.
  const std::uint32_t first = CRiffFile::Le16(
      &phdr_[static_cast<std::size_t>(preset_index) * soundfont_bank_cpp::kPresetSize +
             soundfont_bank_cpp::kPresetBagOffset]);
  const std::uint32_t next = CRiffFile::Le16(
      &phdr_[static_cast<std::size_t>(preset_index + 1) * soundfont_bank_cpp::kPresetSize +
             soundfont_bank_cpp::kPresetBagOffset]);
  // ReadBags drops bad bags silently, so its output is compared with the header's range. If 3 bags
  // are declared and 2 survive, the start value is -1; if all survive, even none out of none, it
  // is 0.
  int instrument = bags.size() == next - first ? 0 : -1;
  for (const Bag& bag : bags) {
    for (std::uint32_t g = bag.first_gen; g < bag.gen_end; ++g) {
      if (GenId(pgen_, g) == kGenInstrument) instrument = GenAmount(pgen_, g);
    }
  }
  return instrument;
}

// One usable sample outside ROM settles the answer, so the scan stops there; 2 needs the whole
// instrument to be walked.
int SoundFontBank::InstrumentStatus(int instrument) const {
  std::vector<Bag> bags;
  if (!ReadBags(inst_, soundfont_bank_cpp::kInstSize, soundfont_bank_cpp::kInstBagOffset, ibag_,
                igen_, instrument, &bags))
    return 1;
  bool rom = false;
  for (const Bag& bag : bags) {
    for (std::uint32_t g = bag.first_gen; g < bag.gen_end; ++g) {
      if (GenId(igen_, g) != kGenSampleId) continue;
      const int sample = GenAmount(igen_, g);
      if (!UsableSample(sample)) continue;
      if ((samples_[sample].type & kSampleRom) == 0) return 0;
      rom = true;
    }
  }
  return rom ? 2 : 1;
}

int SoundFontBank::GetPresetStatus(int bank, int program) const {
  const int index = FindPreset(bank, program);
  if (index < 0) return 1;
  const int instrument = StatusInstrument(index);
  return instrument < 0 ? 1 : InstrumentStatus(instrument);
}

// Looks at every instrument of every matching preset, while GetPresetStatus follows just one. With
// no presets loaded the answer is false, but a bank number that no preset uses gives true, as do
// presets without usable samples.
bool SoundFontBank::BankIsRomOnly(int bank) const {
  if (presets_.empty()) return false;
  std::vector<Bag> bags;
  for (std::size_t p = 0; p < presets_.size(); ++p) {
    if (static_cast<std::int16_t>(presets_[p].bank) != static_cast<std::int16_t>(bank)) continue;
    ReadBags(phdr_, soundfont_bank_cpp::kPresetSize, soundfont_bank_cpp::kPresetBagOffset, pbag_,
             pgen_, static_cast<int>(p), &bags);
    for (const Bag& bag : bags) {
      for (std::uint32_t g = bag.first_gen; g < bag.gen_end; ++g) {
        if (GenId(pgen_, g) == kGenInstrument && InstrumentStatus(GenAmount(pgen_, g)) == 0) {
          return false;
        }
      }
    }
  }
  return true;
}

void SoundFontBank::SetChannelProgram(int channel, int program) {
  if (!ValidChannel(channel)) return;
  Channel& c = channels_[channel];
  const auto value = static_cast<std::uint8_t>(program);
  // Exchanging and comparing in one atomic step skips the preset search when nothing changed.
  if (c.program.exchange(value, std::memory_order_acq_rel) == value) return;
  SelectPreset(channel, c.bank.load(std::memory_order_acquire), value);
}

void SoundFontBank::SetChannelBank(int channel, int bank) {
  if (!ValidChannel(channel)) return;
  Channel& c = channels_[channel];
  const auto value = static_cast<std::uint8_t>(bank);
  if (c.bank.exchange(value, std::memory_order_acq_rel) == value) return;
  // Until a program is set it reads 255, so the bank is only remembered; SetChannelProgram picks
  // it up when it selects the preset.
  const int program = c.program.load(std::memory_order_acquire);
  if (program < 128) SelectPreset(channel, value, program);
}

// 255 is returned both for an invalid channel and for one with no program set; ChannelBank does
// the same for the bank.
int SoundFontBank::ChannelProgram(int channel) const {
  return ValidChannel(channel) ? channels_[channel].program.load(std::memory_order_acquire) : kNone;
}

int SoundFontBank::ChannelBank(int channel) const {
  return ValidChannel(channel) ? channels_[channel].bank.load(std::memory_order_acquire) : kNone;
}

bool SoundFontBank::ChannelOn(int channel) const {
  return ValidChannel(channel) && channels_[channel].on.load(std::memory_order_acquire) != 0;
}

// The flag is only stored for callers to query; FindZone does not consult it.
void SoundFontBank::SetChannelOn(int channel, bool on) {
  if (ValidChannel(channel)) channels_[channel].on.store(on ? 1 : 0, std::memory_order_release);
}

// Does not update the channel's stored program and bank. A failed search stores -1, so the channel
// falls silent instead of keeping its old preset.
bool SoundFontBank::SelectPreset(int channel, int bank, int program) {
  if (!ValidChannel(channel)) return false;
  const int index = FindPreset(bank, program);
  channels_[channel].preset.store(index, std::memory_order_release);
  return index >= 0;
}

const Jzone* SoundFontBank::FindZone(int channel, int note, int velocity) const {
  if (!ValidChannel(channel)) return nullptr;
  // Loaded once into a local, so a program change during the search cannot mix two presets' zone
  // runs.
  const int index = channels_[channel].preset.load(std::memory_order_acquire);
  if (index < 0) return nullptr;
  const Preset& preset = presets_[index];
  // Counts down so that where zones overlap, the one later in the file wins.
  for (std::uint32_t i = preset.zone_count; i-- > 0;) {
    const Jzone& zone = zones_[preset.first_zone + i];
    if (note >= zone.RangeLow(kGenKeyRange) && note <= zone.RangeHigh(kGenKeyRange) &&
        velocity >= zone.RangeLow(kGenVelocityRange) &&
        velocity <= zone.RangeHigh(kGenVelocityRange)) {
      return &zone;
    }
  }
  return nullptr;
}

const SoundFontSample* SoundFontBank::GetSampleHeader(int index) const {
  return index >= 0 && index < static_cast<int>(samples_.size()) ? &samples_[index] : nullptr;
}

// Check the count, not the pointer: a valid preset without zones can still return a non-null
// pointer, one that must not be read. The count pointer is written in both cases and must not be
// null.
const Jzone* SoundFontBank::PresetZones(int index, int* count) const {
  if (index < 0 || index >= static_cast<int>(presets_.size())) {
    *count = 0;
    return nullptr;
  }
  *count = static_cast<int>(presets_[index].zone_count);
  return zones_.data() + presets_[index].first_zone;
}
