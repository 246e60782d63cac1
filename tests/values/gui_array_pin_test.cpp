// Array pins and the pin factory: which pin each datatype and direction makes, who hears an
// element change, and what bad voices, unconnected pins and short raw bytes do.
#include "values/gui_array_pin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "values/gui_pin_typed.h"

namespace gui_array_pin_test {
namespace {

using Log = std::vector<std::string>;
using OutFloat = GuiArrayPin<float, StoragePolicyOutput, kGuiArrayVoices>;
using InFloat = GuiArrayPin<float, StoragePolicyInput, kGuiArrayVoices>;

// Logs "name:index", so one shared log shows both who was told and in what order. The log is
// borrowed and must outlive the pin that holds the recorder.
class Recorder : public IGuiPinUpdateDelegate {
 public:
  Recorder(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  void OnPinUpdate(int index) override { log_->push_back(name_ + ":" + std::to_string(index)); }

 private:
  std::string name_;
  Log* log_;
};

// The result stays -1 unless exactly four bytes come back, so an expected 0.0f means that the pin
// really handed out four zero bytes. The buffer belongs to the caller and is released with
// std::free.
float ReadFloat(IGuiPin& pin, int voice) {
  void* data = nullptr;
  int size = -1;
  pin.GetValueRaw(&data, &size, voice);
  float value = -1.0f;
  if (size == 4) std::memcpy(&value, data, 4);
  std::free(data);
  return value;
}

void WriteFloat(IGuiPin& pin, float value, int voice) { pin.SetValueRaw(&value, 4, voice); }

TEST(GuiPinFactory, MakesThePinOfEachCodeDirectionAndPolyphony) {
  struct Case {
    int code;
    bool made;
    int datatype;
  };
  // Code 0 yields a pin of datatype 8, the same as code 8; the other codes that make a pin keep
  // their own number.
  const Case cases[] = {{-1, false, 0}, {0, true, 8},   {1, true, 1},  {2, false, 0}, {3, true, 3},
                        {4, true, 4},   {5, false, 0},  {6, true, 6},  {7, false, 0}, {8, true, 8},
                        {9, false, 0},  {10, true, 10}, {11, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ClassFactory* factory = GetGuiPinFactory(c.code);
    // This has to be an ASSERT, since a missing factory would be dereferenced by Create below.
    ASSERT_EQ(factory != nullptr, c.made);
    if (!c.made) continue;
    // Direction 8 stands for a value that is neither 0 nor 1: only 1 makes an output, and the rest
    // come out as inputs with direction 0.
    for (int direction : {0, 1, 8}) {
      for (bool is_array : {false, true}) {
        std::unique_ptr<IGuiPin> pin(factory->Create(direction, is_array));
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->GetDatatype(), c.datatype);
        EXPECT_EQ(pin->GetDirection(), direction == 1 ? 1 : 0);
        // An output pin is also a feature and an input pin a control, so these casts tell the two
        // sides apart without naming the value type.
        const bool is_output = dynamic_cast<generic_feature*>(pin.get()) != nullptr;
        const bool is_input = dynamic_cast<generic_control*>(pin.get()) != nullptr;
        EXPECT_EQ(is_output, direction == 1);
        EXPECT_EQ(is_input, direction != 1);
        const bool single = dynamic_cast<GuiPinOut<int>*>(pin.get()) != nullptr ||
                            dynamic_cast<GuiPinIn<int>*>(pin.get()) != nullptr ||
                            dynamic_cast<GuiPinOut<float>*>(pin.get()) != nullptr ||
                            dynamic_cast<GuiPinIn<float>*>(pin.get()) != nullptr;
        // The casts above try int and float pins only, so the single-or-array check is limited to
        // the codes whose pins they can recognise.
        if (c.code == 0 || c.code == 8 || c.code == 6) {
          EXPECT_EQ(single, !is_array);
        }
      }
    }
  }
}

struct ArrayPair {
  ArrayPair() {
    out.AddUpdateDelegate(new Recorder("out", &log));
    in1.AddUpdateDelegate(new Recorder("in1", &log));
    in2.AddUpdateDelegate(new Recorder("in2", &log));
    in1.ConnectTo(&out);
    in2.ConnectTo(&out);
    // Connecting already told both inputs about 128 voices each; clearing leaves only what a test
    // itself causes.
    log.clear();
  }
  // Declared before the pins so that it is destroyed after them, because their recorders point to
  // it.
  Log log;
  OutFloat out;
  InFloat in1;
  InFloat in2;
};

TEST(GuiArrayPin, ConnectingTellsEveryVoiceAscending) {
  Log log;
  OutFloat out;
  InFloat in;
  in.AddUpdateDelegate(new Recorder("a", &log));
  in.AddUpdateDelegate(new Recorder("b", &log));
  EXPECT_TRUE(in.ConnectTo(&out));
  // 128 voices times two delegates. Voices form the outer loop and delegates the inner one, so
  // voice 3 fills entries 6 and 7.
  ASSERT_EQ(log.size(), 256u);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(log[2 * i], "a:" + std::to_string(i));
    EXPECT_EQ(log[2 * i + 1], "b:" + std::to_string(i));
  }
}

TEST(GuiArrayPin, OutputWriteTellsObserversOncePerChangeNeverItsOwnDelegates) {
  ArrayPair p;
  WriteFloat(p.out, 0.5f, 7);
  // The same value again adds no entry, which is why each input appears once below.
  WriteFloat(p.out, 0.5f, 7);
  EXPECT_EQ(p.log, (Log{"in1:7", "in2:7"}));
  EXPECT_EQ(ReadFloat(p.in2, 7), 0.5f);
  EXPECT_EQ(ReadFloat(p.out, 6), 0.0f);
}

TEST(GuiArrayPin, InputWriteTellsTheOutputsDelegatesEvenWhenUnchanged) {
  ArrayPair p;
  // Unlike assigning to a single-value input pin, a raw write also tells the writing input, here
  // in1, and the output's own delegates come last.
  WriteFloat(p.in1, 0.25f, 127);
  EXPECT_EQ(p.log, (Log{"in1:127", "in2:127", "out:127"}));
  p.log.clear();
  WriteFloat(p.in1, 0.25f, 127);
  // The value did not change, so the inputs stay silent, yet the output's delegate still hears the
  // write.
  EXPECT_EQ(p.log, (Log{"out:127"}));
  EXPECT_EQ(ReadFloat(p.out, 127), 0.25f);
}

TEST(GuiArrayPin, BadVoicesUnconnectedInputsAndTextChangeNothing) {
  ArrayPair p;
  // 128 is the first index past the last voice, 127. Writes there are dropped, while reads still
  // give four zero bytes.
  for (int voice : {128, -1, 1 << 30}) {
    WriteFloat(p.out, 1.0f, voice);
    WriteFloat(p.in1, 1.0f, voice);
    EXPECT_EQ(ReadFloat(p.out, voice), 0.0f);
    EXPECT_EQ(ReadFloat(p.in1, voice), 0.0f);
  }
  p.out.SetValueFromText(u"3");
  p.in1.SetValueFromText(u"3");
  EXPECT_TRUE(p.log.empty());
  EXPECT_EQ(ReadFloat(p.out, 0), 0.0f);

  InFloat lone;
  WriteFloat(lone, 2.0f, 3);
  EXPECT_EQ(ReadFloat(lone, 3), 0.0f);
  EXPECT_FALSE(lone.IsConnected());
  // Joined to a single-value pin, an array input observes it but has no storage.
  GuiPinOut<float> single;
  // The value types match, so the join succeeds, but IsConnected() reports whether there is array
  // storage behind the input and stays false.
  EXPECT_TRUE(lone.ConnectTo(&single));
  EXPECT_FALSE(lone.IsConnected());
  WriteFloat(lone, 2.0f, 3);
  EXPECT_EQ(single.GetValue(), 0.0f);
}

TEST(GuiArrayPin, ShortRawBytesAreZeroExtendedAndTextRoundTrips) {
  GuiArrayPin<int, StoragePolicyOutput, kGuiArrayVoices> out;
  const unsigned char one_byte = 0x7F;
  // Only one of the four bytes is supplied; the others count as zero, so the element reads
  // 0x0000007F.
  out.SetValueRaw(&one_byte, 1, 2);
  EXPECT_EQ(out.GetElement(2), 0x7F);

  GuiArrayPin<std::u16string, StoragePolicyOutput, kGuiArrayVoices> text_out;
  GuiArrayPin<std::u16string, StoragePolicyInput, kGuiArrayVoices> text_in;
  text_in.ConnectTo(&text_out);
  const std::u16string word = u"Saw";
  // Sizes are in bytes: three char16_t units make 6, with no terminator counted in either
  // direction.
  text_in.SetValueRaw(word.data(), 6, 5);
  EXPECT_EQ(text_out.GetElement(5), u"Saw");
  void* data = nullptr;
  int size = 0;
  text_in.GetValueRaw(&data, &size, 5);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::memcmp(data, word.data(), 6), 0);
  std::free(data);
}

TEST(GuiArrayPin, EitherSideMayGoFirst) {
  Log log;
  auto out = std::make_unique<OutFloat>();
  auto in = std::make_unique<InFloat>();
  in->AddUpdateDelegate(new Recorder("in", &log));
  in->ConnectTo(out.get());
  out.reset();
  EXPECT_FALSE(in->IsConnected());
  WriteFloat(*in, 1.0f, 0);  // ignored, no storage
  // The input survived its output and can be joined to a new one; this time the input is destroyed
  // first and must leave the output's list.
  out = std::make_unique<OutFloat>();
  in->ConnectTo(out.get());
  in.reset();
  EXPECT_FALSE(out->HasSubscribers());
  // Re-pointing leaves the old output.
  OutFloat a, b;
  InFloat watcher;
  watcher.ConnectTo(&a);
  watcher.ConnectTo(&b);
  EXPECT_FALSE(a.HasSubscribers());
  EXPECT_TRUE(b.IsSubscribed(&watcher));
}

TEST(GuiPinDisconnectDelegate, CallsItsTargetOnlyWhenThePinLosesItsConnection) {
  struct Target {
    int calls = 0;
    bool Gone() {
      ++calls;
      return true;
    }
  } target;
  Log log;
  GuiPinOut<int> out;
  GuiPinIn<int> in;
  // The target's answer of true marks the disconnect as handled. Plain updates, such as the one
  // from SetValue below, do not call it.
  in.AddUpdateDelegate(new GuiPinDisconnectDelegate(&target, &Target::Gone));
  in.AddUpdateDelegate(new Recorder("after", &log));
  in.ConnectTo(&out);
  out.SetValue(3, nullptr);
  EXPECT_EQ(target.calls, 0);
  out.Unsubscribe(&in);  // the linking step's way of leaving a value
  in.Disconnect();
  // Leaving takes two calls, one on each side, but the target is called just once.
  EXPECT_EQ(target.calls, 1);
  EXPECT_EQ(log, (Log{"after:0", "after:0"}));  // the walk stopped at the answering delegate
}

}  // namespace
}  // namespace gui_array_pin_test
