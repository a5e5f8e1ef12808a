/*
 * Computes the identifying hashes of a diskette image with the rhash library. hash_image first
 * lays the image out as formatted tracks. From those it builds the layout byte string and the list
 * of distinct sector-id sequences, then hashes the whole image and the layout. digest uses one
 * rhash context per call, after starting the library once per process. ids_text and the counting
 * loop give the readable layout, and image_hashes_json turns the result into the JSON object
 * reports use.
 */
#include "host/scan/image_hashes.h"

#include <rhash.h>

#include <mutex>
#include <vector>

#include "host/disk_image/formatted_diskette.h"

namespace sfx {
namespace {

std::string printed(rhash context, unsigned id) {
  // 130 bytes hold the longest hex digest printed here (SHA-1, 40 digits) with room to spare; the
  // returned length bounds the string, so no terminator is relied on.
  char text[130];
  const size_t length = rhash_print(text, context, id, RHPR_HEX);
  return std::string(text, length);
}

void start_rhash() {
  static std::once_flag once;
  // call_once makes the library start run once even when several threads hash at the same time.
  std::call_once(once, [] { rhash_library_init(); });
}

// One hash of `bytes`, or several at once.
struct Digests {
  std::string crc32, md5, sha1;
};
Digests digest(std::span<const uint8_t> bytes, unsigned ids) {
  start_rhash();
  // One context computes every requested hash in a single pass over the bytes.
  rhash context = rhash_init(ids);
  rhash_update(context, bytes.data(), bytes.size());
  // Finalising with a null buffer leaves the digests in the context, where rhash_print reads them.
  rhash_final(context, nullptr);
  Digests d;
  if (ids & RHASH_CRC32) d.crc32 = printed(context, RHASH_CRC32);
  if (ids & RHASH_MD5) d.md5 = printed(context, RHASH_MD5);
  if (ids & RHASH_SHA1) d.sha1 = printed(context, RHASH_SHA1);
  rhash_free(context);
  return d;
}

// "1-9" for a run of ascending ids, else the ids one by one.
std::string ids_text(const std::vector<uint8_t>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size();) {
    size_t end = i;
    while (end + 1 < ids.size() && ids[end + 1] == ids[end] + 1) ++end;
    if (!text.empty()) text += ',';
    text += std::to_string(ids[i]);
    // Only runs of three or more are shortened. [1,2,3,5] gives end=2 at i=0, so "1-3", then ",5";
    // [4,5] gives end=i+1, so "4" is printed and i moves to 5.
    if (end >= i + 2) {
      text += '-' + std::to_string(ids[end]);
      i = end + 1;
    } else {
      ++i;
    }
  }
  return text;
}

}  // namespace

Result<ImageHashes> hash_image(const ImageHeader& header, std::span<const uint8_t> image) {
  // The error and its fault are passed on unchanged when the layout is one the program would not
  // format.
  auto tracks = tracks_as_formatted(header, image);
  if (!tracks) return Error{tracks.error(), tracks.fault()};
  std::vector<uint8_t> layout;
  std::vector<std::pair<std::vector<uint8_t>, size_t>> sequences;  // in order of first use
  for (const RecordedTrack& track : *tracks) {
    std::vector<uint8_t> ids;
    for (const RecordedSector& sector : track.sectors) ids.push_back(sector.id);
    // Per track: cylinder, head, sector count, then the ids in physical order, one byte each, as
    // the fingerprint is defined.
    layout.insert(layout.end(), {track.cylinder, track.head, static_cast<uint8_t>(ids.size())});
    layout.insert(layout.end(), ids.begin(), ids.end());
    // A linear search keeps sequences in order of first use, which the readable form needs.
    auto known = std::find_if(sequences.begin(), sequences.end(), [&](const auto& s) { return s.first == ids; });
    if (known == sequences.end())
      sequences.emplace_back(std::move(ids), 1);
    else
      ++known->second;
  }
  const Digests whole = digest(image, RHASH_CRC32 | RHASH_MD5 | RHASH_SHA1);
  // content_sha1 equals the raw image's sha1 because the raw image already holds the sectors in
  // logical order; the fingerprint keeps 16 of the layout SHA-1's hex digits.
  ImageHashes hashes{whole.crc32, whole.md5, whole.sha1, whole.sha1, digest(layout, RHASH_SHA1).sha1.substr(0, 16), ""};
  for (const auto& [ids, count] : sequences)
    hashes.layout_ids += (hashes.layout_ids.empty() ? "" : " ") + std::to_string(count) + "x[" + ids_text(ids) + "]";
  return hashes;
}

nlohmann::json image_hashes_json(const ImageHashes& h) {
  return {{"crc32", h.crc32},
          {"md5", h.md5},
          {"sha1", h.sha1},
          {"content_sha1", h.content_sha1},
          {"layout", {{"fingerprint", h.layout_fingerprint}, {"ids", h.layout_ids}}}};
}

}  // namespace sfx
