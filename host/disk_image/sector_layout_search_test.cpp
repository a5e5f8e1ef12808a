/*
 * Checks find_sector_layout against tracks built with the same sector-order code the program
 * formats with. It covers layouts found as given, equivalent layouts returned in their preferred
 * form, a named layout chosen over an equivalent one, and every 9-sector interleave and skew
 * reproduced. It also covers tracks lacking the format's last sector and the error raised for each
 * kind of bad numbering. Errors are matched by substring.
 */
#include "host/disk_image/sector_layout_search.h"

#include <gtest/gtest.h>

#include "diskette/sector_layout.h"

namespace sfx {
namespace {

// The ids of every track as the program formats them.
std::vector<TrackIds> formatted_tracks(uint8_t n, uint8_t heads, uint8_t cylinders, SectorLayout layout) {
  // Thirty-six entries hold the largest format in these cases, the 36-sector one.
  uint8_t order[36];
  uint8_t ids[36];
  build_sector_order(order, n, layout.sector_base, layout.interleave);
  std::vector<TrackIds> tracks;
  for (uint8_t c = 0; c < cylinders; ++c) {
    for (uint8_t h = 0; h < heads; ++h) {
      // Tracks are pushed cylinder by cylinder, then head by head, so index t is cylinder t /
      // heads, head t % heads.
      track_sector_ids(order, n, layout.skew, heads, c, h, ids);
      tracks.push_back({c, h, std::vector<uint8_t>(ids, ids + n)});
    }
  }
  return tracks;
}

TEST(SectorLayoutSearch, FindsTheLayoutOfEachFormat) {
  struct Case {
    uint8_t n, heads, cylinders;
    // found is the preferred form the search returns. For example, {17, -18, 0} comes back as {17,
    // 0, 0} because skew -18 on 18 sectors gives skew 0's ids.
    SectorLayout given, found;
  } cases[] = {
      {9, 2, 40, {1, 0, 0}, {1, 0, 0}},
      {9, 2, 40, {3, -2, 128}, {3, -2, 128}},
      {9, 2, 40, {2, 4, 0}, {2, 4, 0}},
      {9, 1, 40, {3, 2, 7}, {3, 2, 7}},
      {15, 2, 80, {4, -3, 0}, {4, -3, 0}},
      {18, 2, 80, {3, 0, 0x40}, {3, 0, 0x40}},
      {18, 2, 80, {17, -18, 0}, {17, 0, 0}},
      {36, 2, 80, {5, 7, 219}, {5, 7, 219}},
      // Layouts that give the same ids come back in their preferred form.
      {9, 2, 40, {0, 0, 0}, {1, 0, 0}},
      {9, 2, 40, {9, 9, 0}, {1, 0, 0}},
      {9, 2, 40, {10, -9, 5}, {1, 0, 5}},
      {9, 1, 40, {2, -3, 0}, {2, 3, 0}},
  };
  for (const Case& c : cases) {
    const auto tracks = formatted_tracks(c.n, c.heads, c.cylinders, c.given);
    auto found = find_sector_layout(tracks, c.n, c.heads);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, c.found) << int(c.n) << " sectors, interleave " << int(c.given.interleave) << " skew "
                               << int(c.given.skew);
  }
}

// Of the layouts that give the ids, the one a file names.
TEST(SectorLayoutSearch, NamedLayoutComesFirstWhenItGivesTheIds) {
  struct Case {
    uint8_t heads;
    // given builds the tracks, named is offered, and found is expected. {0, 9, 4} lies outside the
    // search's range but is accepted as named because interleave 0 ≤ n + 1 and skew 9 ≤ n.
    SectorLayout given, named, found;
  } cases[] = {
      {1, {2, -3, 0}, {2, -3, 0}, {2, -3, 0}},
      {2, {0, 9, 4}, {0, 9, 4}, {0, 9, 4}},
      {2, {10, -9, 4}, {0, 9, 4}, {0, 9, 4}},
      {2, {3, 2, 4}, {3, -2, 4}, {3, 2, 4}},  // named, but not what the tracks hold
      {2, {3, 2, 4}, {3, 2, 5}, {3, 2, 4}},   // another base
      {2, {1, 0, 0}, {11, 0, 0}, {1, 0, 0}},  // beyond n + 1
  };
  for (const Case& c : cases) {
    const auto tracks = formatted_tracks(9, c.heads, 40, c.given);
    auto found = find_sector_layout(tracks, 9, c.heads, c.named);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, c.found) << int(c.named.interleave) << " " << int(c.named.skew);
  }
}

