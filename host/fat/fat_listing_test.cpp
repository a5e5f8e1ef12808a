// The FAT reader against mdir on images made with mkfs.fat and mcopy, on
// damaged tables and folders, and on images that hold no FAT file system.
#include "host/fat/fat_listing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "host/util/unrecovered_sector.h"
#include "testing/fat_test_images.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using namespace sfx::testing;

// Files with long and short names, accented names, hidden, system and
// read-only files, three levels of folders, sizes around the cluster size.
const char* const RICH_CONTENT =
    "mmd -i IMG ::/DOCS ::/DOCS/DEEP ::/DOCS/DEEP/DEEPER '::/My Folder' && "
    "mcopy -m -i IMG empty.bin ::/ZERO.TXT && "
    "mcopy -m -i IMG big.bin ::/big.bin && "
    "mcopy -m -i IMG sector.bin '::/DOCS/A file with a long name.txt' && "
    "mcopy -m -i IMG edge.bin '::/DOCS/DEEP/caf\u00E9 cr\u00E8me.txt' && "
    "mcopy -m -i IMG one.bin ::/DOCS/DEEP/DEEPER/README && "
    "mcopy -m -i IMG one.bin '::/\u00C9T\u00C9.TXT' && "
    "mcopy -m -i IMG sector.bin '::/My Folder/notes.txt' && "
    "mattrib -i IMG +h +s ::/ZERO.TXT && mattrib -i IMG +r ::/big.bin";

// Each test gets its own temporary folder holding random source files, and the folder is removed
// again in TearDown.
class FatListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp skips the test body too, since the images come from mkfs.fat and mtools.
    if (!fat_tools_installed()) GTEST_SKIP() << "mkfs.fat and mtools are needed to make the test images";
    // The process id and test name keep concurrent runs and different tests out of each other's
    // folder.
    dir = fs::temp_directory_path() /
          ("sfx_fat_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a previous run with the same process id and test name left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A fixed seed gives the same file contents on every run.
    std::mt19937 rng(7);
    const auto write = [&](const char* name, size_t bytes) {
      std::string data(bytes, '\0');
      for (char& c : data) c = static_cast<char>(rng());
      std::ofstream(dir / name, std::ios::binary) << data;
    };
    write("empty.bin", 0);
    write("one.bin", 1);
    write("sector.bin", 512);
    // 1025 bytes is one byte past two 512-byte sectors.
    write("edge.bin", 1025);
    write("big.bin", 40000);
    // Sets the modification times. NamesAttributesAndTimes expects big.bin's 2001-02-03 04:05:06
    // to show up in its DOS date and time words.
    run_fat_tool(dir, "touch -d '1995-06-30 12:34:56' *.bin && touch -d '2001-02-03 04:05:06' big.bin");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<uint8_t> rich_image(unsigned kilobytes = 1440, const std::string& format = "-n RICH -i 1234ABCD") {
    auto image = make_fat_image(dir, "rich.img", kilobytes, format, RICH_CONTENT);
    // EXPECT rather than ASSERT: a failure is recorded and the empty image is still returned to
    // the caller.
    EXPECT_FALSE(image.empty());
    return image;
  }

  void save(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }

  // The listing of `image`, checked against mdir's of the same bytes.
  FatListing listed_as_mdir_lists(const std::vector<uint8_t>& image, const std::string& name) {
    // The same bytes go to a file so mdir reads exactly what list_fat_files reads.
    save(name, image);
    auto listing = list_fat_files(image);
    EXPECT_TRUE(listing.ok()) << name << ": " << listing.error();
    // On failure an empty listing comes back, so the caller's checks fail rather than read a
    // missing result.
    if (!listing) return {};
    // Both listings are reduced to the same comparable form before being compared.
    const ComparableListing ours = comparable(*listing);
    const ComparableListing theirs = mdir_listing(dir, dir / name);
    EXPECT_EQ(ours, theirs) << name << "\nours:\n" << describe(ours) << "mdir:\n" << describe(theirs);
    return *listing;
  }

  // Finds an entry by path with a linear search. On a miss it records a failure and returns a
  // static empty FatFile, so the caller can still read its fields.
  const FatFile& entry(const FatListing& listing, const std::string& path) {
    for (const FatFile& f : listing.files)
      if (f.path == path) return f;
    ADD_FAILURE() << "no entry " << path;
    static const FatFile none;
    return none;
  }

  fs::path dir;
};

