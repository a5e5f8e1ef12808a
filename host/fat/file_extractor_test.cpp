// Copying files out of a diskette image: the same tree as mcopy writes, and
// nothing outside the output folder whatever the names on the diskette say.
#include "host/fat/file_extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>

#include "testing/fat_test_images.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using namespace sfx::testing;

// One path of a tree, as compared between this program's output and mcopy's: its contents or
// "<folder>", and its modification time.
struct TreeEntry {
  std::string bytes;  // "<folder>" for a folder
  time_t mtime;
  bool operator==(const TreeEntry&) const = default;
};

// Every file and folder below `root`, with contents and times.
std::map<std::string, TreeEntry> tree_of(const fs::path& root) {
  // Keys are paths relative to root, so two trees in different places can compare equal.
  std::map<std::string, TreeEntry> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st{};
    // lstat gives a link's own time instead of its target's.
    lstat(e.path().c_str(), &st);
    std::string bytes = "<folder>";
    if (!e.is_directory()) {
      std::ifstream in(e.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    tree[fs::relative(e.path(), root).string()] = {bytes, st.st_mtime};
  }
  return tree;
}

class FileExtractorTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, named by process and test. It holds four random files whose
  // sizes lie around sector edges: 1 byte, one 512-byte sector, 1025 bytes (one past two sectors)
  // and 40000 bytes. The fixed seed gives the same bytes on every run.
  void SetUp() override {
    if (!fat_tools_installed()) GTEST_SKIP() << "mkfs.fat and mtools are needed to make the test images";
    // With TZ=UTC, the extractor's mktime reads diskette times the way the tools wrote them, so
    // file times compare equal.
    setenv("TZ", "UTC", 1);  // the tools run in UTC too
    tzset();
    dir = fs::temp_directory_path() / ("sfx_extract_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "sandbox");
    std::mt19937 rng(11);
    for (auto [name, size] : {std::pair{"one.bin", 1}, {"sector.bin", 512}, {"edge.bin", 1025}, {"big.bin", 40000}}) {
      std::string data(static_cast<size_t>(size), '\0');
      for (char& c : data) c = static_cast<char>(rng());
      std::ofstream(dir / name, std::ios::binary) << data;
    }
    // Gives the source files a known time, which mcopy -m then keeps on the diskette.
    run_fat_tool(dir, "touch -d '1995-06-30 12:34:56' *.bin");
  }
  void TearDown() override { fs::remove_all(dir); }

  // A failure is reported through EXPECT and yields an empty result, so the test goes on to report
  // further mismatches.
  ExtractedFiles extract(const std::vector<uint8_t>& image, const fs::path& out, bool replace = false) {
    auto listing = list_fat_files(image);
    EXPECT_TRUE(listing.ok()) << listing.error();
    if (!listing) return {};
    // No inputs are protected, and an existing regular file is replaced only when replace is set.
    auto done = extract_fat_files(image, *listing, out, OutputRules{replace, {}});
    EXPECT_TRUE(done.ok()) << done.error();
    return done.ok() ? *done : ExtractedFiles{};
  }

  // Only `out` may appear in the sandbox, and no temporary file anywhere.
  void expect_nothing_outside(const fs::path& out) {
    // Matches names shaped like ".name.AbC123": a leading dot, anything, then a dot and six
    // letters or digits. This is the shape treated as a leftover temporary file.
    static const std::regex TEMPORARY_NAME(R"(\..*\.[A-Za-z0-9]{6})");
    const fs::path sandbox = dir / "sandbox";
    // The first component of out below the sandbox, for example "out" for sandbox/out/new; every
    // entry found must start with it.
    const fs::path top = *out.lexically_relative(sandbox).begin();
    for (const auto& e : fs::recursive_directory_iterator(sandbox)) {
      EXPECT_EQ(*e.path().lexically_relative(sandbox).begin(), top) << "written outside: " << e.path();
      EXPECT_FALSE(std::regex_match(e.path().filename().string(), TEMPORARY_NAME)) << "temporary file left: " << e.path();
    }
  }

  static std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }

  fs::path dir;
};

