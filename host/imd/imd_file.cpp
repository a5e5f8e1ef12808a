/*
 * Reads and writes ImageDisk files. Such a file holds a header line of version and time stamp and
 * a free comment ended by 1Ah. Then comes each track: a five-byte header, its sector id map,
 * optional cylinder and head maps flagged in the head byte, and one data record per sector.
 * parse_imd splits the text part with read_header_line and parse_stamp, then calls read_track on a
 * ByteCursor placed after the 1Ah until the bytes run out. write_imd runs check_writable first,
 * then writes the same layout, choosing the maps and compressed records from the data.
 */
#include "host/imd/imd_file.h"

#include <algorithm>
#include <cstdio>

#include "host/text/track_name.h"
#include "host/util/byte_cursor.h"

namespace sfx {
namespace {

// The head byte's top two bits flag the cylinder and head maps; read_track masks them off before
// it checks the head number.
constexpr uint8_t HEAD_CYLINDER_MAP = 0x80;
constexpr uint8_t HEAD_HEAD_MAP = 0x40;
constexpr uint8_t HEAD_NUMBER_BITS = 0x3F;

// Data record types: 0 none; then normal and compressed pairs, plain, with
// a deleted-data mark, with a data error, with both.
constexpr uint8_t RECORD_NONE = 0;
// Types 1 to 8 run in pairs: the odd type holds full data, the even type a single fill byte.
constexpr uint8_t RECORD_LAST = 8;

// Exactly `digits` decimal digits at `text[at]`.
std::optional<unsigned> number_at(const std::string& text, size_t at, size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

// "dd/mm/yyyy hh:mm:ss" at the start of `text`.
std::optional<ImdStamp> parse_stamp(const std::string& text) {
  static const char PATTERN[] = "00/00/0000 00:00:00";
  // A '0' in the pattern stands for any character, which number_at then requires to be a digit;
  // every other character must match. Text after the 19 characters is ignored, and the fields are
  // not checked against calendar ranges.
  if (text.size() < sizeof PATTERN - 1) return std::nullopt;
  for (size_t i = 0; i + 1 < sizeof PATTERN; ++i)
    if (PATTERN[i] != '0' && text[i] != PATTERN[i]) return std::nullopt;
  const auto day = number_at(text, 0, 2), month = number_at(text, 3, 2), year = number_at(text, 6, 4);
  const auto hours = number_at(text, 11, 2), minutes = number_at(text, 14, 2), seconds = number_at(text, 17, 2);
  if (!day || !month || !year || !hours || !minutes || !seconds) return std::nullopt;
  return ImdStamp{static_cast<uint16_t>(*year),    static_cast<uint8_t>(*month),   static_cast<uint8_t>(*day),
                  static_cast<uint8_t>(*hours),    static_cast<uint8_t>(*minutes), static_cast<uint8_t>(*seconds)};
}

void read_header_line(const std::string& line, ImdFile& file) {
  // parse_imd has checked that the line starts with "IMD ", so position 4 lies within it. The
  // version runs to the first colon; with no colon, the stamp is left as it was.
  const size_t colon = line.find(':', 4);
  file.version = line.substr(4, colon == std::string::npos ? std::string::npos : colon - 4);
  if (colon == std::string::npos) return;
  size_t at = colon + 1;
  while (at < line.size() && line[at] == ' ') ++at;
  file.stamp = parse_stamp(line.substr(at));
}

Result<ImdTrack> read_track(ByteCursor& in, size_t tracks_before) {
  const auto head = in.take(5);
  if (!head)
    return Error{"the file ends inside the header of track " + std::to_string(tracks_before + 1)};
  ImdTrack track;
  track.mode = (*head)[0];
  track.cylinder = (*head)[1];
  const uint8_t head_byte = (*head)[2];
  track.head = head_byte & HEAD_NUMBER_BITS;
  const uint8_t count = (*head)[3];
  track.size_code = (*head)[4];
  const std::string name = "track " + std::to_string(tracks_before + 1) + " (" +
                           track_name(track.cylinder, track.head) + ")";
  if (track.mode >= IMD_MODE_COUNT) return Error{name + ": mode " + std::to_string(track.mode) + " is none of 0 to 5"};
  if (track.head > 1) return Error{name + ": head byte " + std::to_string(head_byte) + " names no head 0 or 1"};
  if (track.size_code >= IMD_SIZE_CODE_COUNT)
    return Error{name + ": sector size code " + std::to_string(track.size_code) + " is none of 0 to 6"};

  const auto ids = in.take(count);
  // An absent map is an empty span rather than a failed take, so the check below fails only when
  // the file runs short. The maps come in the order ids, cylinders, heads.
  const auto cylinders = (head_byte & HEAD_CYLINDER_MAP) ? in.take(count) : std::span<const uint8_t>{};
  const auto heads = (head_byte & HEAD_HEAD_MAP) ? in.take(count) : std::span<const uint8_t>{};
  if (!ids || !cylinders || !heads) return Error{name + ": the file ends inside its sector maps"};
  const uint32_t size = imd_sector_bytes(track.size_code);
  track.sectors.resize(count);
  for (uint8_t i = 0; i < count; ++i) {
    ImdSector& s = track.sectors[i];
    s.id = (*ids)[i];
    s.cylinder_id = (head_byte & HEAD_CYLINDER_MAP) ? (*cylinders)[i] : track.cylinder;
    s.head_id = (head_byte & HEAD_HEAD_MAP) ? (*heads)[i] : track.head;
    const auto type = in.take(1);
    if (!type) return Error{name + ": the file ends before the data of sector " + std::to_string(s.id)};
    const uint8_t record = (*type)[0];
    if (record > RECORD_LAST)
      return Error{name + ": sector " + std::to_string(s.id) + " has data record type " + std::to_string(record) +
                   ", none of 0 to 8"};
    if (record == RECORD_NONE) {
      s.has_data = false;
      continue;
    }
    // Example: record 6 gives kind 5 / 2 = 2, a data error without a deleted mark, and 5 % 2 = 1,
    // compressed, so one fill byte follows instead of size bytes.
    const uint8_t kind = static_cast<uint8_t>((record - 1) / 2);  // 0 plain, 1 deleted, 2 error, 3 both
    s.deleted = kind & 1;
    s.data_error = kind & 2;
    const bool compressed = (record - 1) % 2 == 1;
    const auto data = in.take(compressed ? 1 : size);
    if (!data) return Error{name + ": the file ends inside the data of sector " + std::to_string(s.id)};
    if (compressed)
      s.fill = (*data)[0];
    else
      s.bytes.assign(data->begin(), data->end());
  }
  return track;
}

std::string two_digits(unsigned value) {
  char text[8];
  // The remainder keeps every field at two digits, so the buffer always suffices and the text
  // matches the pattern parse_stamp reads.
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

std::string stamp_text(const ImdStamp& s) {
  char year[8];
  std::snprintf(year, sizeof year, "%04u", static_cast<unsigned>(s.year % 10000));
  return two_digits(s.day) + "/" + two_digits(s.month) + "/" + year + " " + two_digits(s.hours) + ":" +
         two_digits(s.minutes) + ":" + two_digits(s.seconds);
}

Status check_writable(const ImdFile& file) {
  // A colon would end the version early when the file is read back, a CR or LF would end the
  // header line, and 1Ah would end the whole text part.
  if (file.version.find_first_of(":\r\n\x1A") != std::string::npos)
    return Error{"the version \"" + file.version + "\" holds a character the header line cannot"};
  if (file.comment.find(static_cast<char>(IMD_COMMENT_END)) != std::string::npos)
    return Error{"the comment holds a 1Ah byte, which would end it early"};
  for (const ImdTrack& t : file.tracks) {
    const std::string name = track_name(t.cylinder, t.head);
    if (t.mode >= IMD_MODE_COUNT || t.head > 1 || t.size_code >= IMD_SIZE_CODE_COUNT)
      return Error{name + ": mode, head or sector size code out of range"};
    if (t.sectors.size() > 255) return Error{name + ": more than 255 sectors"};
    // A fill stands for the whole sector, so only sectors with data and no fill need bytes of the
    // size code's length.
    for (const ImdSector& s : t.sectors)
      if (s.has_data && !s.fill && s.bytes.size() != imd_sector_bytes(t.size_code))
        return Error{name + ": sector " + std::to_string(s.id) + " holds " + std::to_string(s.bytes.size()) +
                     " bytes, not " + std::to_string(imd_sector_bytes(t.size_code))};
  }
  return ok_status();
}

void append_sector_record(const ImdSector& s, std::vector<uint8_t>& out) {
  if (!s.has_data) {
    out.push_back(RECORD_NONE);
    return;
  }
  const uint8_t kind = static_cast<uint8_t>((s.deleted ? 1 : 0) + (s.data_error ? 2 : 0));
  // A fill, or bytes that are all alike, is written compressed as one byte. write_imd has already
  // run check_writable, so a sector with no fill holds full-length bytes here.
  const bool uniform = s.fill || std::all_of(s.bytes.begin(), s.bytes.end(), [&](uint8_t b) { return b == s.bytes[0]; });
  // This is the inverse of read_track's decoding: 1 + 2 x kind, plus 1 when compressed. A deleted,
  // uniform sector gives 1 + 2 + 1 = 4.
  out.push_back(static_cast<uint8_t>(1 + 2 * kind + (uniform ? 1 : 0)));
  if (uniform)
    out.push_back(s.fill ? *s.fill : s.bytes[0]);
  else
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
}

}  // namespace

// A fill wins over bytes, and out must hold size bytes. No data, or bytes of another length, copy
// nothing and return false.
bool copy_sector_bytes(const ImdSector& sector, uint32_t size, uint8_t* out) {
  if (!sector.has_data) return false;
  if (sector.fill) {
    std::fill_n(out, size, *sector.fill);
    return true;
  }
  if (sector.bytes.size() != size) return false;
  std::copy(sector.bytes.begin(), sector.bytes.end(), out);
  return true;
}

Result<ImdFile> parse_imd(std::span<const uint8_t> bytes) {
  static const uint8_t MAGIC[] = {'I', 'M', 'D', ' '};
  if (bytes.size() < sizeof MAGIC || !std::equal(MAGIC, MAGIC + sizeof MAGIC, bytes.begin()))
    return Error{"not an ImageDisk file: it does not begin with \"IMD \""};
  // The first 1Ah anywhere ends the text part, so the header line and comment never hold one;
  // check_writable keeps this true when writing.
  const auto end = std::find(bytes.begin(), bytes.end(), IMD_COMMENT_END);
  if (end == bytes.end()) return Error{"the header and comment are not ended by a 1Ah byte"};
  const std::string text(bytes.begin(), end);
  ImdFile file;
  const size_t line_end = text.find('\n');
  std::string line = text.substr(0, line_end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  read_header_line(line, file);
  // The comment is everything after the first LF, with CRs kept; with no LF, there is no comment.
  if (line_end != std::string::npos) file.comment = text.substr(line_end + 1);

  // Tracks start right after the 1Ah and run to the end of the bytes; an empty remainder gives a
  // file of no tracks.
  ByteCursor in(bytes, static_cast<size_t>(end - bytes.begin()) + 1);
  while (!in.done()) {
    if (file.tracks.size() == IMD_MAX_TRACKS)
      return Error{"more than " + std::to_string(IMD_MAX_TRACKS) + " tracks, as many as 256 cylinders of two heads hold"};
    auto track = read_track(in, file.tracks.size());
    if (!track) return Error{track.error()};
    file.tracks.push_back(std::move(*track));
  }
  return file;
}

Result<std::vector<uint8_t>> write_imd(const ImdFile& file) {
  if (Status s = check_writable(file); !s) return Error{s.error()};
  // The ": " written here is what read_header_line splits on. A file with no stamp gets the text
  // of a default ImdStamp.
  const std::string head = "IMD " + file.version + ": " + stamp_text(file.stamp.value_or(ImdStamp{})) + "\r\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), file.comment.begin(), file.comment.end());
  out.push_back(IMD_COMMENT_END);
  for (const ImdTrack& t : file.tracks) {
    // A map is written only when some sector's id differs from the track's own number, and its
    // flag goes into the head byte.
    const bool cylinder_map =
        std::any_of(t.sectors.begin(), t.sectors.end(), [&](const ImdSector& s) { return s.cylinder_id != t.cylinder; });
    const bool head_map =
        std::any_of(t.sectors.begin(), t.sectors.end(), [&](const ImdSector& s) { return s.head_id != t.head; });
    out.push_back(t.mode);
    out.push_back(t.cylinder);
    out.push_back(static_cast<uint8_t>(t.head | (cylinder_map ? HEAD_CYLINDER_MAP : 0) | (head_map ? HEAD_HEAD_MAP : 0)));
    out.push_back(static_cast<uint8_t>(t.sectors.size()));
    out.push_back(t.size_code);
    for (const ImdSector& s : t.sectors) out.push_back(s.id);
    if (cylinder_map)
      for (const ImdSector& s : t.sectors) out.push_back(s.cylinder_id);
    if (head_map)
      for (const ImdSector& s : t.sectors) out.push_back(s.head_id);
    for (const ImdSector& s : t.sectors) append_sector_record(s, out);
  }
  return out;
}

}  // namespace sfx
