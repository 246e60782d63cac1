// The design objects of the SoundFont modules: Ctl_Soundfont_base, shared by Cosc_sf ("Soundfont
// Oscillator", one MIDI channel) and Ctl_SamplePlay2 ("Soundfont Player", 16 channels).
//
// - The control's value is the "File Name" text (controls/soundfont_settings.h): the path, then
//   the 16 channel settings. A new path loads the bank (on disk, as the design names it); the
//   settings are applied to the channel records and the bank; every change of channel, bank,
//   program or on flag writes the text back.
// - The bank is shared with the run-time module through ISoundFontDesign on this object's design
//   link: TakeBank hands a reference to the module, notification 9 tells it the bank changed,
//   notification 1 that the channel table changed (the table and the current channel are atomic
//   words the module reads on the audio thread). While a module exists this object writes no
//   channel into the bank itself, and a bank it gives up stays held here until the module has
//   returned its reference, so the last release never runs on the audio thread. Nor is a bank
//   given up freed while a module is inside TakeBank, between reading the pointer and counting
//   its reference (a count of takers, checked before freeing).
// - "File Name" keeps its patch parameter (one text for all programs, as the module type
//   declares), which the host's chunk carries: the panel binder joins it to the plug's GUI value,
//   whose changes (a chunk, a program file) the plug follows (controls/program_text.h).
// - The panel's pick wins over the bank's old state: a refresh that finds the bank still on the
//   state before the panel's last change (the module has not taken that change yet: a chunk, a
//   program file, a menu pick while the engine runs) reads nothing back from the bank; only once
//   the module has taken the panel's table do the bank's channels (a MIDI bank or program
//   change) come back into the records and the text. A module taking the bank takes the table
//   too, so a change made while no module could take it is played.
// - Menu commands: 34924 unloads; 34927 + n picks entry n of the pending menu (0 channel, 1
//   bank, 2 program). A bank lacking the channel's program moves it to the bank's lowest one.
// - "Bank" and "Patch" plug values are picks of the bank and program menus; values outside
//   0..128 (bank) and 0..127 (program) are ignored. Their lists are the loaded bank's banks and
//   the current channel's programs.
// - The panel (100 x 56): channel and on flag (multi-channel), bank, program and preset name, the
//   ROM state, "[LOAD]" (the file chooser; its answer arrives later and stores the bare path),
//   the menu triangles; "NOT LOADED" without a bank.
//
// GUI thread, except the link's ISoundFontDesign answers (audio thread).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "controls/self_drawing.h"
#include "controls/soundfont_settings.h"
#include "modules/files/soundfont_design.h"
#include "platform/gfx/color.h"

class Ctl_Soundfont_base : public Ctl_SelfDrawing {
 public:
  static constexpr int kUnload = 34924;
  static constexpr int kMenuFirst = 34927;
  enum MenuKind { kChannelMenu = 0, kBankMenu = 1, kProgramMenu = 2 };
  static constexpr wv::gfx::COLORREF kOffColour = 0x3250DC;
  static constexpr wv::gfx::COLORREF kRomColour = 0x0000F0;

