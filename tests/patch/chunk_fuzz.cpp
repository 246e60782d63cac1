// libFuzzer target for the patch-memory chunk reader (built by scripts/fuzz, not by CMake): the
// bytes are loaded as a bank and as a preset into a patch manager holding one parameter of every
// panel-side type (one ignoring program changes, two matched by old layouts),
// then the state is written back as a chunk (the preset is read again). Every input must end in a
// load or an ArchiveError: never a crash, a hang, a leak or a read past the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "patch/persistent_types.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"

namespace {

// Loading reports what it skips in message boxes; the fuzzer does not read them.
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

std::unique_ptr<CPatchManager> MakeManager() {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Quiet quiet;
  static const bool ready = (wv::SetMessageNotifier(&quiet), RegisterPatchParameterTypes(), true);
  (void)ready;
  const std::span<const std::uint8_t> bytes(data, size);
  for (const bool preset : {false, true}) {
    auto manager = MakeManager();
    if (preset) manager->SetPatch(5);
    try {
      wv::Archive archive(bytes);
      manager->LoadPatchMemory(archive, preset);
    } catch (const wv::ArchiveError&) {
    }
    // Whatever was loaded can be written again (and, for the short preset, read back).
    const std::vector<std::uint8_t> saved = manager->GetChunk(preset);
    if (preset && !manager->SetChunk(saved, preset)) __builtin_trap();
  }
  return 0;
}
