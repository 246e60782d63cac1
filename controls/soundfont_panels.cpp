#include "controls/soundfont_panels.h"

#include <algorithm>

#include "controls/program_text.h"
#include "document/plug.h"
#include "engine/ug_base.h"
#include "modules/files/soundfont_bank.h"
#include "modules/files/soundfont_user.h"
#include "panel/context_menu.h"
#include "panel/panel_document.h"
#include "panel/ui_lock.h"
#include "panel/visual_ob.h"
#include "platform/gfx/device_context.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/window/menu.h"

namespace soundfont_panels_cpp {
namespace {

constexpr int kSoundFontRepaint = kDocObProgramsChanged;  // 28
constexpr int kSoundFontBankChanged = 9;
constexpr int kSoundFontChannelsChanged = 1;
constexpr int kSoundFontValueToWires = 47;
constexpr int kSoundFontMenuGroup = 100;
constexpr char16_t kSoundFontFileName[] = u"File Name";

bool InsideRect(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

}  // namespace
}  // namespace soundfont_panels_cpp

// The link the run-time module sees (audio thread).

void (*Ctl_Soundfont_base::take_bank_pause_)() = nullptr;

// Between reading the pointer and raising the count the bank may be given up on the panel side;
// the taker count keeps it from being freed meanwhile (see FreeRetiredBanks). Two steps of an
// atomic counter: no lock, no wait, no allocation.
SoundFontBank* Ctl_Soundfont_base::SoundFontLink::TakeBank() {
  owner_.takers_.fetch_add(1);
  SoundFontBank* bank = owner_.bank_.load();
  if (take_bank_pause_ != nullptr) take_bank_pause_();
  if (bank != nullptr) bank->AddRef();
  owner_.takers_.fetch_sub(1, std::memory_order_release);
  return bank;
}

// This object keeps its own reference of every bank a module may hold (retired banks included),
// so the module's release is never the last.
void Ctl_Soundfont_base::SoundFontLink::ReturnBank(SoundFontBank* bank) {
  if (bank != nullptr) bank->Release();
}

int Ctl_Soundfont_base::SoundFontLink::ChannelTableBank(int channel) const {
  return owner_.table_bank_[static_cast<std::size_t>(channel & 15)].load();
}

int Ctl_Soundfont_base::SoundFontLink::ChannelTableProgram(int channel) const {
  return owner_.table_program_[static_cast<std::size_t>(channel & 15)].load();
}

// Ctl_Soundfont_base

Ctl_Soundfont_base::Ctl_Soundfont_base(Module_Info* type, bool multi_channel)
    : Ctl_SelfDrawing(type), multi_channel_(multi_channel) {
  SetDatatype(DT_TEXT);
  PublishChannels();
}

Ctl_Soundfont_base::~Ctl_Soundfont_base() {
  *alive_ = false;
  Detach();
  CDocOb::NotifyRelease(kDocObGoingAway);
  if (SoundFontBank* bank = bank_.exchange(nullptr)) bank->Release();
  FreeRetiredBanks(true);
}

const wv::ClassRecord& Ctl_Soundfont_base::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_Soundfont_base", 1, false,
                                      &Ctl_SelfDrawing::RuntimeClass(),
                                      &MakeDesignObject<Ctl_Soundfont_base>};
  return record;
}

const wv::ClassRecord& Cosc_sf::RuntimeClass() {
  static const wv::ClassRecord record{"Cosc_sf", 1, false, &Ctl_Soundfont_base::RuntimeClass(),
                                      &MakeDesignObject<Cosc_sf>};
  return record;
}

Ctl_SamplePlay2::Ctl_SamplePlay2(Module_Info* type) : Ctl_Soundfont_base(type, true) {
  SetPatchCountField(1);
}

const wv::ClassRecord& Ctl_SamplePlay2::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_SamplePlay2", 1, false,
                                      &Ctl_Soundfont_base::RuntimeClass(),
                                      &MakeDesignObject<Ctl_SamplePlay2>};
  return record;
}

