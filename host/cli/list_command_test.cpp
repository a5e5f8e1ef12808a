// `sfxdisk list` and `sfxdisk extract --files` as a user runs them, on
// diskettes made with mkfs.fat and mcopy.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <random>

#include "testing/command_runner.h"
#include "testing/fat_test_images.h"
#include "testing/packed_records.h"
#include "host/util/unrecovered_sector.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using namespace sfx::testing;

// Each test works in the runner's directory on a 720K FAT12 image with a volume label, a serial
// number, two root files and a folder SUB that holds a long-named file; SetUp packs it into
// DISK.EXE. The tests are skipped when the FAT tools are missing.
class ListCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fat_tools_installed()) GTEST_SKIP() << "mkfs.fat and mtools are needed to make the test images";
    // A fixed seed makes big.bin the same 30000 bytes on every run.
    std::mt19937 rng(3);
    std::string big(30000, '\0');
    for (char& c : big) c = static_cast<char>(rng());
    cli.write("big.bin", big);
    // Ten bytes; with the 25 of long.txt and the 30000 of big.bin, the three files hold 30035
    // bytes, the total the extract test expects.
    cli.write("readme.txt", std::string("Read me.\r\n"));
    cli.write("long.txt", std::string("A file with a long name.\n"));
    cli.write("pw.txt", std::string("Geheimnis\n"));
    image = make_fat_image(cli.dir(), "disk.img", 720, "-n FILES -i 00C0FFEE",
                           "mmd -i IMG ::/SUB && mcopy -i IMG readme.txt ::/README.TXT && "
                           "mcopy -i IMG big.bin ::/BIG.BIN && mcopy -i IMG long.txt '::/SUB/A long name.txt'");
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(cli.run("pack disk.img -o DISK.EXE --date '1999-12-31 23:59:58'").status, 0);
  }

  CommandRunner cli{"list"};
  std::vector<uint8_t> image;
};

// Checks the table text of a packed image, then that the raw image and the password-protected copy
// list identically, that a missing or wrong password is refused, and the JSON form.
TEST_F(ListCommand, ListsPackedProtectedAndRawImagesAlike) {
  const CommandOutcome listed = cli.run("list DISK.EXE");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  for (const char* part : {"Volume label FILES, serial number 00C0-FFEE, FAT12\n", "README.TXT\n", "BIG.BIN\n",
                           "<DIR>", "SUB/\n", "SUB/A long name.txt  (ALONGN~1.TXT)\n", "30,000", "3 files, 1 folder"})
    EXPECT_NE(listed.out.find(part), std::string::npos) << part << " in:\n" << listed.out;

  // The raw image gives output identical to its packed .EXE, title line and all.
  EXPECT_EQ(cli.run("list disk.img").out, listed.out) << "a raw image lists the same";

  ASSERT_EQ(cli.run("pack disk.img -o P.EXE --password-file pw.txt").status, 0);
  EXPECT_EQ(cli.run("list P.EXE --password-file pw.txt").out, listed.out);
  const CommandOutcome locked = cli.run("list P.EXE");
  EXPECT_EQ(locked.status, 1);
  EXPECT_NE(locked.err.find("password is needed"), std::string::npos) << locked.err;
  cli.write("wrong.txt", std::string("Falsch\n"));
  EXPECT_NE(cli.run("list P.EXE --password-file wrong.txt").err.find("wrong password"), std::string::npos);

  const CommandOutcome json = cli.run("list DISK.EXE --json");
  ASSERT_EQ(json.status, 0);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["file_system"], "FAT12");
  EXPECT_EQ(j["volume_label"], "FILES");
  // Four entries: README.TXT, BIG.BIN, SUB and SUB's long-named file.
  ASSERT_EQ(j["entries"].size(), 4u);
  for (const auto& e : j["entries"]) {
    if (e["path"] != "SUB/A long name.txt") continue;
    EXPECT_EQ(e["short_name"], "ALONGN~1.TXT");
    EXPECT_EQ(e["type"], "file");
    // 25 is the byte length of long.txt as SetUp wrote it.
    EXPECT_EQ(e["size"], 25);
  }
}

