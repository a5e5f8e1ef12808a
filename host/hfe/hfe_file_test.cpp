#include "host/hfe/hfe_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/hfe/mfm_track.h"

namespace sfx {
namespace {

// Two cylinders of two heads, nine 512-byte sectors numbered 1 to 9, each
// sector's bytes telling it apart.
ImdFile small_diskette(uint8_t cylinders = 2) {
  ImdFile file;
  file.comment = "two cylinders\r\n";
  for (uint8_t c = 0; c < cylinders; ++c) {
    for (uint8_t h = 0; h < 2; ++h) {
      ImdTrack track{IMD_MFM_250K, c, h, 2, {}};
      for (uint8_t id = 1; id <= 9; ++id) {
        ImdSector s;
        s.id = id;
        s.cylinder_id = c;
        s.head_id = h;
        s.bytes.assign(512, static_cast<uint8_t>(c * 16 + h * 8 + id));
        s.bytes[0] = 0xA1;  // the sync byte in data is no mark
        track.sectors.push_back(std::move(s));
      }
      file.tracks.push_back(std::move(track));
    }
  }
  return file;
}

HfeRecording double_density(uint8_t cylinders = 2) {
  HfeRecording how;
  how.cylinders = cylinders;
  how.heads = 2;
  return how;
}

std::vector<uint8_t> written(const ImdFile& file, const HfeRecording& how = double_density()) {
  auto bytes = write_hfe(file, how);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}

TEST(HfeFile, ReadsBackWhatItWrites) {
  const ImdFile file = small_diskette();
  const std::vector<uint8_t> bytes = written(file);
  // Header, track list, one block of comment, two tracks of 25000 bytes.
  EXPECT_EQ(bytes.size(), (3 + 2 * 49) * 512u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "HXCPICFE");
  EXPECT_EQ(bytes[12] | bytes[13] << 8, 250);
  EXPECT_EQ(bytes[512 + 2] | bytes[512 + 3] << 8, 25000);
  auto read = read_hfe(bytes);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->comment, file.comment);
  ASSERT_EQ(read->tracks.size(), file.tracks.size());
  for (size_t t = 0; t < file.tracks.size(); ++t) EXPECT_EQ(read->tracks[t], file.tracks[t]) << t;
}

TEST(HfeFile, ModeFollowsTheBitRate) {
  struct Case {
    uint16_t rate;
    uint16_t rpm;
    uint8_t mode;
  } cases[] = {{250, 300, IMD_MFM_250K}, {300, 360, IMD_MFM_300K}, {500, 300, IMD_MFM_500K}, {500, 360, IMD_MFM_500K}};
  for (const Case& c : cases) {
    HfeRecording how = double_density();
    how.kbit_per_second = c.rate;
    how.rpm = c.rpm;
    auto read = read_hfe(written(small_diskette(), how));
    ASSERT_TRUE(read.ok()) << read.error();
    for (const ImdTrack& t : read->tracks) EXPECT_EQ(t.mode, c.mode) << c.rate;
  }
}

// What a drive does not hold: the second side of a single-sided diskette,
// cylinders beyond the last formatted.
TEST(HfeFile, LeavesOutWhatHoldsNoSectors) {
  ImdFile file = small_diskette();
  std::erase_if(file.tracks, [](const ImdTrack& t) { return t.head == 1 || t.cylinder == 1; });
  auto read = read_hfe(written(file, double_density(4)));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->tracks.size(), 1u);
  EXPECT_EQ(read->tracks[0], file.tracks[0]);
}

TEST(HfeFile, KeepsWhatTheSectorsSayOfThemselves) {
  ImdFile file = small_diskette(1);
  file.tracks[0].sectors[2].deleted = true;
  file.tracks[0].sectors[3].cylinder_id = 7;
  auto read = read_hfe(written(file, double_density(1)));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->tracks[0].sectors[2].deleted);
  EXPECT_EQ(read->tracks[0].sectors[3].cylinder_id, 7);
}

