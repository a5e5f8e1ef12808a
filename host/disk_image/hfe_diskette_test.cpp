// HFE files of packed images, as `extract` writes them: read back by the
// project's reader, by a reader of the format written here from its
// description alone, and by MAME's floptool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "diskette/write_formats.h"
#include "host/disk_image/disk_image.h"
#include "host/disk_image/formatted_diskette.h"
#include "host/pack/default_stub.h"
#include "host/pack/image_sizes.h"
#include "host/pack/payload_writer.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// Every sector different (its number and a little noise), cheap to pack.
std::vector<uint8_t> sample_image(const ImageSize& format) {
  std::vector<uint8_t> image(image_bytes_of(format));
  std::mt19937 noise(image_bytes_of(format));
  for (size_t sector = 0; sector < image.size() / 512; ++sector) {
    uint8_t* bytes = image.data() + sector * 512;
    std::fill_n(bytes, 512, static_cast<uint8_t>(sector * 7));
    bytes[0] = static_cast<uint8_t>(sector);
    bytes[1] = static_cast<uint8_t>(sector >> 8);
    for (int i = 0; i < 8; ++i) bytes[2 + noise() % 510] = static_cast<uint8_t>(noise());
  }
  // The last cylinder all filler: formatted, not stored.
  const size_t cylinder_bytes = size_t{format.heads} * format.sectors_per_track * 512;
  std::fill(image.end() - static_cast<std::ptrdiff_t>(cylinder_bytes), image.end(), FORMAT_FILLER);
  return image;
}

struct Packed {
  std::vector<uint8_t> exe;
  PayloadInfo info;
  std::vector<uint8_t> image;
};

Packed pack(const std::vector<uint8_t>& image, SectorLayout layout) {
  PackOptions options;
  options.interleave = layout.interleave;
  options.skew = layout.skew;
  options.sector_base = layout.sector_base;
  options.image_time = 0x6000;
  options.image_date = 0x1EDE;
  options.description_lines = {"Disk one"};
  auto payload = build_payload(image, options);
  EXPECT_TRUE(payload.ok()) << payload.error();
  auto exe = attach_payload(default_stub(), payload->bytes);
  auto info = read_payload_info(*exe);
  EXPECT_TRUE(info.ok()) << info.error();
  auto extracted = extract_image(*exe, *info, 0);
  EXPECT_TRUE(extracted.ok());
  return {*exe, *info, *extracted};
}

std::vector<uint8_t> hfe_of(const Packed& packed) {
  auto file = packed_image_file(packed.info, packed.image, DiskFileType::hfe);
  EXPECT_TRUE(file.ok()) << file.error();
  return file.ok() ? *file : std::vector<uint8_t>{};
}

const std::vector<SectorLayout> LAYOUTS = {{1, 0, 0}, {3, -1, 0x41}};

// img -> pack with a layout -> HFE file -> what `pack` takes from it: the
// same image, layout and description.
TEST(HfeDiskette, RoundTripsEveryStandardSize) {
  for (const ImageSize& format : image_sizes) {
    const std::vector<uint8_t> image = sample_image(format);
    for (const SectorLayout& layout : LAYOUTS) {
      const std::string name = std::string(format.name) + " interleave " + std::to_string(layout.interleave) +
                               " skew " + std::to_string(layout.skew);
      const Packed packed = pack(image, layout);
      if (format.density == 2) {
        const Status refused = check_packed_image_file(packed.info, DiskFileType::hfe);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "HFE files cannot hold the 2.88M format (36 sectors per track): its tracks at "
                                   "1 Mbit/s are longer than an HFE track can be");
        EXPECT_FALSE(packed_image_file(packed.info, packed.image, DiskFileType::hfe).ok());
        continue;
      }
      auto disk = disk_image_of_file(disk_file_kind(DiskFileType::hfe), hfe_of(packed));
      ASSERT_TRUE(disk.ok()) << name << ": " << disk.error();
      EXPECT_TRUE(disk->bytes == image) << name;
      EXPECT_EQ(disk->layout, layout) << name;
      EXPECT_EQ(disk->description, std::vector<std::string>{"Disk one"}) << name;
    }
  }
}

