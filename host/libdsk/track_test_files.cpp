/*
 * Builds TeleDisk and CopyQM files byte by byte from descriptions held in memory, so tests can
 * produce any layout, flag or damage. teledisk_of_image cuts a raw image into TdTrack records in
 * interleaved slot order. write_plain_teledisk serializes a TdFile into a header, an optional
 * comment block, and track and sector records with their CRCs, coding each sector body through
 * encoded_data. advanced_teledisk keeps the header and replaces the rest with
 * compress_lzss_huffman's stream, whose symbols are coded by an AdaptiveHuffmanTree and written
 * through BitWriter. copyqm_of_image writes a CopyQM file straight from the raw image.
 */
#include "host/libdsk/track_test_files.h"

#include <algorithm>
#include <array>

#include "host/libdsk/lzss_huffman.h"
#include "host/libdsk/teledisk_file.h"

namespace sfx::testing {
namespace {

// Little-endian 16-bit word; any bits above the low sixteen are dropped.
void put_word(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Smallest code whose 128 << code covers the size: 128 gives 0, 512 gives 2, 513 gives 3, and 0
// bytes gives 0.
uint8_t size_code_of(size_t bytes) {
  uint8_t code = 0;
  while ((size_t{128} << code) < bytes) ++code;
  return code;
}

// Encoding 1 when the sector is one 2-byte pattern, else encoding 2: runs of
// a repeated pair where one repeats four times or more, literal stretches
// between.
std::vector<uint8_t> encoded_data(const std::vector<uint8_t>& s, bool runs) {
  std::vector<uint8_t> out;
  // True when every even-offset byte equals s[0] and every odd-offset byte equals s[1]; fewer than
  // two bytes never counts.
  const bool one_pattern = s.size() >= 2 && std::all_of(s.begin(), s.end(), [&, i = size_t{0}](uint8_t b) mutable {
    return b == s[i++ % 2];
  });
  // Without runs the body is encoding 0 followed by the bytes unchanged.
  if (!runs) {
    out.push_back(0);
    out.insert(out.end(), s.begin(), s.end());
    return out;
  }
  if (one_pattern) {
    out.push_back(1);
    // The word counts pairs, so 512 bytes give 256.
    put_word(out, static_cast<unsigned>(s.size() / 2));
    out.push_back(s[0]);
    out.push_back(s[1]);
    return out;
  }
  out.push_back(2);
  size_t literal_start = 0;
  // Emits literal blocks of "0, length, bytes", each at most 255 bytes, up to `end`, and advances
  // literal_start past them.
  auto flush_literal = [&](size_t end) {
    while (literal_start < end) {
      const size_t n = std::min<size_t>(255, end - literal_start);
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), s.begin() + static_cast<long>(literal_start), s.begin() + static_cast<long>(literal_start + n));
      literal_start += n;
    }
  };
  size_t at = 0;
  // Scans on even offsets only. Example: 01 02 four times, then 03 04, give 2, then 1 4 01 02,
  // then 0 2 03 04.
  while (at + 1 < s.size()) {
    size_t repeats = 1;
    // Counts further copies of the pair at `at`, stopping at 255, at the first different pair, or
    // where a whole pair no longer fits.
    while (at + 2 * repeats + 1 < s.size() && repeats < 255 && s[at + 2 * repeats] == s[at] &&
           s[at + 2 * repeats + 1] == s[at + 1])
      ++repeats;
    // Repeats of three or fewer stay inside the surrounding literal stretch.
    if (repeats >= 4) {
      flush_literal(at);
      out.push_back(1);
      out.push_back(static_cast<uint8_t>(repeats));
      out.push_back(s[at]);
      out.push_back(s[at + 1]);
      at += 2 * repeats;
      literal_start = at;
    } else {
      at += 2;
    }
  }
  // Whatever the scan left over, including an odd last byte, goes out as literals.
  flush_literal(s.size());
  return out;
}

// Packs bits into bytes, most significant bit first.
class BitWriter {
 public:
  void put(unsigned bits, unsigned count) {
    // Writes the low `count` bits of `bits`, highest first.
    for (unsigned i = count; i-- > 0;) put_bit((bits >> i) & 1);
  }
  void put_bit(unsigned bit) {
    current_ = static_cast<uint8_t>(current_ << 1 | bit);
    if (++used_ == 8) {
      bytes_.push_back(current_);
      used_ = 0;
      current_ = 0;
    }
  }
  // Pads the last byte on the right with zero bits.
  std::vector<uint8_t> finish() {
    while (used_ != 0) put_bit(0);
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  unsigned used_ = 0;
};

}  // namespace

std::vector<uint8_t> write_plain_teledisk(const TdFile& file) {
  // Ten header bytes: signature, two zeros, the fixed 15h, rate, drive type, 80h when a comment
  // block follows, a zero and the side count; the CRC word of these ten follows them.
  std::vector<uint8_t> out = {'T', 'D', 0, 0, 0x15, file.data_rate, file.drive_type,
                              static_cast<uint8_t>(file.comment.empty() ? 0 : 0x80), 0, file.sides};
  put_word(out, teledisk_crc(out));
  if (!file.comment.empty()) {
    std::vector<uint8_t> block;
    // The length counts the comment text plus its closing zero, but not the six stamp bytes.
    put_word(block, static_cast<unsigned>(file.comment.size() + 1));
    for (uint8_t b : {uint8_t{99}, uint8_t{5}, uint8_t{17}, uint8_t{12}, uint8_t{30}, uint8_t{0}}) block.push_back(b);
    // Lines are separated by zero bytes in the file.
    for (char c : file.comment) block.push_back(c == '\n' ? 0 : static_cast<uint8_t>(c));
    block.push_back(0);
    // The CRC covers the length word, the stamp and the text, and is written ahead of them.
    put_word(out, teledisk_crc(block));
    out.insert(out.end(), block.begin(), block.end());
  }
  for (const TdTrack& t : file.tracks) {
    // Track header: sector count, cylinder, and head with bit 80h set for FM, followed by the low
    // byte of its CRC.
    const uint8_t head[3] = {static_cast<uint8_t>(t.sectors.size()), t.cylinder,
                             static_cast<uint8_t>(t.head | (t.fm ? 0x80 : 0))};
    out.insert(out.end(), head, head + 3);
    out.push_back(static_cast<uint8_t>(teledisk_crc(head)));
    for (const TdSector& s : t.sectors) {
      // The last byte is the low byte of the CRC of the sector's raw bytes, taken before any
      // encoding.
      out.insert(out.end(), {s.cylinder_id, s.head_id, s.id, size_code_of(s.bytes.size()), s.flags,
                             static_cast<uint8_t>(teledisk_crc(s.bytes))});
      // Sectors flagged skipped or without data get no data block, so their bytes never reach the
      // file.
      if (s.flags & (TELEDISK_SKIPPED | TELEDISK_NO_DATA)) continue;
      const std::vector<uint8_t> data = encoded_data(s.bytes, file.runs);
      // The length word counts the encoding byte as well as the body.
      put_word(out, static_cast<unsigned>(data.size()));
      out.insert(out.end(), data.begin(), data.end());
    }
  }
  // A track record whose sector count is FFh ends the track list.
  out.insert(out.end(), {0xFF, 0, 0, 0});
  return out;
}

std::vector<uint8_t> compress_lzss_huffman(std::span<const uint8_t> bytes) {
  // The window as one line: the preset spaces, then the bytes.
  const size_t preset = LZSS_WINDOW - LZSS_LONGEST_MATCH;
  std::vector<uint8_t> line(preset, ' ');
  line.insert(line.end(), bytes.begin(), bytes.end());
  // Hash chains of 3-byte prefixes: last holds the newest position for each hash, previous links
  // each position to the older one with the same hash, and −1 ends a chain; MAX_CHAIN caps the
  // candidates tried at each position.
  constexpr size_t HASHES = 1 << 15, MAX_CHAIN = 128;
  std::vector<int64_t> last(HASHES, -1), previous(line.size(), -1);
  auto hash = [&](size_t p) { return (line[p] * 1031u + line[p + 1] * 37u + line[p + 2]) % HASHES; };
  auto insert = [&](size_t p) {
    // Positions with fewer than three bytes ahead are never hashed, because hash reads p + 2.
    if (p + 2 >= line.size()) return;
    const size_t h = hash(p);
    previous[p] = last[h];
    last[h] = static_cast<int64_t>(p);
  };
  // Indexing the preset lets the first input bytes be coded as matches that reach back into the
  // spaces.
  for (size_t p = 0; p < preset; ++p) insert(p);

  AdaptiveHuffmanTree tree;
  BitWriter out;
  // Each symbol is coded with the tree as it stands and only then counted, so the code changes
  // only after it has been used.
  auto put_symbol = [&](unsigned symbol) {
    for (uint8_t bit : tree.code_of(symbol)) out.put_bit(bit);
    tree.count(symbol);
  };
  // Greedy: the longest match found at p is taken, with no look-ahead to a better one at p + 1.
  for (size_t p = preset; p < line.size();) {
    size_t best = 0, best_from = 0;
    if (p + 2 < line.size()) {
      const size_t longest = std::min(LZSS_LONGEST_MATCH, line.size() - p);
      size_t chain = 0;
      // Chains run newest first, so the distance only grows along one, and the first candidate
      // LZSS_WINDOW or more back ends the search.
      for (int64_t q = last[hash(p)]; q >= 0 && chain < MAX_CHAIN; q = previous[static_cast<size_t>(q)], ++chain) {
        const size_t from = static_cast<size_t>(q);
        if (p - from >= LZSS_WINDOW) break;
        // The compared run may reach past p into the bytes being coded, which permits overlapping
        // matches.
        size_t n = 0;
        while (n < longest && line[from + n] == line[p + n]) ++n;
        if (n > best) {
          best = n;
          best_from = from;
          if (n == longest) break;
        }
      }
    }
    if (best >= LZSS_SHORTEST_MATCH) {
      // Match lengths become symbols above the 256 byte values; a match of LZSS_SHORTEST_MATCH
      // bytes is symbol 256.
      put_symbol(static_cast<unsigned>(256 + best - LZSS_SHORTEST_MATCH));
      // The distance is stored minus one and split in two. Its bits above the low six pick a code
      // from distance_code, whose bits are held left-aligned in a byte and so are shifted down.
      // The low six bits follow unchanged.
      const unsigned distance = static_cast<unsigned>(p - best_from - 1);
      const DistanceCode code = distance_code(distance >> 6);
      out.put(code.bits >> (8 - code.length), code.length);
      out.put(distance & 63, 6);
      // Every position the match covers is hashed, so later matches can start inside it.
      for (size_t k = 0; k < best; ++k) insert(p + k);
      p += best;
    } else {
      put_symbol(line[p]);
      insert(p);
      ++p;
    }
  }
  std::vector<uint8_t> stream = out.finish();
  stream.insert(stream.end(), {0, 0});
  return stream;
}

std::vector<uint8_t> advanced_teledisk(std::span<const uint8_t> plain) {
  // Copies the plain header and changes only the signature to lowercase, then rewrites the CRC
  // word at bytes 10–11 over the first ten bytes; plain must hold at least TELEDISK_HEADER_BYTES
  // bytes.
  std::vector<uint8_t> out(plain.begin(), plain.begin() + TELEDISK_HEADER_BYTES);
  out[0] = 't';
  out[1] = 'd';
  const uint16_t crc = teledisk_crc(std::span(out).first(10));
  out[10] = static_cast<uint8_t>(crc);
  out[11] = static_cast<uint8_t>(crc >> 8);
  // Only what follows the header is compressed.
  const std::vector<uint8_t> stream = compress_lzss_huffman(plain.subspan(TELEDISK_HEADER_BYTES));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

TdFile teledisk_of_image(std::span<const uint8_t> image, unsigned cylinders, unsigned heads, unsigned sectors,
                         unsigned interleave, uint8_t base) {
  TdFile file;
  file.sides = static_cast<uint8_t>(heads);
  // 250 kbit/s for the double-density sizes, else 500 (the format has no
  // code for 1,000: 2.88M files say 500, as other writers do).
  const bool double_density = sectors <= 10;
  file.data_rate = double_density ? 0 : 2;
  // Within each density the drive type follows the geometry: more than 42 cylinders at double
  // density, or 15 sectors at high density, choose a different code.
  file.drive_type = double_density ? (cylinders > 42 ? 3 : 1) : (sectors == 15 ? 2 : 4);
  for (unsigned c = 0; c < cylinders; ++c) {
    for (unsigned h = 0; h < heads; ++h) {
      TdTrack track{static_cast<uint8_t>(c), static_cast<uint8_t>(h), false, {}};
      // Slot by slot, each logical sector in the next free slot
      // `interleave` further on.
      std::vector<int> sector_in_slot(sectors, -1);
      unsigned slot = 0;
      for (unsigned s = 0; s < sectors; ++s) {
        while (sector_in_slot[slot] >= 0) slot = (slot + 1) % sectors;
        sector_in_slot[slot] = static_cast<int>(s);
        slot = (slot + interleave) % sectors;
      }
      for (unsigned k = 0; k < sectors; ++k) {
        const unsigned s = static_cast<unsigned>(sector_in_slot[k]);
        // The image is cylinder-major with heads inside, so sector s of cylinder c, head h sits at
        // ((c × heads + h) × sectors + s) × 512; the image must cover every sector of the
        // geometry.
        const size_t at = ((size_t{c} * heads + h) * sectors + s) * 512;
        // Ids run from base + 1, so the default base 0 gives 1 to sectors; every sector starts
        // with flags 0.
        track.sectors.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(base + 1 + s),
                                 std::vector<uint8_t>(image.begin() + static_cast<long>(at),
                                                      image.begin() + static_cast<long>(at + 512)),
                                 0});
      }
      file.tracks.push_back(std::move(track));
    }
  }
  return file;
}

