// Track coder ratio and speed over a directory of diskette images.
//
// Every track is stored as the smaller of its run-coded block and its LZ block,
// in order, the LZ window's carried bytes following only LZ-coded tracks, as
// the packer stores them. Per image it prints the sum of the stored block
// sizes, the reference figure of a classic greedy LZ coder with a blank-filled
// window where one is known, the time taken to code all tracks, and the time
// of `xz -9` on the same file for comparison.
//
//   lz_ratio CORPUS_DIR [--no-xz] [--verify] [--repeat N]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "host/encode/lz_encoder.h"
#include "host/encode/track_coder.h"
#include "host/pack/image_sizes.h"
#include "payload/image_header.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stored bytes of a classic greedy LZ coder (4,096-byte window prefilled with
// blanks, no run coding), by image name.
const std::map<std::string, long> CLASSIC_BYTES = {
    {"fat360-text-full", 147097},   {"fat720-man-full", 294224},     {"fat720-text-half", 166686},
    {"fat1200-elf-full", 569238},   {"fat1440-mixed-full", 798745},  {"fat1440-mixed-half", 359598},
    {"fat1440-gz-full", 1453810},   {"fat1440-empty", 37013},        {"grub-rescue-1440", 919181},
    {"fat2880-mixed-full", 1551733}, {"fat2880-mixed-half", 892523},
};

// Track size from the image size, by the packer's table of sizes.
size_t track_bytes_of(size_t image_bytes) {
  const sfx::ImageSize* size = sfx::image_size_of_bytes(image_bytes);
  return size ? size_t{size->sectors_per_track} * sfx::SECTOR_BYTES : 0;
}

struct PackResult {
  long stored_bytes = 0;
  int lz_tracks = 0;
  int tracks = 0;
  bool verified = true;
};

PackResult pack_image(const std::vector<uint8_t>& image, size_t track_bytes, bool verify) {
  PackResult result;
  sfx::LzCarry carry{};
  sfx::DecoderState decoder;
  sfx::reset_decoder(decoder);
  std::vector<uint8_t> decoded(track_bytes);
  for (size_t start = 0; start + track_bytes <= image.size(); start += track_bytes) {
    const std::span<const uint8_t> track(image.data() + start, track_bytes);
    const sfx::CodedTrack coded = sfx::code_track(track, carry);
    result.stored_bytes += static_cast<long>(coded.block.size());
    ++result.tracks;
    if (!coded.run_length_coded) {
      ++result.lz_tracks;
      if (verify) {
        const auto& lz = coded.block;
        const sfx::Fault r = sfx::decode_track(decoder, lz.data(), static_cast<uint16_t>(lz.size()), decoded.data(),
                                               static_cast<uint16_t>(track_bytes));
        if (r != sfx::Fault::none || !std::equal(decoded.begin(), decoded.end(), track.begin())) result.verified = false;
      }
    }
  }
  return result;
}

double xz_seconds(const std::filesystem::path& image) {
  const std::string command = "xz -9 -k -c '" + image.string() + "' > /dev/null";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? seconds : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  bool run_xz = true, verify = false;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-xz") run_xz = false;
    else if (arg == "--verify") verify = true;
    else if (arg == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (dir.empty()) dir = arg;
    else {
      std::fprintf(stderr, "usage: lz_ratio CORPUS_DIR [--no-xz] [--verify] [--repeat N]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: lz_ratio CORPUS_DIR [--no-xz] [--verify] [--repeat N]\n");
    return 2;
  }
  std::vector<std::filesystem::path> images;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    if (entry.path().extension() == ".img") images.push_back(entry.path());
  if (error || images.empty()) {
    std::fprintf(stderr, "lz_ratio: no .img files in %s\n", dir.string().c_str());
    return 1;
  }
  std::sort(images.begin(), images.end());

  std::printf("%-20s %6s %10s %10s %7s %4s %9s %9s %6s\n", "image", "track", "stored", "classic", "ratio", "lz",
              "pack s", "xz -9 s", "pk/xz");
  long total = 0, classic_total = 0;
  double pack_total = 0, xz_total = 0;
  bool all_verified = true, all_within = true;
  for (const auto& path : images) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t track_bytes = track_bytes_of(image.size());
    PackResult result;
    double pack_seconds = 1e30;
    for (int r = 0; r < repeat; ++r) {
      const auto start = Clock::now();
      result = pack_image(image, track_bytes, false);
      pack_seconds = std::min(pack_seconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (verify) result.verified = pack_image(image, track_bytes, true).verified;
    double xz = -1;
    if (run_xz) {
      xz = 1e30;
      for (int r = 0; r < repeat; ++r) xz = std::min(xz, xz_seconds(path));
    }
    const std::string name = path.stem().string();
    const auto classic = CLASSIC_BYTES.find(name);
    const long classic_bytes = classic == CLASSIC_BYTES.end() ? 0 : classic->second;
    total += result.stored_bytes;
    classic_total += classic_bytes;
    pack_total += pack_seconds;
    if (xz > 0) xz_total += xz;
    all_verified = all_verified && result.verified;
    if (classic_bytes && result.stored_bytes > classic_bytes) all_within = false;
    std::printf("%-20s %6zu %10ld %10ld %7.4f %4d %9.3f %9.3f %6.2f%s\n", name.c_str(), track_bytes,
                result.stored_bytes, classic_bytes,
                classic_bytes ? static_cast<double>(result.stored_bytes) / static_cast<double>(classic_bytes) : 0.0,
                result.lz_tracks, pack_seconds, xz, xz > 0 ? pack_seconds / xz : 0.0,
                verify ? (result.verified ? "  verified" : "  DECODE MISMATCH") : "");
    std::fflush(stdout);
  }
  std::printf("%-20s %6s %10ld %10ld %7.4f %4s %9.3f %9.3f\n", "total", "", total, classic_total,
              classic_total ? static_cast<double>(total) / static_cast<double>(classic_total) : 0.0, "", pack_total,
              xz_total);
  if (!all_within) std::printf("note: some image is above its classic figure\n");
  return all_verified ? 0 : 1;
}