// Every input that cannot be listed is refused alike: one line on standard
// error, status 1, and with --json one object {"file", "error"} in its place.
TEST_F(ListCommand, RefusalsHaveOneShapeAndTheOtherFilesAreListed) {
  // 737280 bytes, the size of a 720K image, with no FAT in it, so it packs but holds no file
  // system to list.
  cli.write("boot.img", std::vector<uint8_t>(737280, 0x90));
  ASSERT_EQ(cli.run("pack boot.img -o BOOT.EXE --date '1999-12-31 23:59:58'").status, 0);
  cli.write("bad.imd", std::string("IMD 1.18: not really\r\n\x1A"));
  cli.write("empty.img", std::string());

  const CommandOutcome one = cli.run("list BOOT.EXE");
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(line_count(one.err), 1) << one.err;
  EXPECT_NE(one.err.find("BOOT.EXE: the diskette holds no FAT file system"), std::string::npos) << one.err;

  // Of six inputs only DISK.EXE and disk.img list, so four lines go to standard error. Each
  // listing is headed by its name, with a blank line before the second header.
  const CommandOutcome several = cli.run("list DISK.EXE BOOT.EXE bad.imd disk.img empty.img missing.img");
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(line_count(several.err), 4) << several.err;
  EXPECT_EQ(several.out.find("DISK.EXE:\nVolume label FILES"), 0u) << several.out;
  EXPECT_NE(several.out.find("files, 1 folder; "), std::string::npos);
  EXPECT_NE(several.out.find("\n\ndisk.img:\nVolume label FILES"), std::string::npos) << several.out;

  const CommandOutcome json = cli.run("list DISK.EXE BOOT.EXE bad.imd disk.img empty.img missing.img --json");
  EXPECT_EQ(json.status, 1);
  // --json changes standard output only; the error lines stay identical.
  EXPECT_EQ(json.err, several.err);
  const auto all = nlohmann::json::parse(json.out);
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 6u);
  const char* const files[] = {"DISK.EXE", "BOOT.EXE", "bad.imd", "disk.img", "empty.img", "missing.img"};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]["file"], files[i]);
    const bool listed = i == 0 || i == 3;
    EXPECT_EQ(all[i].contains("entries"), listed) << all[i];
    if (listed) continue;
    // A refusal object holds exactly its two keys, and its error is the very text printed after
    // "sfxdisk list: ".
    EXPECT_EQ(all[i].size(), 2u) << all[i];
    const std::string error = all[i]["error"];
    EXPECT_NE(several.err.find("sfxdisk list: " + error + "\n"), std::string::npos) << error;
  }

  // info refuses a raw image in the same two-key shape.
  const auto info = nlohmann::json::parse(cli.run("info DISK.EXE disk.img --json").out);
  ASSERT_EQ(info.size(), 2u);
  const nlohmann::json refused = {{"file", "disk.img"}, {"error", "disk.img: not a DOS program (no MZ signature)"}};
  EXPECT_EQ(info[1], refused);

  const CommandOutcome extracted = cli.run("extract BOOT.EXE --files out");
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find("no FAT file system"), std::string::npos);
  // extract --files on an image without FAT points to -o, and that form then succeeds.
  EXPECT_NE(extracted.err.find("-o writes its raw image"), std::string::npos) << extracted.err;
  EXPECT_EQ(cli.run("extract BOOT.EXE -o boot-back.img").status, 0);
}