void Ctl_Soundfont_base::Initialise(bool loaded) {
  initialising_ = true;
  Ctl_SelfDrawing::Initialise(loaded);
  OnValueChanged(false);  // a stored text loads its bank; the plugs keep their stored values
  // The parameter of "File Name" takes the design's text when it holds none, so the host's chunk
  // carries it from the start.
  IPlug* plug = FindPlugByName(soundfont_panels_cpp::kSoundFontFileName);
  if (PatchParameterText* parameter =
          plug != nullptr ? BoundTextParameter(*this, *plug) : nullptr) {
    FillEmptyPrograms(*parameter, plug->GetDefaultValue());
  }
  initialising_ = false;
}

void Ctl_Soundfont_base::OnFeatureChanged(generic_feature* feature) {
  // The "File Name" GUI value holds the parameter's text (a chunk, a program file): the plug
  // follows it, and with the plug the bank and the channels.
  if (FollowGuiValue(FindPlugByName(soundfont_panels_cpp::kSoundFontFileName), feature)) return;
  Ctl_SelfDrawing::OnFeatureChanged(feature);
}

void Ctl_Soundfont_base::Repaint() {
  CDocOb::Notify(soundfont_panels_cpp::kSoundFontRepaint, nullptr);
}

void Ctl_Soundfont_base::Detach() {
  ug_base* module = GetDspObject();
  if (module != nullptr && module->designObject == &link_) module->designObject = nullptr;
}

ug_base* Ctl_Soundfont_base::CreateDspObject() {
  Detach();
  PublishChannels();
  ug_base* module = CUG::CreateDspObject();
  if (module != nullptr) module->designObject = &link_;
  return module;
}

void Ctl_Soundfont_base::ClearDspObject() {
  Detach();
  CUG::ClearDspObject();
  FreeRetiredBanks(false);
}

// The value.

std::u16string Ctl_Soundfont_base::GetValueText(int) {
  IPlug* plug = FindPlugByName(soundfont_panels_cpp::kSoundFontFileName);
  return plug != nullptr ? plug->GetDefaultValue() : value_;
}

void Ctl_Soundfont_base::SetValueFromText(int, const std::u16string& text) {
  if (IPlug* plug = FindPlugByName(soundfont_panels_cpp::kSoundFontFileName)) {
    const bool was = updating_plugs_;
    updating_plugs_ = true;  // the plug's own report is this change
    plug->SetValueText(text);
    updating_plugs_ = was;
  } else {
    value_ = text;
  }
  OnValueChanged(true);
}

void Ctl_Soundfont_base::OnValueChanged(bool value_set) {
  CControl::OnValueChanged(value_set);
  const std::u16string text = GetValueText(-1);
  const std::u16string path(SoundFontPath(text));
  if (path.empty()) return;
  LoadFile(path);
  ApplySettings(std::u16string(SoundFontSettings(text)));
}

void Ctl_Soundfont_base::LoadFile(const std::u16string& path) {
  if (path == path_) return;
  path_.clear();
  last_settings_.assign(1, u'x');  // the settings are applied again
  ReleaseBank();
  auto* bank = new SoundFontBank;
  bank->AddRef();
  // Through the document (on disk, else embedded); without one, the path on disk.
  IDesignDocument* document = GetDocument();
  std::unique_ptr<wv::ByteSource> source =
      document != nullptr ? document->OpenDesignFile(path, u"sf2") : nullptr;
  const bool failed = source != nullptr     ? bank->Load(source.get()) != 0
                      : document != nullptr ? true
                                            : bank->LoadPath(wv::Utf16ToUtf8(path)) != 0;
  if (failed) {
    wv::ShowMessage(GetTitle() + u": Can't load file: " + path, wv::kMbOk | wv::kMbIconInformation);
    bank->Release();
  } else {
    bank_.store(bank);
    path_ = path;
    ForEachDspClone(soundfont_panels_cpp::kSoundFontBankChanged, 0);
  }
  Repaint();
}

