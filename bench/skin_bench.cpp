// Skin images while panels paint and load: blending a 64 x 64 image with mixed transparency into
// a tile, decoding a 256 x 256 PNG, and asking a skin for an image it already holds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "document/file_version.h"
#include "panel/anim_bitmap.h"
#include "panel/panel_classes.h"
#include "panel/skin.h"
#include "panel/skin_bitmap.h"
#include "platform/archive/archive.h"
#include "platform/archive/memory_file.h"
#include "platform/gfx/device_context.h"
#include "tools/design_writer/design_writer.h"

namespace skin_bench {
namespace {

// Transparency 0, 255 and partial in turn, as an anti-aliased knob has them.
std::vector<std::uint32_t> MixedPixels(int count) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::uint32_t t = i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : static_cast<std::uint32_t>(i % 251);
    pixels[static_cast<std::size_t>(i)] =
        (t << 24) | (0x010203u * static_cast<std::uint32_t>(i % 80));
  }
  return pixels;
}

void BM_BlendTo64(benchmark::State& state) {
  CSkinBitmap image;
  image.Allocate(64, 64);
  const auto pixels = MixedPixels(64 * 64);
  std::memcpy(image.ColourPixels(), pixels.data(), pixels.size() * 4);
  wv::gfx::Surface tile(128, 128);
  tile.Fill(0x808080);
  wv::gfx::DeviceContext dc(&tile);
  dc.SetViewportOrg(-20, -30);
  for (auto _ : state) {
    image.BlendTo(dc, 40, 50, 64, 64, 0, 0);
    benchmark::DoNotOptimize(tile.Row(0));
  }
}
BENCHMARK(BM_BlendTo64);

void BM_ReadPng256(benchmark::State& state) {
  const auto pixels = MixedPixels(256 * 256);
  wv::MemoryFile file;
  WritePngStream(file, 256, 256, pixels.data(), false);
  const std::vector<std::uint8_t> bytes(file.bytes().begin(), file.bytes().end());
  for (auto _ : state) {
    SkinPixels out;
    ReadPngMemory(bytes, &out, false);
    benchmark::DoNotOptimize(out.colour.data());
  }
}
BENCHMARK(BM_ReadPng256)->Unit(benchmark::kMicrosecond);

// A skin from a stored design holding 20 images; the last one is asked for.
void BM_GetBitmapCached(benchmark::State& state) {
  wvtools::SkinRecord record;
  record.name = u"bench";
  for (int i = 0; i < 20; ++i) {
    wvtools::SkinImageRecord image;
    image.name = u"image" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    image.width = 1;
    image.height = 1;
    image.pixels = {0};
    record.images.push_back(image);
  }
  wvtools::DesignWriter writer;
  wvtools::WriteSkinsBlock(writer, kCurrentFileVersion, {record});
  const std::vector<std::uint8_t> bytes = writer.TakeBytes();
  wv::ClassRegistry classes;
  RegisterPanelClasses(classes);
  SkinManager manager;
  {
    wv::Archive archive(bytes, classes);
    FileVersionScope scope(kCurrentFileVersion);
    manager.LoadSkins(archive);
  }
  SkinInfo* skin = manager.GetSkin(u"bench");
  for (auto _ : state) {
    AnimBitmapPtr image = skin->GetBitmap(u"imaget.png", 0);
    benchmark::DoNotOptimize(image.get());
  }
}
BENCHMARK(BM_GetBitmapCached);

}  // namespace

}  // namespace skin_bench
