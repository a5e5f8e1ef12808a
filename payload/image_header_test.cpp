/*
 * Builds headers with encode_header_fields plus a CRC over the first 31 bytes, then reads them
 * back through an in-memory source. The tests cover fields surviving the round trip, damage
 * reports for a flipped bit, wrong magic or short file, and agreement between check_header_limits
 * and read_header on each limit case. Two MZ prefixes check where the load image ends.
 */
#include "payload/image_header.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/bytes.h"
#include "host/inspect/memory_source.h"
#include "payload/mz_image.h"
#include "payload/payload_file.h"

namespace sfx {
namespace {

// 18 sectors of 512 bytes give the 9216-byte track, which meets the track-size limit. The skew of
// -3 tests the signed byte, and key_word 1234h should come back as the starting cipher state.
ImageHeader header_1440() {
  ImageHeader h{};
  h.track_bytes = 9216;
  h.sectors_per_track = 18;
  h.heads = 2;
  h.format_cylinders = h.data_cylinders = 80;
  h.interleave = 1;
  h.skew = -3;
  h.drive_type = 4;
  h.density = 1;
  h.key_word = 0x1234;
  h.image_time = 0x4567;
  h.image_date = 0x89AB;
  return h;
}

// Storing the CRC at offset 31 makes the header read as undamaged, so only the changes a test
// makes can fail it.
std::vector<uint8_t> header_bytes(const ImageHeader& h) {
  std::vector<uint8_t> raw(HEADER_BYTES);
  encode_header_fields(h, raw.data());
  Crc16Table table{};
  store_le16(raw.data() + HEADER_CRC_SPAN, crc16(table, raw.data(), HEADER_CRC_SPAN));
  return raw;
}

struct HeaderRead {
  ImageHeader header{};
  CipherState cipher = 0;
};

// Each read uses a fresh source and CRC table, so calls share no state.
Fault read_header_from(const std::vector<uint8_t>& file, HeaderRead& s) {
  MemorySource source(file);
  Crc16Table table{};
  return read_header(source, table, s.header, s.cipher);
}

TEST(ImageHeader, FieldsSurviveEncodingAndReading) {
  auto s = std::make_unique<HeaderRead>();
  const ImageHeader h = header_1440();
  ASSERT_EQ(read_header_from(header_bytes(h), *s), Fault::none);
  EXPECT_EQ(s->header.track_bytes, 9216);
  EXPECT_EQ(s->header.skew, -3);
  EXPECT_EQ(s->header.image_date, 0x89AB);
  EXPECT_EQ(s->cipher, 0x1234) << "the cipher starts at key_word";
}

TEST(ImageHeader, AnyChangedByteOrWrongMagicOrShortReadIsDamage) {
  const auto good = header_bytes(header_1440());
  for (size_t i = 0; i < HEADER_CRC_SPAN; ++i) {
    auto bad = good;
    bad[i] ^= 0x01;
    auto s = std::make_unique<HeaderRead>();
    // The test expects header_magic for bytes 0 and 1 and header_crc for the rest, so damage to
    // the magic is reported ahead of the CRC.
    const Fault expected = i < 2 ? Fault::header_magic : Fault::header_crc;
    EXPECT_EQ(read_header_from(bad, *s), expected) << "byte " << i;
  }
  // The CRC is recomputed over the swapped magic, so only the magic test can reject it.
  auto swapped = good;
  swapped[0] = 'V';
  swapped[1] = 'Q';
  Crc16Table table{};
  store_le16(swapped.data() + HEADER_CRC_SPAN, crc16(table, swapped.data(), HEADER_CRC_SPAN));
  auto s = std::make_unique<HeaderRead>();
  EXPECT_EQ(read_header_from(swapped, *s), Fault::header_magic) << "correct CRC over a wrong magic";
  // Both a 32-byte file and an empty one are expected to report header_cut.
  EXPECT_EQ(read_header_from(std::vector<uint8_t>(good.begin(), good.end() - 1), *s), Fault::header_cut) << "truncated";
  EXPECT_EQ(read_header_from({}, *s), Fault::header_cut) << "nothing appended";
}

TEST(ImageHeader, LimitsTheProgramCanActOn) {
  struct Case {
    const char* name;
    void (*change)(ImageHeader&);
    Fault fault;
  };
  // Cases that break a limit keep track_bytes consistent where needed, so only the intended limit
  // fails.
  const Case cases[] = {
      {"good", [](ImageHeader&) {}, Fault::none},
      {"drive type 0", [](ImageHeader& h) { h.drive_type = 0; }, Fault::header_drive_type},
      {"drive type 7", [](ImageHeader& h) { h.drive_type = 7; }, Fault::header_drive_type},
      {"density 3", [](ImageHeader& h) { h.density = 3; }, Fault::header_density},
      {"no heads", [](ImageHeader& h) { h.heads = 0; }, Fault::header_heads},
      {"three heads", [](ImageHeader& h) { h.heads = 3; }, Fault::header_heads},
      {"no cylinders", [](ImageHeader& h) { h.format_cylinders = 0; }, Fault::header_cylinders},
      {"129 cylinders", [](ImageHeader& h) { h.format_cylinders = 129; }, Fault::header_cylinders},
      {"128 cylinders", [](ImageHeader& h) { h.format_cylinders = 128; }, Fault::none},
      {"no data cylinders", [](ImageHeader& h) { h.data_cylinders = 0; }, Fault::none},
      {"37 sectors", [](ImageHeader& h) { h.sectors_per_track = 37; h.track_bytes = 37 * 512; }, Fault::header_sectors_per_track},
      {"no sectors", [](ImageHeader& h) { h.sectors_per_track = 0; h.track_bytes = 0; }, Fault::header_sectors_per_track},
      {"odd track size", [](ImageHeader& h) { h.track_bytes = 9215; }, Fault::header_track_bytes},
      {"track larger than its sectors", [](ImageHeader& h) { h.track_bytes = 32757; }, Fault::header_track_bytes},
  };
  for (const Case& c : cases) {
    ImageHeader h = header_1440();
    c.change(h);
    EXPECT_EQ(check_header_limits(h), c.fault) << c.name;
    auto s = std::make_unique<HeaderRead>();
    // The same fault is expected from read_header, so it reports the limit check once the CRC and
    // magic pass.
    EXPECT_EQ(read_header_from(header_bytes(h), *s), c.fault) << c.name;
  }
}

TEST(MzImage, EndsAtPagesAndLastPageCount) {
  const uint8_t whole_pages[] = {'M', 'Z', 0, 0, 11, 0};
  const uint8_t partial_page[] = {'M', 'Z', 3, 0, 11, 0};
  const uint8_t reversed[] = {'Z', 'M', 3, 0, 11, 0};
  // A last-page count of 0 means whole pages: 11 x 512 = 5632.
  EXPECT_EQ(mz_image_end(whole_pages), 11u * 512);
  // With 3 bytes in the last page: (11 - 1) x 512 + 3 = 5123.
  EXPECT_EQ(mz_image_end(partial_page), 5123u);
  EXPECT_TRUE(has_mz_signature(partial_page));
  EXPECT_FALSE(has_mz_signature(reversed));
}

}  // namespace
}  // namespace sfx