TEST_F(ListCommand, DamageIsMarkedAndNamesAreShownSafely) {
  std::vector<uint8_t> damaged = image;
  const size_t root = root_offset(damaged);
  // Reads the low byte of BIG.BIN's first cluster from offset 26 of its directory entry; pointing
  // the FAT entry three clusters further on back at it makes the chain loop.
  const uint32_t big = damaged[find_entry(damaged, root, 512, "BIG     BIN") + 26];
  set_fat_entry(damaged, big + 3, big);
  const size_t readme = find_entry(damaged, root, 512, "README  TXT");
  damaged[readme + 1] = 0x1B;  // "R\x1BADME.TXT": an escape sequence's start in an 8.3 name
  cli.write("damaged.img", damaged);
  // A long name that reads "exe.png" on a terminal that obeys U+202E.
  const auto turned = make_fat_image(
      cli.dir(), "turned.img", 360, "", "mcopy -i IMG readme.txt '::/\u202Egnp.exe' && mcopy -i IMG readme.txt ::/PLAIN.TXT");
  ASSERT_FALSE(turned.empty());
  const CommandOutcome turned_list = cli.run("list turned.img");
  EXPECT_EQ(turned_list.status, 0) << turned_list.err;
  EXPECT_NE(turned_list.out.find("  <U+202E>gnp.exe  ("), std::string::npos) << turned_list.out;
  // The raw code point never reaches output, in text or JSON; it is shown as <U+202E> instead.
  EXPECT_EQ(turned_list.out.find("\u202E"), std::string::npos);
  EXPECT_EQ(cli.run("list turned.img --json").out.find("\u202E"), std::string::npos);
  const CommandOutcome turned_out = cli.run("extract turned.img --files turned");
  EXPECT_EQ(turned_out.status, 1);
  // extract refuses only the turned name, so PLAIN.TXT is the one entry written into the folder.
  EXPECT_EQ(line_count(turned_out.err), 2) << turned_out.err;  // the name, then the count
  EXPECT_NE(turned_out.err.find("<U+202E>gnp.exe: not written: its name holds <U+202E>, a bidirectional control"),
            std::string::npos)
      << turned_out.err;
  EXPECT_EQ(turned_out.err.find("\u202E"), std::string::npos);
  EXPECT_EQ(cli.read("turned/PLAIN.TXT"), "Read me.\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(cli.at("turned")), fs::directory_iterator()), 1);

  const CommandOutcome listed = cli.run("list damaged.img");
  // Only BIG.BIN counts as damaged; the ESC in README's name is shown as its DOS glyph and does
  // not count as damage.
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(line_count(listed.err), 1) << listed.err;
  EXPECT_NE(listed.err.find("damaged.img: 1 entry is damaged"), std::string::npos) << listed.err;
  EXPECT_NE(listed.out.find("BIG.BIN  [damaged: its cluster chain loops back to cluster " + std::to_string(big) + "]"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("R\u2190ADME.TXT"), std::string::npos) << "ESC shown as its DOS glyph";
  EXPECT_EQ(listed.out.find('\x1B'), std::string::npos);
  EXPECT_EQ(cli.run("list damaged.img --json").out.find('\x1B'), std::string::npos);

  // extract skips both the looping file and the name with a control character, but still writes
  // the rest.
  const CommandOutcome extracted = cli.run("extract damaged.img --files out");
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find("BIG.BIN: not written: its cluster chain loops back"), std::string::npos);
  EXPECT_NE(extracted.err.find("R\u2190ADME.TXT: not written: its name holds a control character"),
            std::string::npos)
      << extracted.err;
  EXPECT_TRUE(fs::exists(cli.at("out/SUB/A long name.txt")));
}

TEST_F(ListCommand, ExtractFilesKeepsWhatExistsUnlessForced) {
  const CommandOutcome first = cli.run("extract DISK.EXE --files out");
  EXPECT_EQ(first.status, 0) << first.err;
  // Three files and one folder, 30035 bytes in all.
  EXPECT_NE(first.out.find("out: 3 files (30035 bytes) written, 1 folder made"), std::string::npos) << first.out;
  EXPECT_EQ(cli.read("out/SUB/A long name.txt"), cli.read("long.txt"));
  EXPECT_EQ(cli.read("out/BIG.BIN"), cli.read("big.bin"));

  cli.write("out/README.TXT", std::string("my own notes"));
  // Without --force the existing README.TXT is kept and the run fails.
  const CommandOutcome again = cli.run("extract DISK.EXE --files out");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("out/README.TXT exists already; use --force to replace it"), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("sfxdisk extract: 3 entries were not written whole"), std::string::npos) << again.err;
  EXPECT_EQ(cli.read("out/README.TXT"), "my own notes");

  EXPECT_EQ(cli.run("extract DISK.EXE --files out --force").status, 0);
  EXPECT_EQ(cli.read("out/README.TXT"), "Read me.\r\n");

  // --files and -o together write both outputs in one run.
  EXPECT_EQ(cli.run("extract DISK.EXE --files both -o both.img").status, 0);
  EXPECT_EQ(cli.read("both.img"), cli.read("disk.img"));
  EXPECT_TRUE(fs::exists(cli.at("both/BIG.BIN")));

  // The image, beside the .EXE under its name: DISK.IMG, which disk.img is
  // but for the case.
  const CommandOutcome neither = cli.run("extract DISK.EXE --force");
  EXPECT_EQ(neither.status, 1);
  EXPECT_NE(neither.err.find("DISK.IMG would stand beside disk.img"), std::string::npos) << neither.err;
  // A raw image cannot be extracted to an image, yet --files reads it.
  const CommandOutcome raw = cli.run("extract disk.img -o copy.img");
  EXPECT_EQ(raw.status, 1);
  EXPECT_NE(raw.err.find("not a DOS program"), std::string::npos) << raw.err;
  EXPECT_EQ(cli.run("extract disk.img --files from-raw").status, 0);
}

