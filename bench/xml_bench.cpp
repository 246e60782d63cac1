// Parsing a large real XML file: shared-mime-info's freedesktop.org.xml (2.4 MB), read as UTF-8
// and turned to UTF-16 once, its document type declaration removed (the parser does not read
// one). Target: 50 ms a parse. Writing the parsed tree back is measured beside it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "hosting/xml/xml_tree.h"
#include "platform/text/wide_string.h"

namespace xml_bench {
namespace {

const std::u16string& MimeText() {
  static const std::u16string text = [] {
    std::ifstream file("/usr/share/mime/packages/freedesktop.org.xml", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::u16string wide = wv::Widen(bytes.str());
    const std::size_t start = wide.find(u"<!DOCTYPE");
    const std::size_t end = start == std::u16string::npos ? start : wide.find(u"]>", start);
    if (end != std::u16string::npos) wide.erase(start, end + 2 - start);
    return wide;
  }();
  return text;
}

void BM_XmlParseMimeDatabase(benchmark::State& state) {
  const std::u16string& text = MimeText();
  if (text.empty()) {
    state.SkipWithError("freedesktop.org.xml is not installed");
    return;
  }
  for (auto _ : state) {
    XmlDocument document;
    if (document.Parse(text) == kXmlNoPosition) {
      state.SkipWithError("the file did not parse");
      return;
    }
    benchmark::DoNotOptimize(document.GetRoot());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_XmlParseMimeDatabase)->Unit(benchmark::kMillisecond);

void BM_XmlWriteMimeDatabase(benchmark::State& state) {
  const std::u16string& text = MimeText();
  XmlDocument document;
  if (text.empty() || document.Parse(text) == kXmlNoPosition) {
    state.SkipWithError("freedesktop.org.xml is not installed or did not parse");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(document.Write());
}
BENCHMARK(BM_XmlWriteMimeDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xml_bench
