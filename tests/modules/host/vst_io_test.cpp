// "VST Input" and "VST Output" on the module bench with a test bridge (VstIoSlots) in place of the
// effect: registration, host channels in and out bit for bit at every sub-block split, replacing
// and adding as each block says, the clamps of SetHostBuffers, non-finite samples, the outgoing
// MIDI ring and the queue-service chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "engine/fpu.h"
#include "kit/vst_io_bridge.h"
#include "modules/built_in_modules.h"
#include "modules/host/ug_vst_in.h"
#include "modules/host/ug_vst_out.h"
#include "platform/system/gui_lock.h"
#include "tests/support/module_bench.h"

namespace vst_io_test {
namespace {

using wvtest::ModuleBench;
using Bytes = std::vector<std::uint8_t>;

// A graph of "VST Input" and "VST Output" with `ins` and `outs` audio pins; the test wires them.
struct HostIo {
  HostIo(int host_block, int ins, int outs, float rate = 44100.0f) : bench(host_block, rate) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    bench.SetVstIoBridge(&slots);
    std::vector<ModuleBench::DesignPin> in_pins{{DR_OUT, DT_MIDI, true}};
    for (int k = 0; k < ins; ++k) in_pins.push_back({DR_OUT, DT_AUDIO});
    std::vector<ModuleBench::DesignPin> out_pins{{DR_IN, DT_MIDI, true}};
    for (int k = 0; k < outs; ++k) out_pins.push_back({DR_IN, DT_AUDIO});
    in = dynamic_cast<ug_vst_in*>(bench.AddWithPins(u"VST Input", in_pins));
    out = dynamic_cast<ug_vst_out*>(bench.AddWithPins(u"VST Output", out_pins));
  }
  void Wire(int input_channel, int output_channel) {
    bench.Connect(in->GetPlug(input_channel + 1), out->GetPlug(output_channel + 1));
  }
  // One host block as the effect runs it: output pointers, input pointers, the engine.
  void Block(std::vector<float*> outputs, std::vector<const float*> inputs, int samples,
             int reported_outs = -1, int reported_ins = -1, bool add = false) {
    bench.Start();
    out->SetHostBuffers(outputs.empty() ? nullptr : outputs.data(),
                        reported_outs < 0 ? static_cast<int>(outputs.size()) : reported_outs, add);
    in->SetHostBuffers(inputs.empty() ? nullptr : inputs.data(),
                       reported_ins < 0 ? static_cast<int>(inputs.size()) : reported_ins);
    bench.Process(samples);
  }

