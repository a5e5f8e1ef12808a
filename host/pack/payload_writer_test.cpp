/*
 * Tests the payload writer by round trips and refusals. Images of every standard size holding
 * random, zero, text or FAT content are packed with varied layouts and passwords, attached to the
 * default stub and read back through the inspect reader, which must return the exact image. Other
 * tests check that trailing filler cylinders are left out, that the header and description come
 * back, that bad sizes, passwords and layouts are refused with particular messages, that a stub
 * must end at its load image, and that data stays recoverable when the cipher state reaches zero
 * at a chunk boundary.
 */
#include "host/pack/payload_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/inspect/payload_reader.h"
#include "host/pack/image_sizes.h"
#include "host/pack/default_stub.h"
#include "host/util/files.h"
#include "payload/payload_stream.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

enum class Content { random, zero, text, fat };

// Deterministic for a seed: whole words are added until n is reached and the last one is cut
// short.
std::vector<uint8_t> text_bytes(size_t n, uint32_t seed) {
  static const char* words[] = {"diskette ", "sector ", "the ", "track ", "of ", "a ", "FORMAT ", "COPY\r\n", "A:\\ "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const char* w = words[rng() % 9];
    v.insert(v.end(), w, w + std::char_traits<char>::length(w));
  }
  v.resize(n);
  return v;
}

// A FAT12 image of the format's size holding some text and binary files, made
// with the system's mkfs.fat and mcopy; empty when they are not installed.
std::vector<uint8_t> fat_image(const ImageSize& f) {
  // Without the tools this returns an empty image, which the round-trip test reports as a failure
  // and skips.
  if (std::system("command -v mkfs.fat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1") != 0) return {};
  // The process id and size name keep the directories of parallel runs apart.
  const fs::path dir = fs::temp_directory_path() / ("sfx_fat_" + std::to_string(::getpid()) + "_" + std::string(f.name));
  fs::create_directories(dir);
  const fs::path img = dir / "disk.img";
  {
    std::ofstream(dir / "readme.txt", std::ios::binary).write(reinterpret_cast<const char*>(text_bytes(20000, 1).data()), 20000);
  }
  // --invariant and a fixed volume id make the image the same on every run; -g sets heads/sectors,
  // and the size is in KiB (1474560 / 1024 = 1440). mcopy adds the text file and /bin/true as a
  // binary file.
  const std::string cmd = "cd '" + dir.string() + "' && mkfs.fat -C -F 12 --invariant -i 12345678 -g " +
                          std::to_string(f.heads) + "/" + std::to_string(f.sectors_per_track) + " disk.img " +
                          std::to_string(image_bytes_of(f) / 1024) + " >/dev/null 2>&1 && MTOOLS_NO_VFAT=1 mcopy -i disk.img readme.txt /bin/true ::/ >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  std::vector<uint8_t> bytes;
  if (rc == 0) {
    auto read = read_input(img.string(), {100'000'000, "a test file"});
    // The image is used only if it has exactly the format's byte count.
    if (read && read->bytes.size() == image_bytes_of(f)) bytes = read->bytes;
  }
  fs::remove_all(dir);
  return bytes;
}

std::vector<uint8_t> image_of(const ImageSize& f, Content c, uint32_t seed) {
  switch (c) {
    case Content::zero: return std::vector<uint8_t>(image_bytes_of(f), 0);
    case Content::text: return text_bytes(image_bytes_of(f), seed);
    case Content::fat: return fat_image(f);
    // Random content falls through to the generator below.
    case Content::random: break;
  }
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(image_bytes_of(f));
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Reports any failure through EXPECT and returns an empty vector, so the comparison that follows
// also fails.
std::vector<uint8_t> pack(std::span<const uint8_t> image, const PackOptions& options) {
  auto payload = build_payload(image, options);
  EXPECT_TRUE(payload.ok()) << (payload.ok() ? "" : payload.error());
  if (!payload) return {};
  auto exe = attach_payload(default_stub(), payload->bytes);
  EXPECT_TRUE(exe.ok());
  return exe.ok() ? *exe : std::vector<uint8_t>{};
}

// Reads the header, derives the data cipher state from the password, then extracts the image.
std::vector<uint8_t> unpack(std::span<const uint8_t> exe, const std::optional<std::string>& password) {
  auto info = read_payload_info(exe);
  EXPECT_TRUE(info.ok()) << (info.ok() ? "" : info.error());
  if (!info) return {};
  auto state = data_cipher_state(*info, password);
  EXPECT_TRUE(state.ok()) << (state.ok() ? "" : state.error());
  if (!state) return {};
  auto image = extract_image(exe, *info, *state);
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error());
  return image.ok() ? *image : std::vector<uint8_t>{};
}