// The four formats give FAT12 at 360, 720 and 1440 KB. At 2880 KB, one sector per cluster pushes
// the cluster count past 4085, so the image is FAT16.
TEST_F(FatListingTest, AgreesWithMdirOnFormatsMadeByMkfs) {
  struct Case {
    const char* name;
    unsigned kilobytes;
    const char* format;
    const char* file_system;
  };
  const Case cases[] = {
      {"1440.img", 1440, "-n RICH -i 1234ABCD", "FAT12"},
      {"360.img", 360, "-i 0360", "FAT12"},
      {"720-nolabel.img", 720, "", "FAT12"},
      {"2880-fat16.img", 2880, "-F 16 -s 1 -n SIXTEEN", "FAT16"},
  };
  for (const Case& c : cases) {
    const FatListing listing = listed_as_mdir_lists(rich_image(c.kilobytes, c.format), c.name);
    EXPECT_EQ(listing.file_system, c.file_system) << c.name;
    // Four folders (DOCS, DEEP, DEEPER, My Folder) plus seven files make 11 entries.
    EXPECT_EQ(listing.files.size(), 11u) << c.name;
  }
}

TEST_F(FatListingTest, NamesAttributesAndTimes) {
  const FatListing listing = listed_as_mdir_lists(rich_image(), "rich.img");
  EXPECT_EQ(listing.volume_label, "RICH");
  ASSERT_TRUE(listing.serial_number.has_value());
  EXPECT_EQ(*listing.serial_number, 0x1234ABCDu);

  const FatFile& long_named = entry(listing, "DOCS/A file with a long name.txt");
  EXPECT_TRUE(long_named.has_long_name);
  EXPECT_EQ(long_named.short_name, "AFILEW~1.TXT");
  EXPECT_EQ(long_named.size, 512u);
  const FatFile& accented = entry(listing, "\u00C9T\u00C9.TXT");
  // The 8.3 name is stored in code page 437 bytes and is expected back as UTF-8.
  EXPECT_EQ(accented.short_name, "\u00C9T\u00C9.TXT") << "an 8.3 name in code page 437";
  EXPECT_EQ(entry(listing, "DOCS/DEEP/caf\u00E9 cr\u00E8me.txt").depth, 2u);
  EXPECT_EQ(entry(listing, "big.bin").short_name, "BIG.BIN") << "shown with its lower-case flags";
  EXPECT_EQ(fat_time_text(entry(listing, "big.bin").date, entry(listing, "big.bin").time), "2001-02-03 04:05:06");
  // 0x01 is the read-only bit set by mattrib +r.
  EXPECT_EQ(entry(listing, "big.bin").attributes & 0x01, 0x01);
  // 0x06 is the hidden bit (0x02) together with the system bit (0x04), both set by mattrib +h +s.
  EXPECT_EQ(entry(listing, "ZERO.TXT").attributes & 0x06, 0x06);
  const FatFile& folder = entry(listing, "DOCS/DEEP");
  EXPECT_TRUE(folder.is_folder);
  // parent is an index into listing.files.
  EXPECT_EQ(listing.files[static_cast<size_t>(folder.parent)].path, "DOCS");
  for (const FatFile& f : listing.files) EXPECT_EQ(f.problem, "") << f.path;

  const auto bytes = read_fat_file(rich_image(), listing, entry(listing, "DOCS/DEEP/caf\u00E9 cr\u00E8me.txt"));
  std::ifstream in(dir / "edge.bin", std::ios::binary);
  // The bytes read must equal edge.bin's 1025 bytes.
  EXPECT_EQ(bytes, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST_F(FatListingTest, DamagedChainsAreMarkedAndListedAsMdirLists) {
  const std::vector<uint8_t> good = make_fat_image(dir, "chains.img", 1440, "-n CHAINS",
                                                   "mcopy -i IMG big.bin ::/BIG.BIN && mcopy -i IMG edge.bin ::/EDGE.BIN");
  ASSERT_FALSE(good.empty());
  const size_t root = root_offset(good);
  // Byte 26 of a directory entry is the low byte of its first cluster. Only that byte is read, so
  // the start cluster is taken to be below 256.
  const uint32_t big = good[find_entry(good, root, 512, "BIG     BIN") + 26];
  const uint32_t edge = good[find_entry(good, root, 512, "EDGE    BIN") + 26];
  // With one run, clusters big+1 to big+5 are all BIG.BIN's, so the cases below can damage them by
  // offset.
  ASSERT_EQ(fat_entry(good, big + 4), big + 5) << "BIG.BIN is stored in one run";

  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&, uint32_t big, uint32_t edge);
    const char* path;
    const char* problem;
  };
  // Loop: big+4 points back to big+1, already stamped by this walk. Ends early: 0xFFF is above the
  // bad marker 0xFF7, an end marker, so the chain stops at 4 clusters. Points outside: 0xFF0 is
  // not a data cluster but is below 0xFF7. Cross-linked: EDGE.BIN's first cluster points into
  // BIG.BIN's chain, so EDGE.BIN is marked.
  const Case cases[] = {
      {"loop", [](auto& i, uint32_t b, uint32_t) { set_fat_entry(i, b + 4, b + 1); }, "BIG.BIN",
       "its cluster chain loops back to cluster " },
      {"loop onto itself", [](auto& i, uint32_t b, uint32_t) { set_fat_entry(i, b, b); }, "BIG.BIN", "loops back"},
      {"ends early", [](auto& i, uint32_t b, uint32_t) { set_fat_entry(i, b + 3, 0xFFF); }, "BIG.BIN",
       "ends at cluster", },
      {"runs into a free cluster", [](auto& i, uint32_t b, uint32_t) { set_fat_entry(i, b + 3, 0); }, "BIG.BIN",
       "which is marked free"},
      {"bad cluster", [](auto& i, uint32_t b, uint32_t) { set_fat_entry(i, b + 2, 0xFF7); }, "BIG.BIN",
       "which is marked bad"},
      {"points outside", [](auto& i, uint32_t b, uint32_t) { set_fat_entry(i, b + 2, 0xFF0); }, "BIG.BIN",
       "outside the data area"},
      {"cross-linked", [](auto& i, uint32_t b, uint32_t e) { set_fat_entry(i, e, b + 3); }, "EDGE.BIN",
       "cross-linked"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    c.damage(image, big, edge);
    const FatListing listing = listed_as_mdir_lists(image, std::string(c.name) + ".img");
    const FatFile& damaged = entry(listing, c.path);
    EXPECT_NE(damaged.problem.find(c.problem), std::string::npos) << c.name << ": " << damaged.problem;
    // A marked file keeps no clusters.
    EXPECT_TRUE(damaged.clusters.empty()) << c.name;
    // The damage must stay with the one damaged file.
    for (const FatFile& f : listing.files) {
      if (f.path != c.path) {
        EXPECT_EQ(f.problem, "") << c.name << ": " << f.path;
      }
    }
  }
  std::vector<uint8_t> loop = good;
  set_fat_entry(loop, big + 4, big + 1);
  // The loop message must name big+1, the cluster where the chain closes.
  EXPECT_NE(entry(*list_fat_files(loop), "BIG.BIN").problem.find(std::to_string(big + 1)), std::string::npos)
      << "names the cluster where the loop closes";
}

TEST_F(FatListingTest, DamagedFoldersEndWithoutHanging) {
  const std::vector<uint8_t> good =
      make_fat_image(dir, "folders.img", 1440, "-n FOLDERS",
                     "mmd -i IMG ::/OUTER ::/OUTER/INNER && mcopy -i IMG one.bin ::/OUTER/INNER/LEAF.TXT");
  ASSERT_FALSE(good.empty());
  const size_t outer_at = find_entry(good, root_offset(good), 512, "OUTER      ");
  // OUTER's first cluster, again only its low byte.
  const uint32_t outer = good[outer_at + 26];
  // Where OUTER's folder entries lie, so INNER's entry can be found and changed in place.
  const size_t outer_table = cluster_offset(good, outer);
  const size_t inner_at = find_entry(good, outer_table, 512, "INNER      ");
  ASSERT_NE(inner_at, std::string::npos);

  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&, uint32_t outer, size_t inner_at);
    const char* path;
    const char* problem;
  };
  // Holds itself: INNER starts at OUTER's cluster, already taken by OUTER's walk. Outside: bytes
  // 26 and 27 set to 0xFF and 0x0F make the start cluster 0xFFF, rejected before the walk begins.
  const Case cases[] = {
      // INNER names OUTER's cluster: a folder holding itself
      {"folder holds itself", [](auto& i, uint32_t o, size_t in) { i[in + 26] = static_cast<uint8_t>(o); },
       "OUTER/INNER", "cross-linked"},
      {"folder chain loops", [](auto& i, uint32_t o, size_t) { set_fat_entry(i, o, o); }, "OUTER", "loops back"},
      {"folder without clusters", [](auto& i, uint32_t, size_t in) { i[in + 26] = 0; }, "OUTER/INNER",
       "no clusters"},
      {"folder outside the data area", [](auto& i, uint32_t, size_t in) { i[in + 26] = 0xFF, i[in + 27] = 0x0F; },
       "OUTER/INNER", "outside the data area"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    c.damage(image, outer, inner_at);
    auto listing = list_fat_files(image);
    ASSERT_TRUE(listing.ok()) << c.name;
    const FatFile& damaged = entry(*listing, c.path);
    EXPECT_NE(damaged.problem.find(c.problem), std::string::npos) << c.name << ": " << damaged.problem;
    // Three entries at most (OUTER, INNER, LEAF.TXT): a damaged folder adds no entries of its own.
    EXPECT_LE(listing->files.size(), 3u) << c.name;
  }
}