void Ctl_Soundfont_base::ReleaseBank() {
  SoundFontBank* bank = bank_.exchange(nullptr);
  if (bank == nullptr) return;
  if (GetDspObject() != nullptr) {
    retired_.push_back(bank);  // the module may hold it: freed once it gave it back
  } else {
    bank->Release();
  }
  FreeRetiredBanks(false);
}

void Ctl_Soundfont_base::FreeRetiredBanks(bool all) {
  // A module inside TakeBank may have read a retired bank's pointer and not yet counted itself:
  // nothing retired is freed until it is out. The banks were retired (bank_ replaced) before this
  // reads the count, so a taker that comes in later reads the new pointer; one that has left has
  // counted its reference, which the count's acquire makes visible here.
  if (!all && takers_.load() != 0) return;
  const bool no_module = GetDspObject() == nullptr;
  std::erase_if(retired_, [&](SoundFontBank* bank) {
    if (!all && !no_module && bank->References() > 1) return false;
    bank->Release();
    return true;
  });
}

void Ctl_Soundfont_base::PublishChannels() {
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    table_bank_[c].store(channels_[c].bank);
    table_program_[c].store(channels_[c].program);
  }
}

void Ctl_Soundfont_base::SendChannelTable() {
  table_number_.fetch_add(1);
  ForEachDspClone(soundfont_panels_cpp::kSoundFontChannelsChanged, 0);
}

void Ctl_Soundfont_base::ApplySettings(const std::u16string& settings) {
  SoundFontBank* bank = bank_.load();
  if (settings == last_settings_ || bank == nullptr) return;
  last_settings_ = settings;
  const bool full = ReadSoundFontSettings(settings, channels_);
  PublishChannels();
  const int count = IsMultiChannel() ? SoundFontBank::kChannels : 1;
  for (int c = 0; c < count; ++c) {
    const SoundFontChannel& channel = channels_[static_cast<std::size_t>(c)];
    if (GetDspObject() == nullptr) {
      bank->SetChannelBank(c, channel.bank);
      bank->SetChannelProgram(c, channel.program);
    }
    bank->SetChannelOn(c, channel.on);
  }
  if (GetDspObject() != nullptr) SendChannelTable();
  if (!full && GetDspObject() == nullptr) bank->SetChannelBank(9, kSoundFontMaxBank);
  if (!initialising_) {
    UpdateBankPlug();
    UpdatePatchPlug();
  }
}

// Plugs.

void Ctl_Soundfont_base::RewriteFileName() {
  const std::u16string path(SoundFontPath(GetValueText(-1)));
  if (path.empty()) return;
  const std::u16string settings = WriteSoundFontSettings(channels_);
  last_settings_ = settings;  // already applied
  SetValueFromText(-1, path + settings);
}

void Ctl_Soundfont_base::UpdateBankPlug() {
  const int channel = current_channel_.load();
  if (IPlug* plug = FindPlugByName(u"Bank")) {
    const bool was = updating_plugs_;
    updating_plugs_ = true;
    // The plug that reported the pick holds it already; setting it again from inside its own
    // report could remove the value layer that is still reporting.
    if (plug != source_plug_) {
      plug->SetValueText(wv::FormatWide("%d", channels_[static_cast<std::size_t>(channel)].bank));
    }
    plug->NotifyUpstream(plug, soundfont_panels_cpp::kSoundFontValueToWires);
    if (IPlug* patch = FindPlugByName(u"Patch")) patch->NotifyUpstream(patch, kPlugEnumListChanged);
    updating_plugs_ = was;
  }
  RewriteFileName();
}

void Ctl_Soundfont_base::UpdatePatchPlug() {
  const int channel = current_channel_.load();
  if (IPlug* plug = FindPlugByName(u"Patch")) {
    const bool was = updating_plugs_;
    updating_plugs_ = true;
    if (plug != source_plug_) {
      plug->SetValueText(
          wv::FormatWide("%d", channels_[static_cast<std::size_t>(channel)].program));
    }
    plug->NotifyUpstream(plug, soundfont_panels_cpp::kSoundFontValueToWires);
    updating_plugs_ = was;
  }
  RewriteFileName();
}