  VstIoSlots slots;
  ModuleBench bench;
  ug_vst_in* in = nullptr;
  ug_vst_out* out = nullptr;
};

std::vector<float> Signal(int n, float seed) {
  std::vector<float> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s[i] = std::sin(seed * static_cast<float>(i + 1)) * 0.7f;
  return s;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class VstIoTest : public testing::TestWithParam<int> {};

// Two channels crossed over (input 0 to output 1, input 1 to output 0) over several host blocks:
// every sample arrives bit for bit at its channel, whatever the sub-blocks, without allocating.
TEST_P(VstIoTest, HostChannelsPassBitForBitToTheirPins) {
  const int block = GetParam();
  HostIo io(block, 2, 2);
  io.Wire(0, 1);
  io.Wire(1, 0);
  EXPECT_EQ(io.slots.VstInput(), nullptr) << "registered only while open";
  const int blocks = block >= 441 ? 3 : 9;
  const int n = block * blocks;
  const std::vector<float> a = Signal(n, 0.01f), b = Signal(n, 0.37f);
  std::vector<float> out0(static_cast<std::size_t>(n), 99.0f), out1(out0);
  for (int i = 0; i < blocks; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * block;
    io.Block({out0.data() + at, out1.data() + at}, {a.data() + at, b.data() + at}, block);
    if (i == 0) {
      EXPECT_EQ(io.slots.VstInput(), io.in);
      EXPECT_EQ(io.slots.VstOutput(), io.out);
    }
  }
  EXPECT_TRUE(SameBits(out0, b));
  EXPECT_TRUE(SameBits(out1, a));
  EXPECT_EQ(io.bench.Allocations(), 0);
  EXPECT_EQ(io.bench.Frees(), 0);
}

// Each block adds into the host's buffers or overwrites them as its own entry says, whatever the
// blocks before it did: added, replaced, added, replaced, replaced.
TEST_P(VstIoTest, EachBlockAddsOrReplacesAsItsEntrySays) {
  const int block = GetParam();
  const bool adds[] = {true, false, true, false, false};
  const int blocks = static_cast<int>(std::size(adds));
  HostIo io(block, 1, 1);
  io.Wire(0, 0);
  const int n = blocks * block;
  const std::vector<float> in = Signal(n, 0.2f);
  std::vector<float> held(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) held[i] = 0.25f * static_cast<float>(i % 5);
  std::vector<float> out = held;
  for (int b = 0; b < blocks; ++b) {
    const std::size_t at = static_cast<std::size_t>(b) * block;
    io.Block({out.data() + at}, {in.data() + at}, block, -1, -1, adds[b]);
  }
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(out[i], adds[i / block] ? held[i] + in[i] : in[i]) << i;
  }
}

// The channel volume (CC 7 = 64) from sample 300 along its line of 44100 / 60 samples, then full
// volume at once from sample 1500: every sample is the input times the line's gain, stepped in
// single precision as the model below steps it, whatever the sub-blocks, in blocks that add and
// blocks that replace; before 300 and from 1500 on the samples pass bit for bit.
TEST_P(VstIoTest, ChannelVolumeScalesFromItsSampleAlongItsLine) {
  const int block = GetParam();
  HostIo io(block, 1, 1);
  io.Wire(0, 0);
  constexpr int n = 2400, ramp_at = 300, full_at = 1500, ramp = 44100 / 60;
  const std::vector<float> in = Signal(n, 0.05f);
  std::vector<float> held(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) held[i] = 0.125f * static_cast<float>(i % 3);
  std::vector<float> out = held;
  io.Block({out.data()}, {in.data()}, 1);
  io.out->SetChannelVolume(ramp_at, 64 * 128);
  io.out->SetChannelVolume(full_at, 127 * 128, true);
  std::vector<bool> adds(static_cast<std::size_t>(n), false);
  int b = 0;
  for (int at = 1; at < n; at += block, ++b) {
    const int samples = std::min(block, n - at);
    io.Block({out.data() + at}, {in.data() + at}, samples, -1, -1, b % 2 == 1);
    for (int i = at; i < at + samples; ++i) adds[i] = b % 2 == 1;
  }
  const float g64 = ug_vst_out::ChannelVolumeGain(64 * 128);
  EXPECT_EQ(g64, (8192.0f / 16256.0f) * (8192.0f / 16256.0f));
  float gain = 1.0f, step = 0.0f;
  int left = 0;
  for (int i = 0; i < n; ++i) {
    if (i == ramp_at) {
      left = ramp;
      step = (g64 - gain) / static_cast<float>(ramp);
    }
    if (i == full_at) {
      gain = 1.0f;
      left = 0;
    }
    if (left > 0) gain = --left == 0 ? g64 : gain + step;
    const float sample = in[i] * gain;
    ASSERT_EQ(out[i], adds[i] ? held[i] + sample : sample) << i;
  }
  EXPECT_EQ(io.out->ChannelGain(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, VstIoTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

// SetHostBuffers takes at most the channel counts reported to the host and tolerates null
// arrays and entries: pins without a host input stream silence, host outputs without a pin are
// left alone. A non-finite sample of the host's enters the design as 0, reported once as the
// host's; one a module of the design makes reaches the host as 0, reported once as the design's.
TEST(VstIoEdgesTest, ChannelCountsNullBuffersAndNonFiniteSamples) {
  constexpr int kBlock = 64;
  HostIo io(kBlock, 3, 3);
  for (int k = 0; k < 3; ++k) io.Wire(k, k);
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> a(kBlock, 0.5f), b(kBlock, -0.25f), c(kBlock, 0.75f);
  a[3] = std::numeric_limits<float>::quiet_NaN();
  a[4] = inf;
  a[5] = -inf;
  std::vector<float> o0(kBlock, 9.0f), o1(o0), o2(o0), spare(o0);
  // Three pins, two channels reported each way: the third input is not read, the third output
  // not written.
  io.Block({o0.data(), o1.data(), o2.data()}, {a.data(), b.data(), c.data()}, kBlock, 2, 2);
  for (int i = 0; i < kBlock; ++i) {
    ASSERT_EQ(o0[i], i >= 3 && i <= 5 ? 0.0f : 0.5f) << i;
    ASSERT_EQ(o1[i], -0.25f) << i;
    ASSERT_EQ(o2[i], 9.0f) << i;
  }
  // Null arrays: nothing is written or read; a null entry: silence through that pin.
  io.Block({}, {}, kBlock);
  io.Block({o0.data(), o1.data(), spare.data()}, {a.data(), nullptr, c.data()}, kBlock);
  EXPECT_EQ(o1, std::vector<float>(kBlock, 0.0f));
  EXPECT_EQ(spare, std::vector<float>(kBlock, 0.75f));
  io.Block({nullptr, o1.data(), o2.data()}, {a.data(), b.data(), c.data()}, kBlock);
  EXPECT_EQ(o1, b);
  EXPECT_EQ(io.bench.Allocations(), 0);
  // The host's samples given as 0 were reported once, as the host's input.
  EXPECT_EQ(io.bench.MessageBoxes(),
            std::vector<std::u16string>{
                u"VST Input : VST Input: input 1 from the host carried samples that are not "
                u"numbers or are infinite; the design gets silence in their place."});

  // A module's samples that are not finite (a driver standing in for one gone unstable) reach
  // the host as 0, reported once, naming the design's output.
  HostIo design(kBlock, 0, 1);
  std::vector<float> unstable(kBlock * 2, 0.5f);
  unstable[7] = std::numeric_limits<float>::quiet_NaN();
  unstable[kBlock + 9] = -inf;
  design.bench.Drive(design.out->GetPlug(1)).Stream(unstable);
  for (int block = 0; block < 2; ++block) {
    design.Block({o0.data()}, {}, kBlock);
    for (int i = 0; i < kBlock; ++i) {
      const float expected = (block == 0 && i == 7) || (block == 1 && i == 9) ? 0.0f : 0.5f;
      ASSERT_EQ(o0[i], expected) << block << " " << i;
    }
  }
  EXPECT_EQ(design.bench.MessageBoxes(),
            std::vector<std::u16string>{
                u"VST Output : VST Output: output 1 of the design carried samples that are not "
                u"numbers or are infinite (a module gone unstable); the host gets silence in "
                u"their place."});
}

// The modules clear their registration when they close and when they are destroyed, and only
// their own.
TEST(VstIoEdgesTest, RegistrationEndsWithTheModules) {
  VstIoSlots slots;
  {
    ModuleBench bench(64);
    RegisterBuiltInModulesInto(bench.Registry(), {});
    bench.SetVstIoBridge(&slots);
    bench.AddWithPins(u"VST Input", {{DR_OUT, DT_MIDI, true}});
    bench.AddWithPins(u"VST Output", {{DR_IN, DT_MIDI, true}});
    bench.Run(64);
    ASSERT_NE(slots.VstInput(), nullptr);
    ASSERT_NE(slots.VstOutput(), nullptr);
    ug_vst_out other;
    slots.ClearVstOutput(&other);
    EXPECT_NE(slots.VstOutput(), nullptr) << "another module clears nothing";
  }
  EXPECT_EQ(slots.VstInput(), nullptr);
  EXPECT_EQ(slots.VstOutput(), nullptr);
}

// Every message reaching "MIDI In" is kept for the host with its time, in time order: short
// ones from the event, SysEx whole from its extra data. Nothing is dropped for want of room: 70
// three-byte messages at one sample, and a full panic (128 keys on 16 channels) at another, all
// arrive (the ring of 1024 bytes the module had held 64 records and dropped the rest).
TEST(VstIoEdgesTest, MidiForTheHostKeepsEveryMessageInTimeOrder) {
  constexpr int kBlock = 64;
  HostIo io(kBlock, 0, 0);
  Bytes sysex10(10, 0x22), sysex100(100, 0x33);
  sysex10.front() = sysex100.front() = 0xF0;
  sysex10.back() = sysex100.back() = 0xF7;
  wvtest::Driver& midi = io.bench.Drive(io.out->GetPlug(ug_vst_out::kMidiIn));
  midi.Send(5, {0x95, 60, 100}).Send(17, sysex10).Send(63, sysex100).Send(70, {0xC0, 5});
  for (int i = 0; i < 70; ++i) midi.Send(200, {0x90, static_cast<std::uint8_t>(i), 1});
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key) {
      midi.Send(250,
                {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0});
    }
  }
  io.bench.Run(kBlock);
  struct Seen {
    SampleTime time;
    Bytes bytes;
  };
  auto take = [&] {
    std::vector<Seen> seen;
    io.out->VisitHostMidi([&](SampleTime time, const std::uint8_t* bytes, int length) {
      seen.push_back({time, Bytes(bytes, bytes + length)});
    });
    io.out->ReleaseHostMidi();
    return seen;
  };
  std::vector<Seen> seen = take();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].time, 5);
  EXPECT_EQ(seen[0].bytes, (Bytes{0x95, 60, 100})) << "every channel goes to the host";
  EXPECT_EQ(seen[1].time, 17);
  EXPECT_EQ(seen[1].bytes, sysex10);
  EXPECT_EQ(seen[2].time, 63);
  EXPECT_EQ(seen[2].bytes, sysex100);
  EXPECT_FALSE(io.out->HasHostMidi());
  io.bench.Run(3 * kBlock);
  seen = take();
  ASSERT_EQ(seen.size(), 1u + 70u + 2048u);
  EXPECT_EQ(seen[0].time, 70);
  EXPECT_EQ(seen[0].bytes, (Bytes{0xC0, 5}));
  for (int i = 0; i < 70; ++i) {
    ASSERT_EQ(seen[i + 1].time, 200);
    ASSERT_EQ(seen[i + 1].bytes, (Bytes{0x90, static_cast<std::uint8_t>(i), 1}));
  }
  for (int i = 0; i < 2048; ++i) {
    const Seen& off = seen[71 + i];
    ASSERT_EQ(off.time, 250);
    ASSERT_EQ(off.bytes, (Bytes{static_cast<std::uint8_t>(0x80 | (i / 128)),
                                static_cast<std::uint8_t>(i % 128), 0}))
        << i;
  }
  EXPECT_EQ(io.out->DroppedMidi(), 0);
}

