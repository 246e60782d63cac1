// Large designs in the test layout (see design_fixture.h), generated for the load's memory and
// speed checks and the benchmarks. Their module types are the shared test types (Types(),
// RegisterTestTypes) or records that the design itself carries.
#pragma once

#include <cstdint>
#include <vector>

namespace wvtest {

// `descriptions` pin descriptions, each with a default text of `text_chars` characters, named
// over and over by back-references: the design's own module type record ("Shared Descriptions")
// lists every description `references_each` times in its pin list, and `modules` modules of that
// type each have one plug per description whose chain ends in a reference to it.
std::vector<std::uint8_t> SharedDescriptionsDesign(int descriptions, int text_chars,
                                                   int references_each, int modules);

// An oscillator ("T8 Osc") whose audio output feeds an adder's ("T8 Adder") input through `wires`
// wires: both plugs list every wire, and the container lists them too.
std::vector<std::uint8_t> ManyWiresDesign(int wires);

}  // namespace wvtest
