// Designs for the plug-in tests: a document header and a top container holding the plug-in's
// root container, which the tests complete in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/wv_vst.h"
#include "tests/document/tree_writer.h"

namespace wvtest {

inline std::vector<std::uint8_t> RootDesign() {
  RegisterPluginTypes();
  TreeWriter d([](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, {}); });
  return d.Finish(d.Container(u"Top", {d.Container(u"Pass Through", {})}));
}

}  // namespace wvtest