void Ctl_Soundfont_base::OnPlugValueChanged(IPlug* plug) {
  CControl::OnPlugValueChanged(plug);
  if (plug == nullptr || updating_plugs_) return;
  const std::u16string name = plug->GetName();
  if (name == soundfont_panels_cpp::kSoundFontFileName) {
    OnValueChanged(false);
    return;
  }
  const bool is_bank = name == u"Bank";
  if (!is_bank && name != u"Patch") return;
  const wv::Parsed<std::int32_t> value = wv::ParseInt(plug->GetDefaultValue());
  const int highest = is_bank ? kSoundFontMaxBank : kSoundFontMaxProgram;
  // A value outside the menu is no pick (it would name another command).
  if (value.used == 0 || value.value < 0 || value.value > highest) return;
  pending_menu_ = is_bank ? kBankMenu : kProgramMenu;
  IPlug* const outer = source_plug_;
  source_plug_ = plug;
  OnMenuCommand(VIEW_PANEL, kMenuFirst + value.value);
  source_plug_ = outer;
}

std::u16string Ctl_Soundfont_base::GetPlugEnumList(IPlug* plug, const std::u16string& list) {
  if (plug == nullptr) return list;
  const std::u16string name = plug->GetName();
  if (name != u"Bank" && name != u"Patch") return CUG::GetPlugEnumList(plug, list);
  SoundFontBank* bank = bank_.load();
  if (bank == nullptr || GetValueText(-1).empty()) return u"<none>";
  if (name == u"Bank") return SoundFontBankList(*bank);
  return SoundFontProgramList(*bank, channels_[static_cast<std::size_t>(CurrentChannel())].bank);
}

// Menus.

void Ctl_Soundfont_base::BuildContextMenu(ContextMenuBuilder* builder, ViewPoint position) {
  Ctl_SelfDrawing::BuildContextMenu(builder, position);
  if (builder != nullptr && bank_.load() != nullptr) {
    builder->AddItemWithId(nullptr, kUnload, u"Unload Soundfont",
                           soundfont_panels_cpp::kSoundFontMenuGroup);
  }
}

void Ctl_Soundfont_base::Unload() {
  SetValueFromText(-1, u"");
  ReleaseBank();
  path_.clear();
  Repaint();
  UpdateBankPlug();
  UpdatePatchPlug();
  ForEachDspClone(soundfont_panels_cpp::kSoundFontBankChanged, 0);
}

void Ctl_Soundfont_base::ChannelChanged(bool bank_changed) {
  PublishChannels();
  const int c = current_channel_.load();
  SoundFontBank* bank = bank_.load();
  if (GetDspObject() == nullptr && bank != nullptr) {
    const SoundFontChannel& channel = channels_[static_cast<std::size_t>(c)];
    if (bank_changed) {
      bank->SetChannelBank(c, channel.bank);
    } else {
      bank->SetChannelProgram(c, channel.program);
    }
  }
}

void Ctl_Soundfont_base::OnMenuCommand(int view_kind, int command_id) {
  const int n = command_id - kMenuFirst;
  if (n < 0 || n > kSoundFontMaxBank) {
    if (command_id == kUnload) {
      Unload();
    } else {
      Ctl_SelfDrawing::OnMenuCommand(view_kind, command_id);
    }
    return;
  }
  const int c = current_channel_.load();
  SoundFontChannel& channel = channels_[static_cast<std::size_t>(c)];
  SoundFontBank* bank = bank_.load();
  int program = -1;  // a program pick still to make
  bool changed = false;
  switch (pending_menu_) {
    case kChannelMenu:
      if (n < SoundFontBank::kChannels) current_channel_.store(n);
      break;
    case kBankMenu:
      if (n != channel.bank) {
        channel.bank = n;
        ChannelChanged(true);
        changed = true;
        UpdateBankPlug();
        if (bank != nullptr && bank->GetPresetStatus(n, channel.program) != 0) {
          for (int p = 0; p <= kSoundFontMaxProgram && program < 0; ++p) {
            if (bank->GetPresetStatus(n, p) == 0) program = p;
          }
        }
      }
      break;
    case kProgramMenu:
      program = n;
      break;
    default:
      break;
  }
  if (program >= 0 && program <= kSoundFontMaxProgram && program != channel.program) {
    channel.program = program;
    ChannelChanged(false);
    changed = true;
    UpdatePatchPlug();
  }
  if (changed && GetDspObject() != nullptr) SendChannelTable();
  Repaint();
}

