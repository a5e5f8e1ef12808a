/*
 * Tests salvage_image and salvage_damage_text on a fixed 360K sample image, packed with and
 * without a password. Each case damages a copy of the file at one track record. It then checks
 * each track's state, its bytes against the original or the filler, the cut-off size, completeness
 * and the damage text. A second test checks that the filler helpers find filler only in whole
 * sectors.
 */
#include "host/inspect/salvage.h"

#include <gtest/gtest.h>

#include <random>

#include "host/pack/default_stub.h"
#include "host/pack/payload_writer.h"
#include "host/util/unrecovered_sector.h"
#include "testing/packed_records.h"

namespace sfx {
namespace {

// A track here is 9 sectors of 512 bytes, so 80 tracks make 40 cylinders of 2 heads.
constexpr size_t TRACK_BYTES = 9 * 512;  // 360K: 40 cylinders, 2 heads
constexpr size_t TRACKS = 80;

// Text, noise and blank tracks, so that both codings are in play. An LZ
// track may copy from the last bytes of the LZ track before it, so a damaged
// LZ track takes down the next ones that do: most text tracks here begin
// with bytes of their own, which nothing before them matches, but those of
// cylinders 21 and 22 begin with the words the track before ends with.
std::vector<uint8_t> sample_image() {
  // The fixed seed keeps the image, and so every record offset, the same on each run.
  std::mt19937 rng(7);
  std::vector<uint8_t> image(TRACKS * TRACK_BYTES, 0);
  static const char words[] = "the quick track of a diskette, sector by sector; ";
  const size_t phrase = sizeof words - 1;
  for (size_t t = 0; t < TRACKS; ++t) {
    // Tracks 43 and 44 are cylinder 21 head 1 and cylinder 22 head 0.
    const bool follows_on = t == 43 || t == 44;
    for (size_t i = 0; i < TRACK_BYTES; ++i) {
      uint8_t& b = image[t * TRACK_BYTES + i];
      // Tracks with t % 4 of 1 are noise, of 2 are blank (100 bytes of t, then F6h), and of 0 or 3
      // are text.
      switch (t % 4) {
        case 1: b = static_cast<uint8_t>(rng()); break;
        case 2: b = static_cast<uint8_t>(i < 100 ? t : 0xF6); break;
        default:
          // Indexing by i + TRACK_BYTES * t carries the phrase on from the previous track. Without
          // their random 64 bytes, tracks 43 and 44 begin where the track before them left off.
          b = static_cast<uint8_t>(i < 64 && !follows_on ? rng() : words[(i + TRACK_BYTES * t) % phrase]);
          break;
      }
    }
  }
  return image;
}

std::vector<uint8_t> packed(const std::vector<uint8_t>& image, std::optional<std::string> password) {
  PackOptions options;
  options.password = std::move(password);
  auto payload = build_payload(image, options);
  EXPECT_TRUE(payload.ok());
  auto exe = attach_payload(default_stub(), payload->bytes);
  EXPECT_TRUE(exe.ok());
  return *exe;
}

enum class Damage { none, flip_in_block, flip_in_length, cut_in_head, cut_in_block, cut_before_record };

struct Case {
  const char* name;
  Damage damage;
  size_t track;  // where the damage is
  bool password;
  std::vector<size_t> damaged;  // tracks read but not recovered
  size_t missing_from;          // first track not found, TRACKS for none
  const char* text;             // salvage_damage_text; "CUT" stands for the file's size
};

TEST(SalvageImage, RecoversEveryTrackThatPassesItsCheck) {
  const std::vector<uint8_t> image = sample_image();
  const std::vector<uint8_t> plain_exe = packed(image, std::nullopt);
  const std::vector<uint8_t> protected_exe = packed(image, "Hunter2");
  const std::vector<size_t> records = testing::track_record_offsets(plain_exe);
  // One offset per track plus a final one, so records[c.track + 1] exists even for track 79.
  ASSERT_EQ(records.size(), TRACKS + 1);
  // Equal sizes show the password does not move the records, so the plain file's offsets serve
  // both.
  ASSERT_EQ(plain_exe.size(), protected_exe.size());
  ASSERT_EQ(records.back(), plain_exe.size());

  // Track 40 is text: flipping it makes tracks 43 and 44, which copy from its end, fail their
  // check, while 41 and 42 (noise and blank) survive. Track 50 is cylinder 25 head 0, so a cut
  // there covers whole cylinders 25 to 39.
  const Case cases[] = {
      {"intact", Damage::none, 0, false, {}, TRACKS, ""},
      {"intact protected", Damage::none, 0, true, {}, TRACKS, ""},
      {"flipped byte in a noise track", Damage::flip_in_block, 13, false, {13}, TRACKS, "cylinder 6 head 1: fails its check"},
      {"flipped byte in a text track", Damage::flip_in_block, 11, false, {11}, TRACKS, "cylinder 5 head 1: cannot be decoded"},
      {"flipped byte in a text track the next ones copy from", Damage::flip_in_block, 40, false, {40, 43, 44}, TRACKS,
       "cylinder 20 head 0: cannot be decoded; cylinder 21 head 1 to cylinder 22 head 0: fails its check"},
      {"flipped byte in the first track", Damage::flip_in_block, 0, false, {0}, TRACKS, "cylinder 0 head 0: fails its check"},
      {"flipped byte, protected", Damage::flip_in_block, 11, true, {11}, TRACKS, "cylinder 5 head 1: cannot be decoded"},
      {"block length beyond any block", Damage::flip_in_length, 30, false, {30}, 31, "cylinder 15 head 0: cannot be decoded; cylinder 15 head 1 to cylinder 39 head 1: not found after a damaged record"},
      {"cut in a record head", Damage::cut_in_head, 50, false, {}, 50, "cylinders 25-39: cut off at byte CUT"},
      {"cut in a block", Damage::cut_in_block, 51, false, {}, 51, "cylinder 25 head 1 to cylinder 39 head 1: cut off at byte CUT"},
      {"cut in a block, protected", Damage::cut_in_block, 51, true, {}, 51, "cylinder 25 head 1 to cylinder 39 head 1: cut off at byte CUT"},
      {"cut between records", Damage::cut_before_record, 79, false, {}, 79, "cylinder 39 head 1: cut off at byte CUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> exe = c.password ? protected_exe : plain_exe;
    // The record head is the four bytes before the block.
    const size_t record = records[c.track], block = record + 4, block_end = records[c.track + 1];
    switch (c.damage) {
      case Damage::none: break;
      // Flips bit 20h in a byte halfway through the block, leaving the record head intact.
      case Damage::flip_in_block: exe[(block + block_end) / 2] ^= 0x20; break;
      // Overwrites the fourth head byte so that the block's length runs beyond any block.
      case Damage::flip_in_length: exe[record + 3] = 0x3F; break;
      // Keeps three of the four head bytes.
      case Damage::cut_in_head: exe.resize(record + 3); break;
      // Keeps a third of the block.
      case Damage::cut_in_block: exe.resize(block + (block_end - block) / 3); break;
      // The file ends exactly where track 79's record starts.
      case Damage::cut_before_record: exe.resize(record); break;
    }
    auto info = read_payload_info(exe);
    ASSERT_TRUE(info.ok()) << info.error();
    auto state = data_cipher_state(*info, c.password ? std::optional<std::string>("Hunter2") : std::nullopt);
    ASSERT_TRUE(state.ok());
    const SalvagedImage salvaged = salvage_image(exe, *info, *state);

    ASSERT_EQ(salvaged.bytes.size(), image.size());
    ASSERT_EQ(salvaged.tracks.size(), TRACKS);
    std::vector<size_t> damaged;
    std::vector<uint8_t> filler(TRACK_BYTES);
    fill_unrecovered(filler);
    for (size_t t = 0; t < TRACKS; ++t) {
      const SalvagedTrack& track = salvaged.tracks[t];
      // Tracks must come in order, t = cylinder * 2 + head.
      EXPECT_EQ(track.cylinder * 2 + track.head, t);
      if (track.state == TrackState::damaged) damaged.push_back(t);
      // Missing tracks are exactly those from missing_from on that were not read as damaged.
      EXPECT_EQ(track.state == TrackState::missing, t >= c.missing_from && track.state != TrackState::damaged) << t;
      const auto got = std::span(salvaged.bytes).subspan(t * TRACK_BYTES, TRACK_BYTES);
      const auto want = track.state == TrackState::good ? std::span<const uint8_t>(image).subspan(t * TRACK_BYTES, TRACK_BYTES)
                                                        : std::span<const uint8_t>(filler);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "track " << t;
    }
    EXPECT_EQ(damaged, c.damaged);
    const bool cut = c.damage == Damage::cut_in_head || c.damage == Damage::cut_in_block ||
                     c.damage == Damage::cut_before_record;
    EXPECT_EQ(salvaged.cut_off_at, cut ? std::optional<uint64_t>(exe.size()) : std::nullopt);
    EXPECT_EQ(salvaged.complete(), c.damage == Damage::none);
    std::string text = c.text;
    // "CUT" becomes the damaged file's size, which is what cut_off_at must hold.
    if (const size_t at = text.find("CUT"); at != std::string::npos) text.replace(at, 3, std::to_string(exe.size()));
    EXPECT_EQ(salvage_damage_text(salvaged, 2), text);
  }
}

// The filler reads the same wherever a sector starts, so the FAT reader
// finds it sector by sector in any image.
TEST(SalvageImage, FillerIsFoundOnlyWhereWhole) {
  // Four sectors of F6h, with filler written over the third and fourth (bytes 1024 to 2047).
  std::vector<uint8_t> image(4 * 512, 0xF6);
  fill_unrecovered(std::span(image).subspan(1024, 1024));
  EXPECT_FALSE(is_unrecovered_unit(image, 0));
  EXPECT_TRUE(is_unrecovered_unit(image, 1024));
  EXPECT_TRUE(is_unrecovered_unit(image, 1536));
  EXPECT_FALSE(is_unrecovered_unit(image, 1536 + 16));  // past the end
  EXPECT_FALSE(touches_unrecovered(image, 0, 1024));
  // Bytes 1023 and 1024 reach one byte into the filled third sector.
  EXPECT_TRUE(touches_unrecovered(image, 1023, 2));
  // One changed bit in the last byte means the fourth sector no longer holds whole filler.
  image[2047] ^= 1;
  EXPECT_FALSE(is_unrecovered_unit(image, 1536));
}

}  // namespace
}  // namespace sfx
