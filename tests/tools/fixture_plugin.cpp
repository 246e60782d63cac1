// Small VST 2 libraries that misbehave on purpose, built three ways by FIXTURE_KIND:
//   0: the entry returns null;
//   1: the entry returns a structure without the effect magic;
//   2: a working one-output effect that calls the host callback with hostile arguments (null
//      pointers, indexes out of range, bad event blocks, a stray effect pointer) from its entry,
//      from effOpen and from every processReplacing, and sends one note and one automation per
//      block that the host must record. With WAVORIC_FIXTURE_BLOCK_MS set, every block takes
//      that many milliseconds (a slow plug-in, for the host's progress reports).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/vst2/aeffect.h"

using namespace wv::vst2;

namespace {

audioMasterCallback g_host = nullptr;
AEffect g_effect{};
AEffect g_stray{};

void HostileCalls(AEffect* effect) {
  // Null pointers where the host writes or reads.
  for (std::int32_t opcode : {audioMasterGetVendorString, audioMasterGetProductString,
                              audioMasterCanDo, audioMasterProcessEvents, audioMasterGetTime,
                              audioMasterGetDirectory, audioMasterOpenFileSelector}) {
    g_host(effect, opcode, 0, 0, nullptr, 0.0f);
  }
  // Automation of parameters that do not exist.
  g_host(effect, audioMasterAutomate, -1, 0, nullptr, 1.0f);
  g_host(effect, audioMasterAutomate, 1 << 30, 0, nullptr, 1.0f);
  // Opcodes the host does not know, and a stray effect pointer.
  g_host(effect, -5, 0, 0, nullptr, 0.0f);
  g_host(effect, 1 << 20, -1, -1, nullptr, 0.0f);
  g_host(&g_stray, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
  // A CanDo text without a terminator within the interface's limit.
  char long_text[200];
  std::memset(long_text, 'x', sizeof(long_text));
  long_text[sizeof(long_text) - 1] = 0;
  g_host(effect, audioMasterCanDo, 0, 0, long_text, 0.0f);

  // Event blocks: a negative count, null entries, SysEx with bad sizes or no bytes.
  VstEvents negative{};
  negative.numEvents = -7;
  g_host(effect, audioMasterProcessEvents, 0, 0, &negative, 0.0f);
  VstMidiSysexEvent no_bytes{};
  no_bytes.type = kVstSysExType;
  no_bytes.dumpBytes = 100;
  no_bytes.sysexDump = nullptr;
  char dump[4] = {char(0xF0), 1, 2, char(0xF7)};
  VstMidiSysexEvent negative_size{};
  negative_size.type = kVstSysExType;
  negative_size.dumpBytes = -4;
  negative_size.sysexDump = dump;
  VstMidiSysexEvent huge_size{};
  huge_size.type = kVstSysExType;
  huge_size.dumpBytes = 0x7FFFFFFF;
  huge_size.sysexDump = dump;
  VstEvent unknown_type{};
  unknown_type.type = 99;
  struct {
    VstEvents head;
    VstEvent* more[4];
  } bad{};
  bad.head.numEvents = 6;
  bad.head.events[0] = nullptr;
  bad.head.events[1] = reinterpret_cast<VstEvent*>(&no_bytes);
  bad.more[0] = reinterpret_cast<VstEvent*>(&negative_size);
  bad.more[1] = reinterpret_cast<VstEvent*>(&huge_size);
  bad.more[2] = &unknown_type;
  bad.more[3] = nullptr;
  g_host(effect, audioMasterProcessEvents, 0, 0, &bad.head, 0.0f);
}

std::intptr_t Dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index,
                         std::intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      HostileCalls(effect);
      return 0;
    case effGetEffectName:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "Hostile fixture");
      return 1;
    case effGetPlugCategory:
      return kPlugCategGenerator;
    default:
      return 0;
  }
}

void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
  static const int block_ms = [] {
    const char* text = std::getenv("WAVORIC_FIXTURE_BLOCK_MS");
    return text != nullptr ? std::atoi(text) : 0;
  }();
  if (block_ms > 0) ::usleep(static_cast<useconds_t>(block_ms) * 1000);
  for (std::int32_t i = 0; i < frames; ++i) outputs[0][i] = 0.25f;
  HostileCalls(effect);
  VstMidiEvent note{};
  note.type = kVstMidiType;
  note.byteSize = sizeof(note);
  note.deltaFrames = 3;
  note.midiData[0] = char(0x90);
  note.midiData[1] = 60;
  note.midiData[2] = 100;
  VstEvents events{};
  events.numEvents = 1;
  events.events[0] = reinterpret_cast<VstEvent*>(&note);
  g_host(effect, audioMasterProcessEvents, 0, 0, &events, 0.0f);
  g_host(effect, audioMasterAutomate, 0, 0, nullptr, 0.75f);
}

float GetParameter(AEffect*, std::int32_t) { return 0.0f; }
void SetParameter(AEffect*, std::int32_t, float) {}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
  g_host = host;
  if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
#if FIXTURE_KIND == 0
  return nullptr;
#elif FIXTURE_KIND == 1
  g_effect.magic = static_cast<std::int32_t>(wv::FourCC("Nope"));
  return &g_effect;
#else
  HostileCalls(nullptr);
  g_effect = AEffect{};
  g_effect.magic = kEffectMagic;
  g_effect.dispatcher = &Dispatcher;
  g_effect.setParameter = &SetParameter;
  g_effect.getParameter = &GetParameter;
  g_effect.numPrograms = 1;
  g_effect.numParams = 1;
  g_effect.numInputs = 0;
  g_effect.numOutputs = 1;
  g_effect.flags = effFlagsCanReplacing | effFlagsIsSynth;
  g_effect.uniqueID = static_cast<std::int32_t>(wv::FourCC("WvHf"));
  g_effect.processReplacing = &ProcessReplacing;
  return &g_effect;
#endif
}
