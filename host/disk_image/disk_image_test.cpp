/*
 * Tests reading diskette images in several ways. Packed images are recorded as ImageDisk files and
 * read back to the same bytes, layout and date. ImageDisk files built the way an imaging tool
 * writes them are read, and each flaw the payload cannot carry is refused, naming the track or
 * sector. The file's content, and then its name, picks how it is read. Images come from
 * sample_image, are packed with a chosen layout, extracted, and recorded by packed_image_file.
 */
#include "host/disk_image/disk_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "diskette/write_formats.h"
#include "host/imd/imd_file.h"
#include "host/pack/default_stub.h"
#include "host/pack/image_sizes.h"
#include "host/pack/payload_writer.h"
#include "host/util/files.h"

namespace sfx {
namespace {

// Every sector different: one repeated byte after its own number, and a
// little noise; the last two cylinders are all format filler, so that the
// packer stores fewer cylinders than it formats.
std::vector<uint8_t> sample_image(const ImageSize& format) {
  std::vector<uint8_t> image(image_bytes_of(format));
  // Seeding with the image size makes the noise the same on every run for a given format.
  std::mt19937 noise(image_bytes_of(format));
  // Example: sector 300 is filled with 300 × 7 mod 256 = 52, starts with bytes 2Ch 01h, and has
  // one noise byte somewhere in offsets 2 to 501.
  for (size_t sector = 0; sector < image.size() / 512; ++sector) {
    uint8_t* bytes = image.data() + sector * 512;
    std::fill_n(bytes, 512, static_cast<uint8_t>(sector * 7));
    bytes[0] = static_cast<uint8_t>(sector);
    bytes[1] = static_cast<uint8_t>(sector >> 8);
    bytes[2 + noise() % 500] = static_cast<uint8_t>(noise());
  }
  // Bytes of one cylinder: heads × sectors per track × 512.
  const size_t cylinder_bytes = size_t{format.heads} * format.sectors_per_track * 512;
  std::fill(image.end() - static_cast<std::ptrdiff_t>(2 * cylinder_bytes), image.end(), FORMAT_FILLER);
  return image;
}

struct Packed {
  std::vector<uint8_t> exe;
  PayloadInfo info;
};

// Packs with the layout and a fixed date, time and description, then reads the payload info back
// from the program.
Packed pack(const std::vector<uint8_t>& image, SectorLayout layout) {
  PackOptions options;
  options.interleave = layout.interleave;
  options.skew = layout.skew;
  options.sector_base = layout.sector_base;
  options.image_time = 0x6000;  // 12:00:00
  options.image_date = 0x1EDE;  // 1995-06-30
  // The second line holds bytes outside printable ASCII, which the ImageDisk comment shows as '?'.
  options.description_lines = {"Disk one", "caf\x82 \x1A"};
  auto payload = build_payload(image, options);
  EXPECT_TRUE(payload.ok()) << payload.error();
  auto exe = attach_payload(default_stub(), payload->bytes);
  auto info = read_payload_info(*exe);
  EXPECT_TRUE(info.ok()) << info.error();
  return {*exe, *info};
}

std::vector<uint8_t> extracted(const Packed& packed) {
  auto image = extract_image(packed.exe, packed.info, 0);
  EXPECT_TRUE(image.ok()) << image.error();
  return *image;
}

std::vector<uint8_t> imd_of(const Packed& packed) {
  auto file = packed_image_file(packed.info, extracted(packed), DiskFileType::imagedisk);
  EXPECT_TRUE(file.ok()) << file.error();
  // An empty file on failure lets the reading test fail, instead of dereferencing an error.
  return file.ok() ? *file : std::vector<uint8_t>{};
}

// img -> pack with a layout -> ImageDisk file -> what `pack` takes from that
// file: the same image and layout (and date).
TEST(DiskImage, RoundTripsEverySizeImageDiskHolds) {
  for (const ImageSize& format : image_sizes) {
    // 2.88M is skipped: ImageDisk has no mode for its 1 Mbit/s rate, as a later test checks.
    if (std::string(format.name) == "2.88M") continue;
    const std::vector<uint8_t> image = sample_image(format);
    // Layouts are {interleave, skew, sector base}: the plain one, and one with a negative skew and
    // base 128, so its ids run 129 upward.
    std::vector<SectorLayout> layouts = {{1, 0, 0}, {3, -2, 128}};
    if (format.heads == 1) layouts.push_back({0, 8, 0x40});  // one of several layouts that give the same ids
    for (const SectorLayout layout : layouts) {
      const std::string name = std::string(format.name) + " interleave " + std::to_string(layout.interleave) + " skew " +
                               std::to_string(layout.skew);
      // The whole path: pack, extract, record as ImageDisk, and read back.
      auto disk = disk_image_from_imd(imd_of(pack(image, layout)));
      ASSERT_TRUE(disk.ok()) << name << ": " << disk.error();
      EXPECT_TRUE(disk->bytes == image) << name;
      ASSERT_TRUE(disk->layout.has_value()) << name;
      // The same layout must come back; the file's comment names it, and the reader hands that
      // layout to the search.
      EXPECT_EQ(*disk->layout, layout) << name;
      ASSERT_TRUE(disk->stamp.has_value()) << name;
      EXPECT_EQ(disk->stamp->date, 0x1EDE);
      EXPECT_EQ(disk->stamp->time, 0x6000);
    }
  }
}

// A 9-sector image whose ninth sectors hold only filler is no 8-sector one,
// though its diskette is the same.
TEST(DiskImage, NinthSectorsOfFillerStayNineSectorImages) {
  for (const char* size : {"180K", "360K"}) {
    const ImageSize& format = *image_size_named(size);
    std::vector<uint8_t> image = sample_image(format);
    // Fills the ninth sector of every track, index track × 9 + 8, with format filler.
    for (size_t track = 0; track < image.size() / (9 * 512); ++track)
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>((track * 9 + 8) * 512), 512, FORMAT_FILLER);
    // The comment names 180K or 360K, so image_size_of keeps nine sectors per track and the filler
    // comes back as image data.
    auto disk = disk_image_from_imd(imd_of(pack(image, {1, 0, 0})));
    ASSERT_TRUE(disk.ok()) << disk.error();
    EXPECT_TRUE(disk->bytes == image) << size;
  }
}

TEST(DiskImage, FileRecordsTheTracksAsTheProgramFormatsThem) {
  const ImageSize& format = image_sizes[0];  // 160K: one head, 8 of 9 sectors
  ASSERT_STREQ(format.name, "160K");
  // Interleave 1, skew 2: track 0 starts at id 1, track 1 at id 8, track 2 at id 6, as ids()
  // checks below.
  auto file = parse_imd(imd_of(pack(sample_image(format), {1, 2, 0})));
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->version, "1.17");
  EXPECT_EQ(file->stamp, (ImdStamp{1995, 6, 30, 12, 0, 0}));
  EXPECT_EQ(file->comment, "sfxdisk 160K image, interleave 1, skew 2, sector base 0\r\nDisk one\r\ncaf? ?\r\n");
  // One head and 40 cylinders, all of them formatted, though only 38 hold data.
  ASSERT_EQ(file->tracks.size(), 40u);
  for (const ImdTrack& t : file->tracks) {
    EXPECT_EQ(t.head, 0);
    EXPECT_EQ(t.mode, IMD_MFM_250K);
    EXPECT_EQ(t.size_code, 2);
    ASSERT_EQ(t.sectors.size(), 9u);
    // Formatted and never written: the ninth sector, which no image sector
    // goes to, and the cylinders without data.
    for (const ImdSector& s : t.sectors) {
      if (s.id == 9 || t.cylinder >= 38) {
        EXPECT_EQ(s.fill, FORMAT_FILLER) << int(t.cylinder) << " " << int(s.id);
      }
    }
  }
  // Cylinder 2, sector 2: the image's 18th sector.
  const std::vector<uint8_t> image = sample_image(format);
  // Track 2's ids are 6 7 8 9 1 2 …, so id 2 sits at index 5. Its image sector is cylinder 2 × 8 +
  // (2 − 1) = 17, which is bytes 17 × 512 up to 18 × 512.
  const ImdSector& written = file->tracks[2].sectors[5];
  ASSERT_EQ(written.id, 2);
  EXPECT_TRUE(written.bytes == std::vector<uint8_t>(image.begin() + 17 * 512, image.begin() + 18 * 512));
  const auto ids = [&](size_t track) {
    std::vector<int> out;
    for (const ImdSector& s : file->tracks[track].sectors) out.push_back(s.id);
    return out;
  };
  EXPECT_EQ(ids(0), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(ids(1), (std::vector<int>{8, 9, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(ids(2), (std::vector<int>{6, 7, 8, 9, 1, 2, 3, 4, 5}));
}

TEST(DiskImage, ModeIsTheFormatsDataRateInTheImagesDrive) {
  struct Case {
    const char* size;
    uint8_t mode;
  } cases[] = {{"360K", IMD_MFM_250K}, {"720K", IMD_MFM_250K}, {"1.2M", IMD_MFM_500K}, {"1.44M", IMD_MFM_500K}};
  for (const Case& c : cases) {
    const ImageSize& format = *image_size_named(c.size);
    auto file = parse_imd(imd_of(pack(sample_image(format), {1, 0, 0})));
    ASSERT_TRUE(file.ok());
    for (const ImdTrack& t : file->tracks) ASSERT_EQ(t.mode, c.mode) << c.size;
  }
}

TEST(DiskImage, TwoPointEightyEightIsRefusedBeforeDecoding) {
  // The last image size is 2.88M.
  const ImageSize& format = image_sizes[IMAGE_SIZE_COUNT - 1];
  ASSERT_STREQ(format.name, "2.88M");
  // The contents do not matter: the refusal comes from the header alone.
  const Packed packed = pack(std::vector<uint8_t>(image_bytes_of(format), 0), {1, 0, 0});
  const Status checked = check_packed_image_file(packed.info, DiskFileType::imagedisk);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(),
            "ImageDisk files cannot hold the 2.88M format (36 sectors per track): it is recorded at 1 Mbit/s, for "
            "which ImageDisk has no mode");
  // A raw image of the same program is accepted.
  EXPECT_TRUE(check_packed_image_file(packed.info, DiskFileType::raw).ok());
  EXPECT_FALSE(packed_image_file(packed.info, extracted(packed), DiskFileType::imagedisk).ok());
}

// A 360K diskette as an imaging tool records it: 40 cylinders, two heads,
// nine sectors numbered 1 to 9 in order.
ImdFile plain_360k(uint8_t sectors = 9) {
  ImdFile file;
  // A leap day with an odd number of seconds, to test the DOS stamp derived from it.
  file.stamp = ImdStamp{1988, 2, 29, 23, 59, 58};
  for (uint8_t c = 0; c < 40; ++c) {
    for (uint8_t h = 0; h < 2; ++h) {
      // Mode 300K; check_track refuses only FM modes, so any MFM mode is read.
      ImdTrack track{IMD_MFM_300K, c, h, 2, {}};
      for (uint8_t id = 1; id <= sectors; ++id) {
        ImdSector s;
        s.id = id;
        s.cylinder_id = c;
        s.head_id = h;
        // Every byte is cylinder + head + id except the first, which is zeroed, so no sector is
        // one repeated byte.
        s.bytes.assign(512, static_cast<uint8_t>(c + h + id));
        s.bytes[0] = 0;
        track.sectors.push_back(std::move(s));
      }
      file.tracks.push_back(std::move(track));
    }
  }
  return file;
}

Result<DiskImage> read_back(const ImdFile& file) {
  // Writes the ImdFile as ImageDisk bytes and reads them back through the same checks a real file
  // meets.
  auto bytes = write_imd(file);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return disk_image_from_imd(*bytes);
}

TEST(DiskImage, ReadsAnImagingToolsFiles) {
  auto disk = read_back(plain_360k());
  ASSERT_TRUE(disk.ok()) << disk.error();
  // 40 cylinders × 2 heads × 9 sectors × 512 bytes = 368640.
  ASSERT_EQ(disk->bytes.size(), 368640u);
  EXPECT_EQ(*disk->layout, (SectorLayout{1, 0, 0}));
  EXPECT_EQ(disk->stamp->date, ((1988 - 1980) << 9 | 2 << 5 | 29));
  // DOS stores seconds in two-second units, so 58 seconds is stored as 29.
  EXPECT_EQ(disk->stamp->time, (23 << 11 | 59 << 5 | 29));
  // Cylinder 1 head 0 is track 2, so the sector's index is 2 × 9 + 4, and its byte 1 holds 1 + 0 +
  // 5 = 6.
  EXPECT_EQ(disk->bytes[(2 * 9 + 4) * 512 + 1], 1 + 0 + 5);  // cylinder 1, head 0, sector 5

  // Eight-sector tracks: a 320K image, formatted by the program with nine.
  disk = read_back(plain_360k(8));
  ASSERT_TRUE(disk.ok()) << disk.error();
  // 40 × 2 × 8 × 512 = 327680: with no size named in the comment, eight-sector tracks give the
  // 320K size.
  EXPECT_EQ(disk->bytes.size(), 327680u);

  // A date that DOS cannot keep leaves the image without one.
  ImdFile undated = plain_360k();
  // 1979 falls before the first year a DOS date can hold.
  undated.stamp = ImdStamp{1979, 12, 31, 0, 0, 0};
  disk = read_back(undated);
  ASSERT_TRUE(disk.ok());
  EXPECT_FALSE(disk->stamp.has_value());
}

TEST(DiskImage, RefusesWhatThePayloadCannotExpress) {
  struct Case {
    const char* name;
    std::function<void(ImdFile&)> change;
    std::string message;
  } cases[] = {
      {"Fm", [](ImdFile& f) { f.tracks[7].mode = IMD_FM_250K; }, "cylinder 3 head 1 is recorded in FM"},
      {"MixedSectorSizes",
       [](ImdFile& f) {
         f.tracks[10].size_code = 3;
         for (ImdSector& s : f.tracks[10].sectors) s.bytes.resize(1024);
       },
       "cylinder 5 head 0 has sectors of 1024 bytes; the program writes 512-byte sectors only"},
      {"MissingTrack", [](ImdFile& f) { f.tracks.erase(f.tracks.begin() + 15); }, "cylinder 7 head 1 is missing"},
      {"TrackTwice", [](ImdFile& f) { f.tracks.push_back(f.tracks[4]); }, "cylinder 2 head 0 appears twice"},
      {"FewerSectors", [](ImdFile& f) { f.tracks[9].sectors.pop_back(); },
       "cylinder 4 head 1 has 8 sectors, cylinder 0 head 0 has 9"},
      {"DuplicateId", [](ImdFile& f) { f.tracks[12].sectors[3].id = 3; }, "cylinder 6 head 0: sector 3 appears twice"},
      {"MissingId", [](ImdFile& f) { f.tracks[12].sectors[3].id = 12; },
       "cylinder 6 head 0: sector 12 lies outside sectors 1 to 9"},
      {"NoLayoutGivesIt", [](ImdFile& f) { std::swap(f.tracks[19].sectors[0], f.tracks[19].sectors[1]); },
       "cylinder 9 head 1: no interleave, skew and sector base give its sector order (2 1 3 4 5 6 7 8 9)"},
      {"Unreadable",
       [](ImdFile& f) {
         f.tracks[2].sectors[4].has_data = false;
         f.tracks[2].sectors[4].bytes.clear();
       },
       "cylinder 1 head 0: sector 5 holds no data"},
      {"Deleted", [](ImdFile& f) { f.tracks[2].sectors[4].deleted = true; }, "sector 5 has a deleted-data mark"},
      {"DataError", [](ImdFile& f) { f.tracks[2].sectors[4].data_error = true; }, "sector 5 was read with a data error"},
      {"OtherAddress", [](ImdFile& f) { f.tracks[17].sectors[0].cylinder_id = 9; },
       "cylinder 8 head 1: sector 1 is addressed as cylinder 9 head 1"},
      {"NoStandardSize",
       [](ImdFile& f) {
         for (int h = 0; h < 2; ++h) {
           // Copies of cylinder 0's two tracks, renumbered as cylinder 40, make 41 cylinders, a
           // geometry with no standard size.
           f.tracks.push_back(f.tracks[h]);
           f.tracks.back().cylinder = 40;
           for (ImdSector& s : f.tracks.back().sectors) s.cylinder_id = 40;
         }
       },
       "its tracks (41 cylinders, 2 heads, 9 sectors per track) hold no standard diskette image"},
      {"NoTracks", [](ImdFile& f) { f.tracks.clear(); }, "it holds no tracks"},
      {"EmptyTrack", [](ImdFile& f) { f.tracks[0].sectors.clear(); }, "cylinder 0 head 0 holds no sectors"},
  };
  // plain_360k orders tracks cylinder by cylinder, two heads each, so track index i is cylinder i
  // / 2, head i % 2: index 7 is cylinder 3 head 1, and index 15 is cylinder 7 head 1.
  for (const Case& c : cases) {
    ImdFile file = plain_360k();
    c.change(file);
    auto disk = read_back(file);
    ASSERT_FALSE(disk.ok()) << c.name;
    // Each message is matched as a part of the error, which may say more.
    EXPECT_NE(disk.error().find(c.message), std::string::npos) << c.name << ": " << disk.error();
  }
}

// The file's kind by its content, whatever its name (disk_file_types.h).
TEST(DiskImage, ReadsAFileAsItsContentSays) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "sfx_disk_image_files";
  std::filesystem::create_directories(dir);
  // Starts like an ImageDisk header but stops short; it is written under both an .IMD and an .img
  // name.
  const std::vector<uint8_t> broken = {'I', 'M', 'D', ' ', '1'};
  ASSERT_TRUE(write_output((dir / "BROKEN.IMD").string(), broken, OutputRules{true, {}}).ok());
  ASSERT_TRUE(write_output((dir / "broken.img").string(), broken, OutputRules{true, {}}).ok());
  const std::vector<uint8_t> plain = {0xEB, 0x3C, 0x90, 'I', 'M', 'D', ' '};
  ASSERT_TRUE(write_output((dir / "plain.imd").string(), plain, OutputRules{true, {}}).ok());
  for (const char* name : {"BROKEN.IMD", "broken.img"}) {
    auto imd = read_disk_image(dir / name);
    ASSERT_FALSE(imd.ok()) << name;
    // Both names get the ImageDisk reader's error, so the content chose the reader, not the .img
    // extension.
    EXPECT_EQ(imd.error(), (dir / name).string() + ": the header and comment are not ended by a 1Ah byte");
  }
  // No magic bytes: the name decides.
  auto named = read_disk_image(dir / "plain.imd");
  ASSERT_FALSE(named.ok());
  EXPECT_NE(named.error().find("plain.imd: "), std::string::npos) << named.error();
  ASSERT_TRUE(write_output((dir / "plain.img").string(), plain, OutputRules{true, {}}).ok());
  // Under an .img name, the same bytes are a raw image, kept as they are and with no layout.
  auto raw = read_disk_image(dir / "plain.img");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->bytes, plain);
  EXPECT_FALSE(raw->layout.has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sfx