std::vector<uint8_t> copyqm_of_image(std::span<const uint8_t> image, unsigned cylinders, unsigned heads,
                                     unsigned sectors) {
  // 133 header bytes; the sector data starts at byte 133.
  std::vector<uint8_t> header(133, 0);
  header[0] = 'C';
  header[1] = 'Q';
  header[2] = 0x14;
  auto set_word = [&](size_t at, unsigned value) {
    header[at] = static_cast<uint8_t>(value);
    header[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  // The boot sector's parameters, as DOS would give them for the size.
  set_word(0x03, 512);
  header[0x05] = 2;
  set_word(0x06, 1);
  header[0x08] = 2;
  set_word(0x09, 112);
  // Only the total, per-track and head fields depend on the size; the other boot values stay
  // fixed. For 1.44M the total is 80 × 2 × 18 = 2,880.
  set_word(0x0B, cylinders * heads * sectors);
  header[0x0D] = 0xF0;
  set_word(0x0E, 9);
  set_word(0x10, sectors);
  set_word(0x12, heads);
  header[0x59] = sectors > 10 ? 1 : 0;  // density: high or double
  header[0x5A] = static_cast<uint8_t>(cylinders);
  header[0x5B] = static_cast<uint8_t>(cylinders);
  header[0x74] = 1;  // interleave
  std::vector<uint8_t> data;
  // Only the geometry's sectors are written; any image bytes beyond them are ignored.
  const size_t used = size_t{cylinders} * heads * sectors * 512;
  for (size_t at = 0; at < used; at += 512) {
    const auto sector = image.subspan(at, 512);
    // A sector of one repeated value becomes the word −512, written as 00h FEh, followed by that
    // one byte; any other sector becomes the word 512 and its 512 bytes.
    if (std::all_of(sector.begin(), sector.end(), [&](uint8_t b) { return b == sector[0]; })) {
      put_word(data, static_cast<uint16_t>(-512));
      data.push_back(sector[0]);
    } else {
      put_word(data, 512);
      data.insert(data.end(), sector.begin(), sector.end());
    }
  }
  // A 32-bit checksum over the same used bytes, stored low byte first at 5Ch.
  uint32_t crc = 0;
  for (uint8_t b : image.first(used)) {
    uint32_t c = (b ^ crc) & 0x3F;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc = c ^ (crc >> 8);
  }
  for (int k = 0; k < 4; ++k) header[0x5C + k] = static_cast<uint8_t>(crc >> (8 * k));
  unsigned sum = 0;
  for (uint8_t b : header) sum += b;
  // The byte sum is taken while this byte is still zero and then negated, so all 133 header bytes
  // sum to zero modulo 256.
  header[0x84] = static_cast<uint8_t>(-sum);
  header.insert(header.end(), data.begin(), data.end());
  return header;
}

}  // namespace sfx::testing
