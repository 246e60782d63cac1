// A small library built like the plug-in (wavoric_plugin_link_options) for the design-resource
// tests: it finds its own file and its design as the plug-in does and hands both to the test,
// which copies it, packs it with wavoric-pack and loads the copies.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/design_resource.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"

extern "C" const char* wavoric_probe_anchor_file();

namespace {

class RecordingNotifier final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view text, std::u16string_view, unsigned) override {
    shown += wv::Utf16ToUtf8(text);
    return wv::kIdOk;
  }
  std::string shown;
};

void CopyText(const std::string& text, char* out, long capacity) {
  if (out == nullptr || capacity <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

// The library's own resolved path into `path`; the unscrambled design into `design` (its size is
// the result), or -1 with the message shown into `message`; -2 when `design` is too small.
extern "C" __attribute__((visibility("default"))) long wavoric_probe_load_design(
    unsigned char* design, long capacity, char* message, long message_capacity, char* path,
    long path_capacity) {
  const std::string own = wv::OwnLibraryPath();
  CopyText(own, path, path_capacity);
  RecordingNotifier notifier;
  wv::MessageNotifier* previous = wv::SetMessageNotifier(&notifier);
  std::vector<std::uint8_t> bytes;
  const bool found = wv::LoadDesignResource(own, bytes);
  wv::SetMessageNotifier(previous);
  CopyText(notifier.shown, message, message_capacity);
  if (!found) return -1;
  if (static_cast<long>(bytes.size()) > capacity) return -2;
  if (!bytes.empty()) std::memcpy(design, bytes.data(), bytes.size());
  return static_cast<long>(bytes.size());
}

// The file that answers for the probe's anchor function when the probe calls it.
extern "C" __attribute__((visibility("default"))) const char* wavoric_probe_anchor_seen() {
  return wavoric_probe_anchor_file();
}
