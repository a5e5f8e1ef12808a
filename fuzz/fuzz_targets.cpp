/*
 * Each fuzzer body copies its input into an exactly sized vector, so any read past the input shows
 * under the sanitizer, then drives one reader or the pack and extract path. The bodies returning
 * strings check stated rules and name the first one broken. fuzz_round_trip packs an image,
 * attaches it to a minimal MZ program, reads it back and compares.
 */
#include "fuzz/fuzz_targets.h"

#include <memory>
#include <vector>

#include "decode/lz_decoder.h"
#include "decode/run_length_block.h"
#include "host/disk_image/disk_image.h"
#include "host/inspect/payload_reader.h"
#include "host/pack/image_sizes.h"
#include "host/pack/payload_writer.h"
#include "host/scan/packed_check.h"
#include "host/scan/packed_identification.h"
#include "payload/mz_image.h"

namespace sfx {

std::string fuzz_track_decoding(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  // The first byte picks one of eight track sizes, from a single byte up.
  static const uint16_t TRACK_SIZES[] = {1, 61, 4096, 4608, 7680, 9216, 18432, 40000};
  const uint16_t track_bytes = TRACK_SIZES[data[0] % 8];
  // Exactly sized copies, so that the sanitizer sees any access past them;
  // the track is followed by guard bytes, so that a write just past it shows
  // in every build.
  constexpr size_t GUARD_BYTES = 64;
  constexpr uint8_t GUARD = 0xA5;
  const std::vector<uint8_t> block(data + 1, data + size);
  // The length passed to the decoders is 16 bits, so longer blocks are cut at 0xFFFF bytes.
  const uint16_t length = static_cast<uint16_t>(std::min<size_t>(block.size(), 0xFFFF));
  auto decoder = std::make_unique<DecoderState>();
  // The decoder is reset once only, so the second LZ pass starts with the window the first one
  // left.
  reset_decoder(*decoder);
  // The guard bytes are set once and must still hold GUARD after every decoder, including the
  // run-length one.
  std::vector<uint8_t> track(track_bytes + GUARD_BYTES, GUARD);
  const auto problem = [&](const char* decoder_name, Fault result) -> std::string {
    // Only Fault::none and Fault::track_undecodable are accepted answers; any other result is
    // reported.
    if (result != Fault::none && result != Fault::track_undecodable)
      return std::string(decoder_name) + " answered " + std::to_string(static_cast<int>(result));
    for (size_t i = track_bytes; i < track.size(); ++i)
      if (track[i] != GUARD) return std::string(decoder_name) + " wrote past the track";
    return "";
  };
  for (int pass = 0; pass < 2; ++pass) {
    const std::string found =
        problem("the LZ decoder", decode_track(*decoder, block.data(), length, track.data(), track_bytes));
    if (!found.empty()) return found;
  }
  // The run-length decoder writes into the same track after both LZ passes, so the guard check
  // covers all three calls.
  return problem("the run-length decoder", decode_run_length_block(block.data(), length, track.data(), track_bytes));
}

void fuzz_packed_file(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> exe(data, data + size);
  auto info = read_payload_info(exe);
  if (!info) return;
  // When the password gives no cipher state, the header's key word is used instead, so the tracks
  // are still extracted.
  auto state = data_cipher_state(*info, std::string("PASSWORD"));
  extract_image(exe, *info, state ? *state : static_cast<uint16_t>(info->header.key_word));
}

std::string fuzz_scan_identification(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  const bool packed = is_packed_file(file);
  // Read as a file on disk is: the first bytes, then the header bytes alone.
  const auto offset =
      payload_header_offset(std::span(file).first(std::min(size, IDENTIFICATION_PREFIX_BYTES)), size);
  // The header bytes are cut at the file's end, so a short file gives a short header to
  // is_payload_header.
  const bool by_parts =
      offset && is_payload_header(std::vector<uint8_t>(file.begin() + *offset,
                                                       file.begin() + std::min<size_t>(size, *offset + HEADER_BYTES)));
  if (packed != by_parts) return "the first bytes and the whole file tell it apart differently";
  if (!packed) return "";
  auto info = read_payload_info(file);
  // Only these four faults count as having no header. Other refusals of a file told packed are
  // allowed.
  if (!info && (info.fault() == Fault::no_mz_signature || info.fault() == Fault::header_magic ||
                info.fault() == Fault::header_crc || info.fault() == Fault::header_cut))
    return "a file told packed has no header the reader takes: " + info.error();
  const ScanRecord record = check_packed_file("fuzz", file, {"PASSWORD"}, true);
  // A check reported ok must carry hashes and an image of exactly image_bytes.
  if (record.status == PackedStatus::ok && (!record.hashes || record.image.size() != record.image_bytes))
    return "a good packed file has no hashes or image";
  return "";
}

void fuzz_imd_file(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  disk_image_from_imd(file);
}

void fuzz_hfe_file(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  disk_image_of_file(disk_file_kind(DiskFileType::hfe), file);
}

void fuzz_teledisk_file(const uint8_t* data, size_t size) {
  disk_image_of_file(disk_file_kind(DiskFileType::teledisk), std::vector<uint8_t>(data, data + size));
}

void fuzz_copyqm_file(const uint8_t* data, size_t size) {
  disk_image_of_file(disk_file_kind(DiskFileType::copyqm), std::vector<uint8_t>(data, data + size));
}

namespace {

// The smallest program a payload can follow: an MZ header whose load image
// is the header itself, 512 bytes.
std::vector<uint8_t> smallest_stub() {
  std::vector<uint8_t> stub(512, 0);
  MzHeader header{};
  header.image_end = 512;
  header.header_paragraphs = 2;
  store_mz_header(header, stub.data());
  return stub;
}


}  // namespace

bool fuzz_round_trip(const uint8_t* data, size_t size) {
  // The first five bytes select the layout, and anything after them is image content.
  if (size < 5) return true;
  const ImageSize& format = image_sizes[data[0] % IMAGE_SIZE_COUNT];
  const uint8_t sectors = format.sectors_per_track;
  // Every layout the program takes in the format it writes this size in.
  const uint8_t slots = format_sectors_per_track(format_params[format.format]);
  PackOptions options;
  // The interleave runs from 0 to slots + 1, the limit check_image_fits_format allows. For 9 slots
  // that is 0 to 10.
  options.interleave = static_cast<uint8_t>(data[1] % (slots + 2));
  // The skew runs from -slots to +slots. With 9 slots, a byte of 0 gives -9 and 18 gives 9.
  options.skew = static_cast<int8_t>(static_cast<int>(data[2] % (2 * slots + 1)) - slots);
  // The base runs from 0 to 255 - slots, so base + slots never passes 255.
  options.sector_base = static_cast<uint8_t>(data[3] % (255 - slots + 1));
  if (data[4] & 1) options.password = "Round Trip";
  options.image_time = 0x6000;
  options.image_date = 0x2821;

  std::vector<uint8_t> image(image_bytes_of(format), FORMAT_FILLER);
  const size_t content = size - 5;
  // A cylinder's size follows the image size's own heads and sectors, not the format's.
  const size_t cylinder_bytes = size_t{format.heads} * sectors * 512;
  // data[4] >> 1 gives up to 127 cylinders, capped at the image's cylinder count. Those last
  // cylinders keep FORMAT_FILLER.
  const size_t filler_cylinders = std::min<size_t>(data[4] >> 1, format.cylinders);
  const size_t filled = image.size() - filler_cylinders * cylinder_bytes;
  // The content repeats from its start until the filled part is full. With no content bytes the
  // whole image stays filler.
  for (size_t i = 0; content > 0 && i < filled; ++i) image[i] = data[5 + i % content];

  auto payload = build_payload(image, options);
  if (!payload) return false;
  auto exe = attach_payload(smallest_stub(), payload->bytes);
  if (!exe) return false;
  auto info = read_payload_info(*exe);
  if (!info) return false;
  auto state = data_cipher_state(*info, options.password);
  if (!state) return false;
  auto back = extract_image(*exe, *info, *state);
  // The whole image, filler included, must come back equal byte for byte.
  return back && *back == image;
}

}  // namespace sfx