TEST(PayloadWriter, RoundTripsEveryStandardSizeAndContent) {
  struct Layout {
    uint8_t interleave;
    int8_t skew;
    uint8_t sector_base;
  };
  // The third layout adds a negative skew and a nonzero sector base.
  const Layout layouts[] = {{1, 0, 0}, {3, 2, 0}, {2, -1, 0x40}};
  uint32_t seed = 1;
  for (const ImageSize& f : image_sizes) {
    for (Content c : {Content::random, Content::zero, Content::text, Content::fat}) {
      const auto image = image_of(f, c, seed);
      if (image.empty()) {
        ADD_FAILURE() << "mkfs.fat and mcopy (packages dosfstools, mtools) are needed for FAT test images";
        continue;
      }
      // The seed picks the layout and, when odd, adds a password, so sizes and contents meet each
      // combination in turn.
      const Layout& layout = layouts[seed % 3];
      PackOptions options;
      options.interleave = layout.interleave;
      options.skew = layout.skew;
      options.sector_base = layout.sector_base;
      if (seed % 2) options.password = "Secret " + std::to_string(seed);
      const auto exe = pack(image, options);
      // The password is typed back in other letter cases, which must still unlock the image since
      // letters are folded to upper case.
      EXPECT_EQ(unpack(exe, options.password ? std::optional<std::string>("sECRET " + std::to_string(seed)) : std::nullopt), image)
          << f.name << " content " << static_cast<int>(c);
      ++seed;
    }
  }
}

TEST(PayloadWriter, TrailingFillerCylindersAreFormattedNotStored) {
  const ImageSize& f = *image_size_of_bytes(737280);
  // The expected count of 4 shows that these bytes are the filler that cylinders_to_store skips.
  auto image = std::vector<uint8_t>(image_bytes_of(f), 0xF6);
  // One byte past three full 18-sector, 2-head cylinders makes cylinder 3 nonempty, so cylinders 0
  // to 3 are stored: 4.
  std::fill(image.begin(), image.begin() + 3 * 18 * 512 + 1, 0x12);  // into cylinder 3
  auto exe = pack(image, {});
  auto info = read_payload_info(exe);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->header.data_cylinders, 4);
  EXPECT_EQ(info->header.format_cylinders, 80);
  EXPECT_EQ(unpack(exe, std::nullopt), image);
}

TEST(PayloadWriter, HeaderDescribesTheImage) {
  const ImageSize& f = *image_size_of_bytes(163840);
  PackOptions options;
  options.description_lines = {"Line one", "", "Line three"};
  options.image_date = 0x1C65;
  options.image_time = 0x48EF;
  options.password = "pw";
  auto info = read_payload_info(pack(std::vector<uint8_t>(image_bytes_of(f), 1), options));
  ASSERT_TRUE(info.ok());
  const ImageHeader& h = info->header;
  // A 160K image is written on one head with 8 sectors per track, 4096 bytes per track and 40
  // formatted cylinders.
  EXPECT_EQ(h.drive_type, 1);
  EXPECT_EQ(h.density, 0);
  EXPECT_EQ(h.heads, 1);
  EXPECT_EQ(h.sectors_per_track, 8);
  EXPECT_EQ(h.track_bytes, 4096);
  EXPECT_EQ(h.format_cylinders, 40);
  EXPECT_EQ(info->description_fault, Fault::none);
  EXPECT_EQ(info->description_lines, options.description_lines) << "shown before the password is known";
  // A password was given, so key_word cannot be 0.
  EXPECT_NE(h.key_word, 0);
}

TEST(PayloadWriter, RefusesWhatTheProgramCannotCarry) {
  const std::vector<uint8_t> image(1474560, 0);
  struct Case {
    const char* name;
    size_t image_bytes;
    PackOptions options;
    const char* message_part;
  };
  auto with = [](auto change) {
    PackOptions o;
    change(o);
    return o;
  };
  // The messages show the limits: 18 password characters, 1024 description bytes, interleave up to
  // sectors + 1, and a sector base plus the sector count of no more than 255 (238 + 18 = 256).
  const Case cases[] = {
      {"odd size", 1474561, {}, "no standard diskette size"},
      {"check value 0", 1474560, with([](PackOptions& o) { o.password = "A00D"; }), "look unprotected"},
      {"data left unscrambled", 1474560, with([](PackOptions& o) { o.password = "30C"; }), "unscrambled"},
      {"password too long", 1474560, with([](PackOptions& o) { o.password = std::string(19, 'x'); }), "at most 18"},
      {"empty password", 1474560, with([](PackOptions& o) { o.password = ""; }), "empty"},
      {"control character", 1474560, with([](PackOptions& o) { o.password = "a\tb"; }), "control character"},
      {"long description", 1474560, with([](PackOptions& o) { o.description_lines = {std::string(1025, 'x')}; }), "at most 1024"},
      {"interleave", 1474560, with([](PackOptions& o) { o.interleave = 20; }), "its interleave is above the track's 18 sectors + 1"},
      {"skew", 1474560, with([](PackOptions& o) { o.skew = -19; }), "its skew is beyond"},
      {"sector base", 1474560, with([](PackOptions& o) { o.sector_base = 238; }), "its sector base + the track's 18 sectors is above 255"},
  };
  for (const Case& c : cases) {
    auto payload = build_payload(std::span(image).first(std::min(c.image_bytes, image.size())).size() == c.image_bytes
                                     ? std::vector<uint8_t>(c.image_bytes, 0)
                                     : std::vector<uint8_t>(c.image_bytes, 0),
                                 c.options);
    ASSERT_FALSE(payload.ok()) << c.name;
    EXPECT_NE(payload.error().find(c.message_part), std::string::npos) << c.name << ": " << payload.error();
  }
  // Exactly at both limits, packing must succeed.
  PackOptions longest;
  longest.description_lines = {std::string(1024, 'x')};
  longest.password = std::string(18, 'z');
  EXPECT_TRUE(build_payload(image, longest).ok());
}

