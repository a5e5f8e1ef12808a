/*
 * Turns one ImdTrack into a rotation of IBM MFM cells and back. CellWriter fills a buffer of fixed
 * size and reports when it is full, which is how encode_mfm_track learns that the sectors do not
 * fit. CellReader reads cell positions modulo the rotation, so decode_mfm_track can follow a field
 * across the index. Both directions frame fields alike (twelve zero bytes, three A1h syncs, a mark
 * byte) and share crc_of_field, whose CRC covers the syncs and the mark.
 */
#include "host/hfe/mfm_track.h"

#include <array>
#include <optional>

namespace sfx {
namespace {

constexpr uint16_t SYNC_A1 = 0x4489;     // A1h with the clock between its bits 4 and 5 left out
constexpr uint16_t INDEX_C2 = 0x5224;    // C2h with the clock between its bits 3 and 4 left out
constexpr uint8_t INDEX_MARK = 0xFC;
constexpr uint8_t ADDRESS_MARK = 0xFE;
constexpr uint8_t DATA_MARK = 0xFB;
constexpr uint8_t DELETED_DATA_MARK = 0xF8;
constexpr uint8_t GAP_BYTE = 0x4E;
constexpr size_t GAP4A = 80;
constexpr size_t GAP1 = 50;
constexpr size_t GAP2 = 22;
constexpr size_t SYNC_ZEROS = 12;
constexpr size_t CELLS_PER_BYTE = 16;
// A controller gives up on a data field not found this many bytes after the
// address field's CRC (gap 2, the sync and the marks take 37).
constexpr size_t DATA_FIELD_WINDOW = 64;

class CellWriter {
 public:
  explicit CellWriter(size_t cell_bytes) : out_(cell_bytes, 0) {}

  bool byte(uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool data = (value >> bit) & 1;
      // The clock cell is set only between two zero bits; last_data_ carries the previous bit
      // across bytes and after a mark. Example: 4Eh after a zero bit gives the cells 10 01 00 10
      // 01 01 01 00.
      if (!cell(!last_data_ && !data) || !cell(data)) return false;
      last_data_ = data;
    }
    return true;
  }
  bool bytes(uint8_t value, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (!byte(value)) return false;
    return true;
  }
  // Sync words go out raw, most significant bit first. Their last cell is a data cell, so it
  // becomes the previous bit for the next byte's first clock.
  bool mark(uint16_t cells) {
    for (int bit = 15; bit >= 0; --bit)
      if (!cell((cells >> bit) & 1)) return false;
    last_data_ = cells & 1;
    return true;
  }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  bool cell(bool set) {
    if (at_ == out_.size() * 8) return false;
    if (set) out_[at_ / 8] |= static_cast<uint8_t>(1u << (at_ % 8));
    ++at_;
    return true;
  }
  std::vector<uint8_t> out_;
  size_t at_ = 0;
  bool last_data_ = false;
};

// The cells of one rotation, read round and round.
class CellReader {
 public:
  explicit CellReader(std::span<const uint8_t> cells) : cells_(cells), count_(cells.size() * 8) {}
  size_t count() const { return count_; }
  bool cell(size_t at) const {
    // Positions past the end wrap to the start, so a field that crosses the index reads whole.
    at %= count_;
    return (cells_[at / 8] >> (at % 8)) & 1;
  }
  uint16_t word(size_t at) const {
    uint16_t w = 0;
    for (size_t i = 0; i < 16; ++i) w = static_cast<uint16_t>(w << 1 | cell(at + i));
    return w;
  }
  // The data byte of the 16 cells from `at`: every second cell.
  uint8_t byte(size_t at) const {
    uint8_t b = 0;
    for (size_t i = 1; i < 16; i += 2) b = static_cast<uint8_t>(b << 1 | cell(at + i));
    return b;
  }
  // The first cell of the byte after three A1h syncs in a row whose last
  // cell lies in [from + 15, until).
  std::optional<size_t> next_mark(size_t from, size_t until) const {
    uint16_t shift = 0;
    size_t run = 0;
    size_t last_end = 0;
    for (size_t at = from; at < until; ++at) {
      shift = static_cast<uint16_t>(shift << 1 | cell(at));
      // The first 15 positions only fill the register, so no word reaching back before `from` is
      // matched. run counts syncs exactly 16 cells apart; any other spacing starts it again at 1.
      if (at < from + 15 || shift != SYNC_A1) continue;
      run = (run > 0 && last_end + 16 == at) ? run + 1 : 1;
      last_end = at;
      // Returning only where the next word is no sync gives the byte after the last of a longer
      // run of A1h words.
      if (run >= 3 && word(at + 1) != SYNC_A1) return at + 1;
    }
    return std::nullopt;
  }