// A reader of the format's description, apart from the project's: the cells
// of each head as a text of 0 and 1, the three A1h syncs with their missing
// clock found as text, the bytes after them from every second cell.
struct TrackIdsSeen {
  int cylinder;
  int head;
  std::vector<int> ids;
};

std::vector<TrackIdsSeen> ids_in_file(const std::vector<uint8_t>& f) {
  const auto u16 = [&](size_t at) { return size_t(f[at] | f[at + 1] << 8); };
  const std::string sync = "0100010010001001";
  std::vector<TrackIdsSeen> seen;
  const size_t list = u16(18) * 512;
  for (int c = 0; c < f[9]; ++c) {
    const size_t start = u16(list + 4 * c) * 512;
    const size_t length = u16(list + 4 * c + 2) / 2;
    for (int h = 0; h < f[10]; ++h) {
      std::string cells;
      for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = f[start + i / 256 * 512 + h * 256 + i % 256];
        for (int bit = 0; bit < 8; ++bit) cells += (byte >> bit & 1) ? '1' : '0';
      }
      const auto byte_at = [&](size_t at) {
        int value = 0;
        for (int bit = 0; bit < 8; ++bit) value = value << 1 | (cells[at + 2 * bit + 1] - '0');
        return value;
      };
      TrackIdsSeen track{c, h, {}};
      for (size_t at = cells.find(sync + sync + sync); at != std::string::npos;
           at = cells.find(sync + sync + sync, at + 48)) {
        if (byte_at(at + 48) == 0xFE) track.ids.push_back(byte_at(at + 48 + 3 * 16));
      }
      seen.push_back(track);
    }
  }
  return seen;
}

TEST(HfeDiskette, EveryTrackHoldsTheLayoutsIdsInOrder) {
  for (const char* size : {"160K", "1.2M", "1.44M"}) {
    const ImageSize& format = *image_size_named(size);
    for (const SectorLayout& layout : LAYOUTS) {
      const Packed packed = pack(sample_image(format), layout);
      auto expected = tracks_as_formatted(packed.info.header, packed.image);
      ASSERT_TRUE(expected.ok());
      const std::vector<TrackIdsSeen> seen = ids_in_file(hfe_of(packed));
      ASSERT_EQ(seen.size(), expected->size()) << size;
      for (size_t t = 0; t < seen.size(); ++t) {
        std::vector<int> ids;
        for (const RecordedSector& s : (*expected)[t].sectors) ids.push_back(s.id);
        EXPECT_EQ(seen[t].ids, ids) << size << " cylinder " << seen[t].cylinder << " head " << seen[t].head;
      }
    }
  }
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// MAME's floptool takes the files for HFE and reads every sector. Its
// version 0.251 loads no HFE file of 40 cylinders (the same file of 80
// cylinders with 40 in its header fails too, and so do other rates, speeds,
// step and interface modes), so it reads back the 80-cylinder sizes only.
TEST(HfeDiskette, FloptoolReadsTheFiles) {
  if (std::system("command -v floptool >/dev/null 2>&1") != 0) GTEST_SKIP() << "floptool (mame-tools) is not installed";
  const fs::path dir = fs::temp_directory_path() / ("sfx_hfe_floptool_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const ImageSize& format : image_sizes) {
    if (format.density == 2) continue;  // refused: see RoundTripsEveryStandardSize
    const char* size = format.name;
    const std::vector<uint8_t> image = sample_image(format);
    const Packed packed = pack(image, {1, 0, 0});
    const std::vector<uint8_t> hfe = hfe_of(packed);
    const fs::path in = dir / "disk.hfe";
    const fs::path out = dir / "disk.img";
    fs::remove(out);
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(hfe.data()), std::streamsize(hfe.size()));
    const std::string identify = "floptool identify '" + in.string() + "' | grep -q ' hfe '";
    EXPECT_EQ(std::system(identify.c_str()), 0) << size << ": not identified as HFE";
    if (format.cylinders < 80) continue;
    const std::string convert =
        "floptool flopconvert hfe pc '" + in.string() + "' '" + out.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << size;
    EXPECT_TRUE(read_file(out) == image) << size;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sfx