// The run-time module's news.

void Ctl_Soundfont_base::Refresh() {
  ug_base* module = GetDspObject();
  if (module == nullptr) return;
  Repaint();
  if (auto* user = dynamic_cast<ug_soundfont_user*>(module)) status_ = user->GetRomFlag();
  FreeRetiredBanks(false);
  SyncChannelsFromBank();
}

void Ctl_Soundfont_base::SyncChannelsFromBank() {
  SoundFontBank* bank = bank_.load();
  // A change of the panel's the module has not taken yet: the bank holds what came before it.
  if (bank == nullptr || table_taken_.load() != table_number_.load()) return;
  const auto c = static_cast<std::size_t>(current_channel_.load());
  const SoundFontChannel before = channels_[c];
  for (int i = 0; i < SoundFontBank::kChannels; ++i) {
    SoundFontChannel& channel = channels_[static_cast<std::size_t>(i)];
    const int b = bank->ChannelBank(i);
    const int p = bank->ChannelProgram(i);
    if (b >= 0 && b <= kSoundFontMaxBank) channel.bank = b;
    if (p >= 0 && p <= kSoundFontMaxProgram) channel.program = p;
  }
  PublishChannels();
  if (channels_[c].bank != before.bank) UpdateBankPlug();
  if (channels_[c].program != before.program) UpdatePatchPlug();
}

// The panel.

void Ctl_Soundfont_base::OnLButtonDown(CVisualOb* visual, unsigned, int, int) {
  if (visual != nullptr) visual->Select(true);
}

void Ctl_Soundfont_base::OnLButtonUp(CVisualOb* visual, unsigned, int x, int y) {
  if (soundfont_panels_cpp::InsideRect(x, y, 0, 44, 33, 55)) {
    // The document of the panel object, else of the view it sits in.
    IPanelDocument* document = nullptr;
    for (CVisualOb* v = visual; v != nullptr && document == nullptr; v = v->GetParent()) {
      document = v->GetPanelDocument();
    }
    if (document == nullptr) return;
    // The chooser answers later; this object may be gone by then.
    std::weak_ptr<bool> alive = alive_;
    document->ShowFileDialog(true, u"sf2", path_,
                             [this, alive](bool chosen, const std::u16string& path) {
                               if (chosen && !alive.expired()) SetValueFromText(-1, path);
                             });
    return;
  }
  SoundFontBank* bank = bank_.load();
  if (bank != nullptr && IsMultiChannel() &&
      soundfont_panels_cpp::InsideRect(x, y, 40, 0, 62, 12)) {
    const int c = current_channel_.load();
    SoundFontChannel& channel = channels_[static_cast<std::size_t>(c)];
    channel.on = !channel.on;
    bank->SetChannelOn(c, channel.on);
    RewriteFileName();
    Repaint();
    return;
  }
  const int first_row = IsMultiChannel() ? 0 : 1;
  for (int row = first_row; row < 3; ++row) {
    const int top = 2 + 12 * row;
    if (soundfont_panels_cpp::InsideRect(x, y, 91, top, 101, top + 7)) {
      pending_menu_ = row;
      ShowMenu(visual, top);
      return;
    }
  }
}

