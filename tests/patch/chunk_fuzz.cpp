// libFuzzer target for the patch-memory chunk on the host's road (built by scripts/fuzz, not by
// CMake): the bytes are given to SetChunk as a bank and as a preset, as a host's effSetChunk
// gives them, on two patch managers: one holding one parameter of every panel-side type (one
// ignoring program changes, two matched by old layouts), and the default design's (read once
// from the design file the build stamps into the plug-in, the design every real bank and preset
// of the plug-in was saved from). For each:
// - SetChunk answers what CheckChunk, reading the bytes ahead, decided;
// - a refused chunk leaves the state (every program's values and names, the current program)
//   byte for byte as it was;
// - an accepted one is in the state: the chunk written from it loads again and writes the same.
// Every input must end so: never a crash, a hang, a leak or a read past the bytes.
//
// With WAVORIC_CHUNK_SEEDS set to a folder, the target writes its seeds there and ends: the
// default design's bank and presets of a few programs, and the typed manager's bank and preset
// (scripts/fuzz runs it so before the first run).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/container.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "patch/persistent_types.h"
#include "platform/system/message_box.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_doc.h"

namespace {

// Loading reports what it refuses in message boxes; the fuzzer does not read them.
class Quiet final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view, std::u16string_view, unsigned) override { return wv::kIdOk; }
};

template <typename P>
P* Add(CPatchManager& manager, int handle, int datatype, const char16_t* name, int flags,
       int legacy_id, int legacy_kind) {
  parameter_description d;
  d.id = handle;
  d.datatype = datatype;
  d.name = name;
  d.flags = flags | IO_PERSISTENT;
  auto made = std::make_unique<P>(nullptr, d);
  made->SetHandle(handle);
  made->SetLegacyId(legacy_id);
  made->SetLegacyKind(legacy_kind);
  made->SetIgnorePatchChange((flags & IO_IGNORE_PATCH_CHANGE) != 0);
  P* p = static_cast<P*>(manager.AddParameter(std::move(made)));
  p->CreateStorage(true, -1);
  return p;
}

std::unique_ptr<CPatchManager> MakeTypedManager() {
  auto manager = std::make_unique<CPatchManager>();
  Add<PatchParameterFloat>(*manager, 0x100, DT_FLOAT, u"Cutoff", 0, 7, 1);
  auto* mode = Add<PatchParameterEnum>(*manager, 0x200, DT_ENUM, u"Mode", 0, 8, 0);
  mode->SetMetadataText(u"Sine=0,Saw=1,Square=2");
  Add<PatchParameterText>(*manager, 0x300, DT_TEXT, u"File", 0, 9, 0);
  Add<PatchParameterInt>(*manager, 0x400, DT_INT, u"Depth", 0, 5, 1);
  Add<PatchParameterBool>(*manager, 0x500, DT_BOOL, u"On", IO_IGNORE_PATCH_CHANGE, 6, 0);
  Add<PatchParameterBlob>(*manager, 0x600, DT_BLOB, u"Data", 0, 10, 0);
  return manager;
}

// The two managers, each with the state it starts every input from.
struct Managers {
  CWavoricDocVST document;
  CPatchManager* design = nullptr;
  std::unique_ptr<CPatchManager> typed = MakeTypedManager();
  std::vector<std::uint8_t> design_start;
  std::vector<std::uint8_t> typed_start;
};

Managers& Get() {
  static Managers* managers = [] {
    RegisterPluginTypes();
    auto* made = new Managers();
    std::ifstream file(WAVORIC_DEFAULT_DESIGN_PATH, std::ios::binary);
    const std::vector<std::uint8_t> design{std::istreambuf_iterator<char>(file), {}};
    if (!made->document.LoadFromBytes(design, false) || made->document.GetRoot() == nullptr ||
        made->document.GetRoot()->GetOwnPatchManager() == nullptr) {
      std::fprintf(stderr, "chunk_fuzz: the default design (%s) did not load\n",
                   WAVORIC_DEFAULT_DESIGN_PATH);
      std::abort();
    }
    made->design = made->document.GetRoot()->GetOwnPatchManager();
    // As the plug-in shows it: its programs are the ones that can be chosen.
    made->design->SetProgramCount(std::clamp(made->document.GetProgramCount(), 1, 128));
    // Presets load into program 5 of both.
    made->design->SetPatch(5);
    made->typed->SetPatch(5);
    made->design_start = made->design->GetChunk(false);
    made->typed_start = made->typed->GetChunk(false);
    return made;
  }();
  return *managers;
}

// Everything a chunk may change: every program's values and names, and the current program.
std::vector<std::uint8_t> State(CPatchManager& manager) {
  std::vector<std::uint8_t> state = manager.GetChunk(false);
  const int current = manager.GetCurrentPatch();
  state.insert(state.end(), reinterpret_cast<const std::uint8_t*>(&current),
               reinterpret_cast<const std::uint8_t*>(&current) + sizeof current);
  return state;
}

void Drive(CPatchManager& manager, const std::vector<std::uint8_t>& start,
           std::span<const std::uint8_t> bytes) {
  for (const bool preset : {false, true}) {
    const std::vector<std::uint8_t> before = State(manager);
    const CPatchManager::ChunkCheck check = manager.CheckChunk(bytes, preset);
    const bool loaded = manager.SetChunk(bytes, preset);
    if (loaded != (check.verdict == CPatchManager::ChunkVerdict::kLoads)) std::abort();
    if (!loaded) {
      if (State(manager) != before) std::abort();  // refused: nothing changed
      continue;
    }
    // Accepted: what it loaded is the state, and the state written out loads again the same.
    const std::vector<std::uint8_t> saved = manager.GetChunk(preset);
    if (!manager.SetChunk(saved, preset)) std::abort();
    if (manager.GetChunk(preset) != saved) std::abort();
    // The next input starts from the same state again: the bank it started with.
    if (!manager.SetChunk(start, false)) std::abort();
  }
}

void WriteSeed(const std::string& folder, const std::string& name,
               const std::vector<std::uint8_t>& bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Quiet quiet;
  wv::SetMessageNotifier(&quiet);
  RegisterPatchParameterTypes();
  Managers& managers = Get();
  if (const char* folder = std::getenv("WAVORIC_CHUNK_SEEDS")) {
    WriteSeed(folder, "seed-design-bank", managers.design->GetChunk(false));
    for (const int program : {0, 3, 7, 15}) {
      managers.design->SetPatch(program);
      WriteSeed(folder, "seed-design-preset-" + std::to_string(program),
                managers.design->GetChunk(true));
    }
    WriteSeed(folder, "seed-typed-bank", managers.typed->GetChunk(false));
    WriteSeed(folder, "seed-typed-preset", managers.typed->GetChunk(true));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Managers& managers = Get();
  const std::span<const std::uint8_t> bytes(data, size);
  Drive(*managers.design, managers.design_start, bytes);
  Drive(*managers.typed, managers.typed_start, bytes);
  return 0;
}
