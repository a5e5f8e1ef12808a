/*
 * Finds the interleave, skew and sector base that reproduce every track's sector ids by running
 * the program's own layout code on each candidate. The first track fixes the base.
 * check_sector_numbers then makes sure each track holds distinct ids from base + 1 upward, so that
 * track_matches only has to compare the order. A named layout is tried first. After it comes an
 * ordered search, so the first layout that gives every track is the preferred one. On failure, the
 * error names the first track past the longest run of leading tracks that any single layout
 * explained.
 */
#include "host/disk_image/sector_layout_search.h"

#include <algorithm>
#include <string>

#include "diskette/sector_layout.h"
#include "host/text/track_name.h"
#include "payload/image_header.h"

namespace sfx {
namespace {

// Joins the ids with single spaces for the error text, e.g. {9, 1, 2} gives "9 1 2".
std::string ids_text(const std::vector<uint8_t>& ids) {
  std::string text;
  for (uint8_t id : ids) text += (text.empty() ? "" : " ") + std::to_string(id);
  return text;
}

// Every track holds the ids base + 1 up to base + its count, once each.
Status check_sector_numbers(std::span<const TrackIds> tracks, uint8_t n, uint8_t base) {
  const unsigned first = base + 1u, last = base + unsigned{n};
  for (const TrackIds& t : tracks) {
    if (t.ids.empty()) return Error{track_name(t.cylinder, t.head) + " holds no sectors"};
    if (t.ids.size() > n)
      return Error{track_name(t.cylinder, t.head) + " has " + std::to_string(t.ids.size()) + " sectors; the format has " +
                   std::to_string(n)};
    // Sorting a copy keeps the track's physical order for the layout match, and it puts any
    // duplicates side by side for adjacent_find.
    std::vector<uint8_t> sorted = t.ids;
    std::sort(sorted.begin(), sorted.end());
    if (auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
      return Error{track_name(t.cylinder, t.head) + ": sector " + std::to_string(*twice) + " appears twice"};
    for (uint8_t id : sorted)
      if (id < first || id > last)
        return Error{track_name(t.cylinder, t.head) + ": sector " + std::to_string(id) + " lies outside sectors " +
                     std::to_string(first) + " to " + std::to_string(last) + " of the first track's numbering"};
    // Distinct ids within the format's range: any gap among the first ones
    // is a sector missing.
    for (size_t i = 0; i < sorted.size(); ++i)
      if (sorted[i] != first + i) return Error{track_name(t.cylinder, t.head) + ": sector " + std::to_string(first + i) + " is missing"};
  }
  return ok_status();
}

// The layout's ids of one track, without those beyond the track's count.
bool track_matches(const uint8_t* layout_ids, uint8_t n, uint8_t base, const std::vector<uint8_t>& ids) {
  // Only ids up to base + this track's count are compared. For an 8-id track of a 9-sector layout
  // with base 0, last is 8, so the layout's id 9 is skipped and the other eight must appear in the
  // track's order. The final check also fails if any track id was left unmatched.
  const unsigned last = base + static_cast<unsigned>(ids.size());
  size_t at = 0;
  for (uint8_t i = 0; i < n; ++i) {
    if (layout_ids[i] > last) continue;
    if (at == ids.size() || ids[at] != layout_ids[i]) return false;
    ++at;
  }
  return at == ids.size();
}

}  // namespace

Result<SectorLayout> find_sector_layout(std::span<const TrackIds> tracks, uint8_t n, uint8_t heads,
                                        std::optional<SectorLayout> named) {
  if (tracks.empty()) return Error{"there are no tracks"};
  if (n == 0 || n > MAX_SECTORS_PER_TRACK) return Error{"no format has " + std::to_string(n) + " sectors per track"};
  // An empty first track gives lowest 1 here, so that check_sector_numbers reports it as holding
  // no sectors rather than failing on min_element.
  const uint8_t lowest = tracks.front().ids.empty() ? 1 : *std::min_element(tracks.front().ids.begin(), tracks.front().ids.end());
  if (lowest == 0) return Error{track_name(tracks.front().cylinder, tracks.front().head) + ": sector 0 cannot be numbered (the first sector is the base + 1)"};
  // One base holds for all tracks: a lowest id of 1 gives base 0, and 0x41 gives 0x40.
  const uint8_t base = static_cast<uint8_t>(lowest - 1);
  // For example, ids from 248 give base 247, and 247 + 9 = 256 is past the largest id.
  if (base + n > 255)
    return Error{track_name(tracks.front().cylinder, tracks.front().head) + ": sectors numbered from " + std::to_string(lowest) +
                 " leave no room for " + std::to_string(n) + " sector numbers below 256"};
  if (Status numbered = check_sector_numbers(tracks, n, base); !numbered) return Error{numbered.error()};

  // How many leading tracks the layout gives.
  const auto tracks_given = [&](const SectorLayout& layout) {
    // These arrays hold n entries, which the check on n above keeps within MAX_SECTORS_PER_TRACK.
    uint8_t order[MAX_SECTORS_PER_TRACK];
    uint8_t ids[MAX_SECTORS_PER_TRACK];
    build_sector_order(order, n, base, layout.interleave);
    size_t t = 0;
    for (; t < tracks.size(); ++t) {
      track_sector_ids(order, n, layout.skew, heads, tracks[t].cylinder, tracks[t].head, ids);
      if (!track_matches(ids, n, base, tracks[t].ids)) break;
    }
    return t;
  };
  // Within the limits of the program's layout arithmetic.
  const int skew_size = named ? (named->skew < 0 ? -named->skew : named->skew) : 0;
  // The named layout is taken only with the tracks' base and within interleave n + 1 and skew ±n;
  // otherwise the search below decides, even if the named layout gives the same ids.
  if (named && named->sector_base == base && named->interleave <= n + 1 && skew_size <= n &&
      tracks_given(*named) == tracks.size())
    return *named;

  size_t explained = 0;  // the most leading tracks any layout gives
  for (uint8_t interleave = 1; interleave <= n; ++interleave) {
    for (int step = 0; step <= 2 * n; ++step) {
      // Steps 0, 1, 2, 3, 4 give skews 0, 1, -1, 2, -2, up to n and -n. Because the first full
      // match is returned, this loop order is the preference order.
      const SectorLayout layout{interleave, static_cast<int8_t>(step % 2 ? (step + 1) / 2 : -(step / 2)), base};
      const size_t given = tracks_given(layout);
      if (given == tracks.size()) return layout;
      explained = std::max(explained, given);
    }
  }
  // No layout gave every track, so explained is less than tracks.size(); it indexes the first
  // track that the best layout failed on.
  const TrackIds& unexplained = tracks[explained];
  return Error{track_name(unexplained.cylinder, unexplained.head) + ": no interleave, skew and sector base give its sector order (" +
               ids_text(unexplained.ids) + ")" + (explained ? " after the tracks before it" : "")};
}

}  // namespace sfx
