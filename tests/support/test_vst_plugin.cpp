// The test VST 2 plug-in library: exports VSTPluginMain and main (an alias) and the two controls
// of test_vst_plugin.h. Each entry call makes one instance with the behaviour configured then.
#include "tests/support/test_vst_plugin.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace vst = wv::vst2;
using wvtest::TestPluginBehaviour;
using wvtest::TestPluginRecord;

namespace {

// Copied into an instance when the entry makes it; a later configure call changes only instances
// made after it.
TestPluginBehaviour g_behaviour;
TestPluginRecord g_record;
// Set by a configure call or by the first entry call, so the environment is read once at most and
// never overrides a test's own settings.
bool g_configured = false;
vst::AEffect g_stray{};

// The behaviour of a library no test configured: from the environment (a host in a process of
// its own).
void ConfigureFromEnvironment() {
  g_configured = true;
  const char* kind = std::getenv("WAVORIC_TEST_PLUGIN");
  if (kind != nullptr && std::strcmp(kind, "null") == 0) g_behaviour.returnNull = true;
  // Replaces the whole behaviour, so it has to stand before the two variables below, which each
  // change one field of it.
  if (kind != nullptr && std::strcmp(kind, "hostile") == 0)
    g_behaviour = wvtest::HostileInstrument();
  if (const char* ms = std::getenv("WAVORIC_TEST_PLUGIN_BLOCK_MS")) {
    g_behaviour.blockMs = std::atoi(ms);
  }
  if (const char* name = std::getenv("WAVORIC_TEST_PLUGIN_PROGRAM_NAME")) {
    std::snprintf(g_behaviour.firstProgramName, sizeof g_behaviour.firstProgramName, "%s", name);
  }
}

// Makes calls a well-behaved plug-in would not, and ignores the answers. It runs at the entry,
// where `effect` is null because no instance exists yet, then on effOpen and from Run.
void HostileCalls(vst::audioMasterCallback host, vst::AEffect* effect) {
  // Null pointers where the host writes or reads.
  for (std::int32_t opcode :
       {vst::audioMasterGetVendorString, vst::audioMasterGetProductString, vst::audioMasterCanDo,
        vst::audioMasterProcessEvents, vst::audioMasterGetTime, vst::audioMasterGetDirectory,
        vst::audioMasterOpenFileSelector}) {
    host(effect, opcode, 0, 0, nullptr, 0.0f);
  }
  // Automation of parameters that do not exist.
  host(effect, vst::audioMasterAutomate, -1, 0, nullptr, 1.0f);
  host(effect, vst::audioMasterAutomate, 1 << 30, 0, nullptr, 1.0f);
  // Opcodes the host does not know, and a stray effect pointer.
  host(effect, -5, 0, 0, nullptr, 0.0f);
  host(effect, 1 << 20, -1, -1, nullptr, 0.0f);
  host(&g_stray, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
  // A CanDo text without a terminator within the interface's limit.
  char long_text[200];
  std::memset(long_text, 'x', sizeof(long_text));
  long_text[sizeof(long_text) - 1] = 0;
  host(effect, vst::audioMasterCanDo, 0, 0, long_text, 0.0f);
  // A file selector record without a return buffer.
  char select[1200] = {};
  host(effect, vst::audioMasterOpenFileSelector, 0, 0, select, 0.0f);

  // Event blocks: a negative count, null entries, SysEx with bad sizes or no bytes.
  vst::VstEvents negative{};
  negative.numEvents = -7;
  host(effect, vst::audioMasterProcessEvents, 0, 0, &negative, 0.0f);
  vst::VstMidiSysexEvent no_bytes{};
  no_bytes.type = vst::kVstSysExType;
  no_bytes.dumpBytes = 100;
  no_bytes.sysexDump = nullptr;
  char dump[4] = {char(0xF0), 1, 2, char(0xF7)};
  vst::VstMidiSysexEvent negative_size{};
  negative_size.type = vst::kVstSysExType;
  negative_size.dumpBytes = -4;
  negative_size.sysexDump = dump;
  vst::VstMidiSysexEvent huge_size{};
  huge_size.type = vst::kVstSysExType;
  huge_size.dumpBytes = 0x7FFFFFFF;
  huge_size.sysexDump = dump;
  vst::VstEvent unknown_type{};
  unknown_type.type = 99;
  // VstEvents has room for two pointers of its own; `more` carries the array on behind them, which
  // makes the six entries that numEvents announces.
  struct {
    vst::VstEvents head;
    vst::VstEvent* more[4];
  } bad{};
  bad.head.numEvents = 6;
  bad.head.events[0] = nullptr;
  bad.head.events[1] = reinterpret_cast<vst::VstEvent*>(&no_bytes);
  bad.more[0] = reinterpret_cast<vst::VstEvent*>(&negative_size);
  bad.more[1] = reinterpret_cast<vst::VstEvent*>(&huge_size);
  bad.more[2] = &unknown_type;
  bad.more[3] = nullptr;
  host(effect, vst::audioMasterProcessEvents, 0, 0, &bad.head, 0.0f);
}

// The state behind one effect, found again through effect.object. The host holds the address of
// `effect`, so an instance must not move; effClose frees it, or the unload does.
struct Instance {
  vst::AEffect effect{};
  TestPluginBehaviour behaviour;
  vst::audioMasterCallback host = nullptr;
  std::int32_t program = 0;
  float params[64] = {};
  // With `programState`: each program's values and name (empty: "Program N").
  float programParams[16][64] = {};
  char programNames[16][32] = {};
  std::uint8_t chunk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::int32_t calls = 0;
  std::int64_t frames = 0;  // given in processing calls so far
  // Events kept for the echo: copied, sent back during the next processing call (the records
  // and the block are made with the instance).
  std::int32_t echoCount = 0;
  std::vector<vst::VstMidiEvent> echo =
      std::vector<vst::VstMidiEvent>(TestPluginBehaviour::kMaxEcho);
  std::vector<std::uint8_t> echoBlock = std::vector<std::uint8_t>(
      vst::VstEventsSize(static_cast<std::size_t>(TestPluginBehaviour::kMaxEcho)));
  // The flood: its event block, records and SysEx bytes (floodEvents, floodSysexBytes).
  std::vector<std::uint8_t> floodBlock;
  // At most one of floodNotes and floodDumps is filled. floodBlock holds pointers into it, so
  // neither may be resized after MakeFlood.
  std::vector<vst::VstMidiEvent> floodNotes;
  std::vector<vst::VstMidiSysexEvent> floodDumps;
  std::vector<char> floodBytes;
};

// Builds the flood's block once, at the entry: processing calls only send it.
void MakeFlood(Instance& self) {
  const TestPluginBehaviour& b = self.behaviour;
  if (b.floodEvents <= 0) return;
  const auto count = static_cast<std::size_t>(b.floodEvents);
  self.floodBlock.assign(vst::VstEventsSize(count), 0);
  auto* block = reinterpret_cast<vst::VstEvents*>(self.floodBlock.data());
  block->numEvents = b.floodEvents;
  vst::VstEvent** pointers = EventPointers(*block);
  if (b.floodSysexBytes > 0) {
    // All records share this one buffer. With floodSysexBytes 5 it reads F0 11 11 11 F7, a SysEx
    // start and end around data bytes; with 1 the end overwrites the start.
    self.floodBytes.assign(static_cast<std::size_t>(b.floodSysexBytes), char(0x11));
    self.floodBytes.front() = char(0xF0);
    self.floodBytes.back() = char(0xF7);
    self.floodDumps.assign(count, vst::VstMidiSysexEvent{});
    for (std::size_t i = 0; i < count; ++i) {
      vst::VstMidiSysexEvent& dump = self.floodDumps[i];
      dump.type = vst::kVstSysExType;
      dump.byteSize = sizeof(dump);
      dump.dumpBytes = b.floodSysexBytes;
      dump.sysexDump = self.floodBytes.data();
      pointers[i] = reinterpret_cast<vst::VstEvent*>(&dump);
    }
  } else {
    self.floodNotes.assign(count, vst::VstMidiEvent{});
    for (std::size_t i = 0; i < count; ++i) {
      vst::VstMidiEvent& note = self.floodNotes[i];
      note.type = vst::kVstMidiType;
      note.byteSize = sizeof(note);
      note.midiData[0] = char(0x90);
      // Outside kFloodAtStart the key carries the event's position modulo 128, so its place in the
      // block can be told on arrival: event 130 has key 2.
      note.midiData[1] = b.floodOrder == TestPluginBehaviour::kFloodAtStart ? 60 : char(i & 0x7F);
      note.midiData[2] = 100;
      pointers[i] = reinterpret_cast<vst::VstEvent*>(&note);
    }
  }
}

// Every instance not closed yet. A host does not close an effect it refused, or one that threw;
// those stay listed (reachable, not leaked) until the library is unloaded, which frees them.
Instance* g_live[256];
struct FreeUnclosedAtUnload {
  ~FreeUnclosedAtUnload() {
    for (Instance*& slot : g_live) {
      // A closed instance has left its slot null, and deleting null does nothing, so none is freed
      // twice.
      delete slot;
      slot = nullptr;
    }
  }
} g_freeUnclosedAtUnload;

void List(Instance* self) {
  for (Instance*& slot : g_live) {
    if (slot == nullptr) {
      slot = self;
      return;
    }
  }
}
void Unlist(Instance* self) {
  for (Instance*& slot : g_live) {
    if (slot == self) slot = nullptr;
  }
}

Instance* Of(vst::AEffect* effect) { return static_cast<Instance*>(effect->object); }

// Keeps a program number within the 16 stored programs: -3 gives 0, 20 gives 15, so programs from
// 15 up share the last slot.
int Slot(std::int32_t program) { return program < 0 ? 0 : program > 15 ? 15 : program; }

// With programState the values are looked up under the current program on each use, so changing
// the program switches them with no copying.
float* Params(Instance& self) {
  return self.behaviour.programState ? self.programParams[Slot(self.program)] : self.params;
}

// The name of a program, "Program N" unless it was renamed (programState).
void ProgramName(const Instance& self, std::int32_t program, char* out) {
  const char* name = self.programNames[Slot(program)];
  if (self.behaviour.programState && name[0] != 0) {
    std::snprintf(out, 24, "%s", name);
  } else if (program == 0 && self.behaviour.firstProgramName[0] != 0) {
    // Copies 24 bytes as they are, so a name without a zero among them reaches the host
    // unterminated; the other two branches always terminate.
    std::memcpy(out, self.behaviour.firstProgramName, 24);
  } else {
    std::snprintf(out, 24, "Program %d", program);
  }
}

// Callers run this before they count or change anything, so a call that throws leaves no trace in
// the record. The opcode matters only for the dispatcher. A throw on effClose leaves the instance
// listed, to be freed at unload.
void MaybeThrow(const Instance& self, TestPluginBehaviour::Throw where, std::int32_t opcode = -1) {
  if (self.behaviour.throwFrom != where) return;
  if (where == TestPluginBehaviour::kThrowDispatcher && opcode != self.behaviour.throwOpcode)
    return;
  throw std::runtime_error("the test plug-in throws");
}

void RecordEvents(Instance& self, const vst::VstEvents* events) {
  for (std::int32_t i = 0; i < events->numEvents; ++i) {
    const vst::VstEvent* event = EventPointers(*events)[i];
    if (event == nullptr) continue;
    if (g_record.eventCount < TestPluginRecord::kMaxEvents) {
      TestPluginRecord::Event& out = g_record.events[g_record.eventCount++];
      out.type = event->type;
      out.deltaFrames = event->deltaFrames;
      // Events arrive before the processing call they belong to, and Run raises `calls` only then,
      // so events sent before the first call are marked 1.
      out.call = self.calls + 1;
      if (event->type == vst::kVstSysExType) {
        const auto* sysex = reinterpret_cast<const vst::VstMidiSysexEvent*>(event);
        // Keeps the announced size even when fewer bytes are copied: a dump of 3000 bytes has size
        // 3000 and its first 1024 bytes.
        out.size = sysex->dumpBytes;
        std::memcpy(out.bytes, sysex->sysexDump,
                    static_cast<std::size_t>(std::min(sysex->dumpBytes, 1024)));
      } else {
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        out.size = 4;
        std::memcpy(out.bytes, midi->midiData, 4);
      }
    }
    if (event->type == vst::kVstMidiType) {
      if (g_record.loggedCount < TestPluginRecord::kMaxLogged) {
        TestPluginRecord::Logged& out = g_record.logged[g_record.loggedCount];
        out.call = self.calls + 1;
        out.deltaFrames = event->deltaFrames;
        std::memcpy(out.bytes, reinterpret_cast<const vst::VstMidiEvent*>(event)->midiData, 4);
      }
      // Goes on counting past kMaxLogged, so a reader must limit its index to kMaxLogged; a larger
      // count tells how many came in all.
      ++g_record.loggedCount;
    }
    if (self.behaviour.midiEcho && event->type == vst::kVstMidiType &&
        self.echoCount < TestPluginBehaviour::kMaxEcho) {
      self.echo[static_cast<std::size_t>(self.echoCount++)] =
          *reinterpret_cast<const vst::VstMidiEvent*>(event);
    }
  }
}

std::intptr_t Dispatcher(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                         std::intptr_t value, void* ptr, float opt) {
  Instance& self = *Of(effect);
  MaybeThrow(self, TestPluginBehaviour::kThrowDispatcher, opcode);
  const TestPluginBehaviour& b = self.behaviour;
  switch (opcode) {
    case vst::effOpen:
      if (b.hostile) HostileCalls(self.host, effect);
      if (b.needIdleOnOpen) self.host(effect, vst::audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
      return 0;
    case vst::effClose:
      ++g_record.instancesClosed;
      Unlist(&self);
      // `effect` lies inside the instance, so both are gone from here on. Unlist comes first, or
      // the unload would free the instance again.
      delete &self;
      return 1;
    case vst::effSetProgram:
      ++g_record.programSelections;
      if (value >= 0 && value < b.numPrograms) self.program = static_cast<std::int32_t>(value);
      g_record.program = self.program;
      return 0;
    case vst::effGetProgram:
      return self.program;
    case vst::effSetProgramName:
      // Leaves the last byte alone, which configure set to zero, so a longer name is cut and still
      // ends. strncpy also fills the rest with zeros, so nothing of an earlier name remains.
      std::strncpy(g_record.programNameSet, static_cast<const char*>(ptr),
                   sizeof g_record.programNameSet - 1);
      if (b.programState) {
        std::snprintf(self.programNames[Slot(self.program)], 25, "%s",
                      static_cast<const char*>(ptr));
      }
      return 0;
    case vst::effGetProgramName:
      ProgramName(self, self.program, static_cast<char*>(ptr));
      return 0;
    case vst::effGetProgramNameIndexed:
      ++g_record.indexedNameCalls;
      if (b.vstVersion <= 1 || index < 0 || index >= b.numPrograms) return 0;
      ProgramName(self, index, static_cast<char*>(ptr));
      return 1;
    case vst::effGetParamName:
      // A value of 0 turns this off. With 3, parameters 0 to 2 keep their names and those from 3
      // on have empty ones.
      if (b.emptyNamesFrom > 0 && index >= b.emptyNamesFrom) {
        static_cast<char*>(ptr)[0] = 0;
      } else if (index == 0 && b.firstParamName[0] != 0) {
        std::memcpy(ptr, b.firstParamName, sizeof b.firstParamName);
      } else {
        // Nine bytes hold eight characters and a zero: "Param 12" just fits, and index 123 is cut
        // to the same text.
        std::snprintf(static_cast<char*>(ptr), 9, "Param %d", index);
      }
      return 0;
    case vst::effGetParamLabel:
      std::strcpy(static_cast<char*>(ptr), "dB");
      return 0;
    case vst::effGetParamDisplay:
      std::snprintf(static_cast<char*>(ptr), 9, "%.2f",
                    index >= 0 && index < 64 ? Params(self)[index] : 0.0f);
      return 0;
    case vst::effSetSampleRate:
      g_record.sampleRate = opt;
      return 0;
    case vst::effSetBlockSize:
      g_record.blockSize = static_cast<std::int32_t>(value);
      return 0;
    case vst::effMainsChanged:
      ++(value != 0 ? g_record.resumed : g_record.suspended);
      return 0;
    case vst::effEditGetRect:
      if (b.editorRect && ptr != nullptr)
        *static_cast<const vst::ERect**>(ptr) = &self.behaviour.rect;
      return b.editorRect ? 1 : 0;
    case vst::effEditOpen:
      ++g_record.editOpens;
      g_record.editParent = reinterpret_cast<std::uintptr_t>(ptr);
      // Without the callback the field keeps the -1 from configure, which tells "not asked" from
      // 0, a parent that did not exist.
      if (b.parentExists != nullptr)
        g_record.parentExistedAtOpen = b.parentExists(g_record.editParent) ? 1 : 0;
      return b.hasEditor ? 1 : 0;
    case vst::effEditClose:
      ++g_record.editCloses;
      if (b.parentExists != nullptr)
        g_record.parentExistedAtClose = b.parentExists(g_record.editParent) ? 1 : 0;
      return 0;
    case vst::effEditIdle:
      ++g_record.editIdleCalls;
      return 0;
    case vst::effIdle:
      ++g_record.idleCalls;
      return b.idleAnswer;
    case vst::effGetChunk:
      // The host gets a pointer to the instance's own 16 bytes, not a copy, so they must be read
      // before effClose.
      if (!b.chunks) return 0;
      *static_cast<void**>(ptr) = self.chunk;
      return sizeof self.chunk;
    case vst::effSetChunk:
      if (!b.chunks || ptr == nullptr || value != sizeof self.chunk) return 0;
      std::memcpy(self.chunk, ptr, sizeof self.chunk);
      return 1;
    case vst::effProcessEvents:
      if (!b.doNothing) RecordEvents(self, static_cast<const vst::VstEvents*>(ptr));
      return 1;
    case vst::effCanBeAutomated:
      return index >= 0 && index < b.numParams ? 1 : 0;
    case vst::effGetEffectName:
      std::memcpy(ptr, b.name, sizeof b.name);
      return 1;
    case vst::effCanDo:
      std::strncpy(g_record.canDoAsked, static_cast<const char*>(ptr),
                   sizeof g_record.canDoAsked - 1);
      return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : -1;
    case vst::effGetVstVersion:
      return b.vstVersion;
    default:
      return 0;
  }
}

// With badFrame 10 and badPeriod 4 the frames 10, 14, 18 and so on are bad; with badPeriod 0 only
// 10 is; a negative badFrame means none.
bool IsBadFrame(const TestPluginBehaviour& b, std::int64_t frame) {
  if (b.badFrame < 0 || frame < b.badFrame) return false;
  return frame == b.badFrame || (b.badPeriod > 0 && (frame - b.badFrame) % b.badPeriod == 0);
}

// One processing call for both entry points. Audio comes first, then the events for the host go
// out in a fixed order: the echo, the flood, the hostile calls. The channel counts change last.
void Run(vst::AEffect* effect, float** inputs, float** outputs, std::int32_t frames,
         bool replacing) {
  Instance& self = *Of(effect);
  if (self.behaviour.doNothing) return;
  if (self.behaviour.blockMs > 0) ::usleep(static_cast<useconds_t>(self.behaviour.blockMs) * 1000);
  MaybeThrow(self, TestPluginBehaviour::kThrowProcess);
  ++self.calls;
  ++(replacing ? g_record.replacingCalls : g_record.accumulatingCalls);
  g_record.lastFrames = frames;
  g_record.maxFrames = std::max(g_record.maxFrames, frames);
  const TestPluginBehaviour& b = self.behaviour;
  const int ins = effect->numInputs;
  for (int c = 0; c < effect->numOutputs; ++c) {
    float* out = outputs[c];
    // Inputs repeat over the outputs: with one input and two outputs both read input 0. With no
    // inputs, as in an instrument, the output is the constant `level`.
    const float* in = ins > 0 ? inputs[c % ins] : nullptr;
    for (std::int32_t i = 0; i < frames; ++i) {
      // Frames are numbered over the instance's life, and self.frames moves on only after the last
      // channel, so a bad sample falls on the same frame in each output.
      const float v = IsBadFrame(b, self.frames + i) ? b.badSample
                      : in != nullptr                ? b.gain * in[i]
                                                     : b.level;
      out[i] = replacing ? v : out[i] + v;
    }
  }
  self.frames += frames;
  if (b.writesInputs) {
    for (int c = 0; c < ins; ++c) std::fill(inputs[c], inputs[c] + frames, 1.0f);
  }
  if (self.echoCount > 0) {
    auto* block = reinterpret_cast<vst::VstEvents*>(self.echoBlock.data());
    vst::VstEvent** pointers = EventPointers(*block);
    for (int i = 0; i < self.echoCount; ++i) {
      vst::VstMidiEvent& echo = self.echo[static_cast<std::size_t>(i)];
      echo.deltaFrames += b.echoDelta;
      pointers[i] = reinterpret_cast<vst::VstEvent*>(&echo);
    }
    block->numEvents = self.echoCount;
    // The records stay in `echo`, where the block points, so the count can be cleared before the
    // host reads them.
    self.echoCount = 0;
    self.host(effect, vst::audioMasterProcessEvents, 0, 0, block, 0.0f);
  }
  // A SysEx flood leaves floodNotes empty and skips this. The test on `frames` keeps the remainder
  // below from dividing by zero.
  if (!self.floodNotes.empty() && b.floodOrder != TestPluginBehaviour::kFloodAtStart &&
      frames > 0) {
    const auto count = static_cast<std::int64_t>(self.floodNotes.size());
    for (std::int64_t i = 0; i < count; ++i) {
      // Spreads the events evenly over the block. Four events in 64 frames: ascending gives 0, 16,
      // 32, 48; descending 63, 47, 31, 15; the remaining order 0, 37, 10, 47.
      const auto delta = static_cast<std::int32_t>(i * frames / count);
      self.floodNotes[static_cast<std::size_t>(i)].deltaFrames =
          b.floodOrder == TestPluginBehaviour::kFloodAscending ? delta
          : b.floodOrder == TestPluginBehaviour::kFloodDescending
              ? frames - 1 - delta
              : static_cast<std::int32_t>(i * 37 % frames);
    }
  }
  if (!self.floodBlock.empty()) {
    self.host(effect, vst::audioMasterProcessEvents, 0, 0, self.floodBlock.data(), 0.0f);
  }
  if (b.hostile) {
    HostileCalls(self.host, effect);
    // After the bad calls follow a well-formed note-on for key 60 at frame 3 and a change of
    // parameter 0 to 0.75, so a host that got through them has something valid to act on.
    vst::VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = sizeof(note);
    note.deltaFrames = 3;
    note.midiData[0] = char(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    vst::VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
    self.host(effect, vst::audioMasterProcessEvents, 0, 0, &events, 0.0f);
    self.host(effect, vst::audioMasterAutomate, 0, 0, nullptr, 0.75f);
  }
  // This call was rendered with the old counts. With countsChangeAtCall 3, calls 1 to 3 use them,
  // and from call 4 on Run reads the new ones from the effect.
  if (b.countsChangeAtCall > 0 && self.calls >= b.countsChangeAtCall) {
    effect->numInputs = b.inputsAfter;
    effect->numOutputs = b.outputsAfter;
  }
}

void ProcessReplacing(vst::AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
  Run(effect, inputs, outputs, frames, true);
}
void ProcessAccumulating(vst::AEffect* effect, float** inputs, float** outputs,
                         std::int32_t frames) {
  Run(effect, inputs, outputs, frames, false);
}

void SetParameter(vst::AEffect* effect, std::int32_t index, float value) {
  Instance& self = *Of(effect);
  MaybeThrow(self, TestPluginBehaviour::kThrowSetParameter);
  ++g_record.setParameterCalls;
  g_record.lastParameterIndex = index;
  g_record.lastParameterValue = value;
  if (index >= 0 && index < 64) Params(self)[index] = value;
}

float GetParameter(vst::AEffect* effect, std::int32_t index) {
  Instance& self = *Of(effect);
  return index >= 0 && index < 64 ? Params(self)[index] : 0.0f;
}

}  // namespace

// Call it before the entry call it is meant for. It clears the counts of instances still open as
// well.
extern "C" __attribute__((visibility("default"))) void wvtest_vst_plugin_configure(
    const TestPluginBehaviour* behaviour) {
  g_behaviour = *behaviour;
  g_configured = true;
  std::memset(static_cast<void*>(&g_record), 0, sizeof g_record);
  // 0 would be a real answer in these three fields, so -1 marks that nothing has been recorded
  // yet.
  g_record.lastParameterIndex = -1;
  g_record.parentExistedAtOpen = -1;
  g_record.parentExistedAtClose = -1;
}

extern "C" __attribute__((visibility("default"))) TestPluginRecord* wvtest_vst_plugin_record() {
  return &g_record;
}

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(
    vst::audioMasterCallback host) {
  if (!g_configured) ConfigureFromEnvironment();
  // Comes before the returnNull check, so a library that then refuses to make an effect has still
  // made these calls.
  if (g_behaviour.hostile) HostileCalls(host, nullptr);
  if (g_behaviour.returnNull) return nullptr;
  auto* self = new (std::nothrow) Instance();
  if (self == nullptr) return nullptr;
  self->behaviour = g_behaviour;
  self->host = host;
  const TestPluginBehaviour& b = self->behaviour;
  vst::AEffect& e = self->effect;
  e.magic = b.magic;
  e.dispatcher = &Dispatcher;
  e.process = b.nullProcess ? nullptr : &ProcessAccumulating;
  e.processReplacing = b.canReplacing ? &ProcessReplacing : nullptr;
  e.setParameter = &SetParameter;
  e.getParameter = &GetParameter;
  e.numPrograms = b.numPrograms;
  e.numParams = b.numParams;
  e.numInputs = b.numInputs;
  e.numOutputs = b.numOutputs;
  e.flags = (b.canReplacing ? vst::effFlagsCanReplacing : 0) |
            (b.chunks ? vst::effFlagsProgramChunks : 0) |
            (b.hasEditor ? vst::effFlagsHasEditor : 0);
  e.object = self;
  e.uniqueID = b.uniqueId;
  e.version = 1;
  self->program = b.initialProgram;
  MakeFlood(*self);
  ++g_record.instancesCreated;
  g_record.lastEffect = &e;
  // Calls from inside the entry, before the host has been given an effect: two with null, one with
  // a pointer it has not seen yet.
  if (b.callsFromEntry) {
    g_record.entryVersion = host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f);
    g_record.entrySampleRate = host(nullptr, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    g_record.entryTimeWithEffect = host(&e, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f);
  }
  List(self);
  // Not an effect: the host must free the library without closing it or writing into it.
  if (b.magic != vst::kEffectMagic) e.resvd1 = 0x5A5A;
  return &e;
}

// Plug-ins of this kind also export "main", an assembler-label alias of the entry.
extern "C" __attribute__((visibility("default"))) vst::AEffect* wvtest_main_alias(
    vst::audioMasterCallback host) __asm__("main");
// The symbol is named main only for the linker; in C++ the function keeps an ordinary name, so it
// can take a callback and return a pointer.
extern "C" vst::AEffect* wvtest_main_alias(vst::audioMasterCallback host) {
  return VSTPluginMain(host);
}
