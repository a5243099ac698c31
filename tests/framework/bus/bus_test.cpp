/*
 * Checks how a bus configuration is built, searched and switched, and how channel counts map to
 * speaker masks. Buses are looked up by media type, direction and an index counted within that
 * pair. A lookup returns a snapshot that still shares its active flag with the configuration, so a
 * later switch shows through it. An unknown type or index gives an empty result or an error.
 */
#include "arvexo/framework/bus/bus.h"

#include <gtest/gtest.h>

namespace arvexo::bus {
namespace {

TEST(Bus, StereoLayout) {
  Configuration c = Stereo();
  EXPECT_EQ(c.GetBusCount(Audio, Input), 1);
  EXPECT_EQ(c.GetBusCount(Audio, Output), 1);
  EXPECT_EQ(c.GetBusCount(Event, Input), 0);
  EXPECT_EQ(c.GetBusCount(7, Input), 0);
  auto out = c.GetBusInfo(Audio, Output, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Name, "Stereo Out");
  EXPECT_EQ(out->ChannelCount, 2);
  EXPECT_EQ(out->BusType, Main);
  EXPECT_TRUE(out->DefaultActive());
  EXPECT_FALSE(c.GetBusInfo(Audio, Input, 1));
  EXPECT_FALSE(c.GetBusInfo(Audio, Input, -1));
}

TEST(Bus, SnapshotsShareTheLiveFlagButKeepTheirIsActive) {
  Configuration c = Stereo();
  auto before = c.GetBusInfo(Audio, Input, 0);
  ASSERT_TRUE(before);
  ASSERT_FALSE(c.SetBusActive(Audio, Input, 0, false));
  EXPECT_FALSE(before->Active()) << "a snapshot follows the shared flag";
  EXPECT_TRUE(before->IsActive) << "but its IsActive is the state when it was taken";
  EXPECT_TRUE(before->DefaultActive());
  auto after = c.GetBusInfo(Audio, Input, 0);
  EXPECT_FALSE(after->IsActive);
  EXPECT_TRUE(after->DefaultActive());
}

TEST(Bus, RecordWithoutSharedFlagUsesIsActive) {
  Info b;
  b.IsActive = true;
  EXPECT_TRUE(b.Active());
  EXPECT_TRUE(b.DefaultActive());
  // With no shared flag the call changes IsActive itself, and DefaultActive follows. For a bus in
  // a configuration DefaultActive stays true after switching it off.
  b.setActive(false);
  EXPECT_FALSE(b.Active());
  EXPECT_FALSE(b.DefaultActive());
}

TEST(Bus, MissingBusWrapsBusNotFound) {
  Configuration c = Stereo();
  Error err = c.SetBusActive(Event, Output, 0, true);
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(err, ErrBusNotFound));
  EXPECT_EQ(err.Message(), "bus not found: mediaType=1, direction=1, index=0");
}

TEST(Bus, FindCountsOnlyTheDirection) {
  Configuration c;
  // "side" is added third but is input 1, because the output between them is not counted. Active
  // inputs are 2 + 1 = 3 channels, and 2 once it is off.
  c.AddAudioBus(Input, 2, "main in")
      .AddAudioBus(Output, 2, "main out")
      .AddAudioBus(Input, 1, "side", Aux);
  EXPECT_EQ(c.GetBusInfo(Audio, Input, 1)->Name, "side");
  EXPECT_TRUE(c.HasSidechain());
  EXPECT_EQ(c.GetActiveInputChannelCount(), 3);
  ASSERT_FALSE(c.SetBusActive(Audio, Input, 1, false));
  EXPECT_FALSE(c.HasSidechain());
  EXPECT_EQ(c.GetActiveInputChannelCount(), 2);
}

TEST(Bus, SpeakerArrangements) {
  // Each mask has as many bits set as there are channels, up to 64. Nine channels simply take the
  // lowest nine bits, 0x1FF. From 64 on all bits are set, as shifting a 64-bit value by 64 is
  // undefined.
  const std::pair<int32_t, uint64_t> cases[] = {
      {0, 0},
      {1, 0x80000},
      {2, 0x3},
      {3, 0x7},
      {4, 0x33},
      {5, 0x37},
      {6, 0x3F},
      {7, 0x637},
      {8, 0x63F},
      {9, 0x1FF},
      {63, 0x7FFFFFFFFFFFFFFFull},
      {64, ~0ull},
      {1000, ~0ull},
  };
  for (auto [n, want] : cases) {
    auto got = speakerArrangement(n);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(*got, want) << n;
  }
  EXPECT_FALSE(speakerArrangement(-1));
}

}  // namespace
}  // namespace arvexo::bus