TEST(PayloadWriter, StubMustEndAtItsLoadImage) {
  auto stub = default_stub();
  EXPECT_TRUE(attach_payload(stub, std::vector<uint8_t>{1}).ok());
  // One byte after the load image end is enough to refuse the stub.
  stub.push_back(0);
  EXPECT_FALSE(attach_payload(stub, std::vector<uint8_t>{1}).ok());
  // A six-byte file starting "ZM" is refused.
  EXPECT_FALSE(attach_payload(std::vector<uint8_t>{'Z', 'M', 0, 0, 1, 0}, std::vector<uint8_t>{1}).ok());
}

// With a key byte of 0 the cipher state can reach 0 at a chunk boundary; the
// rest of the data is then stored as it is. Finds such a password for a real
// payload and checks that the image still comes back.
TEST(PayloadWriter, DataCrossingAChunkBoundaryWithTheStateAtZero) {
  // With 9 sectors per track, each track is 4608 bytes.
  const ImageSize& f = *image_size_of_bytes(368640);
  auto image = image_of(f, Content::random, 77);
  // Random tracks are stored as one literal item each (6 bytes of record
  // and item heads, then the track). With a key byte of 0 only a plain 00h
  // or FFh can become a stored 0, and only under flags without the NOT step:
  // put zeros at the chunk's last two bytes.
  const uint16_t chunk = chunk_size_for(4608);
  // A 4-byte record head plus a 2-byte item head come before each track's bytes.
  const size_t record_bytes = 6 + 4608;
  // The boundary must fall at least 7 bytes into a record, so that both zeroed bytes lie inside
  // the track and not in its heads.
  ASSERT_GE((chunk - 1) % record_bytes, 7u);
  // Index of the image byte that ends up at stream byte chunk - 1: the record number times the
  // track length, plus the offset into the record less the 6 head bytes. The next line zeroes the
  // byte before it.
  image[(chunk - 1) / record_bytes * 4608 + (chunk - 1) % record_bytes - 6] = 0;
  image[(chunk - 1) / record_bytes * 4608 + (chunk - 1) % record_bytes - 7] = 0;
  auto plain = build_payload(image, {});
  ASSERT_TRUE(plain.ok());
  const size_t data_at = HEADER_BYTES;
  // Without a description the stream starts right after the header, so this is the last byte of
  // the first chunk.
  ASSERT_EQ(plain->bytes[data_at + chunk - 1], 0);
  ASSERT_GT(plain->bytes.size(), data_at + chunk + 1000);
  std::vector<uint8_t> first_chunk(plain->bytes.begin() + data_at, plain->bytes.begin() + data_at + chunk);

  std::optional<std::string> found;
  Crc16Table table{};
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Tries every 4-character string over 36 symbols, 36^4 = 1679616 candidates, stopping at the
  // first that works.
  for (size_t i = 0; i < alphabet.size() * alphabet.size() * alphabet.size() * alphabet.size() && !found; ++i) {
    std::string pw;
    // Builds the string from base-36 digits of i, least significant first.
    for (size_t k = i, n = 0; n < 4; ++n, k /= alphabet.size()) pw += alphabet[k % alphabet.size()];
    const auto v = password_values(table, reinterpret_cast<const uint8_t*>(pw.data()), 4);
    const CipherState start = static_cast<CipherState>(v.crc ^ v.key);
    // Skips the passwords that cipher_for refuses (CRC 0 or a start state of 0) and keeps only
    // those whose key byte, the state's high byte, is 0.
    if (v.crc == 0 || start == 0 || (start >> 8) != 0) continue;
    auto copy = first_chunk;
    // scramble_continue returns the state after the chunk; 0 means everything that follows is left
    // as it is.
    if (scramble_continue(start, copy.data(), chunk) == 0) found = pw;
  }
  ASSERT_TRUE(found) << "no password found that reaches state 0 at the first boundary";
  PackOptions options;
  options.password = *found;
  const auto exe = pack(image, options);
  // Both payloads lack a description and their streams have the same length, so the protected
  // stream starts this many bytes before the end of the file.
  const size_t stream_at = exe.size() - (plain->bytes.size() - data_at);
  // Past the boundary, the protected stream must match the plain one byte for byte.
  const auto mismatch = std::mismatch(plain->bytes.begin() + data_at + chunk, plain->bytes.end(), exe.begin() + stream_at + chunk);
  EXPECT_EQ(mismatch.first, plain->bytes.end()) << "everything after the boundary is stored as it is; differs at "
                                                << (mismatch.first - plain->bytes.begin() - data_at);
  EXPECT_EQ(unpack(exe, *found), image);
}

}  // namespace
}  // namespace sfx