TEST(HfeFile, RefusesTracksItCannotRecord) {
  HfeRecording fast = double_density();
  fast.kbit_per_second = 1000;
  auto refused = write_hfe(small_diskette(), fast);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "HFE files cannot hold a track of 1000 kbit/s at 300 rpm: its cells take 100000 bytes for both heads, "
            "more than the 65535 the file's track list can give");

  ImdFile crowded = small_diskette(1);
  for (uint8_t id = 10; id <= 12; ++id) {
    crowded.tracks[0].sectors.push_back(crowded.tracks[0].sectors[0]);
    crowded.tracks[0].sectors.back().id = id;
  }
  refused = write_hfe(crowded, double_density(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cylinder 0 head 0: its 12 sectors do not fit in one rotation of 100000 cells");
  refused = write_hfe(small_diskette(2), double_density(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cylinder 1 head 0 lies beyond the 1 cylinders and 2 heads of the file");
}

// The place of cell byte `index` of head `head` in the first track.
size_t cell_place(const std::vector<uint8_t>& file, uint8_t head, size_t index) {
  const size_t start = size_t(file[512] | file[513] << 8) * 512;
  return start + index / 256 * 512 + head * 256 + index % 256;
}

// Hostile and damaged files: one line each, naming what is wrong, never a
// read outside the file.
TEST(HfeFile, RefusesDamagedFiles) {
  const std::vector<uint8_t> good = written(small_diskette());
  // The cells of cylinder 0 head 0's first address field: gap 4a, sync,
  // index mark and gap 1 are 146 bytes, then 12 zeros and 3 A1 and FE.
  const size_t first_address_byte = 146 + 12 + 4;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    std::string message;
  } cases[] = {
      {"Truncated", [](auto& f) { f.resize(20); }, "it is shorter than an HFE file's header"},
      {"TruncatedTrack", [](auto& f) { f.erase(f.end() - 1000, f.end()); },
       "cylinder 1: its track (25000 bytes at byte 26624) runs past the end of the file"},
      {"NotHfe", [](auto& f) { f[0] = 'X'; }, "it does not start with HXCPICFE"},
      {"Revision3", [](auto& f) { std::copy_n("HXCHFEV3", 8, f.begin()); }, "revision 3"},
      {"NoTracks", [](auto& f) { f[9] = 0; }, "it holds no tracks"},
      {"ThreeHeads", [](auto& f) { f[10] = 3; }, "its header gives 3 heads"},
      {"MoreTracksThanListed", [](auto& f) { f[9] = 200; }, "cylinder 2: its track (65534 bytes"},
      {"Fm", [](auto& f) { f[11] = 2; }, "recorded in FM"},
      {"OtherEncoding", [](auto& f) { f[11] = 1; }, "its track encoding 1 is not IBM MFM"},
      {"OtherRate", [](auto& f) { f[12] = 0xE8, f[13] = 0x03; }, "its bit rate of 1000 kbit/s"},
      {"ListPastTheEnd", [](auto& f) { f[18] = 0xFF; }, "its track list (at byte 130560) lies outside the file"},
      {"TrackPastTheEnd", [](auto& f) { f[512 + 4] = 0xFF, f[512 + 5] = 0x7F; },
       "cylinder 1: its track (25000 bytes at byte 16776704) runs past the end of the file"},
      {"AddressCrc",
       [&](auto& f) { f[cell_place(f, 0, 2 * (first_address_byte + 2) + 1)] ^= 0x80; },
       "cylinder 0 head 0: an address field fails its CRC"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good;
    c.change(file);
    auto read = read_hfe(file);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_NE(read.error().find(c.message), std::string::npos) << c.name << ": " << read.error();
  }
}

TEST(HfeFile, DataThatFailsItsCrcIsAReadError) {
  std::vector<uint8_t> file = written(small_diskette());
  // Sector 1's data: its address field and gap 2, the sync and marks, then
  // 512 bytes; a data cell in the middle of them flipped.
  const size_t data_byte = 146 + 12 + 4 + 6 + 22 + 12 + 4 + 256;
  file[cell_place(file, 1, 2 * data_byte)] ^= 0x02;
  auto read = read_hfe(file);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->tracks[0].sectors[0].data_error);
  EXPECT_TRUE(read->tracks[1].sectors[0].data_error);
  EXPECT_FALSE(read->tracks[1].sectors[1].data_error);
}

// A track as another tool may write it: the cells shifted by a few, so that
// no byte of the file starts a byte of the track, and a sector running over
// the end of the rotation into its start.
TEST(MfmTrack, FindsSectorsAtAnyCellAndAcrossTheIndex) {
  ImdTrack track = small_diskette(1).tracks[0];
  auto cells = encode_mfm_track(track, {0x50}, 12500);
  ASSERT_TRUE(cells.ok());
  for (size_t shift : {3u, 4000u * 8 + 5}) {
    std::vector<uint8_t> turned(cells->size(), 0);
    const size_t count = cells->size() * 8;
    for (size_t i = 0; i < count; ++i) {
      const size_t from = (i + shift) % count;
      if ((*cells)[from / 8] >> (from % 8) & 1) turned[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    ImdTrack read;
    ASSERT_TRUE(decode_mfm_track(turned, "cylinder 0 head 0", read).ok());
    ASSERT_EQ(read.sectors.size(), 9u) << shift;
    std::vector<uint8_t> ids;
    for (const ImdSector& s : read.sectors) {
      ids.push_back(s.id);
      EXPECT_FALSE(s.data_error) << shift << " " << int(s.id);
    }
    // The order the head meets them from the start of the rotation.
    EXPECT_TRUE(std::is_permutation(ids.begin(), ids.end(), std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}.begin()));
  }
}

TEST(MfmTrack, CrcOfAnAddressField) {
  // The address mark and the field of cylinder 0 head 0 sector 1, 512 bytes.
  const uint8_t field[] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 2};
  EXPECT_EQ(floppy_crc(field), 0xCA6F);
}

}  // namespace
}  // namespace sfx
