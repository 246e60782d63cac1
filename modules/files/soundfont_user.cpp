#include "modules/files/soundfont_user.h"

#include <algorithm>

#include "modules/files/soundfont_design.h"

namespace soundfont_user_cpp {
namespace {

// A sample position from the file and a coarse (x 32768) and fine generator pair.
std::int64_t Offset(std::uint32_t header, const Jzone& zone, int coarse, int fine) {
  return static_cast<std::int64_t>(header) + std::int64_t{zone.GetGen(coarse)} * 32768 +
         zone.GetGen(fine);
}

}  // namespace
}  // namespace soundfont_user_cpp

void ug_soundfont_user::AttachBank(ISoundFontDesign* design, int channels) {
  if (bank != nullptr) {
    if (design != nullptr) {
      design->ReturnBank(bank);
    } else {
      bank->Release();
    }
  }
  zone = nullptr;
  bank = design != nullptr ? design->TakeBank() : nullptr;
  if (bank != nullptr) bank->SetChannelBank(9, 128);  // channel 10 plays the percussion bank
  // What the panel stored comes first: a change it made that a module gone before could not
  // take is taken here.
  TakeChannelTable(design, channels);
}

// The number is read before the table: a table the panel is still writing is taken again with
// the notification that follows it, under its own number.
void ug_soundfont_user::TakeChannelTable(ISoundFontDesign* design, int channels) {
  if (design == nullptr) return;
  const int number = design->ChannelTableNumber();
  if (bank != nullptr) {
    for (int i = 0; i < std::min(channels, SoundFontBank::kChannels); ++i) {
      bank->SetChannelBank(i, design->ChannelTableBank(i));
      bank->SetChannelProgram(i, static_cast<std::int8_t>(design->ChannelTableProgram(i)));
    }
  }
  design->ChannelTableTaken(number);
}

int ug_soundfont_user::DesignChannel(const ISoundFontDesign* design) {
  const int channel = design != nullptr ? design->CurrentChannel() : 0;
  return channel >= 0 && channel < SoundFontBank::kChannels ? channel : 0;
}

void ug_soundfont_user::SelectChannelBank(ug_soundfont_user* master, int channel, int bank_number) {
  master->SetRomFlag(0);
  if (bank != nullptr) bank->SetChannelBank(channel, bank_number);
}

void ug_soundfont_user::SelectChannelProgram(ug_soundfont_user* master, int channel, int program) {
  master->SetRomFlag(0);
  if (bank != nullptr) bank->SetChannelProgram(channel, program);
}

void ug_soundfont_user::StartZone(int channel, int note, int velocity) {
  zone = bank != nullptr ? bank->FindZone(channel, note, velocity) : nullptr;
  if (zone == nullptr) return;
  const SoundFontSample* named =
      bank->GetSampleHeader(static_cast<std::uint16_t>(zone->GetGen(SoundFontBank::kGenSampleId)));
  if (named == nullptr) {  // the bank keeps only zones naming a header; guard all the same
    zone = nullptr;
    return;
  }
  sample = named;
  if (IsRomSample()) return;

  // The pair: the partner is the left side, the sample the right one, given either way.
  partner = nullptr;
  if ((named->type & SoundFontBank::kSampleMono) == 0) {
    const SoundFontSample* linked = bank->GetSampleHeader(named->link);
    const std::uint16_t sides = SoundFontBank::kSampleLeft | SoundFontBank::kSampleRight;
    const bool pair = linked != nullptr && linked != named &&
                      (linked->type & (SoundFontBank::kSampleRom | SoundFontBank::kSampleMono |
                                       SoundFontBank::kSampleCompressed)) == 0 &&
                      (named->type & sides) != 0 &&
                      (linked->type & sides) == (sides & ~(named->type & sides));
    if (pair) {
      if ((named->type & SoundFontBank::kSampleLeft) != 0) {
        sample = linked;
        partner = named;
      } else {
        partner = linked;
      }
    }
  }

  const std::int64_t count = bank->SampleCount();
  const auto clamp = [count](std::int64_t at) { return std::clamp<std::int64_t>(at, 0, count); };
  const std::int64_t start = clamp(soundfont_user_cpp::Offset(sample->start, *zone, 4, 0));
  const std::int64_t stop =
      std::max(start, clamp(soundfont_user_cpp::Offset(sample->end, *zone, 12, 1)));
  std::int64_t first_loop = clamp(soundfont_user_cpp::Offset(sample->loop_start, *zone, 45, 2));
  std::int64_t after_loop =
      std::min(stop, clamp(soundfont_user_cpp::Offset(sample->loop_end, *zone, 50, 3)));
  loop_mode = static_cast<std::uint8_t>(zone->GetGen(54) & 3);
  if ((loop_mode & 1) == 0 || after_loop <= first_loop) {
    loop_mode = 0;  // unlooped, also for a loop whose end is not after its start
    after_loop = stop;
  }
  if (partner != nullptr) {
    partner_offset = static_cast<std::int64_t>(partner->start) - sample->start;
    // The partner plays with the sample's positions moved by the offset: all inside the data.
    if (std::min(start, first_loop) + partner_offset < 0 || stop + partner_offset > count) {
      partner = nullptr;
    }
  }
  const std::int16_t* data = bank->SampleData();
  position = data + start;
  loop_start = data + first_loop;
  loop_end = data + after_loop;
  end = data + stop;
  limit = std::min(loop_end, end);
  if (partner != nullptr) partner_position = position + partner_offset;
}
