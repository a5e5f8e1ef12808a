/*
 * Tests how a header and a decoding result turn into a storage kind for each track, and the SVG
 * the map draws from them. The small header formats 4 cylinders on 2 heads and stores 2 of them,
 * so it gives 8 tracks: the first 4 take their kind from the reading and the last 4 must be
 * not_stored. In the track reports the third value is a signed block length: positive means LZ,
 * negative means run-coded, and exactly the negated track length plus two means as-is. The SVG
 * test picks out each track group and its id texts with regexes, then checks the sector order
 * under interleave and skew, the storage names and one title's wording.
 */
#include "host/map/diskette_map.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace sfx {
namespace {

// A 360K-sized header: 9 sectors, 2 heads, 4 cylinders of which 2 are stored.
ImageHeader small_header() {
  // Value-initialised, so sector_base, skew and every field not set below start at 0.
  ImageHeader h{};
  // 4608 bytes; AS_IS below and the 50.0% title in the SVG test both depend on this track length.
  h.track_bytes = 9 * 512;
  h.sectors_per_track = 9;
  h.heads = 2;
  h.format_cylinders = 4;
  // Two stored cylinders on two heads give the 4 tracks that each case's expected list covers.
  h.data_cylinders = 2;
  h.interleave = 1;
  h.drive_type = 1;  // 360K
  return h;
}

// One reading, paired with the kinds expected for the stored tracks only.
struct StorageCase {
  const char* name;
  DataReading reading;
  std::vector<TrackStorage> expected;  // the stored tracks; the rest are never stored
};

class TrackStorageOf : public ::testing::TestWithParam<StorageCase> {};

TEST_P(TrackStorageOf, EachStoredTrack) {
  const ImageHeader h = small_header();
  const std::vector<MapTrack> tracks = track_storage(h, GetParam().reading);
  // 4 formatted cylinders times 2 heads.
  ASSERT_EQ(tracks.size(), 8u);
  for (size_t i = 0; i < tracks.size(); ++i) {
    // Tracks come cylinder by cylinder with the heads alternating, so track 5 is cylinder 2, head
    // 1.
    EXPECT_EQ(tracks[i].cylinder, i / 2);
    EXPECT_EQ(tracks[i].head, i % 2);
    // The first data_cylinders * heads = 4 tracks come from the case; the rest must be not_stored.
    const TrackStorage expected = i < 4 ? GetParam().expected[i] : TrackStorage::not_stored;
    EXPECT_EQ(tracks[i].storage, expected) << "track " << i;
  }
}

// The magnitude is the track plus a 2-byte item head. AS_IS + 1 is a run-coded block one byte
// shorter than that, so it counts as run_length, not as_is.
constexpr int16_t AS_IS = -(9 * 512 + 2);  // one literal item holding the whole track

// The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Readings, TrackStorageOf,
    ::testing::Values(
        StorageCase{"AllDecoded",
                    {{{0, 0, 1200}, {0, 1, -7}, {1, 0, AS_IS}, {1, 1, AS_IS + 1}}, true, false},
                    {TrackStorage::lz, TrackStorage::run_length, TrackStorage::as_is, TrackStorage::run_length}},
        StorageCase{"NotAttempted", {{}, false, false}, std::vector<TrackStorage>(4, TrackStorage::not_read)},
        StorageCase{"DamagedSecondTrack",
                    {{{0, 0, 0}}, true, true},
                    {TrackStorage::lz, TrackStorage::damaged, TrackStorage::not_read, TrackStorage::not_read}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every slot of the picture carries its id, in physical order, and every
// track its coding and its share of the track.
TEST(DisketteMap, SlotsCarryTheIdsInPhysicalOrder) {
  // Interleave 2, ids from 0x41 + 1 and a skew of one slot per cylinder; the expected order is
  // worked out below.
  ImageHeader h = small_header();
  h.interleave = 2;
  h.sector_base = 0x41;
  h.skew = 1;
  // By its signed lengths this reading gives LZ, run-length, as-is and LZ for the four stored
  // tracks, as the storages map below checks.
  const DataReading reading{{{0, 0, 2304}, {0, 1, -9}, {1, 0, AS_IS}, {1, 1, 100}}, true, false};
  auto svg = diskette_map_svg(h, reading);
  ASSERT_TRUE(svg.ok()) << svg.error();
  // Group 5 is matched lazily up to the first closing tag, so this pattern assumes a track group
  // holds no nested group.
  const std::regex track(R"re(<g class="track" data-cylinder="(\d+)" data-head="(\d+)" data-storage="([a-z-]+)"><title>([^<]*)</title>(.*?)</g>)re");
  const std::regex id(R"re(<text class="id"[^>]*>(\d+)</text>)re");
  // By cylinder and head: the picture draws one side after the other.
  using Track = std::pair<int, int>;
  std::map<Track, std::vector<int>> ids;
  std::map<std::pair<int, int>, std::string> storages, titles;
  for (auto t = std::sregex_iterator(svg->begin(), svg->end(), track); t != std::sregex_iterator(); ++t) {
    const std::pair<int, int> at{std::stoi((*t)[1]), std::stoi((*t)[2])};
    const std::string slots = (*t)[5];
    for (auto s = std::sregex_iterator(slots.begin(), slots.end(), id); s != std::sregex_iterator(); ++s)
      ids[at].push_back(std::stoi((*s)[1]));
    storages[at] = (*t)[3];
    titles[at] = (*t)[4];
  }
  // Not-stored tracks are drawn as well, so all 8 tracks appear, not only the 4 that are stored.
  ASSERT_EQ(ids.size(), 8u);
  // Interleave 2 from 42h: 1 6 2 7 3 8 4 9 5, turned by one slot per cylinder.
  const std::vector<int> cylinder0{0x42, 0x47, 0x43, 0x48, 0x44, 0x49, 0x45, 0x4A, 0x46};
  EXPECT_EQ(ids[Track(0, 0)], cylinder0);
  EXPECT_EQ(ids[Track(0, 1)], cylinder0);
  // Cylinder 1 is cylinder 0 turned right by one slot: 0x46, 0x42, 0x47, and so on.
  std::vector<int> cylinder1(cylinder0.end() - 1, cylinder0.end());
  cylinder1.insert(cylinder1.end(), cylinder0.begin(), cylinder0.end() - 1);
  EXPECT_EQ(ids[Track(1, 0)], cylinder1) << "a positive skew turns the order once per cylinder";
  EXPECT_EQ(ids[Track(1, 1)], cylinder1);
  const std::map<std::pair<int, int>, std::string> expected{
      {{0, 0}, "lz"},         {{0, 1}, "run-length"}, {{1, 0}, "as-is"},      {{1, 1}, "lz"},
      {{2, 0}, "not-stored"}, {{2, 1}, "not-stored"}, {{3, 0}, "not-stored"}, {{3, 1}, "not-stored"}};
  EXPECT_EQ(storages, expected);
  // 2304 of the track's 4608 bytes is 50.0%.
  EXPECT_EQ(titles[Track(0, 0)], "cylinder 0 head 0: LZ block of 2304 bytes, 50.0% of the track's 4608");
}

TEST(DisketteMap, RefusesAHeaderTheProgramWouldNotWrite) {
  ImageHeader h = small_header();
  // An interleave of 200 is far above a 9-sector track, so the header fails the program's own
  // checks before the empty reading is used.
  h.interleave = 200;
  EXPECT_FALSE(diskette_map_svg(h, {}).ok());
}

}  // namespace
}  // namespace sfx
