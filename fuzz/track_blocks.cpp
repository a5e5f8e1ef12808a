// Writes inputs of track_decoding_fuzzer made by the packer's own encoders:
// for each of the first tracks of IMAGE that differ from the one before, a
// track size selector and then the track's LZ block, and the same selector
// and its run-length coded block. Used by fuzz/make-seed-corpus.sh.
//   sfx_track_blocks IMAGE OUTDIR
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "host/encode/lz_encoder.h"
#include "host/encode/run_length_coder.h"

namespace {

constexpr size_t TRACK_BYTES = 4608;  // 9 sectors of 512 bytes: selector 3 of the fuzzer
constexpr uint8_t SELECTOR = 3;
constexpr int MAX_TRACKS = 8;

bool write(const std::string& path, const std::vector<uint8_t>& block) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.put(static_cast<char>(SELECTOR));
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sfx_track_blocks IMAGE OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || image.size() < TRACK_BYTES) {
    std::fprintf(stderr, "sfx_track_blocks: cannot read a whole track from %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  int written = 0;
  for (size_t at = 0; at + TRACK_BYTES <= image.size() && written < MAX_TRACKS; at += TRACK_BYTES) {
    const std::span<const uint8_t> track(image.data() + at, TRACK_BYTES);
    if (at > 0 && std::equal(track.begin(), track.end(), image.begin() + static_cast<long>(at - TRACK_BYTES))) continue;
    const std::string name = out + "/track" + std::to_string(at / TRACK_BYTES);
    if (!write(name + "-lz", sfx::encode_lz_track(track, sfx::LzCarry{})) ||
        !write(name + "-rl", sfx::encode_run_length_block(track))) {
      std::fprintf(stderr, "sfx_track_blocks: cannot write %s\n", name.c_str());
      return 1;
    }
    ++written;
  }
  return 0;
}