  Ctl_Soundfont_base() : Ctl_Soundfont_base(nullptr, false) {}
  explicit Ctl_Soundfont_base(Module_Info* type) : Ctl_Soundfont_base(type, false) {}
  Ctl_Soundfont_base(Module_Info* type, bool multi_channel);
  ~Ctl_Soundfont_base() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }

  void Initialise(bool loaded) override;
  // The "File Name" plug's GUI value (its patch parameter's text): the plug follows it.
  void OnFeatureChanged(generic_feature* feature) override;
  void OnMenuCommand(int view_kind, int command_id) override;
  void BuildContextMenu(ContextMenuBuilder* builder, ViewPoint position) override;
  std::u16string GetPlugEnumList(IPlug* plug, const std::u16string& default_list) override;
  void OnPlugValueChanged(IPlug* plug) override;
  void OnValueChanged(bool value_set) override;
  void SetValueFromText(int patch, const std::u16string& text) override;
  std::u16string GetValueText(int patch) override;
  using CControl::GetValueText;
  using CControl::SetValueFromText;
  ug_base* CreateDspObject() override;
  void ClearDspObject() override;
  // With a run-time module: repaint, its ROM state, then SyncChannelsFromBank.
  void Refresh() override;

  void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnLButtonUp(CVisualOb* visual, unsigned flags, int x, int y) override;
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  void GetPanelSize(wv::gfx::SIZE* size) override;

  virtual bool IsMultiChannel() const { return multi_channel_; }
  // After a refresh: the channel records take the bank's channels (a MIDI program change); the
  // plugs follow what changed on the current channel. Nothing while the module has not taken the
  // panel's last change.
  virtual void SyncChannelsFromBank();

  SoundFontBank* Bank() const { return bank_.load(); }
  int CurrentChannel() const { return current_channel_.load(); }
  const SoundFontChannel& Channel(int channel) const {
    return channels_[static_cast<std::size_t>(channel & 15)];
  }
  int PendingMenu() const { return pending_menu_; }
  void SetPendingMenu(int kind) { pending_menu_ = kind; }
  int Status() const { return status_; }
  IModuleDesignObject* Link() { return &link_; }
  // Banks given up while a module may still hold them.
  std::size_t RetiredBanks() const { return retired_.size(); }
  // Tests: called inside the link's TakeBank between reading the bank and taking its reference
  // (null, the default: nothing). Set while no module runs.
  static void SetTakeBankPause(void (*pause)()) { take_bank_pause_ = pause; }

 private:
  class SoundFontLink final : public CUG::DesignLink, public ISoundFontDesign {
   public:
    explicit SoundFontLink(Ctl_Soundfont_base& owner) : DesignLink(owner), owner_(owner) {}
    SoundFontBank* TakeBank() override;
    void ReturnBank(SoundFontBank* bank) override;
    int CurrentChannel() const override { return owner_.current_channel_.load(); }
    int ChannelTableBank(int channel) const override;
    int ChannelTableProgram(int channel) const override;
    int ChannelTableNumber() const override { return owner_.table_number_.load(); }
    void ChannelTableTaken(int number) override { owner_.table_taken_.store(number); }

   private:
    Ctl_Soundfont_base& owner_;
  };

  void LoadFile(const std::u16string& path);
  void ApplySettings(const std::u16string& settings);
  void ReleaseBank();
  void FreeRetiredBanks(bool all);
  void PublishChannels();
  // The channel table changed where the module must take it (code 1 to the module and its
  // clones): its number goes up, and until the module has taken it the bank is not read back.
  void SendChannelTable();
  // The channel's bank or program changed: the module hears it, or the bank takes it.
  void ChannelChanged(bool bank_changed);
  void UpdateBankPlug();
  void UpdatePatchPlug();
  void RewriteFileName();
  void Unload();
  void ShowMenu(CVisualOb* visual, int row_top);
  void Repaint();
  void Detach();

  static void (*take_bank_pause_)();

  std::atomic<SoundFontBank*> bank_{nullptr};
  std::atomic<int> takers_{0};  // modules inside TakeBank
  std::vector<SoundFontBank*> retired_;
  int status_ = 0;
  std::atomic<int> current_channel_{0};
  int pending_menu_ = kChannelMenu;
  std::u16string path_;
  std::u16string last_settings_;
  SoundFontChannels channels_{};
  std::array<std::atomic<int>, 16> table_bank_{};
  std::array<std::atomic<int>, 16> table_program_{};
  std::atomic<int> table_number_{0};  // the panel's last table sent to the module
  std::atomic<int> table_taken_{0};   // the last the module took into the bank
  bool multi_channel_ = false;
  bool initialising_ = false;
  bool updating_plugs_ = false;
  IPlug* source_plug_ = nullptr;  // the plug whose value is being picked
  std::u16string value_;          // without a "File Name" plug
  SoundFontLink link_{*this};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class Cosc_sf : public Ctl_Soundfont_base {
 public:
  Cosc_sf() : Cosc_sf(nullptr) {}
  explicit Cosc_sf(Module_Info* type) : Ctl_Soundfont_base(type, false) {}
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
};

class Ctl_SamplePlay2 : public Ctl_Soundfont_base {
 public:
  Ctl_SamplePlay2() : Ctl_SamplePlay2(nullptr) {}
  explicit Ctl_SamplePlay2(Module_Info* type);
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
};
