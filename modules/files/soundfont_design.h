// ISoundFontDesign: what a SoundFont module needs of its design object on the panel side, which
// loads the bank named in its "File Name" and keeps the 16 channel settings the panel chose. The
// module finds it by a dynamic_cast of its design object; without one it has no bank and is
// silent.
//
// Threads: the module calls these on the audio thread (Open, notification codes 1 and 9), so
// they never block or allocate. The bank is handed over with a reference already taken for the
// module, so the audio thread never reads a pointer the panel may release meanwhile; the module
// hands its reference back through ReturnBank, and the design object drops it where freeing is
// allowed.
#pragma once

class SoundFontBank;

class ISoundFontDesign {
 public:
  virtual ~ISoundFontDesign() = default;
  // The bank with one reference taken for the caller, who now holds it; null without a bank.
  virtual SoundFontBank* TakeBank() = 0;
  // Gives back a reference TakeBank handed out; the last one is freed off the audio thread.
  virtual void ReturnBank(SoundFontBank* bank) = 0;
  // The channel index (0..15) the panel's bank and program menus act on.
  virtual int CurrentChannel() const = 0;
  // The panel's setting for channel index `channel`: bank and program (255 = none).
  virtual int ChannelTableBank(int channel) const = 0;
  virtual int ChannelTableProgram(int channel) const = 0;
  // The number of the channel table the panel published last for the module to take (it counts
  // the panel's changes), and the module's word that it has taken the table of that number into
  // the bank. While the two differ the bank still holds what it held before the panel's change,
  // and the panel does not read it back.
  virtual int ChannelTableNumber() const = 0;
  virtual void ChannelTableTaken(int number) = 0;
};
