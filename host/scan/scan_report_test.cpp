/*
 * Checks that image names stay one plain name, and that DAT files escape names, catalogue only
 * hashed records, and merge sorted without repeats.
 */
#include "host/scan/scan_report.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

TEST(ImageFileName, IsOnePlainNameWhateverThePathHolds) {
  // Each pair is a path and its expected name. Archive parts and folders go, and the last
  // extension goes unless it starts the name. Control and non-ASCII bytes become '_', as does a
  // leading dot; an empty name becomes "image"; long names stop at 100 characters.
  const std::pair<std::string, std::string> cases[] = {
      {"GAME.EXE", "GAME.img"},
      {"dir/sub/Disk 1.exe", "Disk_1.img"},
      {"a.zip!../../evil.exe", "evil.img"},
      {"a.zip!/etc/passwd", "passwd.img"},
      {"a.lzh!DISKS\\ONE.EXE", "ONE.img"},
      {"a.zip!..", "_.img"},
      {"a.zip!.profile", "_profile.img"},
      {"a.zip!", "image.img"},
      {"a.zip!\x1b[2J\x07.exe", "__2J_.img"},
      {"a.zip!caf\xc3\xa9.exe", "caf__.img"},
      {std::string("a.zip!") + std::string(300, 'x') + ".exe", std::string(100, 'x') + ".img"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(image_file_name(path, ".img"), name) << path;
}

ScanRecord catalogued(const std::string& path, const std::string& sha1) {
  ScanRecord record;
  record.path = path;
  record.image_bytes = 163840;
  record.hashes = ImageHashes{"0badf00d", "md5", sha1, sha1, "", ""};
  return record;
}

TEST(DatFiles, MergeSortsGamesAndKeepsEachOnce) {
  ScanRecord unreadable;
  unreadable.path = "x.zip";
  unreadable.unreadable = "cut short";
  const std::string first = dat_text({catalogued("b/<&>.exe", "11"), unreadable, catalogued("d.exe", "22")});
  const std::string second = dat_text({catalogued("a.exe", "33"), catalogued("d.exe", "22")});
  EXPECT_NE(first.find("name=\"b/&lt;&amp;&gt;.exe\""), std::string::npos) << first;
  EXPECT_EQ(first.find("x.zip"), std::string::npos) << "only good images are catalogued";

  auto merged = merge_dat_texts({first, second});
  ASSERT_TRUE(merged) << merged.error();
  // The merge must equal a fresh DAT of the three distinct games in name order. This holds only if
  // the header copied from the first input matches the default exactly and "d.exe", present in
  // both inputs, appears once.
  EXPECT_EQ(*merged, dat_text({catalogued("a.exe", "33"), catalogued("b/<&>.exe", "11"), catalogued("d.exe", "22")}));
  EXPECT_FALSE(merge_dat_texts({first, "not xml"}));
  EXPECT_FALSE(merge_dat_texts({first.substr(0, first.size() / 2) + "</datafile>"}));
}

}  // namespace
}  // namespace sfx