// Whatever the layout, the one found gives the same ids on every track.
TEST(SectorLayoutSearch, EveryNineSectorLayoutIsReproduced) {
  for (uint8_t heads : {1, 2}) {
    // These ranges go beyond the search's interleave 1 to 9. The test compares the ids that the
    // found layout rebuilds, not the layouts themselves, since the preferred form may differ from
    // the given one.
    for (int interleave = 0; interleave <= 10; ++interleave) {
      for (int skew = -9; skew <= 9; ++skew) {
        const SectorLayout given{static_cast<uint8_t>(interleave), static_cast<int8_t>(skew), 3};
        const auto tracks = formatted_tracks(9, heads, 40, given);
        auto found = find_sector_layout(tracks, 9, heads);
        ASSERT_TRUE(found.ok()) << found.error();
        const auto again = formatted_tracks(9, heads, 40, *found);
        for (size_t t = 0; t < tracks.size(); ++t)
          ASSERT_EQ(again[t].ids, tracks[t].ids) << "interleave " << interleave << " skew " << skew;
      }
    }
  }
}

// A diskette of 8-sector tracks, as a 9-sector format gives them without its
// ninth sector.
TEST(SectorLayoutSearch, TracksWithoutTheFormatsLastSectors) {
  auto tracks = formatted_tracks(9, 1, 40, {2, 1, 0});
  // Erasing id 9 leaves ids 1 to 8 in the layout's order, which track_matches accepts by skipping
  // the layout's ninth id.
  for (TrackIds& t : tracks) std::erase(t.ids, 9);
  auto found = find_sector_layout(tracks, 9, 1);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, (SectorLayout{2, 1, 0}));
}

TEST(SectorLayoutSearch, RefusesNumberingsNoLayoutGives) {
  // With two heads, track index t is cylinder t / 2, head t % 2. For example, index 5 names
  // cylinder 2 head 1 in the messages below.
  const auto good = formatted_tracks(9, 2, 40, {3, 2, 0});
  auto with = [&](size_t track, std::vector<uint8_t> ids) {
    auto tracks = good;
    tracks[track].ids = std::move(ids);
    return tracks;
  };
  struct Case {
    const char* name;
    std::vector<TrackIds> tracks;
    // Only a leading or inner part of the error is given; the loop below looks for it with find.
    std::string message;
  } cases[] = {
      {"Duplicate", with(5, {1, 2, 3, 4, 5, 6, 7, 8, 8}), "cylinder 2 head 1: sector 8 appears twice"},
      {"Outside", with(3, {1, 2, 3, 4, 5, 6, 7, 8, 10}), "cylinder 1 head 1: sector 10 lies outside sectors 1 to 9"},
      {"Missing", with(3, {1, 2, 3, 4, 6, 7, 8, 9}), "cylinder 1 head 1: sector 5 is missing"},
      {"EightInOrder", with(2, {1, 2, 3, 4, 5, 6, 7, 8}), "cylinder 1 head 0: no interleave, skew and sector base"},
      {"BelowTheBase", with(4, {0, 1, 2, 3, 4, 5, 6, 7, 8}), "cylinder 2 head 0: sector 0 lies outside sectors 1 to 9"},
      {"Empty", with(1, {}), "cylinder 0 head 1 holds no sectors"},
      {"MoreThanTheFormat", with(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), "cylinder 0 head 1 has 10 sectors"},
      {"SectorZero", with(0, {0, 1, 2, 3, 4, 5, 6, 7, 8}), "cylinder 0 head 0: sector 0 cannot be numbered"},
      {"PastFFh", with(0, {248, 249, 250, 251, 252, 253, 254, 255}), "leave no room for 9 sector numbers"},
      {"TwoIdsSwapped", with(7, {9, 1, 2, 3, 4, 5, 6, 8, 7}),
       "cylinder 3 head 1: no interleave, skew and sector base give its sector order (9 1 2 3 4 5 6 8 7) after the "
       "tracks before it"},
      {"FirstTrackUnlike", with(0, {2, 1, 3, 4, 5, 6, 7, 8, 9}), "cylinder 0 head 0: no interleave"},
  };
  for (const Case& c : cases) {
    auto found = find_sector_layout(c.tracks, 9, 2);
    ASSERT_FALSE(found.ok()) << c.name;
    EXPECT_NE(found.error().find(c.message), std::string::npos) << c.name << ": " << found.error();
  }
}

}  // namespace
}  // namespace sfx
