// libFuzzer target "sf2" (built by scripts/fuzz, not by CMake): the bytes are loaded as a
// SoundFont 2 bank; every preset is selected and every key with every velocity started through
// the zone user (a zone may answer one key and one velocity alone), and each zone found, with
// the key and velocity that first reached it, is read at its ends and through its loop. Never a
// crash, a hang, a leak or a read outside the bytes or the sample data.
//
// The zone a key and velocity find changes only where a zone's key or velocity range begins or
// ends, so the keys and velocities started are those edges (0, each range's low end, one past
// each high end): every key and velocity lies in a cell of that grid whose corner is started, and
// finds the zone the corner finds. Every zone that any key and velocity reach is reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "modules/files/soundfont_bank.h"
#include "modules/files/soundfont_user.h"
#include "platform/system/byte_source.h"

namespace {

// The values of one range (key or velocity) at which the zone found may change.
std::vector<int> Edges(const Jzone* zones, int count, int generator) {
  bool edge[129] = {};
  edge[0] = true;
  for (int i = 0; i < count; ++i) {
    const int low = zones[i].RangeLow(generator);
    const int high = zones[i].RangeHigh(generator);
    if (low < 128) edge[low] = true;
    if (high < 127) edge[high + 1] = true;
  }
  std::vector<int> edges;
  for (int value = 0; value < 128; ++value) {
    if (edge[value]) edges.push_back(value);
  }
  return edges;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size: AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> bytes(data, data + size);
  wv::MemorySource source(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  SoundFontBank* bank = new SoundFontBank;
  bank->AddRef();
  if (bank->Load(&source) == 0) {
    // Any table of the right size will do: the reads are what is checked.
    static const std::vector<float> table(33 * 8 + 1, 0.125f);
    ug_soundfont_user user;
    user.bank = bank;
    user.interpolation_table = table.data();
    for (int p = 0; p < bank->PresetCount() && p < 64; ++p) {
      bank->GetPresetName(bank->PresetBank(p), bank->PresetProgram(p));
      bank->GetPresetStatus(bank->PresetBank(p), bank->PresetProgram(p));
      bank->BankIsRomOnly(bank->PresetBank(p));
      bank->SelectPreset(0, bank->PresetBank(p), bank->PresetProgram(p));
      // The preset the channel plays (the first of its bank and program), and its zones' edges.
      int zone_count = 0;
      const Jzone* zones = bank->PresetZones(
          bank->FindPreset(bank->PresetBank(p), bank->PresetProgram(p)), &zone_count);
      const std::vector<int> keys = Edges(zones, zone_count, SoundFontBank::kGenKeyRange);
      const std::vector<int> velocities =
          Edges(zones, zone_count, SoundFontBank::kGenVelocityRange);
      // The zones of this preset read so far: each is read once.
      std::vector<const void*> read_zones;
      for (const int key : keys) {
        for (const int velocity : velocities) {
          user.StartZone(0, key, velocity);
          if (user.zone == nullptr || user.IsRomSample()) continue;
          if (std::find(read_zones.begin(), read_zones.end(), user.zone) != read_zones.end()) {
            continue;
          }
          read_zones.push_back(user.zone);
          user.SetIncrement((key + 1u) << 20);
          user.BeginNote();
          for (int step = 0; step < 64 && user.Step(key & 1); ++step) {
            user.Interpolate(user.position, user.fraction);
            if (user.partner != nullptr) user.Interpolate(user.partner_position, user.fraction);
          }
          // The same zone through the unchecked runs, at the note's increment and at changing
          // ones from none to the largest.
          const std::uint32_t increments[4] = {(key + 1u) << 20, 0, (key + 1u) << 24,
                                               ug_soundfont_user::kMaxIncrement - key};
          float sum = 0.0f;
          const auto add = [&sum](int, float value, float partner_value) {
            sum += value + partner_value;
          };
          user.SetIncrement(increments[0]);
          user.BeginNote();
          for (int run = 0; run < 16; ++run) {
            const std::uint32_t* changing = run % 2 != 0 ? increments : nullptr;
            const int read = user.partner != nullptr ? user.Run<true>(4, key & 1, add, changing)
                                                     : user.Run<false>(4, key & 1, add, changing);
            if (read < 4) break;
          }
          // The ends of the zone, where the taps reach into the margins.
          if (user.end > user.position) user.Interpolate(user.end - 1, 0xFFFFFF);
          if (user.loop_end > user.loop_start) user.Interpolate(user.loop_end - 1, 0xFFFFFF);
          user.Interpolate(user.loop_start, 0);
        }
      }
    }
  }
  bank->Release();
  return 0;
}