 private:
  std::span<const uint8_t> cells_;
  size_t count_;
};

uint16_t crc_of_field(uint8_t mark, std::span<const uint8_t> bytes) {
  const uint8_t head[4] = {0xA1, 0xA1, 0xA1, mark};
  return floppy_crc(bytes, floppy_crc(head));
}

bool write_field_start(CellWriter& w, uint8_t mark) {
  if (!w.bytes(0x00, SYNC_ZEROS)) return false;
  for (int i = 0; i < 3; ++i)
    if (!w.mark(SYNC_A1)) return false;
  return w.byte(mark);
}

bool write_sector(CellWriter& w, const ImdTrack& track, const ImdSector& s, std::span<const uint8_t> data,
                  MfmTrackGaps gaps) {
  // The address field carries the track's size code, and each CRC goes high byte first. With
  // 512-byte sectors and a gap 3 of 50h, a sector takes 22 + 22 + 16 + 512 + 2 + 80 = 654 bytes.
  const uint8_t address[4] = {s.cylinder_id, s.head_id, s.id, track.size_code};
  const uint16_t address_crc = crc_of_field(ADDRESS_MARK, address);
  if (!write_field_start(w, ADDRESS_MARK)) return false;
  for (uint8_t b : address)
    if (!w.byte(b)) return false;
  if (!w.byte(static_cast<uint8_t>(address_crc >> 8)) || !w.byte(static_cast<uint8_t>(address_crc)) ||
      !w.bytes(GAP_BYTE, GAP2) || !write_field_start(w, s.deleted ? DELETED_DATA_MARK : DATA_MARK))
    return false;
  for (uint8_t b : data)
    if (!w.byte(b)) return false;
  const uint16_t data_crc = crc_of_field(s.deleted ? DELETED_DATA_MARK : DATA_MARK, data);
  return w.byte(static_cast<uint8_t>(data_crc >> 8)) && w.byte(static_cast<uint8_t>(data_crc)) &&
         w.bytes(GAP_BYTE, gaps.gap3);
}

}  // namespace

