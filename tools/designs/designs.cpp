#include "tools/designs/designs.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "shell/wavoric_doc.h"
#include "tools/design_writer/design_writer.h"

namespace wvdesigns {
namespace {

using wvtools::DesignWriter;
using wvtools::Writes;

constexpr int kVersion = 114500;

// A design graph written on demand: a plug or a wire is written in place the first time it is
// reached (from its module, or from a wire it lists) and by reference afterwards, so both ends of
// every wire list it, as the loader's link check asks.
class GraphWriter {
 public:
  using ModuleId = int;

  ModuleId Add(const std::u16string& type_id, const std::u16string& title) {
    Module_Info* type = GetModuleDatabase().FindModule(type_id);
    if (type == nullptr) throw std::logic_error("module type not registered");
    Module module{type_id, title, {}, {}};
    for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
      for (const auto& [pin_id, pin] : *pins) {
        module.by_name[pin->GetNameRef()] = static_cast<int>(plugs_.size());
        module.plugs.push_back(static_cast<int>(plugs_.size()));
        plugs_.push_back(Plug{pin.get(), {}, {}, 0, false});
      }
    }
    modules_.push_back(std::move(module));
    return static_cast<ModuleId>(modules_.size() - 1);
  }
  // The pin's value as the design stores it (its default text).
  void Set(ModuleId module, const std::u16string& pin, std::u16string value) {
    plugs_[PlugOf(module, pin)].value = std::move(value);
  }
  void Set(ModuleId module, const std::u16string& pin, double value) {
    std::string text = std::to_string(value);
    Set(module, pin, std::u16string(text.begin(), text.end()));
  }
  void Connect(ModuleId from, const std::u16string& out, ModuleId to, const std::u16string& in) {
    const int line = static_cast<int>(lines_.size());
    lines_.push_back(Line{PlugOf(from, out), PlugOf(to, in), 0, false});
    plugs_[lines_.back().from].lines.push_back(line);
    plugs_[lines_.back().to].lines.push_back(line);
  }

  // The whole design: the header, a top container "Main" holding the container "Synth" (with a
  // patch manager carrying `program_names`) that holds the modules and the wires.
  std::vector<std::uint8_t> Finish(const wvtools::DocumentHeaderRecord& header,
                                   const std::vector<std::u16string>& program_names) {
    wvtools::WriteDocumentHeader(w_, header);
    wvtools::ContainerFields synth;
    synth.module.title = u"Synth";
    for (std::size_t m = 0; m < modules_.size(); ++m) {
      synth.children.push_back([this, m] { WriteModule(modules_[m]); });
    }
    for (std::size_t l = 0; l < lines_.size(); ++l) {
      synth.children.push_back([this, l] { EmitLine(static_cast<int>(l)); });
    }
    synth.patch_manager = [this, &program_names] {
      wvtools::PatchManagerRecord record;
      for (std::size_t i = 0; i < program_names.size(); ++i) {
        record.names.emplace_back(static_cast<int>(i), program_names[i]);
      }
      wvtools::WritePatchManager(w_, kVersion, record);
    };
    wvtools::ContainerFields top;
    top.module.title = u"Main";
    top.children = {[&] { WriteContainerOb(synth); }};
    WriteContainerOb(top);
    for (const auto& [id, index] : types_) w_.WriteReference(index);
    w_.WriteNull();
    return w_.TakeBytes();
  }

 private:
  struct Plug {
    const InterfaceObject* pin;
    std::u16string value;
    std::vector<int> lines;
    std::uint32_t index;
    bool written;
  };
  struct Line {
    int from;
    int to;
    std::uint32_t index;
    bool written;
  };
  struct Module {
    std::u16string type_id;
    std::u16string title;
    std::vector<int> plugs;
    std::map<std::u16string, int, std::less<>> by_name;
  };

  int PlugOf(ModuleId module, const std::u16string& pin) const {
    auto found = modules_[module].by_name.find(pin);
    if (found == modules_[module].by_name.end()) throw std::logic_error("no such pin");
    return found->second;
  }

  Writes DocOb(const std::u16string& type_id) {
    return [this, type_id] {
      Writes type;
      if (!type_id.empty()) {
        type = [this, type_id] {
          auto found = types_.find(type_id);
          if (found != types_.end()) {
            w_.WriteReference(found->second);
            return;
          }
          wvtools::ModuleInfoRecord record;
          record.id = type_id;
          types_[type_id] = wvtools::WriteModuleInfo(w_, record);
        };
      }
      wvtools::WriteDocObPart(w_, kVersion, type, next_handle_++);
    };
  }