TEST_F(FatListingTest, LongNamesCountOnlyWhenWholeAndMatching) {
  std::vector<uint8_t> image = make_fat_image(dir, "lfn.img", 1440, "", "mcopy -i IMG one.bin '::/A long name.txt'");
  ASSERT_FALSE(image.empty());
  const size_t root = root_offset(image);
  // 0x42 is the last-piece flag 0x40 with piece number 2. At 13 characters per piece, the
  // 15-character name takes two pieces.
  ASSERT_EQ(image[root], 0x42) << "the long name's two pieces come first, the last one first";
  struct Case {
    const char* name;
    size_t offset;  // from the piece's start
    uint8_t value;
  };
  // Byte 13 of a long-name piece holds the checksum of the 8.3 name. 0x43 claims three pieces
  // where only two exist.
  const Case cases[] = {
      {"checksum differs", 13, 0x00},
      {"piece count wrong", 0, 0x43},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = image;
    damaged[root + c.offset] = c.value;
    const FatListing listing = listed_as_mdir_lists(damaged, std::string(c.name) + ".img");
    ASSERT_EQ(listing.files.size(), 1u);
    EXPECT_FALSE(listing.files[0].has_long_name) << c.name;
    // With the long name rejected, the entry falls back to its 8.3 name.
    EXPECT_EQ(listing.files[0].path, "ALONGN~1.TXT") << c.name;
  }
}