// The same image is copied recursively by mcopy -s -m -n into a reference tree, and the two trees
// must match in names, bytes and file times. BIG.BIN is marked hidden and must still be written.
TEST_F(FileExtractorTest, WritesTheTreeMcopyWrites) {
  const auto image = make_fat_image(
      dir, "tree.img", 1440, "-n TREE",
      "mmd -i IMG ::/DOCS ::/DOCS/DEEP '::/My Folder' && mcopy -m -i IMG big.bin ::/BIG.BIN && "
      "mcopy -m -i IMG edge.bin '::/DOCS/A long name.txt' && mcopy -m -i IMG one.bin '::/DOCS/DEEP/caf\u00E9 cr\u00E8me.txt' && "
      "mcopy -m -i IMG sector.bin '::/My Folder/notes' && mattrib -i IMG +h ::/BIG.BIN");
  ASSERT_FALSE(image.empty());
  fs::create_directories(dir / "mcopy");
  ASSERT_EQ(run_fat_tool(dir, "mcopy -s -m -n -i tree.img '::/*' mcopy/"), 0);

  // Neither out nor new exists yet, so both must be created.
  const fs::path out = dir / "sandbox" / "out" / "new";  // made with its parent
  const ExtractedFiles done = extract(image, out);
  EXPECT_EQ(done.skipped, std::vector<std::string>{});
  EXPECT_EQ(done.files, 4u);
  // DOCS, DOCS/DEEP and My Folder, all of them new.
  EXPECT_EQ(done.folders, 3u);
  // That is 41538 bytes in all.
  EXPECT_EQ(done.bytes, 40000u + 1025 + 1 + 512);
  auto ours = tree_of(out);
  auto theirs = tree_of(dir / "mcopy");
  for (auto* tree : {&ours, &theirs})  // mcopy leaves folder times as they fall
    for (auto& [path, e] : *tree)
      if (e.bytes == "<folder>") e.mtime = 0;
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(ours["BIG.BIN"].mtime, 804515696) << "1995-06-30 12:34:56, as the diskette keeps it";
}

// Each of the six 13-character long names takes a single long-name piece followed by its short
// entry, which puts piece i at root + 64 * i. The characters of each piece are then overwritten in
// place with a dangerous name.
TEST_F(FileExtractorTest, NamesThatCouldLeaveTheFolderAreRefused) {
  // Long names of 13 characters fill one piece; each is then rewritten.
  const char* const names[] = {"name1-abcdefg", "name2-abcdefg", "name3-abcdefg",
                               "name4-abcdefg", "name5-abcdefg", "name6-abcdefg"};
  std::string commands;
  for (const char* n : names) commands += std::string(commands.empty() ? "" : " && ") + "mcopy -i IMG one.bin ::/" + n;
  commands += " && mcopy -i IMG one.bin ::/PLAIN.TXT && mcopy -i IMG one.bin ::/KEEP.TXT";
  std::vector<uint8_t> image = make_fat_image(dir, "evil.img", 1440, "", commands);
  ASSERT_FALSE(image.empty());
  const size_t root = root_offset(image);
  const std::u16string evil[] = {u"..", u"../../escape", u"a\\b", u"\x1B[2Jbell\a", u".", u"\u202Egnp.exe"};
  for (size_t i = 0; i < std::size(evil); ++i) {
    // Each file takes 32 bytes for its piece and 32 for its short entry.
    uint8_t* piece = image.data() + root + i * 64;  // each name: one piece, then its 8.3 entry
    // Byte 11 of a directory entry is its attribute, and 0x0F marks a long-name piece; this checks
    // the assumed layout.
    ASSERT_EQ(piece[11], 0x0F);
    // The offsets, within a piece, of its 13 UTF-16 characters, each stored low byte first.
    const size_t slots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t k = 0; k < 13; ++k) {
      // The name is followed by one 0 and then 0xFFFF padding. For example, ".." fills slots 0 and
      // 1, puts 0 in slot 2 and 0xFFFF in slots 3 to 12.
      const char16_t c = k < evil[i].size() ? evil[i][k] : k == evil[i].size() ? 0 : 0xFFFF;
      piece[slots[k]] = static_cast<uint8_t>(c);
      piece[slots[k] + 1] = static_cast<uint8_t>(c >> 8);
    }
  }
  // Byte 2 of the padded short name turns "PLAIN" into "PL/IN", which puts a slash inside a short
  // name.
  const size_t plain = find_entry(image, root, 512, "PLAIN   TXT");
  image[plain + 2] = '/';  // "PL/IN.TXT"

  const fs::path out = dir / "sandbox" / "out";
  const ExtractedFiles done = extract(image, out);
  // Only KEEP.TXT stays untouched. Seven entries are refused: the six long names and PL/IN.TXT.
  EXPECT_EQ(done.files, 1u) << joined(done.skipped);
  EXPECT_TRUE(fs::exists(out / "KEEP.TXT"));
  EXPECT_EQ(done.skipped.size(), 7u) << joined(done.skipped);
  for (const std::string& line : done.skipped) EXPECT_NE(line.find("not written: its name"), std::string::npos) << line;
  // The escape character must not reach the messages, and the right-to-left override must be shown
  // as the text <U+202E>.
  EXPECT_EQ(joined(done.skipped).find('\x1B'), std::string::npos) << "names are shown safely";
  EXPECT_NE(joined(done.skipped).find("<U+202E>gnp.exe: not written: its name holds <U+202E>"), std::string::npos)
      << joined(done.skipped);
  expect_nothing_outside(out);
}