  // True when the object was written already (a reference is written now); otherwise marks it
  // written and takes the index its object of `class_name` is about to get.
  bool ReferToWritten(bool& written, std::uint32_t& index, std::string_view class_name) {
    if (written) {
      w_.WriteReference(index);
      return true;
    }
    written = true;
    index = w_.IndexOfNext(class_name);
    return false;
  }

  void EmitPlug(int p) {
    Plug& plug = plugs_[p];
    if (ReferToWritten(plug.written, plug.index, "CPlug4")) return;
    const InterfaceObject* pin = plug.pin;
    Writes chain = [this, pin] { wvtools::WriteInterfaceObject(w_, *pin); };
    if (!plug.value.empty()) {
      chain = [this, pin, value = plug.value] {
        wvtools::WriteDefaultLayer(
            w_, [this, pin] { wvtools::WriteInterfaceObject(w_, *pin); }, value);
      };
    }
    std::vector<Writes> lines;
    for (int line : plug.lines) lines.push_back([this, line] { EmitLine(line); });
    wvtools::WritePlug4(w_, chain, lines);
  }

  void EmitLine(int l) {
    Line& line = lines_[l];
    if (ReferToWritten(line.written, line.index, "CLine2")) return;
    const int from = line.from;
    const int to = line.to;
    wvtools::WriteLine2(
        w_, kVersion, DocOb(u""), [this, from] { EmitPlug(from); }, [this, to] { EmitPlug(to); });
  }

  void WriteModule(const Module& module) {
    std::vector<Writes> plugs;
    for (int p : module.plugs) plugs.push_back([this, p] { EmitPlug(p); });
    wvtools::ModuleFields fields;
    fields.title = module.title;
    wvtools::WriteModule(w_, kVersion, DocOb(module.type_id), plugs, fields);
  }

  void WriteContainerOb(const wvtools::ContainerFields& fields) {
    wvtools::WriteContainer(w_, kVersion, DocOb(u"Container"), {}, fields);
  }

  DesignWriter w_;
  std::vector<Plug> plugs_;
  std::vector<Line> lines_;
  std::vector<Module> modules_;
  std::map<std::u16string, std::uint32_t> types_;
  int next_handle_ = 1;
};

// The voice every design here plays: MIDI in, the key's pitch and gate, a saw through a ladder
// low-pass whose "Pitch" takes two wires, a VCA, and the two outputs. Answers the modules whose
// settings differ between the designs.
struct Voice {
  GraphWriter::ModuleId keys, oscillator, filter, filter_envelope, amp_envelope, vca;
};

Voice WriteVoice(GraphWriter& g, int voices) {
  Voice v{};
  const auto midi = g.Add(u"MIDI In", u"MIDI In");
  const auto automator = g.Add(u"WV Patch Automator", u"Patch Automator");
  v.keys = g.Add(u"Midi to CV", u"Keys");
  v.oscillator = g.Add(u"Oscillator", u"Oscillator");
  v.filter = g.Add(u"Moog Filter", u"Filter");
  v.filter_envelope = g.Add(u"ADSR", u"Filter Envelope");
  v.amp_envelope = g.Add(u"ADSR", u"Amp Envelope");
  v.vca = g.Add(u"VCA", u"VCA");
  const auto left = g.Add(u"Voice Combiner", u"Left");
  const auto right = g.Add(u"Voice Combiner", u"Right");

  const std::string count = std::to_string(voices);
  g.Set(v.keys, u"Polyphony", std::u16string(count.begin(), count.end()));
  g.Set(v.keys, u"Polyphony Reserve", u"0");
  g.Set(v.oscillator, u"Waveform", u"1");  // Saw

  g.Connect(midi, u"MIDI Data", v.keys, u"MIDI In");
  g.Connect(midi, u"MIDI Data", automator, u"MIDI In");
  g.Connect(v.keys, u"Gate", v.filter_envelope, u"Gate");
  g.Connect(v.keys, u"Gate", v.amp_envelope, u"Gate");
  g.Connect(v.keys, u"Pitch", v.oscillator, u"Pitch");
  g.Connect(v.oscillator, u"Audio Out", v.filter, u"Signal");
  g.Connect(v.filter_envelope, u"Signal Out", v.filter, u"Pitch");
  g.Connect(v.filter, u"Output", v.vca, u"Signal");
  g.Connect(v.amp_envelope, u"Signal Out", v.vca, u"Volume");
  g.Connect(v.vca, u"Output", left, u"In");
  g.Connect(v.vca, u"Output", right, u"In");
  return v;
}

wvtools::DocumentHeaderRecord Header(std::u16string title) {
  wvtools::DocumentHeaderRecord header;
  header.title = std::move(title);
  header.unique_id = kUniqueId;
  header.vendor = kVendor;
  header.product = kProduct;
  header.plugin_flags = CWavoricDocBase::kPluginIsSynth | CWavoricDocBase::kPluginStereoOutputs;
  header.program_count = 16;
  return header;
}

// Sets an "ADSR" so that each segment lasts the time given: the attack rises 0 -> 1, the decay
// falls 1 -> sustain, the release falls sustain -> 0; `level` is "Overall Level" in volts.
void SetEnvelope(GraphWriter& g, GraphWriter::ModuleId adsr, double attack_s, double decay_s,
                 double sustain, double release_s, double level) {
  g.Set(adsr, u"Attack", SegmentVolts(attack_s, 0.0, 1.0));
  g.Set(adsr, u"Decay", SegmentVolts(decay_s, 1.0, sustain));
  g.Set(adsr, u"Sustain", sustain * 10.0);
  g.Set(adsr, u"Release", SegmentVolts(release_s, sustain, 0.0));
  g.Set(adsr, u"Overall Level", level);
}

}  // namespace