TEST_F(FatListingTest, ImageCutShortMarksWhatLiesBeyond) {
  std::vector<uint8_t> image = make_fat_image(dir, "cut.img", 1440, "", "mcopy -i IMG big.bin ::/BIG.BIN");
  ASSERT_FALSE(image.empty());
  // The image now ends where cluster 10 begins, so BIG.BIN's chain runs past the end.
  image.resize(cluster_offset(image, 10));
  auto listing = list_fat_files(image);
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_NE(listing->files.at(0).problem.find("beyond the image's end"), std::string::npos) << listing->files[0].problem;
  // Cutting 100 bytes into the root folder makes FatVolume::open fail, which fails the whole
  // listing.
  image.resize(root_offset(image) + 100);
  auto no_root = list_fat_files(image);
  ASSERT_FALSE(no_root.ok());
  EXPECT_NE(no_root.error().find("ends inside its root folder"), std::string::npos) << no_root.error();
}

TEST(FatListing, ImagesWithoutFatAreToldApart) {
  std::vector<uint8_t> fat32(1474560, 0);
  const uint8_t fat32_boot[] = {0xEB, 0x58, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1', 0x00, 0x02, 1, 32, 0, 2, 0, 0,
                                0, 0, 0xF8, 0, 0, 18, 0, 2, 0, 0, 0, 0, 0, 0x40, 0x0B, 0, 0};
  std::copy(std::begin(fat32_boot), std::end(fat32_boot), fat32.begin());
  // All 0x90 except a jump byte. Bytes 11 and 12 read little-endian give 0x9090, or 37008 bytes
  // per sector.
  std::vector<uint8_t> boot_code(1474560, 0x90);
  boot_code[0] = 0xEB;
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* reason;
  };
  // The all-zero image fails at bytes per sector 0, and 100 bytes is under the 512 needed to read
  // a boot record.
  const Case cases[] = {
      {"zeros", std::vector<uint8_t>(368640, 0), "bytes per sector 0"},
      {"boot code", boot_code, "bytes per sector 37008"},
      {"FAT32", fat32, "FAT32"},
      {"too short", std::vector<uint8_t>(100, 0), "shorter than one sector"},
  };
  for (const Case& c : cases) {
    bool no_file_system = false;
    auto listing = list_fat_files(c.image, &no_file_system);
    ASSERT_FALSE(listing.ok()) << c.name;
    // Every case must set the flag that tells no file system from a damaged one.
    EXPECT_TRUE(no_file_system) << c.name;
    EXPECT_NE(listing.error().find("holds no FAT file system"), std::string::npos) << listing.error();
    EXPECT_NE(listing.error().find(c.reason), std::string::npos) << c.name << ": " << listing.error();
  }
}

