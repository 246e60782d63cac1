// The test module library of tests/hosting/wvm3 as tests and benchmarks find it: its file, and
// its module XML read as the design tool reads it. Needs WAVORIC_TEST_WVM3_DIR and
// WAVORIC_TEST_WVM3_XML.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "hosting/sdk3/module_info3.h"
#include "hosting/xml/xml_tree.h"
#include "platform/text/codepage.h"

namespace wvtest {

// "plain", or "other_marker" (the copy carrying another ABI marker).
inline std::string TestModule3Path(const char* variant = "plain") {
  return std::string(WAVORIC_TEST_WVM3_DIR) + "/test_module3_" + variant + ".wvm";
}

inline std::u16string ReadTestModule3Xml() {
  std::ifstream in(WAVORIC_TEST_WVM3_XML, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return wv::Utf8ToUtf16(bytes.str());
}

// The record of the module `id` of the XML, naming `library_path`; null when there is none.
inline std::unique_ptr<Module_Info3> ReadTestModule3(std::u16string_view id,
                                                     std::u16string library_path) {
  XmlParseSettings settings;
  for (auto& module : Module_Info3::ReadModuleXml(ReadTestModule3Xml(), library_path, settings)) {
    if (module->GetId() == id) return std::move(module);
  }
  return nullptr;
}

}  // namespace wvtest
