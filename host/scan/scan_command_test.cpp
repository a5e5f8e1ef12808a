// Runs `sfxdisk scan` as a user would on small packed diskettes made by the
// packer, in folders and in archives made with the usual tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "testing/command_runner.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::CommandOutcome;
using testing::CommandRunner;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool tool_installed(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A 160K raw image whose bytes depend on `seed`: text and noise, so both
// track codings are used.
std::vector<uint8_t> sample_image(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> image(163840, 0xF6);
  for (size_t i = 0; i < 60000; ++i) image[i] = static_cast<uint8_t>(i % 251 < 120 ? 'a' + (i + seed) % 26 : rng());
  return image;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every JSON line's object by its "file".
std::map<std::string, nlohmann::json> by_file(const std::string& json_lines) {
  std::map<std::string, nlohmann::json> all;
  for (const std::string& line : lines_of(json_lines)) {
    const auto j = nlohmann::json::parse(line);
    all[j["file"].get<std::string>()] = j;
  }
  return all;
}

class ScanCommand : public ::testing::Test {
 protected:
  // Packs a 160K image made from `seed` as `name` with the extra pack options.
  void pack(const std::string& name, uint32_t seed, const std::string& options = "") {
    cli.write("image.img", sample_image(seed));
    const CommandOutcome packed = cli.run("pack -q -f image.img -o '" + name + "' " + options);
    ASSERT_EQ(packed.status, 0) << packed.err;
    fs::remove(cli.at("image.img"));
  }
  // A shell command run in the test's folder; its exit status.
  int shell(const std::string& command) const {
    return std::system(("cd '" + cli.dir().string() + "' && " + command).c_str());
  }
  std::string shell_output(const std::string& command) const {
    shell(command + " >shell_out.txt 2>&1");
    const std::string out = cli.read("shell_out.txt");
    fs::remove(cli.at("shell_out.txt"));
    return out;
  }

  CommandRunner cli{"scan"};
};

// A folder of every kind of file: the statuses, and files that are no packed
// diskette whatever their names.
TEST_F(ScanCommand, ReportsEachPackedFileWithItsStatus) {
  fs::create_directories(cli.at("in/sub"));
  cli.write("pw.txt", std::string("Secret1\n"));
  pack("in/GOOD.EXE", 1, "--description 'First line' --description 'Second'");
  pack("in/sub/renamed.dat", 2);
  pack("in/PROT.EXE", 3, "--password-file pw.txt");
  pack("in/BAD.EXE", 4);
  {
    // A stub of another program: a 64-byte MZ program with no code to speak of.
    std::vector<uint8_t> stub(64, 0);
    stub[0] = 'M', stub[1] = 'Z', stub[2] = 64, stub[4] = 1, stub[8] = 2;
    cli.write("stub.exe", stub);
    pack("in/OTHER.EXE", 5, "--stub stub.exe");
    std::vector<uint8_t> plain = stub;
    plain.resize(4096, 0x90);
    cli.write("in/PLAIN.EXE", plain);  // a DOS program with nothing behind it
    cli.write("in/notes.txt", std::string("MZ, but text\n"));
  }
  std::string bad = cli.read("in/BAD.EXE");
  bad[bad.size() - 5000] ^= 0x55;
  cli.write("in/BAD.EXE", bad);
  cli.write("passwords.txt", std::string("wrong\r\nSecret1\n"));

  struct Case {
    std::string file;
    std::string status;
    std::string problem_part;  // empty: no problem
  };
  const Case without_passwords[] = {
      {"in/BAD.EXE", "damaged", "fails its check"},
      {"in/GOOD.EXE", "ok", ""},
      {"in/OTHER.EXE", "ok", ""},
      {"in/PROT.EXE", "protected", "no password file"},
      {"in/sub/renamed.dat", "ok", ""},
  };
  const CommandOutcome scanned = cli.run("scan --json in");
  EXPECT_EQ(scanned.status, 1) << "a damaged file fails the scan";
  EXPECT_EQ(testing::line_count(scanned.err), 2) << scanned.err;  // the summary and the failure
  auto found = by_file(scanned.out);
  ASSERT_EQ(found.size(), std::size(without_passwords)) << scanned.out;
  for (const Case& c : without_passwords) {
    const nlohmann::json& j = found[c.file];
    EXPECT_EQ(j["status"], c.status) << c.file;
    EXPECT_EQ(j.contains("problem"), !c.problem_part.empty()) << c.file;
    if (!c.problem_part.empty()) {
      EXPECT_TRUE(has(j["problem"].get<std::string>(), c.problem_part)) << j;
    }
    EXPECT_EQ(j.contains("image_hashes"), c.status == "ok") << c.file;
  }
  EXPECT_EQ(found["in/GOOD.EXE"]["description"], "First line");
  EXPECT_EQ(found["in/GOOD.EXE"]["image_kind"], "160K");
  EXPECT_EQ(found["in/GOOD.EXE"]["program"]["own"], true);
  EXPECT_EQ(found["in/OTHER.EXE"]["program"], (nlohmann::json{{"own", false}, {"bytes", 64}}));
  // 40 one-sided tracks, formatted with the ninth sector a 160K image leaves empty.
  EXPECT_EQ(found["in/GOOD.EXE"]["image_hashes"]["layout"]["ids"], "40x[1-9]");

  // The passwords are tried in order; the good one checks the data.
  const CommandOutcome with_passwords = cli.run("scan --json --passwords passwords.txt in/PROT.EXE");
  EXPECT_EQ(with_passwords.status, 0) << with_passwords.err;
  EXPECT_EQ(by_file(with_passwords.out)["in/PROT.EXE"]["status"], "ok") << with_passwords.out;
  cli.write("wrong.txt", std::string("wrong\n"));
  const CommandOutcome wrong = cli.run("scan --json --passwords wrong.txt in/PROT.EXE");
  EXPECT_EQ(wrong.status, 0) << "a protected file no password fits is not known to be damaged";
  EXPECT_TRUE(has(by_file(wrong.out)["in/PROT.EXE"]["problem"].get<std::string>(), "none of the 1 passwords fits"));

  // The plain form: a line for each packed file and the summary.
  const CommandOutcome plain = cli.run("scan in");
  EXPECT_EQ(testing::line_count(plain.out), 6) << plain.out;
  EXPECT_TRUE(has(plain.out, "in/BAD.EXE: damaged (damaged image: the track at")) << plain.out;
  EXPECT_TRUE(has(plain.out, "5 packed diskettes, 3 good, 1 damaged, 1 protected and not checked, 0 inputs not read"));
}

// The damage found is exactly what `test` finds, in the same words.
TEST_F(ScanCommand, FindsWhatTestFinds) {
  pack("GOOD.EXE", 1);
  std::string bytes = cli.read("GOOD.EXE");
  for (size_t at : {bytes.size() / 2, bytes.size() - 3}) {
    std::string damaged = bytes;
    damaged[at] ^= 0x0F;
    cli.write("D.EXE", damaged);
    const CommandOutcome tested = cli.run("test D.EXE");
    const CommandOutcome scanned = cli.run("scan --json D.EXE");
    ASSERT_EQ(tested.status, 1);
    EXPECT_EQ(scanned.status, 1);
    const std::string problem = by_file(scanned.out)["D.EXE"]["problem"];
    EXPECT_TRUE(has(tested.err, "D.EXE: " + problem)) << tested.err << " / " << problem;
  }
}

// The hashes are those of the image `extract` writes, as the usual tools
// compute them; the DAT file lists them in valid XML.
TEST_F(ScanCommand, HashesAreThoseOfTheExtractedImage) {
  pack("GAME.EXE", 7);
  ASSERT_EQ(cli.run("extract -q GAME.EXE -o game.img").status, 0);
  const CommandOutcome scanned = cli.run("scan --json --dat games.dat GAME.EXE");
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const nlohmann::json hashes = by_file(scanned.out)["GAME.EXE"]["image_hashes"];
  const std::string crc = shell_output(
      "python3 -c \"import zlib; print('%08x' % zlib.crc32(open('game.img', 'rb').read()))\"");
  EXPECT_EQ(hashes["crc32"].get<std::string>() + "\n", crc);
  EXPECT_EQ(hashes["md5"].get<std::string>() + "  game.img\n", shell_output("md5sum game.img"));
  EXPECT_EQ(hashes["sha1"].get<std::string>() + "  game.img\n", shell_output("sha1sum game.img"));
  EXPECT_EQ(hashes["content_sha1"], hashes["sha1"]);

  const std::string rom = shell_output(
      "python3 -c \"import xml.etree.ElementTree as E; g = E.parse('games.dat').getroot().find('game'); "
      "r = g.find('rom'); print(g.get('name'), r.get('name'), r.get('size'), r.get('crc'), r.get('md5'), "
      "r.get('sha1'))\"");
  EXPECT_EQ(rom, "GAME.EXE GAME.img 163840 " + hashes["crc32"].get<std::string>() + " " +
                     hashes["md5"].get<std::string>() + " " + hashes["sha1"].get<std::string>() + "\n");

  // info --json gives the same hashes.
  const CommandOutcome info = cli.run("info --json GAME.EXE");
  EXPECT_EQ(nlohmann::json::parse(info.out)["image_hashes"], hashes);
}

// The same diskette under another layout has the same content hash and
// another layout fingerprint.
TEST_F(ScanCommand, ContentHashIgnoresTheLayout) {
  pack("PLAIN.EXE", 9);
  pack("SKEWED.EXE", 9, "--interleave 3 --skew 2");
  auto found = by_file(cli.run("scan --json PLAIN.EXE SKEWED.EXE").out);
  const nlohmann::json plain = found["PLAIN.EXE"]["image_hashes"], skewed = found["SKEWED.EXE"]["image_hashes"];
  EXPECT_EQ(plain["content_sha1"], skewed["content_sha1"]);
  EXPECT_NE(plain["layout"]["fingerprint"], skewed["layout"]["fingerprint"]);
  EXPECT_EQ(skewed["layout"]["ids"].get<std::string>().substr(0, 30), "5x[1,4,7,2,5,8,3,6,9] 5x[6,9,1") << skewed;
}

// Archives of every kind libarchive reads, and archives in archives, down to
// the depth asked for.
TEST_F(ScanCommand, ReadsInsideArchivesAndCdImages) {
  pack("GAME.EXE", 11);
  fs::create_directories(cli.at("in"));
  ASSERT_EQ(shell("python3 -c \"import zipfile; z = zipfile.ZipFile('inner.zip', 'w', zipfile.ZIP_DEFLATED); "
                  "z.write('GAME.EXE', 'disks/GAME.EXE'); z.writestr('readme.txt', 'hello'); z.close(); "
                  "z = zipfile.ZipFile('in/outer.zip', 'w'); z.write('inner.zip', 'set/inner.zip'); z.close()\""),
            0);
  ASSERT_EQ(shell("tar czf in/game.tgz GAME.EXE"), 0);
  std::set<std::string> expected = {"in/outer.zip!set/inner.zip!disks/GAME.EXE", "in/game.tgz!GAME.EXE"};
  if (tool_installed("7zz") && shell("7zz a -bd -bso0 in/game.7z GAME.EXE") == 0) expected.insert("in/game.7z!GAME.EXE");
  if (tool_installed("jlha") && shell("jlha a in/game.lzh GAME.EXE >/dev/null 2>&1") == 0)
    expected.insert("in/game.lzh!GAME.EXE");
  if (tool_installed("xorriso") &&
      shell("mkdir cd && cp GAME.EXE cd/ && xorriso -as mkisofs -quiet -o in/game.iso cd 2>/dev/null") == 0)
    expected.insert("in/game.iso!GAME.EXE");

  const CommandOutcome scanned = cli.run("scan --json in");
  EXPECT_EQ(scanned.status, 0) << scanned.err;
  std::set<std::string> files;
  for (const auto& [file, j] : by_file(scanned.out)) {
    files.insert(file);
    EXPECT_EQ(j["status"], "ok") << j;
  }
  EXPECT_EQ(files, expected) << scanned.out;

  // One level less, and the inner archive is reported, not read.
  const CommandOutcome shallow = cli.run("scan --json --depth 1 in/outer.zip");
  EXPECT_EQ(shallow.status, 1);
  const auto not_read = by_file(shallow.out);
  ASSERT_TRUE(not_read.contains("in/outer.zip!set/inner.zip")) << shallow.out;
  EXPECT_TRUE(has(not_read.at("in/outer.zip!set/inner.zip")["error"].get<std::string>(), "nested deeper than 1"));
}

// A compression bomb, a cut archive and a file that is no archive at all are
// each reported, and the scan goes on to the next input.
TEST_F(ScanCommand, HostileArchivesAreReportedAndTheScanGoesOn) {
  fs::create_directories(cli.at("in"));
  pack("in/zz.exe", 13);
  ASSERT_EQ(shell("python3 -c \"import zipfile\n"
                  "with zipfile.ZipFile('in/bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "  z.writestr('inner.zip', b'PK\\x03\\x04' + bytes(64 << 20))\n"
                  "with zipfile.ZipFile('full.zip', 'w') as z:\n"
                  "  z.write('in/zz.exe', 'A.EXE'); z.write('in/zz.exe', 'B.EXE')\n"
                  "data = open('full.zip', 'rb').read(); open('in/cut.zip', 'wb').write(data[:len(data) * 3 // 4])\n"
                  "open('in/fake.zip', 'wb').write(b'PK\\x03\\x04' + bytes(100))\""),
            0);
  const bool encrypted = tool_installed("7zz") && shell("7zz a -bd -bso0 -pSECRET in/enc.zip in/zz.exe") == 0;
  const CommandOutcome scanned = cli.run("scan --json --max-expanded 16M in");
  EXPECT_EQ(scanned.status, 1);
  EXPECT_TRUE(has(scanned.err, "inputs were not read")) << scanned.err;
  auto found = by_file(scanned.out);
  ASSERT_TRUE(found.contains("in/bomb.zip")) << scanned.out;
  EXPECT_TRUE(has(found["in/bomb.zip"]["error"].get<std::string>(), "expands to more than 16,777,216 bytes"));
  EXPECT_EQ(found["in/cut.zip!A.EXE"]["status"], "ok") << scanned.out;
  EXPECT_TRUE(found.contains("in/cut.zip!B.EXE") || found.contains("in/cut.zip")) << scanned.out;
  EXPECT_TRUE(found.contains("in/fake.zip")) << scanned.out;
  EXPECT_EQ(found["in/zz.exe"]["status"], "ok");
  if (encrypted) {
    EXPECT_TRUE(has(found["in/enc.zip!in/zz.exe"]["error"].get<std::string>(), "encrypted")) << scanned.out;
  }
}

// Whatever names an archive holds, images are written only into the folder
// asked for, under plain names; the same image is written once.
TEST_F(ScanCommand, ExtractToKeepsHostileNamesInsideAndWritesEachImageOnce) {
  for (uint32_t seed : {21u, 22u, 23u, 24u, 25u}) pack("d" + std::to_string(seed) + ".exe", seed);
  ASSERT_EQ(shell("python3 -c \"import zipfile\n"
                  "names = ['../../evil.exe', '/abs/evil.exe', 'a\\x1b[31mred\\x07.exe', '..', '.hidden.exe']\n"
                  "with zipfile.ZipFile('hostile.zip', 'w') as z:\n"
                  "  for i, n in enumerate(names): z.write('d%d.exe' % (21 + i), n)\n"
                  "  z.write('d21.exe', 'copy/SAME.EXE')\""),
            0);
  fs::create_directories(cli.at("deep/er"));
  const CommandOutcome scanned = cli.run("scan --json --extract-to deep/er/out hostile.zip");
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(cli.dir()))
    if (entry.is_regular_file() && entry.path().extension() == ".img")
      written.insert(fs::relative(entry.path(), cli.dir()).string());
  EXPECT_EQ(written, (std::set<std::string>{"deep/er/out/evil.img", "deep/er/out/evil-2.img",
                                            "deep/er/out/a__31mred_.img", "deep/er/out/_.img",
                                            "deep/er/out/_hidden.img"}));
  auto found = by_file(scanned.out);
  EXPECT_EQ(found["hostile.zip!copy/SAME.EXE"]["duplicate_of"], found["hostile.zip!../../evil.exe"]["written_as"]);
  const std::vector<uint8_t> first_image = sample_image(21);
  EXPECT_EQ(cli.read("deep/er/out/evil.img"), std::string(first_image.begin(), first_image.end()));

  // A second run replaces nothing: every image gets a new name.
  const CommandOutcome again = cli.run("scan --extract-to deep/er/out hostile.zip");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::exists(cli.at("deep/er/out/evil-3.img"))) << again.out;
  EXPECT_EQ(cli.read("deep/er/out/evil.img"), std::string(first_image.begin(), first_image.end()));
  EXPECT_TRUE(has(again.out, "5 images written, 1 duplicate not written again")) << again.out;

  // ImageDisk files are those `extract` writes.
  ASSERT_EQ(cli.run("scan --extract-to imd --format imd d21.exe").status, 0);
  ASSERT_EQ(cli.run("extract -q --format imd d21.exe -o d21.imd").status, 0);
  EXPECT_EQ(cli.read("imd/d21.imd"), cli.read("d21.imd"));

  // And HFE files too; a damaged file gives what extract --salvage gives.
  ASSERT_EQ(cli.run("scan --extract-to hfe --format hfe d21.exe").status, 0);
  ASSERT_EQ(cli.run("extract -q --format hfe d21.exe -o d21.hfe").status, 0);
  EXPECT_EQ(cli.read("hfe/d21.hfe"), cli.read("d21.hfe"));
  std::string damaged = cli.read("d21.exe");
  damaged[damaged.size() - 3000] ^= 0x55;
  fs::create_directories(cli.at("bad"));
  cli.write("bad/D21.EXE", damaged);
  const CommandOutcome salvaged = cli.run("scan --json --extract-to saved --format hfe bad");
  EXPECT_EQ(salvaged.status, 1);
  EXPECT_TRUE(has(salvaged.out, "\"written_as\":\"saved/D21-incomplete.img\"")) << salvaged.out;
  EXPECT_EQ(cli.run("extract -q --salvage bad/D21.EXE -o by_extract.img").status, 1);
  EXPECT_EQ(cli.read("saved/D21-incomplete.img"), cli.read("by_extract.img"));
}