// What the host cannot be given is counted and reported once per Open: the effect tells the
// module how many of the kept messages its event list refused (a message of more than 4 bytes
// that is not SysEx has no VST event form).
TEST(VstIoEdgesTest, MidiTheHostCannotTakeIsCountedAndReportedOnce) {
  constexpr int kBlock = 64;
  HostIo io(kBlock, 0, 0);
  io.bench.Run(kBlock);
  io.out->ReportHostMidiLoss(0);
  EXPECT_TRUE(io.bench.MessageBoxes().empty()) << "nothing lost, nothing said";
  io.out->ReportHostMidiLoss(2);
  io.out->ReportHostMidiLoss(3);
  io.bench.Run(kBlock);
  EXPECT_EQ(io.out->DroppedMidi(), 5);
  const std::vector<std::u16string> boxes = io.bench.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"VST Output"), std::u16string::npos);
}

// The period: whole sub-blocks in a hundredth of a second, never less than one sub-block (a
// prime host block or a low rate would make it 0).
TEST(VstIoEdgesTest, ServicePeriod) {
  struct Case {
    float rate;
    int sub_block;
    int period;
  } const cases[] = {
      {44100.0f, 96, 384},    {48000.0f, 96, 480},
      {44100.0f, 1021, 1021}, {8000.0f, 96, 96},
      {44100.0f, 1, 441},     {0.0f, 64, 64},
      {-1.0f, 0, 1},          {std::numeric_limits<float>::quiet_NaN(), 32, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ug_vst_out::ComputeServicePeriod(c.rate, c.sub_block), c.period)
        << c.rate << " Hz, sub-block " << c.sub_block;
  }
}

