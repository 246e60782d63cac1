/*
 * Checks which VST2 speaker arrangement is chosen for a channel count, and fixes the numeric
 * values of a few interface constants.
 */
#include <gtest/gtest.h>

#include "platform/vst2/aeffect.h"

namespace vst2_interface_test {
namespace {

using namespace wv::vst2;

TEST(Vst2Interface, ArrangementTypeFollowsTheChannelCount) {
  // The index is the channel count, so the order matters: entry 2 is stereo.
  const std::int32_t expected[] = {kSpeakerArrEmpty,   kSpeakerArrMono,    kSpeakerArrStereo,
                                   kSpeakerArr30Music, kSpeakerArr31Music, kSpeakerArr41Music,
                                   kSpeakerArr51,      kSpeakerArr61Music, kSpeakerArr71Cine,
                                   kSpeakerArr81Music, kSpeakerArr102};
  for (int channels = 0; channels <= 10; ++channels) {
    EXPECT_EQ(SpeakerArrangementTypeForChannels(channels), expected[channels]) << channels;
  }
  // Counts just outside the table, on either side, fall back to the user-defined arrangement.
  EXPECT_EQ(SpeakerArrangementTypeForChannels(11), kSpeakerArrUserDefined);
  EXPECT_EQ(SpeakerArrangementTypeForChannels(-1), kSpeakerArrUserDefined);
  EXPECT_EQ(kSpeakerArr30Music, 7);
  EXPECT_EQ(kSpeakerArr102, 28);
  EXPECT_EQ(kEffectMagic, 0x56737450);
}

}  // namespace

}  // namespace vst2_interface_test
