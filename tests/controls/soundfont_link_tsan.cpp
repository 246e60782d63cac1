// The SoundFont panel's bank hand-over under ThreadSanitizer, with the one interleaving forced
// that matters: the audio thread, inside the link's TakeBank, has read the bank's pointer and not
// yet counted its reference, when the panel unloads the bank (it is retired, the module being
// there) and looks for retired banks to free. The bank must survive: the module's reference is
// counted, the panel keeps the bank until the module gives it back, and then frees it.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/soundfont_panels.h"
#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "modules/built_in_modules.h"
#include "modules/files/soundfont_bank.h"
#include "panel/design_views.h"
#include "platform/text/codepage.h"
#include "tests/support/soundfont_writer.h"

namespace soundfont_link_tsan_cpp {
namespace {

std::atomic<int> g_step{0};  // 1: the taker paused; 2: the panel is done

void PauseInsideTakeBank() {
  g_step.store(1);
  while (g_step.load() != 2) std::this_thread::yield();
}

// A one-preset bank over a short mono sample.
std::vector<std::uint8_t> SmallBank() {
  wvtest::Sf2Bank bank;
  wvtest::Sf2Sample mono;
  mono.name = "M";
  mono.data.assign(200, 1000);
  bank.samples = {mono};
  bank.instruments = {{"mono", {{{SoundFontBank::kGenSampleId, 0}}}}};
  bank.presets = {{"Preset", 0, 0, {{{SoundFontBank::kGenInstrument, 0}}}}};
  return wvtest::WriteSf2(bank);
}

bool Check(bool ok, const char* what) {
  if (!ok) std::printf("failed: %s\n", what);
  return ok;
}

bool RetireWhileTaking() {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("wv_sf_link_" + std::to_string(::getpid()) + ".sf2");
  {
    const std::vector<std::uint8_t> bytes = SmallBank();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  InstallPanelDesignViews();
  ModuleDatabase types;
  RegisterBuiltInModulesInto(types, {});
  auto player = std::make_unique<Ctl_SamplePlay2>(types.FindModule(u"Soundfont Player"));
  player->Initialise(false);
  player->SetValueFromText(-1, wv::Utf8ToUtf16(file.string()));
  std::filesystem::remove(file);
  SoundFontBank* loaded = player->Bank();
  std::unique_ptr<ug_base> module(player->CreateDspObject());
  auto* design =
      module != nullptr ? dynamic_cast<ISoundFontDesign*>(module->designObject) : nullptr;
  if (!Check(loaded != nullptr && design != nullptr, "a loaded bank and a linked module"))
    return false;

  Ctl_Soundfont_base::SetTakeBankPause(&PauseInsideTakeBank);
  SoundFontBank* held = nullptr;
  std::thread audio([&] { held = design->TakeBank(); });
  while (g_step.load() != 1) std::this_thread::yield();
  // The panel gives the bank up while the taker is between its pointer and its count.
  player->OnMenuCommand(VIEW_PANEL, Ctl_Soundfont_base::kUnload);
  const std::size_t retired = player->RetiredBanks();
  g_step.store(2);
  audio.join();
  Ctl_Soundfont_base::SetTakeBankPause(nullptr);

  bool ok = Check(player->Bank() == nullptr, "unloaded");
  ok &= Check(retired == 1, "the bank retired, not freed, while it was being taken");
  ok &= Check(held == loaded, "the module took the bank it read");
  ok &= Check(held->References() == 2, "the module's reference and the panel's");
  player->Refresh();
  ok &= Check(player->RetiredBanks() == 1, "kept while the module holds it");
  design->ReturnBank(held);
  player->Refresh();
  ok &= Check(player->RetiredBanks() == 0, "freed once given back");
  player->ClearDspObject();
  return ok;
}

}  // namespace
}  // namespace soundfont_link_tsan_cpp

int main() {
  const bool ok = soundfont_link_tsan_cpp::RetireWhileTaking();
  std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
  return ok ? 0 : 1;
}
