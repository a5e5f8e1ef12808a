/*
 * Rebuilds a packed disk image track by track from a file that may be damaged or cut off.
 * salvage_image lays out a filler image and a track list, then lets walk_tracks decode straight
 * into the image. Each track ends up marked good, damaged or missing, and every track that is not
 * good is overwritten with the unrecovered filler. salvage_damage_text then joins runs of
 * unrecovered tracks that share a reason into one line, using the head count to name whole
 * cylinders.
 */
#include "host/inspect/salvage.h"

#include <algorithm>

#include "host/text/track_name.h"
#include "host/util/unrecovered_sector.h"
#include "diskette/write_formats.h"

namespace sfx {

bool SalvagedImage::complete() const { return good_tracks() == tracks.size(); }

size_t SalvagedImage::good_tracks() const {
  return static_cast<size_t>(
      std::count_if(tracks.begin(), tracks.end(), [](const SalvagedTrack& t) { return t.state == TrackState::good; }));
}

SalvagedImage salvage_image(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state) {
  const ImageHeader& h = info.header;
  const size_t track_bytes = h.track_bytes;
  SalvagedImage salvaged;
  // The whole format_cylinders image starts as FORMAT_FILLER, so cylinders beyond data_cylinders
  // stay filler without further work.
  salvaged.bytes.assign(static_cast<size_t>(h.format_cylinders) * h.heads * track_bytes, FORMAT_FILLER);
  auto track_at = [&](uint8_t c, uint8_t head) {
    return salvaged.bytes.data() + (static_cast<size_t>(c) * h.heads + head) * track_bytes;
  };
  // Only stored cylinders get entries, pushed cylinder by cylinder. With 2 heads, entry(5, 1) is
  // index 11, the same order track_at uses for the bytes.
  const uint8_t cylinders = std::min(h.data_cylinders, h.format_cylinders);
  for (uint8_t c = 0; c < cylinders; ++c)
    for (uint8_t head = 0; head < h.heads; ++head) salvaged.tracks.push_back({c, head, TrackState::missing, Fault::none});
  auto entry = [&](uint8_t c, uint8_t head) -> SalvagedTrack& {
    return salvaged.tracks[static_cast<size_t>(c) * h.heads + head];
  };

  // Returning true from the fault callback lets the walk step over a damaged block and go on to
  // the next record.
  const Status walked = walk_tracks(
      exe, info, cipher_state, track_at,
      [&](const TrackReport& track, std::span<const uint8_t>) {
        entry(track.cylinder, track.head).state = TrackState::good;
      },
      [&](const TrackFault& fault) {
        entry(fault.cylinder, fault.head) = {fault.cylinder, fault.head, TrackState::damaged, fault.fault};
        return true;
      });
  if (!walked) {
    // The walk ended at a track whose record is cut off or whose head is
    // damaged: from there on nothing is found.
    const auto first_lost = std::find_if(salvaged.tracks.begin(), salvaged.tracks.end(),
                                         [](const SalvagedTrack& t) { return t.state == TrackState::missing; });
    const bool cut = walked.fault() == Fault::data_cut;
    if (cut) salvaged.cut_off_at = exe.size();
    for (auto t = first_lost; t != salvaged.tracks.end(); ++t) {
      t->fault = cut ? Fault::data_cut : walked.fault();
      // The record the walk stopped in was read in part: damaged, unless the
      // file ends in it.
      if (t == first_lost && !cut) t->state = TrackState::damaged;
    }
  }
  // This runs after the walk, so a damaged or missing track keeps only filler, whatever decoding
  // wrote to it.
  for (const SalvagedTrack& t : salvaged.tracks)
    if (t.state != TrackState::good) fill_unrecovered({track_at(t.cylinder, t.head), track_bytes});
  return salvaged;
}

namespace {

std::string why_not_recovered(const SalvagedTrack& t, const SalvagedImage& image) {
  if (t.fault == Fault::data_cut) return "cut off at byte " + std::to_string(image.cut_off_at.value_or(0));
  // A missing track that was not cut off lies after a damaged record head.
  if (t.state == TrackState::missing) return "not found after a damaged record";
  if (t.fault == Fault::track_check) return "fails its check";
  return "cannot be decoded";
}

std::string tracks_name(const SalvagedTrack& first, const SalvagedTrack& last, uint8_t heads) {
  if (first.cylinder == last.cylinder && first.head == last.head) return track_name(first.cylinder, first.head);
  // A run from head 0 to the last head is named by cylinders. With 2 heads, tracks 50 to 79 give
  // "cylinders 25-39".
  if (first.head == 0 && last.head == heads - 1)
    return first.cylinder == last.cylinder
               ? "cylinder " + std::to_string(first.cylinder)
               : "cylinders " + std::to_string(first.cylinder) + "-" + std::to_string(last.cylinder);
  return track_name(first.cylinder, first.head) + " to " + track_name(last.cylinder, last.head);
}

}  // namespace

std::string salvage_damage_text(const SalvagedImage& image, uint8_t heads) {
  std::string text;
  const auto& tracks = image.tracks;
  for (size_t i = 0; i < tracks.size();) {
    if (tracks[i].state == TrackState::good) {
      ++i;
      continue;
    }
    const std::string why = why_not_recovered(tracks[i], image);
    size_t end = i + 1;
    // A run grows while tracks stay unrecovered with the same reason text, so a damaged track
    // followed by missing ones splits into two parts.
    while (end < tracks.size() && tracks[end].state != TrackState::good && why_not_recovered(tracks[end], image) == why)
      ++end;
    if (!text.empty()) text += "; ";
    text += tracks_name(tracks[i], tracks[end - 1], heads) + ": " + why;
    i = end;
  }
  return text;
}

}  // namespace sfx
