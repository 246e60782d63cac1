/*
 * Checks that path helpers accept both slash and backslash, and that four-character codes convert
 * to integers and back.
 */
#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "platform/text/fourcc.h"
#include "platform/text/paths.h"

namespace text_paths_test {
namespace {

TEST(Paths, BothSeparatorsAndDriveLetters) {
  EXPECT_TRUE(wv::HasDriveLetter(u"C:\\x"));
  EXPECT_TRUE(wv::HasDriveLetter(u"d:"));
  EXPECT_FALSE(wv::HasDriveLetter(u"/home"));
  EXPECT_FALSE(wv::HasDriveLetter(u"1:x"));
  EXPECT_EQ(wv::PathFileName(u"C:\\a/b\\song.mid"), u"song.mid");
  EXPECT_EQ(wv::PathFileName(u"plain"), u"plain");
  EXPECT_EQ(wv::ToNativePath(u"samples\\kick.wav"), "samples/kick.wav");
}

TEST(FourCC, PacksBigEndian) {
  // The first character lands in the highest byte, here 0x41 for A.
  static_assert(wv::FourCC("ABCD") == 0x41424344u);
  EXPECT_EQ(wv::FourCCToString(wv::FourCC("noti")), "noti");
  // The trailing zero bytes are dropped, leaving 0x61 and 0x62.
  EXPECT_EQ(wv::FourCCToString(0x61620000u), "ab");
}

}  // namespace

}  // namespace text_paths_test