// Records the engine time at which a panel notification reaches it.
class NotifyProbe final : public ug_base {
 public:
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<NotifyProbe>(); }
  int Open() override {
    ug_base::Open();
    SetProcess(&ug_base::SleepProcess);
    return 0;
  }
  void OnNotify(int code, int value) override {
    if (code == 42) times.push_back(master->GetNow());
  }
  std::vector<SampleTime> times;
};

// Records the engine time at which the DSP-to-GUI queue's writer side serves it.
class ServedClient final : public QueClient {
 public:
  explicit ServedClient(WvAudioMaster& engine) : engine_(engine) {}
  void QueWrite(my_output_stream& out) override {
    times.push_back(engine_.GetNow());
    out << static_cast<std::int32_t>(1) << MessageId("test") << static_cast<std::int32_t>(0);
  }
  std::vector<SampleTime> times;

 private:
  WvAudioMaster& engine_;
};

// Without host outputs the module still services the queues, at Open and once per period: a
// report waiting for room in the DSP-to-GUI queue (as a patch parameter's does) is served by the
// next service (768), with no other service running (the blocks are run here without the bench's
// own service). What the panel sends reaches the engine at the next block's start, whatever the
// period.
TEST(VstIoEdgesTest, ServicesTheQueuesEveryPeriodWithoutOutputs) {
  constexpr int kBlock = 64;  // 44100 Hz: 6 sub-blocks of 64, 384 samples
  HostIo io(kBlock, 0, 0);
  auto* probe = io.bench.Add<NotifyProbe>();
  io.bench.AttachDesignObject(probe, u"probe");
  io.bench.Start();
  EXPECT_EQ(io.out->ServicePeriod(), 384);
  WvAudioMaster& engine = io.bench.Engine();
  auto run = [&](int samples) {
    ScopedFpuGuard fpu;
    wv::AudioThreadScope audio_thread;
    for (int done = 0; done < samples; done += kBlock) engine.ProcessBlock(kBlock);
  };
  run(448);
  ServedClient report(engine);
  {
    wv::AudioThreadScope audio_thread;  // the queue's writer
    engine.GetDspToGuiQueue()->AddWaitingClient(&report);
  }
  engine.SendNotify(probe, 42, 0);
  run(640);
  ASSERT_EQ(report.times.size(), 1u);
  EXPECT_EQ(report.times[0], 768);
  ASSERT_EQ(probe->times.size(), 1u);
  EXPECT_EQ(probe->times[0], 448);
}

}  // namespace
}  // namespace vst_io_test
