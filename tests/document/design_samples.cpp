#include "tests/document/design_samples.h"

#include <algorithm>
#include <functional>
#include <string>

#include "tests/document/design_fixture.h"
#include "tools/design_writer/design_writer.h"

namespace wvtest {

namespace design_samples_cpp {
namespace {

constexpr int kVersion = 114500;

}  // namespace
}  // namespace design_samples_cpp

std::vector<std::uint8_t> SharedDescriptionsDesign(int descriptions, int text_chars,
                                                   int references_each, int modules) {
  wvtools::DesignWriter w;
  w.out().WriteInt(design_samples_cpp::kVersion);
  std::vector<std::uint32_t> described(static_cast<std::size_t>(descriptions));
  std::uint32_t record = 0;
  // The module type record, in place in the first module: its pin list holds each description
  // once in place and then back-references.
  auto type = [&] {
    if (record != 0) {
      w.WriteReference(record);
      return;
    }
    record = w.BeginObject("Module_Info");
    wv::ByteWriter& out = w.out();
    out.WriteString(u"Shared Descriptions");
    out.WriteInt(0);
    out.WriteInt(0);
    out.WriteInt(0);
    out.WriteInt(descriptions * references_each);
    for (int r = 0; r < references_each; ++r) {
      for (int d = 0; d < descriptions; ++d) {
        if (r > 0) {
          w.WriteReference(described[static_cast<std::size_t>(d)]);
          continue;
        }
        const std::u16string name =
            u"Pin " + std::u16string(1, static_cast<char16_t>(u'A' + d % 26));
        // A record keeps names of 99 characters; a default text is kept whole.
        std::u16string value = u"0.5";
        value.resize(std::max<std::size_t>(value.size(), static_cast<std::size_t>(text_chars)),
                     u'0');
        described[static_cast<std::size_t>(d)] = wvtools::WriteInterfaceObject(
            w, MakePin(d, name.c_str(), DR_IN, DT_FLOAT, value.c_str(), u"10,0,10,0"));
      }
    }
    out.WriteInt(0);  // GUI pins
    out.WriteInt(0);  // parameters
  };
  for (int m = 0; m < modules; ++m) {
    std::vector<wvtools::Writes> plugs;
    for (int d = 0; d < descriptions; ++d) {
      plugs.push_back([&w, &described, d] {
        wvtools::WritePlug4(w, wvtools::Ref(w, described[static_cast<std::size_t>(d)]), {});
      });
    }
    wvtools::ModuleFields fields;
    fields.title = u"Module " + std::u16string(1, u'A' + m % 26);
    wvtools::WriteModule(
        w, design_samples_cpp::kVersion,
        [&] { wvtools::WriteDocObPart(w, design_samples_cpp::kVersion, type, m + 1); }, plugs,
        fields);
  }
  w.WriteNull();  // end of the children
  if (record != 0) w.WriteReference(record);
  w.WriteNull();  // end of the module type records
  return w.TakeBytes();
}

std::vector<std::uint8_t> ManyWiresDesign(int wires) {
  const TestTypes& t = Types();
  wvtools::DesignWriter w;
  w.out().WriteInt(design_samples_cpp::kVersion);
  std::vector<std::uint32_t> line(static_cast<std::size_t>(wires));
  std::uint32_t out = 0, in = 0;
  auto record = [&w](const char16_t* id) {
    return [&w, id] {
      wvtools::ModuleInfoRecord stored;
      stored.id = id;
      wvtools::WriteModuleInfo(w, stored);
    };
  };
  // Wire k: from the output to the input, both by reference.
  std::function<void(int)> wire;
  wire = [&](int k) {
    line[static_cast<std::size_t>(k)] = w.IndexOfNext("CLine2");
    wvtools::WriteLine2(
        w, design_samples_cpp::kVersion,
        [&] { wvtools::WriteDocObPart(w, design_samples_cpp::kVersion, nullptr, 1000 + k); },
        wvtools::Ref(w, out),
        [&] {
          if (k > 0) {
            w.WriteReference(in);
            return;
          }
          // The input, in place inside the first wire: it lists that wire back and holds the
          // others in place.
          std::vector<wvtools::Writes> lines{[&] { w.WriteReference(line[0]); }};
          for (int j = 1; j < wires; ++j) lines.push_back([&wire, j] { wire(j); });
          in = w.IndexOfNext("CPlug4");
          wvtools::WritePlug4(
              w, [&] { wvtools::WriteInterfaceObject(w, *t.adder->FindPin(0)); }, lines);
        });
  };
  std::vector<wvtools::Writes> out_lines{[&] { wire(0); }};
  for (int k = 1; k < wires; ++k) {
    out_lines.push_back([&w, &line, k] { w.WriteReference(line[static_cast<std::size_t>(k)]); });
  }
  wvtools::ModuleFields osc_fields;
  osc_fields.title = u"Osc";
  wvtools::WriteModule(
      w, design_samples_cpp::kVersion,
      [&] { wvtools::WriteDocObPart(w, design_samples_cpp::kVersion, record(u"T8 Osc"), 1); },
      {[&] {
        out = w.IndexOfNext("CPlug4");
        wvtools::WritePlug4(
            w, [&] { wvtools::WriteInterfaceObject(w, *t.osc->FindPin(1)); }, out_lines);
      }},
      osc_fields);
  wvtools::ModuleFields adder_fields;
  adder_fields.title = u"Sum";
  wvtools::WriteModule(
      w, design_samples_cpp::kVersion,
      [&] { wvtools::WriteDocObPart(w, design_samples_cpp::kVersion, record(u"T8 Adder"), 2); },
      {[&] { w.WriteReference(in); }}, adder_fields);
  for (std::uint32_t index : line) w.WriteReference(index);
  w.WriteNull();  // end of the children
  w.WriteNull();  // end of the module type records
  return w.TakeBytes();
}

}  // namespace wvtest