void RegisterDesignModules() {
  static const bool done = [] {
    RegisterBuiltInModules({.container_design_factory = &CreateContainerDesignObject});
    RegisterDesignObjects(GetModuleDatabase());
    return true;
  }();
  (void)done;
}

double SegmentVolts(double seconds, double from, double to) {
  const double per_full_travel = seconds / std::fabs(to - from);
  return (1200.0 * std::log2(per_full_travel) + 8000.0) / 1200.0;
}

std::vector<std::u16string> DefaultProgramNames() {
  return {u"Soft Saw", u"Bright Saw", u"Dark Pad", u"Pluck"};
}

std::vector<std::uint8_t> DefaultDesign() {
  RegisterDesignModules();
  GraphWriter g;
  Voice v = WriteVoice(g, kDefaultVoices);
  g.Connect(v.keys, u"Pitch", v.filter, u"Pitch");
  // The filter follows the key on 1 V/octave and opens by up to 4 octaves with its envelope
  // (about 1.2 octaves at its sustain); moderate resonance.
  g.Set(v.filter, u"Resonance", 3.0);
  SetEnvelope(g, v.filter_envelope, 0.005, 0.5, 0.3, 0.3, 4.0);
  // Amplitude: a quick attack, a short decay to 70 %, a release of 0.3 s; peak gain 0.25 per
  // voice on the linear curve, so a few voices stay clear of clipping.
  SetEnvelope(g, v.amp_envelope, 0.003, 0.2, 0.7, 0.3, 2.5);
  g.Set(v.vca, u"Response Curve", u"2");  // Linear
  return g.Finish(Header(u"Default"), DefaultProgramNames());
}

std::vector<std::uint8_t> ReferencePatch(int voices) {
  if (voices < 1 || voices > 128) throw std::invalid_argument("voices out of 1..128");
  RegisterDesignModules();
  GraphWriter g;
  Voice v = WriteVoice(g, voices);
  // Cutoff linear in Hz: 1 V/kHz, 0.2 V fixed plus the filter envelope scaled to 0..4.8 V
  // ("Overall Level" 4.8), so 200 Hz at rest, 5 kHz at the peak and 1400 Hz at sustain.
  g.Set(v.filter, u"Freq Scale", u"1");
  g.Set(v.filter, u"Resonance", 5.0);
  const auto offset = g.Add(u"Fixed Values", u"Cutoff Offset");
  g.Set(offset, u"Spare Value", 0.2);
  g.Connect(offset, u"Spare Value", v.filter, u"Pitch");
  SetEnvelope(g, v.filter_envelope, 0.010, 0.400, 0.25, 0.200, 4.8);
  // The amplitude envelope's level carries the voice gain 0.5 / sqrt(N) (10 V is gain 1 on the
  // linear curve).
  SetEnvelope(g, v.amp_envelope, 0.005, 0.300, 0.6, 0.200, 10.0 * 0.5 / std::sqrt(voices));
  g.Set(v.vca, u"Response Curve", u"2");  // Linear
  return g.Finish(Header(u"Reference"), {});
}

}  // namespace wvdesigns