// The menu of the pending kind under the row's arrow: channels "Chan %2d", the banks holding
// presets "Bank %3d", the current channel's programs "%3d - %s"; entry n carries 34927 + n and
// comes back through the panel object (whose owner is this object) as OnMenuCommand.
void Ctl_Soundfont_base::ShowMenu(CVisualOb* visual, int row_top) {
  if (visual == nullptr) return;
  SoundFontBank* bank = bank_.load();
  wv::panel::UiLock lock;
  const wv::win::HMENU menu = wv::win::CreatePopupMenu();
  if (menu == 0) return;
  auto add = [menu](int n, const std::u16string& text) {
    wv::win::AppendMenu(menu, wv::win::MF_STRING, static_cast<std::uintptr_t>(kMenuFirst + n),
                        text);
  };
  if (pending_menu_ == kChannelMenu) {
    for (int c = 0; c < SoundFontBank::kChannels; ++c) add(c, wv::FormatWide("Chan %2d", c + 1));
  } else if (bank != nullptr && pending_menu_ == kBankMenu) {
    for (int b = 0; b <= kSoundFontMaxBank; ++b) {
      if (!bank->BankIsRomOnly(b)) add(b, wv::FormatWide("Bank %3d", b));
    }
  } else if (bank != nullptr) {
    const int number = channels_[static_cast<std::size_t>(CurrentChannel())].bank;
    for (int p = 0; p <= kSoundFontMaxProgram; ++p) {
      if (bank->GetPresetStatus(number, p) != 0) continue;
      add(p,
          wv::FormatWide("%3d - ", p + 1) + wv::Windows1252ToUtf16(bank->GetPresetName(number, p)));
    }
  }
  CVisualOb::s_menuTarget = visual;
  const wv::gfx::POINT at = visual->LocalToScreen(96, row_top + 1);
  wv::win::TrackPopupMenu(menu, wv::win::TPM_RIGHTBUTTON, at.x, at.y, visual->GetHostWnd());
  wv::win::DestroyMenu(menu);
}

void Ctl_Soundfont_base::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  OwnerDrawnTextStyle style(visual, dc, u"tty", -1);
  const wv::gfx::COLORREF text_colour = dc.GetTextColor();
  SoundFontBank* bank = bank_.load();
  const SoundFontChannel& channel = channels_[static_cast<std::size_t>(CurrentChannel())];
  if (bank != nullptr) {
    if (IsMultiChannel()) {
      dc.TextOut(0, 0, wv::FormatWide("CH %2d", CurrentChannel() + 1));
      if (channel.on) {
        dc.TextOut(40, 0, u"[ON ]");
      } else {
        dc.SetTextColor(kOffColour);
        dc.TextOut(40, 0, u"[OFF]");
        dc.SetTextColor(text_colour);
      }
    }
    dc.TextOut(0, 12, wv::FormatWide("BNK %3d", channel.bank));
    std::u16string program = wv::FormatWide("%d - ", channel.program + 1);
    switch (bank->GetPresetStatus(channel.bank, channel.program)) {
      case 0:
        program += wv::Windows1252ToUtf16(bank->GetPresetName(channel.bank, channel.program));
        break;
      case 1:
        program += u"EMPTY";
        break;
      default:
        program += u"ROM SAMPLE NA";
        break;
    }
    dc.TextOut(0, 24, program);
    if (status_ != 0) {
      dc.SetTextColor(kRomColour);
      dc.TextOut(50, 12, status_ == 3 ? u"EMPTY PATCH" : u"ROM SAMPLE");
      dc.SetTextColor(text_colour);
    }
  } else {
    dc.TextOut(0, 0, u"NOT LOADED");
  }
  dc.TextOut(1, 44, u"[LOAD]");
  const wv::gfx::Pen old_pen = dc.SelectObject(wv::gfx::Pen(1, text_colour));
  const wv::gfx::Brush old_brush = dc.SelectObject(wv::gfx::Brush((text_colour >> 1) & 0x7F7F7F));
  for (int t : IsMultiChannel() ? std::vector<int>{3, 15, 27} : std::vector<int>{15, 27}) {
    const wv::gfx::POINT triangle[] = {{92, t}, {100, t}, {96, t + 4}};
    dc.Polygon(triangle);
  }
  dc.SelectObject(old_brush);
  dc.SelectObject(old_pen);
}

void Ctl_Soundfont_base::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr) *size = wv::gfx::SIZE{100, 56};
}
