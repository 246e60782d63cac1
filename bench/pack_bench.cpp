// The embedded design: wavoric-pack's work on a design of 1 MB (read, checked, scrambled, written
// into a copy of a small library through a synced temporary file; target: under 100 ms), and the
// plug-in's side, finding that design in its own file and unscrambling it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/interface_object.h"
#include "modules/built_in_modules.h"
#include "platform/system/design_resource.h"
#include "shell/wavoric_doc.h"
#include "tests/document/tree_writer.h"
#include "tools/design_writer/design_writer.h"
#include "tools/pack/pack.h"

namespace pack_bench {
namespace {

namespace fs = std::filesystem;

// A document header, an empty top container and module type records of 24 pins each, named at
// length, until the design passes 1 MB.
std::vector<std::uint8_t> DesignOf1MB() {
  wvtools::DesignWriter writer;
  wvtools::DocumentHeaderRecord header;
  wvtools::WriteDocumentHeader(writer, header);
  const wvtools::ContainerFields top;
  wvtools::WriteContainer(
      writer, header.version, [&] { wvtools::WriteDocObPart(writer, header.version, {}, 1); }, {},
      top);
  for (int n = 0; writer.bytes().size() < (1u << 20); ++n) {
    wvtools::ModuleInfoRecord record;
    const std::string number = std::to_string(n);
    record.id = u"Bench type " + std::u16string(number.begin(), number.end());
    for (int pin = 0; pin < 24; ++pin) {
      const std::u16string name =
          record.id + u" pin with a long descriptive name " + static_cast<char16_t>(u'A' + pin);
      record.dsp_pins.emplace_back(
          pin, PinDescriptionEntry{name.c_str(), DR_IN, DT_FLOAT, u"0", u"", 0, nullptr});
    }
    wvtools::WriteModuleInfo(writer, record);
  }
  writer.WriteNull();
  return writer.TakeBytes();
}

struct PackFolder {
  explicit PackFolder(std::vector<std::uint8_t> (*design)() = &DesignOf1MB) {
    dir = fs::temp_directory_path() / ("wavoric_pack_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto bytes = design();
    design_bytes = bytes.size();
    std::ofstream(dir / "design.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ~PackFolder() { fs::remove_all(dir); }
  fs::path dir;
  std::size_t design_bytes = 0;
};

wvtools::PackRequest Request(const PackFolder& folder) {
  wvtools::PackRequest request;
#ifdef WAVORIC_RESOURCE_PROBE
  request.template_path = WAVORIC_RESOURCE_PROBE;
#endif
  request.design_path = (folder.dir / "design.bin").string();
  request.output_path = (folder.dir / "synth.so").string();
  return request;
}

// A folder with the design and a request packing it into a copy of the probe library; false
// (the benchmark skipped) without the probe, which is built with the tests.
bool Prepare(benchmark::State& state, const PackFolder& folder, wvtools::PackRequest& request) {
#ifndef WAVORIC_RESOURCE_PROBE
  state.SkipWithError("the resource probe library is built with the tests");
  return false;
#endif
  request = Request(folder);
  return true;
}

// Prepare, then the packed library written once; false (the benchmark skipped) when that fails.
bool PreparePacked(benchmark::State& state, const PackFolder& folder,
                   wvtools::PackRequest& request) {
  if (!Prepare(state, folder, request)) return false;
  std::string error;
  if (wvtools::Pack(request, &error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

void BM_PackDesignOf1MB(benchmark::State& state) {
  PackFolder folder;
  wvtools::PackRequest request;
  if (!Prepare(state, folder, request)) return;
  std::string error;
  for (auto _ : state) {
    if (!wvtools::Pack(request, &error)) state.SkipWithError(error.c_str());
  }
  state.counters["design_bytes"] = static_cast<double>(folder.design_bytes);
}
BENCHMARK(BM_PackDesignOf1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindAndUnscrambleDesignOf1MB(benchmark::State& state) {
  PackFolder folder;
  wvtools::PackRequest request;
  if (!PreparePacked(state, folder, request)) return;
  std::vector<std::uint8_t> design;
  for (auto _ : state) {
    if (!wv::LoadDesignResource(request.output_path, design)) state.SkipWithError("not found");
    benchmark::DoNotOptimize(design.data());
  }
  state.counters["design_bytes"] = static_cast<double>(design.size());
}
BENCHMARK(BM_FindAndUnscrambleDesignOf1MB)->Unit(benchmark::kMillisecond);

// The plug-in's whole load: a design of a root container holding 1,000 modules ("IO Mod" and
// "Float Adder2"), found in the packed library, unscrambled and read by the document
// (target: under 50 ms).
std::vector<std::uint8_t> DesignOf1000Modules() {
  RegisterBuiltInModules({.container_design_factory = &CreateContainerDesignObject});
  static const bool design_objects = (RegisterDesignObjects(GetModuleDatabase()), true);
  (void)design_objects;
  wvtest::TreeWriter d([](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, {}); });
  std::vector<wvtools::Writes> modules;
  for (int i = 0; i < 1000; ++i) {
    modules.push_back(d.Module(i == 0 ? u"IO Mod" : u"Float Adder2", u"Module"));
  }
  return d.Finish(d.Container(u"Top", {d.Container(u"Synth", modules)}));
}

void BM_FindUnscrambleAndLoadDesignOf1000Modules(benchmark::State& state) {
  PackFolder folder(&DesignOf1000Modules);
  wvtools::PackRequest request;
  if (!PreparePacked(state, folder, request)) return;
  for (auto _ : state) {
    CWavoricDocVST doc;
    if (!doc.LoadFromResource(request.output_path) || doc.GetRoot() == nullptr ||
        doc.GetRoot()->GetChildList().size() != 1000) {
      state.SkipWithError("the design does not load");
      break;
    }
  }
  state.counters["design_bytes"] = static_cast<double>(folder.design_bytes);
}
BENCHMARK(BM_FindUnscrambleAndLoadDesignOf1000Modules)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pack_bench