uint16_t floppy_crc(std::span<const uint8_t> bytes, uint16_t crc) {
  for (uint8_t b : bytes) {
    crc = static_cast<uint16_t>(crc ^ (b << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

size_t mfm_cell_bytes_per_rotation(uint16_t kbit_per_second, uint16_t rpm) {
  // Example: 250 kbit/s at 300 rpm gives 250000 x 2 x 60 / 300 / 8 = 12500 bytes. The 64-bit
  // product cannot overflow for any 16-bit rate.
  if (rpm == 0) return 0;
  // 2 cells a bit, 60 s a minute, 8 cells a byte.
  return static_cast<size_t>(uint64_t{kbit_per_second} * 1000 * 2 * 60 / rpm / 8);
}

Result<std::vector<uint8_t>> encode_mfm_track(const ImdTrack& track, MfmTrackGaps gaps, size_t cell_bytes) {
  const uint32_t size = imd_sector_bytes(track.size_code);
  CellWriter w(cell_bytes);
  bool fits = w.bytes(GAP_BYTE, GAP4A) && w.bytes(0x00, SYNC_ZEROS);
  for (int i = 0; fits && i < 3; ++i) fits = w.mark(INDEX_C2);
  fits = fits && w.byte(INDEX_MARK) && w.bytes(GAP_BYTE, GAP1);
  std::vector<uint8_t> data(size);
  // Every sector's data is checked even after the cells run out, so a sector without data or of
  // another length is reported first. Example: nine 512-byte sectors take 146 + 9 x 654 = 6032
  // bytes of 16 cells, which is 96512 of the 100000 cells; twelve take 127904.
  for (const ImdSector& s : track.sectors) {
    if (!copy_sector_bytes(s, size, data.data()))
      return Error{"sector " + std::to_string(s.id) + " holds no data of " + std::to_string(size) + " bytes"};
    fits = fits && write_sector(w, track, s, data, gaps);
  }
  if (!fits)
    return Error{"its " + std::to_string(track.sectors.size()) + " sectors do not fit in one rotation of " +
                 std::to_string(cell_bytes * 8) + " cells"};
  // Gap bytes fill the rest. The last one may end partway, because the writer keeps whatever cells
  // fit.
  while (w.byte(GAP_BYTE)) {
  }
  return w.take();
}

Status decode_mfm_track(std::span<const uint8_t> cells, const std::string& track_text, ImdTrack& track) {
  track.sectors.clear();
  track.size_code = 2;
  if (cells.empty()) return ok_status();
  const CellReader r(cells);
  const size_t rotation = r.count();
  bool other_size = false;
  size_t at = 0;
  // Marks whose syncs start within the rotation; the fields may run on.
  while (auto mark = r.next_mark(at, rotation + 3 * CELLS_PER_BYTE)) {
    // at moves past the mark byte. An index mark, or a data mark with no address field before it,
    // is stepped over, and the search resumes after it.
    at = *mark + CELLS_PER_BYTE;
    if (r.byte(*mark) != ADDRESS_MARK) continue;
    std::array<uint8_t, 6> field;
    for (size_t i = 0; i < field.size(); ++i) field[i] = r.byte(at + i * CELLS_PER_BYTE);
    at += field.size() * CELLS_PER_BYTE;
    const uint16_t crc = static_cast<uint16_t>(field[4] << 8 | field[5]);
    if (crc_of_field(ADDRESS_MARK, std::span(field).first(4)) != crc)
      return Error{track_text + ": an address field fails its CRC" +
                   (track.sectors.empty() ? "" : " (after sector " + std::to_string(track.sectors.back().id) + ")")};
    ImdSector s;
    s.cylinder_id = field[0];
    s.head_id = field[1];
    s.id = field[2];
    const uint8_t size_code = field[3];
    if (size_code >= IMD_SIZE_CODE_COUNT)
      return Error{track_text + ": sector " + std::to_string(s.id) + " has size code " + std::to_string(size_code) +
                   ", which names no sector size"};
    // The track's size code stays 2 unless a sector gives another; it then keeps the first such
    // code. Each sector's bytes still follow its own code.
    if (size_code != track.size_code && !other_size) {
      track.size_code = size_code;
      other_size = true;
    }
    // As written, the data field's third sync ends 37 bytes after the address CRC, inside this
    // window. A mark of another kind, such as the next address field, leaves `at` unmoved, so the
    // next search finds that mark again.
    const auto data_mark = r.next_mark(at, at + DATA_FIELD_WINDOW * CELLS_PER_BYTE);
    const uint8_t kind = data_mark ? r.byte(*data_mark) : 0;
    if (kind != DATA_MARK && kind != DELETED_DATA_MARK) {
      s.has_data = false;
      track.sectors.push_back(std::move(s));
      continue;
    }
    s.deleted = kind == DELETED_DATA_MARK;
    at = *data_mark + CELLS_PER_BYTE;
    s.bytes.resize(imd_sector_bytes(size_code));
    for (uint8_t& b : s.bytes) {
      b = r.byte(at);
      at += CELLS_PER_BYTE;
    }
    const uint16_t data_crc = static_cast<uint16_t>(r.byte(at) << 8 | r.byte(at + CELLS_PER_BYTE));
    at += 2 * CELLS_PER_BYTE;
    s.data_error = crc_of_field(kind, s.bytes) != data_crc;
    track.sectors.push_back(std::move(s));
  }
  return ok_status();
}

}  // namespace sfx
