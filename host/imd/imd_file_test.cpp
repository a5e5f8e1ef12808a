/*
 * Tests the IMD reader and writer against one sample built twice: once as an ImdFile and once as
 * the bytes the format lays out field by field. Writing the structure must give exactly those
 * bytes, and reading the bytes must give the structure back. Further tests cover a one-value
 * sector stored compressed, variants of the header line, damaged inputs whose error text must name
 * the fault and its place, and files the writer must refuse.
 */
#include "host/imd/imd_file.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A sector with the given address field. has_data stays true and both fill and bytes stay empty,
// so each caller sets one of them or clears has_data.
ImdSector sector(uint8_t id, uint8_t cylinder, uint8_t head) {
  ImdSector s;
  s.id = id;
  s.cylinder_id = cylinder;
  s.head_id = head;
  return s;
}

// Two tracks with every kind of record: compressed, normal, absent, and a
// compressed one with a deleted-data mark and a data error whose address
// field names another cylinder.
ImdFile sample_file() {
  ImdFile file;
  file.stamp = ImdStamp{1994, 3, 5, 9, 7, 30};
  file.comment = "hi\r\n";
  // Size code 0 means 128-byte sectors, which matches the 128-byte normal record below. The track
  // is head 1, and every sector's address names that same cylinder and head, so no maps are
  // written for it.
  ImdTrack first{IMD_MFM_250K, 0, 1, 0, {}};
  first.sectors.push_back(sector(2, 0, 1));
  first.sectors.back().fill = 0xE5;
  first.sectors.push_back(sector(1, 0, 1));
  for (int i = 0; i < 128; ++i) first.sectors.back().bytes.push_back(static_cast<uint8_t>(i));
  first.sectors.push_back(sector(3, 0, 1));
  first.sectors.back().has_data = false;
  ImdTrack second{IMD_MFM_500K, 1, 0, 0, {}};
  second.sectors.push_back(sector(1, 7, 0));
  second.sectors.back().deleted = true;
  second.sectors.back().data_error = true;
  second.sectors.back().fill = 0;
  file.tracks = {first, second};
  return file;
}

// The sample's bytes, laid out field by field as the format describes them.
std::vector<uint8_t> sample_bytes() {
  // The header line, then the comment "hi\r\n", then the 1Ah that ends it. The first track record
  // follows directly after it.
  std::vector<uint8_t> b = bytes_of("IMD 1.17: 05/03/1994 09:07:30\r\nhi\r\n\x1A");
  // Track header: mode 5, cylinder 0, head 1, 3 sectors, size code 0. Then the numbering map 2, 1,
  // 3 in physical order. Record type 2 (compressed) is followed by its single byte, and type 1
  // (normal) begins a record whose 128 bytes follow.
  const std::vector<uint8_t> first = {5, 0, 1, 3, 0, /* ids */ 2, 1, 3, /* compressed */ 2, 0xE5, /* normal */ 1};
  b.insert(b.end(), first.begin(), first.end());
  for (int i = 0; i < 128; ++i) b.push_back(static_cast<uint8_t>(i));
  b.push_back(0);  // no data
  // Head byte 80h is head 0 with the cylinder map flag set, because the sector's address names
  // cylinder 7 while the track is cylinder 1. The map holds that 7, and the record's fill byte is
  // 0.
  const std::vector<uint8_t> second = {3, 1, 0x80, 1, 0, /* ids */ 1, /* cylinder map */ 7,
                                       /* deleted, error, compressed */ 8, 0};
  b.insert(b.end(), second.begin(), second.end());
  return b;
}

TEST(ImdFile, WritesEveryFieldAsTheFormatLaysItOut) {
  auto written = write_imd(sample_file());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, sample_bytes());
}

TEST(ImdFile, ReadsBackWhatItWrote) {
  auto parsed = parse_imd(sample_bytes());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const ImdFile expected = sample_file();
  EXPECT_EQ(parsed->version, "1.17");
  EXPECT_EQ(parsed->stamp, expected.stamp);
  EXPECT_EQ(parsed->comment, expected.comment);
  EXPECT_EQ(parsed->tracks, expected.tracks);
}

TEST(ImdFile, SectorOfOneRepeatedByteIsStoredCompressed) {
  ImdFile file;
  ImdTrack track{IMD_MFM_500K, 0, 0, 2, {sector(1, 0, 0)}};
  track.sectors[0].bytes.assign(512, 0xF6);
  file.tracks = {track};
  auto written = write_imd(file);
  ASSERT_TRUE(written.ok());
  // These last 8 bytes are the whole track record: mode 3, cylinder 0, head 0, one sector, size
  // code 2, id 1, then type 2 and F6h. The 512 data bytes shrink to two.
  const std::vector<uint8_t> tail(written->end() - 8, written->end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{3, 0, 0, 1, 2, 1, 2, 0xF6}));
  auto parsed = parse_imd(*written);
  ASSERT_TRUE(parsed.ok());
  uint8_t data[512];
  // The parsed sector holds only its fill, and copy_sector_bytes expands it into the 512-byte
  // buffer.
  ASSERT_TRUE(copy_sector_bytes(parsed->tracks[0].sectors[0], 512, data));
  EXPECT_EQ(std::vector<uint8_t>(data, data + 512), std::vector<uint8_t>(512, 0xF6));
}