// `extract --files /dev -f` must never turn /dev/null into a file: only
// regular files are replaced; anything else under a name is named and kept.
TEST_F(ListCommand, ExtractFilesLeavesLinksFifosAndDevicesAlone) {
  const auto odd = make_fat_image(cli.dir(), "odd.img", 360, "",
                                  "mcopy -i IMG readme.txt ::/NULL && mcopy -i IMG readme.txt ::/FIFO && "
                                  "mcopy -i IMG readme.txt ::/LINK && mcopy -i IMG readme.txt ::/PLAIN.TXT");
  ASSERT_FALSE(odd.empty());
  fs::create_directories(cli.at("out"));
  ASSERT_EQ(mkfifo(cli.at("out/FIFO").c_str(), 0644), 0);
  fs::create_symlink("../readme.txt", cli.at("out/LINK"));
  // The device is made only when running as root and mknod succeeds; otherwise nothing stands at
  // out/NULL and it is written as a plain file.
  const bool root = geteuid() == 0 && mknod(cli.at("out/NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  // The run is made without and with -f: forcing changes nothing for these nodes, and no message
  // suggests --force.
  for (const char* force : {"", " -f"}) {
    const CommandOutcome r = cli.run(std::string("extract odd.img --files out") + force);
    EXPECT_EQ(r.status, 1) << force;
    // One line for each node left alone plus one more; the device's line is there only when it was
    // made.
    EXPECT_EQ(line_count(r.err), root ? 4 : 3) << r.err;
    EXPECT_NE(r.err.find("out/FIFO is a FIFO, not a regular file: left as it is\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("out/LINK is a symbolic link, not a regular file: left as it is\n"), std::string::npos);
    if (root) {
      EXPECT_NE(r.err.find("out/NULL is a character device, not a regular file: left as it is\n"), std::string::npos);
    }
    EXPECT_EQ(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(cli.read("out/PLAIN.TXT"), "Read me.\r\n");
    EXPECT_TRUE(fs::is_fifo(cli.at("out/FIFO")));
    EXPECT_EQ(fs::read_symlink(cli.at("out/LINK")), "../readme.txt");
    EXPECT_EQ(cli.read("readme.txt"), "Read me.\r\n");
    if (root) {
      EXPECT_TRUE(fs::is_character_file(cli.at("out/NULL")));
    }
    // PLAIN.TXT is removed, and NULL too when it was written as a plain file, so the second pass
    // starts from the same state as the first.
    fs::remove(cli.at("out/PLAIN.TXT"));
    if (!root) fs::remove(cli.at("out/NULL"));
  }
}

// A damaged packed file gives what is left: --salvage writes every track
// that passes its check and fills the rest, and the files on those tracks
// are marked in list and left out by extract --files, from the .EXE and
// from the image written alike. BIG.BIN fills tracks 2 to 8 of the 720K
// diskette; README.TXT and the folder SUB lie on track 1, SUB's long-named
// file on track 8.
TEST_F(ListCommand, SalvageRecoversTheTracksThatPassTheirChecks) {
  const std::string exe = cli.read("DISK.EXE");
  // One offset per track record. Record t holds track t, counted cylinder by cylinder with two
  // heads, so record 4 is cylinder 2 head 0 and record 5 is cylinder 2 head 1.
  const std::vector<size_t> records = track_record_offsets(std::vector<uint8_t>(exe.begin(), exe.end()));
  ASSERT_GT(records.size(), 10u);
  // Nine sectors of 512 bytes make a 4608-byte track; the 737280-byte image holds 160 of them.
  const size_t track_bytes = 9 * 512;
  auto flipped = [&](std::string bytes) {
    // The midpoint between four bytes into record 4 and the start of record 5 lies in track 4's
    // block, so only that track fails its check.
    bytes[(records[4] + 4 + records[5]) / 2] ^= 0x08;  // in the block of cylinder 2 head 0
    return bytes;
  };
  cli.write("FLIP.EXE", flipped(exe));
  // Cut two bytes into record 5, so track 5 and every later one is lost, and the error names the
  // byte where the file ends.
  cli.write("CUT.EXE", exe.substr(0, records[5] + 2));  // inside the record head of cylinder 2 head 1
  ASSERT_EQ(cli.run("pack disk.img -o P.EXE --password-file pw.txt --date '1999-12-31 23:59:58'").status, 0);
  cli.write("PFLIP.EXE", flipped(cli.read("P.EXE")));
  const std::string cut_at = std::to_string(records[5] + 2);

  struct Case {
    const char* file;
    const char* password;
    const char* written;
    std::vector<size_t> lost;  // tracks filled
    std::string damage;        // how the one line on standard error ends
    std::vector<std::string> damaged_files;
  };
  const std::vector<Case> cases = {
      {"FLIP.EXE", "", "FLIP-INCOMPLETE.IMG", {4}, "; cylinder 2 head 0: fails its check", {"BIG.BIN"}},
      {"PFLIP.EXE", "--password-file pw.txt", "PFLIP-INCOMPLETE.IMG", {4}, "; cylinder 2 head 0: fails its check",
       {"BIG.BIN"}},
      {"CUT.EXE", "", "CUT-INCOMPLETE.IMG", {}, "cut off at byte " + std::string(cut_at), {"BIG.BIN", "SUB/A long name.txt"}},
  };
  std::vector<uint8_t> filler(track_bytes);
  fill_unrecovered(filler);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string pw = c.password;
    const CommandOutcome refused = cli.run(std::string("extract ") + c.file + " " + pw);
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(std::filesystem::exists(cli.at(c.written)));

    const CommandOutcome salvaged = cli.run(std::string("extract --salvage ") + c.file + " " + pw);
    EXPECT_EQ(salvaged.status, 1) << salvaged.err;
    // Salvage still exits 1, with exactly one line on standard error.
    EXPECT_EQ(std::count(salvaged.err.begin(), salvaged.err.end(), '\n'), 1) << salvaged.err;
    EXPECT_NE(salvaged.err.find(std::string(c.file) + ": damaged image: "), std::string::npos) << salvaged.err;
    EXPECT_NE(salvaged.err.find(std::string("recovered into ") + c.written), std::string::npos) << salvaged.err;
    EXPECT_NE(salvaged.err.find(c.damage), std::string::npos) << salvaged.err;
    const std::string written = cli.read(c.written);
    ASSERT_EQ(written.size(), image.size());
    // For CUT.EXE every track from 5 on must be filler; for the others first_cut is 737280 / 4608
    // = 160, past the last track, so only the tracks in `lost` are.
    const size_t first_cut = std::string(c.file) == "CUT.EXE" ? 5 : image.size() / track_bytes;
    for (size_t t = 0; t * track_bytes < image.size(); ++t) {
      const bool lost = t >= first_cut || std::find(c.lost.begin(), c.lost.end(), t) != c.lost.end();
      const auto want = lost ? filler.begin() : image.begin() + static_cast<std::ptrdiff_t>(t * track_bytes);
      EXPECT_TRUE(std::equal(want, want + static_cast<std::ptrdiff_t>(track_bytes),
                             written.begin() + static_cast<std::ptrdiff_t>(t * track_bytes),
                             [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
          << "track " << t;
    }

    // The files on lost tracks are marked and left out, whichever way the image comes.
    for (const std::string& input : {std::string("--salvage ") + c.file + " " + pw, std::string(c.written)}) {
      SCOPED_TRACE(input);
      const CommandOutcome listed = cli.run("list " + input);
      EXPECT_EQ(listed.status, 1);
      EXPECT_NE(listed.out.find("README.TXT\n"), std::string::npos) << listed.out;
      for (const std::string& name : c.damaged_files) {
        const size_t at = listed.out.find("  " + name + "  ");
        const std::string line = at == std::string::npos ? "" : listed.out.substr(at, listed.out.find('\n', at) - at);
        EXPECT_NE(line.find("[damaged: it lies in part on a track that was not recovered]"), std::string::npos)
            << name << " in:\n" << listed.out;
      }
      std::filesystem::remove_all(cli.at("out"));
      const CommandOutcome extracted = cli.run("extract --files out " + input);
      EXPECT_EQ(extracted.status, 1);
      EXPECT_EQ(cli.read("out/README.TXT"), "Read me.\r\n");
      for (const std::string& name : c.damaged_files) {
        EXPECT_FALSE(std::filesystem::exists(cli.at("out/" + name))) << name;
        EXPECT_NE(extracted.err.find(name + ": not written"), std::string::npos) << extracted.err;
      }
      // When only BIG.BIN is lost, SUB's long-named file on track 8 comes out whole; in the cut
      // case track 8 is past track 5, so it is lost too.
      if (c.damaged_files.size() == 1) {
        EXPECT_EQ(cli.read("out/SUB/A long name.txt"), "A file with a long name.\n");
      }
    }
  }

  // A whole file is extracted as ever; one cut inside its header is no image at all.
  const CommandOutcome whole = cli.run("extract --salvage DISK.EXE -o whole.img");
  EXPECT_EQ(whole.status, 0) << whole.err;
  // Salvage of an undamaged file writes the image byte for byte.
  EXPECT_TRUE(cli.read("whole.img") == cli.read("disk.img"));
  const auto payload = read_payload_info(std::vector<uint8_t>(exe.begin(), exe.end()))->payload_offset;
  // Twenty bytes past the payload's start ends inside its header, so salvage writes no image at
  // all.
  cli.write("HEAD.EXE", exe.substr(0, payload + 20));
  const CommandOutcome head = cli.run("extract --salvage HEAD.EXE");
  EXPECT_EQ(head.status, 1);
  EXPECT_NE(head.err.find("HEAD.EXE: damaged image: the payload ends inside its header"), std::string::npos)
      << head.err;
  EXPECT_FALSE(std::filesystem::exists(cli.at("HEAD-INCOMPLETE.IMG")));

  // Every command names a cut-off file by where it ends.
  for (const char* command : {"test CUT.EXE", "info CUT.EXE", "extract CUT.EXE -o cut.img", "list CUT.EXE"}) {
    const CommandOutcome cut = cli.run(command);
    EXPECT_NE(cut.err.find("CUT.EXE: damaged image: the file is cut off at byte " + cut_at +
                           " (the data ends in the track at cylinder 2 head 1)"),
              std::string::npos)
        << command << ": " << cut.err;
  }
}

}  // namespace
}  // namespace sfx