// The output is the same for any number of workers, and shards of a list of
// files join into one run's output.
TEST_F(ScanCommand, WorkersAndShardsGiveTheSameOutput) {
  fs::create_directories(cli.at("in"));
  for (uint32_t seed = 30; seed < 38; ++seed) pack("in/D" + std::to_string(seed) + ".EXE", seed);
  cli.write("in/broken.zip", std::string("PK\x03\x04 no more", 13));
  ASSERT_EQ(shell("python3 -c \"import zipfile; z = zipfile.ZipFile('in/set.zip', 'w'); "
                  "z.write('in/D30.EXE', 'X.EXE'); z.close()\""),
            0);
  const CommandOutcome one = cli.run("scan --json -j 1 --dat one.dat in");
  const CommandOutcome four = cli.run("scan --json -j 4 in");
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, four.out);
  EXPECT_EQ(testing::line_count(one.out), 10);
  EXPECT_EQ(cli.run("scan -j 1 in").out, cli.run("scan -j 3 in").out);

  ASSERT_EQ(shell("find in -type f > list.txt"), 0);
  std::string joined;
  std::string dats;
  for (int k = 1; k <= 4; ++k) {
    const std::string dat = "part" + std::to_string(k) + ".dat";
    const CommandOutcome part = cli.run("scan --json --files-from list.txt --shard " + std::to_string(k) + "/4 --dat " + dat);
    joined += part.out;
    dats += " " + dat;
  }
  auto sorted = [](std::string text) {
    std::vector<std::string> lines = lines_of(text);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted(joined), sorted(one.out));
  ASSERT_EQ(cli.run("scan --merge all.dat" + dats).status, 0);
  EXPECT_EQ(cli.read("all.dat"), cli.read("one.dat"));
}

