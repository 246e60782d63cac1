// The test VST 2 plug-in (library wavoric_test_vst_plugin, built from test_vst_plugin.cpp): one
// library whose behaviour each test picks before loading it. The test process opens the library
// itself (TestVstPlugin), writes the behaviour of the next instance, and reads what instances
// saw; a host under test then loads the same file, which the loader maps once, so both see the
// same state. A host in a process of its own (wavoric-render) is configured through the
// environment instead, read when the library was never configured: WAVORIC_TEST_PLUGIN=null (the
// entry answers no effect) or hostile (an instrument with one output at 0.25, `hostile` set,
// named "Hostile fixture"), WAVORIC_TEST_PLUGIN_BLOCK_MS (`blockMs`) and
// WAVORIC_TEST_PLUGIN_PROGRAM_NAME (`firstProgramName`).
//
// Threads: Configure while no instance of the library runs a call. The record is written by the
// plug-in's calls (the audio thread for processing) and read by the test between calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/vst2/aeffect.h"

namespace wvtest {

// What the next instance does (plain bytes: it crosses into the library).
struct TestPluginBehaviour {
  bool returnNull = false;        // the entry answers no effect
  char name[64] = "Test Plugin";  // effGetEffectName writes all 64 bytes as they are
  std::int32_t magic = wv::vst2::kEffectMagic;
  std::int32_t vstVersion = 2400;      // effGetVstVersion
  std::int32_t uniqueId = 0x57765470;  // 'WvTp'
  std::int32_t numPrograms = 0;        // programs are named "Program 0", "Program 1", ...
  std::int32_t initialProgram = 0;
  std::int32_t numParams = 0;
  char firstParamName[64] = "";  // parameter 0's name, all 64 bytes; others "Param N"
  std::int32_t numInputs = 2;
  std::int32_t numOutputs = 2;
  bool canReplacing = true;  // effFlagsCanReplacing and processReplacing set
  bool nullProcess = false;  // `process` left null
  bool chunks = false;       // effFlagsProgramChunks, a 16-byte chunk
  bool hasEditor = false;
  bool editorRect = false;  // effEditGetRect hands out `rect`
  wv::vst2::ERect rect{};
  // Output c = gain x input c (input c mod numInputs; silence without inputs), replacing or
  // added to the output (process).
  float gain = 1.0f;
  // What the outputs hold without inputs.
  float level = 0.0f;
  // Every output's sample at frame badFrame (counted from the first processing call's first
  // frame; -1: none), and every badPeriod frames after it when that is above 0, is badSample
  // instead, whatever the gain.
  std::int64_t badFrame = -1;
  std::int64_t badPeriod = 0;
  float badSample = 0.0f;
  // Processing calls return at once, touching nothing (the benchmarks' plug-in).
  bool doNothing = false;
  // After each processing call the plug-in leaves 1.0 in every sample of its inputs.
  bool writesInputs = false;
  // Each processing call takes this many milliseconds (a slow plug-in).
  std::int32_t blockMs = 0;
  // The host callback called with hostile arguments (null pointers, indexes out of range, bad
  // event blocks, a stray effect, unknown opcodes) from the entry, from effOpen and from every
  // processing call, which also sends a note-on (90 3C 64 at delta 3) and an automation of
  // parameter 0 to 0.75 that a host must record.
  bool hostile = false;
  // Every received MIDI event (up to kMaxEcho a call) goes back out through
  // audioMasterProcessEvents with deltaFrames moved by echoDelta, from inside the next processing
  // call.
  static constexpr int kMaxEcho = 4096;
  bool midiEcho = false;
  std::int32_t echoDelta = 0;
  // Every processing call sends floodEvents events back through one audioMasterProcessEvents
  // call: SysEx of floodSysexBytes bytes each (F0, then 0x11, F7 last) when that is above 0,
  // else note-ons 90 3C 64; all at delta 0. The block and the bytes are made with the instance.
  std::int32_t floodEvents = 0;
  std::int32_t floodSysexBytes = 0;
  // Note-ons of the flood spread over the call's frames instead (event i on key i mod 128 at
  // delta d = i x frames / floodEvents): in time order, in reverse order (frames - 1 - d), or
  // scrambled (i x 37 mod frames).
  enum FloodOrder : std::int32_t {
    kFloodAtStart,
    kFloodAscending,
    kFloodDescending,
    kFloodScrambled
  };
  FloodOrder floodOrder = kFloodAtStart;
  // The entry calls the host (version, sample rate, time) with no effect and with its own
  // effect, and records the answers.
  bool callsFromEntry = false;
  // From the processing call numbered countsChangeAtCall (1 = first) on, the effect reports
  // these channel counts.
  std::int32_t countsChangeAtCall = 0;
  std::int32_t inputsAfter = 0;
  std::int32_t outputsAfter = 0;
  // A call that throws: none, a dispatcher opcode (throwOpcode), processing, setParameter.
  enum Throw : std::int32_t { kNoThrow, kThrowDispatcher, kThrowProcess, kThrowSetParameter };
  Throw throwFrom = kNoThrow;
  std::int32_t throwOpcode = -1;
  // Parameter values and program names are kept per program (the first 16 programs; programs
  // beyond share the last), and effSetProgramName renames the current program.
  bool programState = false;
  // Program 0's name, all 24 bytes as they are, when not empty (and not renamed).
  char firstProgramName[24] = "";
  // Parameters from this index on (when above 0) have empty names.
  std::int32_t emptyNamesFrom = 0;
  // effOpen asks for idle calls (audioMasterNeedIdle); effIdle answers idleAnswer.
  bool needIdleOnOpen = false;
  std::int32_t idleAnswer = 0;
  // Asked at effEditOpen and effEditClose whether the parent window exists (a function of the
  // test process; null: not asked).
  bool (*parentExists)(std::uint64_t parent) = nullptr;
};

// The hostile instrument: one output at 0.25, one program and one parameter, `hostile` set,
// named "Hostile fixture" (what WAVORIC_TEST_PLUGIN=hostile configures).
inline TestPluginBehaviour HostileInstrument() {
  TestPluginBehaviour b;
  b.hostile = true;
  b.numInputs = 0;
  b.numOutputs = 1;
  b.numPrograms = 1;
  b.numParams = 1;
  b.level = 0.25f;
  std::strcpy(b.name, "Hostile fixture");
  return b;
}

// What instances saw. Fixed sizes: the audio thread records without allocating.
struct TestPluginRecord {
  static constexpr int kMaxEvents = 256;
  static constexpr int kMaxLogged = 65536;
  // Every MIDI event (type 1) received, in the log as well: enough for a full panic a call.
  struct Logged {
    std::int32_t call;  // the processing call it arrived before (counted from 1)
    std::int32_t deltaFrames;
    std::uint8_t bytes[4];
  };
  struct Event {
    std::int32_t type;
    std::int32_t deltaFrames;
    std::int32_t size;  // bytes in `bytes` (SysEx: dumpBytes, at most 1024 kept)
    std::uint8_t bytes[1024];
    std::int32_t call;  // the processing call it arrived before (counted from 1)
  };
  wv::vst2::AEffect* lastEffect = nullptr;  // the last entry's structure
  std::int32_t instancesCreated = 0;
  std::int32_t instancesClosed = 0;
  std::int64_t entryVersion = 0;  // the host's answers to the calls from inside the entry
  std::int64_t entrySampleRate = 0;
  std::int64_t entryTimeWithEffect = 0;
  std::int32_t replacingCalls = 0;
  std::int32_t accumulatingCalls = 0;
  std::int32_t lastFrames = 0;
  std::int32_t maxFrames = 0;
  std::int32_t blockSize = 0;  // the last effSetBlockSize
  float sampleRate = 0.0f;
  std::int32_t resumed = 0;  // effMainsChanged 1 calls
  std::int32_t suspended = 0;
  std::int32_t programSelections = 0;  // effSetProgram calls
  std::int32_t program = 0;
  std::int32_t indexedNameCalls = 0;
  std::int32_t setParameterCalls = 0;
  std::int32_t lastParameterIndex = -1;
  float lastParameterValue = 0.0f;
  std::int32_t eventCount = 0;
  Event events[kMaxEvents];
  std::int32_t loggedCount = 0;  // MIDI events received, also those past the log
  Logged logged[kMaxLogged];
  char programNameSet[64];  // the last effSetProgramName text
  char canDoAsked[64];      // the last effCanDo text
  std::int32_t idleCalls = 0;
  std::int32_t editIdleCalls = 0;
  std::int32_t editOpens = 0;
  std::int32_t editCloses = 0;
  std::uint64_t editParent = 0;  // the window effEditOpen was given
  // What parentExists answered for that window at effEditOpen and at effEditClose (-1: not asked).
  std::int32_t parentExistedAtOpen = -1;
  std::int32_t parentExistedAtClose = -1;
};

// The library, opened by the test for its controls.
class TestVstPlugin {
 public:
  // The built library's path (WAVORIC_BINARY_DIR/tests/support/...).
  static std::string Path();
  TestVstPlugin();  // opens the library; fails the test when it cannot
  ~TestVstPlugin();
  TestVstPlugin(const TestVstPlugin&) = delete;
  TestVstPlugin& operator=(const TestVstPlugin&) = delete;

  // Sets the next instances' behaviour and clears the record.
  void Configure(const TestPluginBehaviour& behaviour);
  TestPluginRecord& Record();

 private:
  void* library_ = nullptr;
  void (*configure_)(const TestPluginBehaviour*) = nullptr;
  TestPluginRecord* (*record_)() = nullptr;
};

}  // namespace wvtest