// Each case is a header that ends at the 1Ah, with no tracks. The version is what stands before
// ':' or the line break. A date not written exactly as dd/mm/yyyy hh:mm:ss, such as "1/2/2003" or
// "yesterday", leaves stamp empty without failing the parse.
TEST(ImdFile, HeaderLines) {
  struct Case {
    std::string text;  // up to the 1Ah
    std::string version;
    std::optional<ImdStamp> stamp;
    std::string comment;
  } cases[] = {
      {"IMD 1.18: 01/02/2003 04:05:06\r\nDisk 1\r\n", "1.18", ImdStamp{2003, 2, 1, 4, 5, 6}, "Disk 1\r\n"},
      {"IMD LibDsk 1.5.9: 13/12/2026 01:41:38\r\n", "LibDsk 1.5.9", ImdStamp{2026, 12, 13, 1, 41, 38}, ""},
      {"IMD 1.17: 01/02/2003 04:05:06", "1.17", ImdStamp{2003, 2, 1, 4, 5, 6}, ""},
      {"IMD 1.17\nno date", "1.17", std::nullopt, "no date"},
      {"IMD 1.17: yesterday\r\n", "1.17", std::nullopt, ""},
      {"IMD 1.17: 1/2/2003 04:05:06\r\n", "1.17", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto parsed = parse_imd(bytes_of(c.text + "\x1A"));
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed->version, c.version) << c.text;
    EXPECT_EQ(parsed->stamp, c.stamp) << c.text;
    EXPECT_EQ(parsed->comment, c.comment) << c.text;
    EXPECT_TRUE(parsed->tracks.empty());
  }
}

TEST(ImdFile, DamagedFilesNameWhatIsWrong) {
  const std::vector<uint8_t> good = sample_bytes();
  // The offset of the first track record: the length of the header line and comment, including the
  // 1Ah.
  const size_t tracks_at = bytes_of("IMD 1.17: 05/03/1994 09:07:30\r\nhi\r\n\x1A").size();
  // The offset of track 2: track 1's 5 header bytes, 3 map bytes, 2 for the compressed record, 129
  // for the normal record (type plus 128 bytes), and 1 for the absent record.
  const size_t second_at = tracks_at + 5 + 3 + 2 + 129 + 1;
  auto changed = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)); };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  // The cuts fall at chosen points. second_at + 3 ends inside track 2's 5-byte header, + 6 ends
  // before its cylinder map byte, + 7 ends before the record type, and + 8 ends before the fill
  // byte. tracks_at + 20 leaves 9 of the normal record's 128 bytes. A sector count of 200 asks for
  // more map bytes than remain in the file.
  std::vector<Case> cases = {
      {"NoMagic", changed(2, 'X'), "does not begin with \"IMD \""},
      {"Empty", {}, "does not begin with \"IMD \""},
      {"NoCommentEnd", bytes_of("IMD 1.17: 05/03/1994 09:07:30\r\n"), "not ended by a 1Ah"},
      {"ModeSix", changed(tracks_at, 6), "track 1 (cylinder 0 head 1): mode 6 is none of 0 to 5"},
      {"HeadTwo", changed(tracks_at + 2, 2), "head byte 2 names no head"},
      {"HeadWithUnknownFlag", changed(tracks_at + 2, 0x21), "head byte 33 names no head"},
      {"SizeCodeSeven", changed(tracks_at + 4, 7), "sector size code 7 is none of 0 to 6"},
      {"RecordTypeNine", changed(tracks_at + 8, 9), "sector 2 has data record type 9"},
      {"CutInTrackHeader", cut(second_at + 3), "the file ends inside the header of track 2"},
      {"CutInMaps", cut(second_at + 6), "track 2 (cylinder 1 head 0): the file ends inside its sector maps"},
      {"CutBeforeRecord", cut(second_at + 7), "the file ends before the data of sector 1"},
      {"CutInCompressedRecord", cut(second_at + 8), "the file ends inside the data of sector 1"},
      {"CutInNormalRecord", cut(tracks_at + 20), "the file ends inside the data of sector 1"},
      {"SectorCountBeyondTheFile", changed(second_at + 3, 200), "the file ends inside its sector maps"},
  };
  std::vector<uint8_t> many = bytes_of("IMD 1.17: 05/03/1994 09:07:30\r\n\x1A");
  // Each of the 513 track headers holds zero sectors, so the file stays tiny. Only the track
  // count, one more than IMD_MAX_TRACKS, can cause the refusal.
  for (int t = 0; t < 513; ++t) many.insert(many.end(), {5, static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2), 0, 2});
  cases.push_back({"MoreTracksThanDiskettesHold", many, "more than 512 tracks"});
  for (const Case& c : cases) {
    auto parsed = parse_imd(c.bytes);
    ASSERT_FALSE(parsed.ok()) << c.name;
    // The expected text only has to appear somewhere in the error, so any wording around it does
    // not matter.
    EXPECT_NE(parsed.error().find(c.message), std::string::npos) << c.name << ": " << parsed.error();
  }
}

TEST(ImdFile, WriterRefusesWhatTheFormatCannotHold) {
  ImdFile comment = sample_file();
  // A 1Ah would end the comment early. A 127-byte sector does not match size code 0. A ':' in the
  // version could not be read back, since the reader takes the version up to the first ':'.
  comment.comment = "a\x1A" "b";
  ImdFile short_sector = sample_file();
  short_sector.tracks[0].sectors[1].bytes.pop_back();
  ImdFile version = sample_file();
  version.version = "1:17";
  for (const ImdFile& file : {comment, short_sector, version}) EXPECT_FALSE(write_imd(file).ok());
}

}  // namespace
}  // namespace sfx
