// libFuzzer target for the document's whole load (built by scripts/fuzz, not by CMake): every
// input is read as a design (document header, embedded files, skins, the tree with its link
// checks) and, unscrambled, once more, as the plug-in reads its resource. Every input must end in
// a loaded document or a clean failure: never a crash, a hang or a leak, and the file version in
// force is 114500 afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "document/file_version.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "platform/system/design_resource.h"
#include "platform/system/message_box.h"
#include "shell/wavoric_doc.h"

namespace {

// Loading reports what it refuses in message boxes; the fuzzer does not read them.
class Quiet final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view, std::u16string_view, unsigned) override { return wv::kIdOk; }
};

void Load(std::span<const std::uint8_t> bytes, bool keep_settings) {
  CWavoricDocVST doc;
  (void)doc.LoadFromBytes(bytes, keep_settings);
  if (get_file_version() != kCurrentFileVersion) {
    std::fprintf(stderr, "document_fuzz: the file version was not restored\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Quiet quiet;
  // A "VST Plugin" in an input names a plug-in file: the fuzzer reads its stored form and never
  // loads what it names.
  static const bool ready =
      (wv::SetMessageNotifier(&quiet), Ctl_VST_Plugin::SetLoadsPlugins(false), true);
  (void)ready;
  const std::span<const std::uint8_t> bytes(data, size);
  Load(bytes, size % 2 == 0);
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  wv::UnscrambleDesign(copy);
  Load(copy, true);
  return 0;
}
