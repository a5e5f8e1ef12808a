/*
 * Draws an SVG map of a diskette image, with one row per cylinder and one column group per side,
 * each sector slot coloured by how its track is stored. track_storage turns the header and the
 * result of reading the data into one MapTrack per formatted track, in cylinder-major order.
 * diskette_map_svg formats an all-zero image with tracks_as_formatted to learn each track's sector
 * ids and order, then pairs those tracks index by index with track_storage's list. look_of and
 * track_title give each kind its colours, legend text and hover title, and add appends
 * printf-formatted pieces to the text.
 */
#include "host/map/diskette_map.h"

#include <algorithm>
#include <cstdio>

#include "host/disk_image/formatted_diskette.h"

namespace sfx {
namespace {

// Sizes in SVG user units.
constexpr int SLOT_WIDTH = 26;
constexpr int SLOT_HEIGHT = 15;
constexpr int ROW_LABEL_WIDTH = 40;
constexpr int SIDE_GAP = 30;
constexpr int MARGIN = 12;
constexpr int LEGEND_TOP = 48;
constexpr int LEGEND_ROW = 18;
// Three legend rows below LEGEND_TOP plus 16 give 48 + 54 + 16 = 118, and the rows of tracks start
// 32 lower, at 150.
constexpr int SIDES_TOP = LEGEND_TOP + 3 * LEGEND_ROW + 16;  // side headings, then slot numbers
constexpr int ROWS_TOP = SIDES_TOP + 32;

struct Look {
  const char* name;  // the class and data-storage value
  const char* fill;
  const char* text;
  const char* legend;
};

const Look& look_of(TrackStorage storage) {
  // Indexed by the TrackStorage value, so the table must follow the enum's order: lz, run_length,
  // as_is, not_stored, not_read, damaged.
  static const Look looks[] = {
      {"lz", "#4e79a7", "#ffffff", "LZ coded"},
      {"run-length", "#59a14f", "#ffffff", "run-length coded"},
      {"as-is", "#f28e2b", "#000000", "stored as it stands (no gain from coding)"},
      {"not-stored", "#d9d4cf", "#555555", "not stored: formatted, holds the filler F6h"},
      {"not-read", "#ffffff", "#555555", "stored, not read (protected, or after damage)"},
      {"damaged", "#e15759", "#ffffff", "damaged: does not decode"},
  };
  return looks[static_cast<int>(storage)];
}

std::string track_title(const MapTrack& t, unsigned track_bytes) {
  char head[48];
  std::snprintf(head, sizeof head, "cylinder %u head %u: ", t.cylinder, t.head);
  char ratio[96];
  // The block's share of the track, so a 4,608-byte block of a 9,216-byte track reads 50.0%.
  std::snprintf(ratio, sizeof ratio, "%u bytes, %.1f%% of the track's %u", t.block_bytes,
                100.0 * t.block_bytes / track_bytes, track_bytes);
  switch (t.storage) {
    case TrackStorage::lz: return head + std::string("LZ block of ") + ratio;
    case TrackStorage::run_length: return head + std::string("run-length coded block of ") + ratio;
    case TrackStorage::as_is: return head + std::string("stored as it stands, a block of ") + ratio;
    case TrackStorage::not_stored: return head + std::string("not stored; formatted and left empty");
    case TrackStorage::not_read: return head + std::string("stored, not read");
    case TrackStorage::damaged: return head + std::string("damaged: its record does not decode");
  }
  return head;
}

// Each piece is formatted into 320 bytes, and snprintf cuts off anything longer.
void add(std::string& svg, const char* format, auto... values) {
  char piece[320];
  std::snprintf(piece, sizeof piece, format, values...);
  svg += piece;
}

}  // namespace

std::vector<MapTrack> track_storage(const ImageHeader& h, const DataReading& reading) {
  std::vector<MapTrack> tracks;
  // Counts stored tracks only, so reading.tracks is indexed by position among the data cylinders'
  // tracks, not by cylinder.
  size_t stored_index = 0;
  for (unsigned c = 0; c < h.format_cylinders; ++c) {
    for (unsigned head = 0; head < h.heads; ++head) {
      MapTrack t{static_cast<uint8_t>(c), static_cast<uint8_t>(head), TrackStorage::not_stored, 0};
      // Cylinders from data_cylinders up to format_cylinders stay not_stored.
      if (c < h.data_cylinders) {
        const size_t index = stored_index++;
        if (index < reading.tracks.size()) {
          const int16_t length = reading.tracks[index].block_length;
          // A block_length of zero or more means LZ and a negative one a run-coded block, with the
          // magnitude as the size. With 9,216-byte tracks, −9,218 counts as as_is and −4,000 as
          // run_length.
          t.block_bytes = static_cast<uint32_t>(length < 0 ? -int32_t{length} : length);
          // A run-coded block of one literal item is the track as it stands,
          // behind its count.
          t.storage = length >= 0                           ? TrackStorage::lz
                      : t.block_bytes >= h.track_bytes + 2u ? TrackStorage::as_is
                                                            : TrackStorage::run_length;
        } else {
          // Only the first track past what was read is marked damaged, and only when the reading
          // failed; every other unread track is not_read.
          const bool first_unread = index == reading.tracks.size();
          t.storage = reading.failed && first_unread ? TrackStorage::damaged : TrackStorage::not_read;
        }
      }
      tracks.push_back(t);
    }
  }
  return tracks;
}

Result<std::string> diskette_map_svg(const ImageHeader& h, const DataReading& reading) {
  // The sector ids come from the tracks as the program formats them; the
  // data only tells which sectors are written.
  const std::vector<uint8_t> image(size_t{h.format_cylinders} * h.heads * h.track_bytes);
  auto formatted = tracks_as_formatted(h, image);
  if (!formatted) return Error{formatted.error(), formatted.fault()};
  const std::vector<MapTrack> storage = track_storage(h, reading);
  // The first track's slot count sets the columns for every row; an empty list gives none.
  const size_t slots = formatted->empty() ? 0 : (*formatted)[0].sectors.size();
  const int side_width = ROW_LABEL_WIDTH + static_cast<int>(slots) * SLOT_WIDTH;
  // Sides sit next to each other with SIDE_GAP between them, and the drawing is never under 600
  // units wide. Two sides of nine slots need 2 × (40 + 234) + 30 = 578, so 600 is used and the
  // width becomes 624.
  const int width = 2 * MARGIN + std::max<int>(h.heads * side_width + (h.heads - 1) * SIDE_GAP, 600);
  // For 80 cylinders: 150 + 1,200 + 12 = 1,362.
  const int height = ROWS_TOP + h.format_cylinders * SLOT_HEIGHT + MARGIN;

  std::string svg;
  add(svg,
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
      "font-family=\"DejaVu Sans, Verdana, sans-serif\">\n",
      width, height, width, height);
  add(svg, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height);
  add(svg,
      "<text x=\"%d\" y=\"20\" font-size=\"14\" font-weight=\"bold\">%u cylinders \xC3\x97 %u %s \xC3\x97 %zu "
      "sectors, interleave %u, skew %d, first sector %u</text>\n",
      MARGIN, h.format_cylinders, h.heads, h.heads == 1 ? "side" : "sides", slots, h.interleave, h.skew,
      h.sector_base + 1);

  add(svg,
      "<text x=\"%d\" y=\"37\" font-size=\"11\" fill=\"#555555\">Each row is a track, its sectors in the order "
      "they are formatted; hover a track for how it is stored.</text>\n",
      MARGIN);
  // The legend: every kind of track, in two columns.
  svg += "<g class=\"legend\" font-size=\"11\">\n";
  // Walks enum values 0 to 5, so the legend assumes six kinds in the table's order; even kinds go
  // in the left column, odd ones 290 units to the right.
  for (int kind = 0; kind < 6; ++kind) {
    const Look& look = look_of(static_cast<TrackStorage>(kind));
    const int x = MARGIN + (kind % 2) * 290, y = LEGEND_TOP + (kind / 2) * LEGEND_ROW;
    add(svg, "<rect x=\"%d\" y=\"%d\" width=\"14\" height=\"12\" fill=\"%s\" stroke=\"#777777\"/>", x, y, look.fill);
    add(svg, "<text x=\"%d\" y=\"%d\">%s</text>\n", x + 20, y + 10, look.legend);
  }
  svg += "</g>\n";

  for (unsigned head = 0; head < h.heads; ++head) {
    const int left = MARGIN + static_cast<int>(head) * (side_width + SIDE_GAP);
    add(svg, "<g class=\"side\" data-head=\"%u\">\n", head);
    add(svg, "<text x=\"%d\" y=\"%d\" font-size=\"12\" font-weight=\"bold\">Side %u</text>\n",
        left, SIDES_TOP, head);
    for (size_t slot = 0; slot < slots; ++slot)
      add(svg, "<text x=\"%d\" y=\"%d\" font-size=\"8\" fill=\"#777777\" text-anchor=\"middle\">%zu</text>",
          left + ROW_LABEL_WIDTH + static_cast<int>(slot) * SLOT_WIDTH + SLOT_WIDTH / 2, ROWS_TOP - 6, slot + 1);
    svg += "\n";
    // Stepping by heads from `head` picks one side, as formatted tracks run cylinder by cylinder
    // with heads inside; storage keeps the same order, so index i names the same track in both
    // lists.
    for (size_t i = head; i < formatted->size(); i += h.heads) {
      const RecordedTrack& track = (*formatted)[i];
      const MapTrack& kind = storage[i];
      const Look& look = look_of(kind.storage);
      // Rows are placed by the track's cylinder number, not by its index.
      const int top = ROWS_TOP + track.cylinder * SLOT_HEIGHT;
      add(svg, "<g class=\"track\" data-cylinder=\"%u\" data-head=\"%u\" data-storage=\"%s\">", track.cylinder,
          track.head, look.name);
      svg += "<title>" + track_title(kind, h.track_bytes) + "</title>";
      add(svg, "<text x=\"%d\" y=\"%d\" font-size=\"9\" text-anchor=\"end\" fill=\"#555555\">%u</text>",
          left + ROW_LABEL_WIDTH - 6, top + 11, track.cylinder);
      for (size_t slot = 0; slot < track.sectors.size(); ++slot) {
        // A slot formatted and never written (the ninth of an 8-sector
        // image) holds the filler whatever its track's coding.
        const bool filler = track.sectors[slot].data == nullptr;
        const Look& slot_look = filler ? look_of(TrackStorage::not_stored) : look;
        const int x = left + ROW_LABEL_WIDTH + static_cast<int>(slot) * SLOT_WIDTH;
        add(svg, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\" stroke=\"#ffffff\"/>", x, top,
            SLOT_WIDTH, SLOT_HEIGHT, slot_look.fill);
        // The printed number is the recorded sector id, so the sector base and the interleave show
        // in each row.
        add(svg, "<text class=\"id\" x=\"%d\" y=\"%d\" font-size=\"9\" text-anchor=\"middle\" fill=\"%s\">%u</text>",
            x + SLOT_WIDTH / 2, top + 11, slot_look.text, track.sectors[slot].id);
      }
      svg += "</g>\n";
    }
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace sfx