// Every FAT image of the diskette corpus (make-corpus.sh), when
// SFX_CORPUS_DIR names its folder.
// A salvaged image holds a filler where tracks were not recovered: what lies
// on it is marked, and its bytes are never taken for folder entries.
TEST_F(FatListingTest, SectorsNotRecoveredMarkWhatLiesOnThem) {
  // OUTER and OUTER/INNER come first, then BIG.BIN, so the expected listings below follow that
  // order.
  const std::vector<uint8_t> good =
      make_fat_image(dir, "salvaged.img", 1440, "-n SALVAGED",
                     "mmd -i IMG ::/OUTER ::/OUTER/INNER && mcopy -i IMG one.bin ::/OUTER/INNER/LEAF.TXT && "
                     "mcopy -i IMG big.bin ::/BIG.BIN");
  ASSERT_FALSE(good.empty());
  const size_t root = root_offset(good);
  const uint32_t outer = good[find_entry(good, root, 512, "OUTER      ") + 26];
  const uint32_t big = good[find_entry(good, root, 512, "BIG     BIN") + 26];
  const std::string not_recovered = "it lies in part on a track that was not recovered";

  struct Case {
    const char* name;
    size_t lost_at;  // the 512 bytes filled
    std::vector<std::string> listed;
    std::vector<std::string> marked;
    bool root_marked;
  };
  // A lost allocation table sector marks every entry here, since each chain is read through it. A
  // lost folder table hides what OUTER holds and marks OUTER only. A lost root folder lists
  // nothing and sets root_problem instead.
  const Case cases[] = {
      {"a file's cluster", cluster_offset(good, big + 2), {"OUTER", "OUTER/INNER", "OUTER/INNER/LEAF.TXT", "BIG.BIN"},
       {"BIG.BIN"}, false},
      {"the allocation table", 512, {"OUTER", "OUTER/INNER", "OUTER/INNER/LEAF.TXT", "BIG.BIN"},
       {"OUTER", "OUTER/INNER", "OUTER/INNER/LEAF.TXT", "BIG.BIN"}, false},
      {"a folder's table", cluster_offset(good, outer), {"OUTER", "BIG.BIN"}, {"OUTER"}, false},
      {"the root folder", root, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = good;
    // Overwrites one 512-byte sector with the filler of an unrecovered track.
    fill_unrecovered(std::span(image).subspan(c.lost_at, 512));
    auto listing = list_fat_files(image);
    ASSERT_TRUE(listing.ok()) << listing.error();
    std::vector<std::string> listed, marked;
    for (const FatFile& f : listing->files) {
      listed.push_back(f.path);
      // An entry counts as marked only by the not-recovered text, not by any other problem.
      if (f.problem.find(not_recovered) != std::string::npos) marked.push_back(f.path);
    }
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(!listing->root_problem.empty(), c.root_marked) << listing->root_problem;
  }
}

TEST_F(FatListingTest, AgreesWithMdirOnTheCorpus) {
  const char* corpus = std::getenv("SFX_CORPUS_DIR");
  if (!corpus) GTEST_SKIP() << "set SFX_CORPUS_DIR to the diskette corpus to compare with mdir there";
  size_t images = 0;
  for (const auto& file : fs::directory_iterator(corpus)) {
    if (file.path().extension() != ".img") continue;
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<uint8_t> image(std::istreambuf_iterator<char>(in), {});
    // Images without a FAT boot record are passed over and not counted.
    if (!read_fat_layout(image)) continue;
    listed_as_mdir_lists(image, file.path().filename().string());
    ++images;
  }
  // Guards against a corpus folder with no FAT images.
  EXPECT_GT(images, 0u);
}

}  // namespace
}  // namespace sfx