// Whatever already has a name the diskette holds is kept, --force or not,
// unless it is a regular file: a link is never followed nor replaced, a
// device or FIFO never written into or replaced.
TEST_F(FileExtractorTest, OnlyRegularFilesAreEverReplaced) {
  // Next to each diskette name, something already sits in out: a regular file, a file where a
  // folder belongs, links to a folder and to a file outside, a FIFO, a folder where a file belongs
  // and, as root, a character device.
  const auto image = make_fat_image(dir, "keep.img", 1440, "",
                                    "mmd -i IMG ::/SUB ::/FILEDIR && mcopy -i IMG one.bin ::/SUB/INNER.TXT && "
                                    "mcopy -i IMG one.bin ::/FILEDIR/INNER.TXT && mcopy -i IMG big.bin ::/BIG.BIN && "
                                    "mcopy -i IMG edge.bin ::/LINKED.BIN && mcopy -i IMG one.bin ::/FIFO && "
                                    "mcopy -i IMG one.bin ::/NULL && mcopy -i IMG one.bin ::/FOLDER && "
                                    "mcopy -i IMG one.bin ::/NEW.BIN");
  ASSERT_FALSE(image.empty());
  const fs::path out = dir / "sandbox" / "out";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(out / "FOLDER");
  fs::create_directories(elsewhere);
  std::ofstream(out / "BIG.BIN") << "mine";
  std::ofstream(out / "FILEDIR") << "a file where the diskette has a folder";
  std::ofstream(elsewhere / "target") << "not yours";
  fs::create_symlink(elsewhere, out / "SUB");
  fs::create_symlink(elsewhere / "target", out / "LINKED.BIN");
  ASSERT_EQ(mkfifo((out / "FIFO").c_str(), 0644), 0);
  // A character device can be made only by root. Otherwise NULL is simply a new name and gets
  // written as an ordinary file.
  const bool root = geteuid() == 0 && mknod((out / "NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  // Fragments expected among the skipped lines. with_force is false only for BIG.BIN's line,
  // because with --force that file is replaced rather than skipped.
  struct Kept {
    const char* line;  // of the skipped lines
    bool with_force;
  } kept[] = {
      {"out/BIG.BIN exists already; use --force to replace it", false},
      {"SUB: not written (nor anything it holds): ", true},
      {"/out/SUB is a symbolic link, not a folder: left as it is", true},
      {"/out/FILEDIR is a file, not a folder: left as it is", true},
      {"/out/LINKED.BIN is a symbolic link, not a regular file: left as it is", true},
      {"/out/FIFO is a FIFO, not a regular file: left as it is", true},
      {"/out/FOLDER is a directory, not a regular file: left as it is", true},
      {"/out/NULL is a character device, not a regular file: left as it is", true},
  };
  // The same folder is extracted twice, first without replace and then with it. NEW.BIN is removed
  // after each round so that it is written fresh.
  for (const bool force : {false, true}) {
    const ExtractedFiles done = extract(image, out, force);
    const std::string skipped = joined(done.skipped);
    // NEW.BIN, with --force BIG.BIN too; NULL where no device could be made.
    EXPECT_EQ(done.files, (force ? 2u : 1u) + (root ? 0u : 1u)) << skipped;
    EXPECT_EQ(done.skipped.size(), (force ? 5u : 6u) + (root ? 1u : 0u)) << skipped;
    for (const Kept& k : kept) {
      if (std::string(k.line).find("NULL") != std::string::npos && !root) continue;
      if (force && !k.with_force) continue;
      EXPECT_NE(skipped.find(k.line), std::string::npos) << k.line << " in\n" << skipped;
    }
    size_t hints = 0;
    // Counts every "--force" in the skipped text: only the existing regular file should suggest
    // it, and with force on nothing should.
    for (size_t at = skipped.find("--force"); at != std::string::npos; at = skipped.find("--force", at + 1)) ++hints;
    EXPECT_EQ(hints, force ? 0u : 1u) << "only an existing regular file is pointed at --force:\n" << skipped;
    EXPECT_TRUE(fs::is_symlink(out / "LINKED.BIN"));
    EXPECT_TRUE(fs::is_symlink(out / "SUB"));
    EXPECT_TRUE(fs::is_fifo(out / "FIFO"));
    EXPECT_TRUE(fs::is_directory(out / "FOLDER") && fs::is_empty(out / "FOLDER"));
    if (root) {
      EXPECT_TRUE(fs::is_character_file(out / "NULL"));
    }
    std::ifstream target(elsewhere / "target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "not yours");
    // INNER.TXT would appear here if the link SUB had been followed.
    EXPECT_FALSE(fs::exists(elsewhere / "INNER.TXT"));
    fs::remove(out / "NEW.BIN");
  }
  // After the second round, BIG.BIN holds the diskette's 40000 bytes instead of "mine".
  EXPECT_EQ(fs::file_size(out / "BIG.BIN"), 40000u) << "a regular file is replaced with --force";
  expect_nothing_outside(out);
}

TEST_F(FileExtractorTest, DamagedFilesAreLeftOutAndTheRestWritten) {
  std::vector<uint8_t> image = make_fat_image(
      dir, "damaged.img", 1440, "", "mcopy -i IMG big.bin ::/BIG.BIN && mcopy -i IMG edge.bin ::/EDGE.BIN");
  ASSERT_FALSE(image.empty());
  // Byte 26 of a directory entry is the low byte of its first cluster.
  const uint32_t big = image[find_entry(image, root_offset(image), 512, "BIG     BIN") + 26];
  // Points the table entry of cluster big+6 back at big+2, so a chain that passes through big+6
  // loops.
  set_fat_entry(image, big + 6, big + 2);
  const fs::path out = dir / "sandbox" / "out";
  const ExtractedFiles done = extract(image, out);
  EXPECT_EQ(done.files, 1u);
  ASSERT_EQ(done.skipped.size(), 1u);
  EXPECT_NE(done.skipped[0].find("BIG.BIN: not written: its cluster chain loops back"), std::string::npos)
      << done.skipped[0];
  // The looping file is not written even in part, while EDGE.BIN is written whole.
  EXPECT_FALSE(fs::exists(out / "BIG.BIN"));
  EXPECT_EQ(fs::file_size(out / "EDGE.BIN"), 1025u);
  expect_nothing_outside(out);
}

// Random damage to the tables of a small image: reading and writing must end,
// inside the output folder (and, under the sanitizers, inside every buffer).
TEST_F(FileExtractorTest, SurvivesRandomDamage) {
  const auto good = make_fat_image(dir, "small.img", 360, "",
                                   "mmd -i IMG ::/A ::/A/B && mcopy -i IMG edge.bin '::/A/B/a long name.bin' && "
                                   "mcopy -i IMG big.bin ::/A/BIG.BIN && mcopy -i IMG one.bin ::/ONE");
  ASSERT_FALSE(good.empty());
  const size_t tables_end = cluster_offset(good, 6);  // boot record, FATs, root folder and the first folders
  std::mt19937 rng(5);
  // Each of the 60 seeded rounds overwrites 1 to 40 random table bytes, and every fifth round also
  // cuts the image to a random length. An image the lister refuses is passed over, but any listing
  // it accepts must extract without failing and without writing outside.
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> image = good;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 40); i < n; ++i)
      image[rng() % tables_end] = static_cast<uint8_t>(rng());
    if (round % 5 == 0) image.resize(rng() % image.size());
    auto listing = list_fat_files(image);
    if (!listing) continue;
    const fs::path out = dir / "sandbox" / ("out" + std::to_string(round));
    // Replace is switched on in every even round, so both rules are exercised.
    auto done = extract_fat_files(image, *listing, out, OutputRules{round % 2 == 0, {}});
    ASSERT_TRUE(done.ok()) << done.error();
    expect_nothing_outside(out);
    fs::remove_all(out);
  }
}

}  // namespace
}  // namespace sfx