// The recipe of the README: shards run by GNU parallel (here on local job
// slots), their outputs joined.
TEST_F(ScanCommand, ShardsRunByParallelJoinIntoOneRun) {
  if (!tool_installed("parallel")) GTEST_SKIP() << "GNU parallel is needed";
  fs::create_directories(cli.at("in"));
  for (uint32_t seed = 40; seed < 46; ++seed) pack("in/P" + std::to_string(seed) + ".EXE", seed);
  ASSERT_EQ(shell("find in -type f > list.txt"), 0);
  ASSERT_EQ(shell("parallel --will-cite -j 3 " SFX_TOOL_PATH " scan -j 1 --json --files-from list.txt --shard {}/3 "
                  "--dat part{}.dat '>' part{}.jsonl '2>' part{}.err ::: 1 2 3 && cat part*.jsonl > joined.jsonl && " SFX_TOOL_PATH
                  " scan --merge all.dat part*.dat"),
            0);
  const CommandOutcome one = cli.run("scan --json --dat one.dat --files-from list.txt");
  std::vector<std::string> joined = lines_of(cli.read("joined.jsonl")), whole = lines_of(one.out);
  std::sort(joined.begin(), joined.end());
  std::sort(whole.begin(), whole.end());
  EXPECT_EQ(joined, whole);
  EXPECT_EQ(cli.read("all.dat"), cli.read("one.dat"));
}

TEST_F(ScanCommand, BadUsageIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"scan", "name the files or folders"},
      {"scan --format imd x", "--format names the kind of image --extract-to writes"},
      {"scan --extract-to out --format zip x", "--format takes img, imd or hfe"},
      {"scan --shard 5/4 x", "--shard takes K/N"},
      {"scan --shard 1 x", "--shard takes K/N"},
      {"scan --max-expanded 0 x", "--max-expanded takes a count of bytes"},
      {"scan --files-from - --passwords - x", "standard input"},
      {"scan --merge out.dat", "--merge joins DAT files"},
  };
  for (const auto& [args, message] : cases) {
    const CommandOutcome outcome = cli.run(args);
    EXPECT_EQ(outcome.status, 2) << args;
    EXPECT_TRUE(has(outcome.err, message)) << args << ": " << outcome.err;
  }
}

}  // namespace
}  // namespace sfx
