// What the user draws on a self-drawn panel, kept once per program in the design's program
// memory (CPatchManager), so that the host's chunk and the program and bank files carry it.
//
// - ProgramText: a text of a design object's own (the envelope editor's shape), held in a
//   private, persistent text patch parameter of the object (its parameter id and name; made as a
//   module type's parameter is when the object is initialised in a design with a program memory,
//   or found there when the design stores it). Its handle is drawn from the object's handle
//   (CPatchManager::RegisterMadeParameter), so a chunk of one instance loads into another; it is
//   optional in chunks, so a chunk saved before it existed still loads and leaves it as it was.
//   Programs that hold no text take the design's. The parameter stays on the panel side (no
//   run-time twin, no messages): the object hands its module what the text means itself. The
//   object hears of every change the program memory makes to the current program's text (a
//   program change, a chunk, a program file) through its callback; its own Set does not call
//   back. Without a program memory (an object outside a design) the texts are kept here.
// - The plug-bound texts (the wave shapes' "shape", the SoundFont modules' "File Name"): a text
//   GUI plug whose patch parameter the module type declares; the panel binder keeps the plug's
//   GUI value and the parameter's current program equal. BoundTextParameter finds the parameter,
//   FillEmptyPrograms gives the programs that hold none the design's text, and FollowGuiValue
//   makes the plug's own text (what the object reads, the design stores and the run-time module
//   gets) follow its GUI value when the parameter changed it. An empty GUI value is no text (the
//   parameter's before the programs are filled): the plug keeps its own.
//
// GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "patch/patch_parameter_typed.h"
#include "values/gui_pin.h"

class CControl;
class CPatchManager;
class CUG;
class IPlug;
class generic_feature;

class ProgramText final : public IPluginGui {
 public:
  static constexpr int kPrograms = PatchParameter_base::kPatches;

  // `owner` asks for its current program while no parameter holds the texts; `changed` runs
  // when the program memory changed the current program's text.
  ProgramText(CControl& owner, int parameter_id, std::u16string name,
              std::function<void()> changed);
  // Leaves the program memory's clients.
  ~ProgramText() override;
  ProgramText(const ProgramText&) = delete;
  ProgramText& operator=(const ProgramText&) = delete;

  // Finds or makes the owner's parameter in its program memory (nothing without one, or when the
  // owner's parameter of that id holds no text); programs that hold no text take `design_text`.
  // `one_program`: the parameter keeps one text for all programs.
  void Attach(bool one_program, const std::u16string& design_text);
  // Where the text of `program` is kept (-1: the current program): 0 while one text stands for
  // all programs, else the program limited to 0..127.
  int Index(int program);
  // The text of `program` (-1: the current one).
  std::u16string Get(int program);
  // Stores the text of `program` (-1: the current one).
  void Set(int program, const std::u16string& text);
  // One text for all programs, or one per program; the parameter's stores follow.
  void SetOneProgram(bool one_program);

  // The parameter holding the texts; null while they are kept here.
  PatchParameterText* Parameter() const;

  // The program memory's report of a changed field: the current program's text of the parameter.
  int OnParameterUpdate(int handle, int field, int voice, const void* data, int size) override;

 private:
  CControl& owner_;
  int parameter_id_;
  std::u16string name_;
  std::function<void()> changed_;
  CPatchManager* manager_ = nullptr;
  int handle_ = -1;
  bool setting_ = false;  // inside Set: the report is this object's own change
  std::array<std::u16string, kPrograms> local_;
};

// The text patch parameter of `module` that `plug` is bound to (the module's parameter of the
// plug's parameter id); null without a program memory or when that parameter holds no text.
PatchParameterText* BoundTextParameter(CUG& module, IPlug& plug);
// Every program of `parameter` that holds no text takes `text`, stored directly (nothing is sent
// or told); then the current program's value is broadcast, so the values bound to it agree.
void FillEmptyPrograms(PatchParameterText& parameter, const std::u16string& text);
// True when `feature` is the GUI value of `plug`; the plug's text then takes the GUI value's text
// when that is not empty and differs (the plug's module hears it as a change of the plug's
// value).
bool FollowGuiValue(IPlug* plug, generic_feature* feature);
