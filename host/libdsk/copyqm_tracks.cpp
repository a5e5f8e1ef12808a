#include "host/libdsk/copyqm_tracks.h"

#include "host/libdsk/copyqm_file.h"
#include "host/libdsk/libdsk_disk.h"
#include "host/text/track_name.h"
#include "host/util/input_limits.h"

namespace sfx {
namespace {

uint8_t mode_of(unsigned kilobits, bool fm) {
  switch (kilobits) {
    case 250: return fm ? IMD_FM_250K : IMD_MFM_250K;
    case 300: return fm ? IMD_FM_300K : IMD_MFM_300K;
    // 1,000 kbit/s (2.88M) has no mode of its own in the model; only FM or
    // MFM matters to the checks that follow.
    default: return fm ? IMD_FM_500K : IMD_MFM_500K;
  }
}

uint8_t size_code_of(size_t bytes) {
  uint8_t code = 0;
  while ((size_t{128} << code) < bytes && code < IMD_SIZE_CODE_COUNT - 1) ++code;
  return code;
}

}  // namespace

Result<ImdFile> read_copyqm_tracks(std::span<const uint8_t> bytes) {
  if (bytes.size() > MAX_TRACK_FILE_BYTES)
    return Error{"it holds more than " + std::to_string(MAX_TRACK_FILE_BYTES) + " bytes, more than " +
                 COPYQM_FILE_LIMIT.what};
  auto geometry = read_copyqm_header(bytes, MAX_TRACK_FILE_CYLINDERS, MAX_SECTORS_PER_TRACK);
  if (!geometry) return Error{geometry.error()};
  // libdsk expands the records without checking them against the geometry
  // (a damaged count makes it write past its buffer): they are walked here
  // first.
  if (Status data = check_copyqm_data(bytes, *geometry); !data) return Error{data.error()};
  std::vector<LibdskPlace> places;
  for (unsigned c = 0; c < geometry->cylinders; ++c)
    for (unsigned h = 0; h < geometry->heads; ++h)
      places.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(h), 0, false});
  auto disk = read_with_libdsk(bytes, "copyqm", places);
  if (!disk) return Error{disk.error()};

  ImdFile file;
  for (const LibdskTrack& read : disk->tracks) {
    const std::string name = track_name(read.cylinder, read.head);
    ImdTrack track;
    track.mode = mode_of(disk->kilobits_per_second, disk->fm);
    track.cylinder = read.cylinder;
    track.head = read.head;
    track.size_code = size_code_of(geometry->sector_bytes);
    for (const LibdskSector& got : read.sectors) {
      if (got.size != geometry->sector_bytes) return Error{name + " mixes sectors of different sizes"};
      if (!got.read) return Error{name + ": sector " + std::to_string(got.id) + ": libdsk cannot read its data"};
      ImdSector sector;
      sector.id = got.id;
      sector.cylinder_id = got.cylinder_id;
      sector.head_id = got.head_id;
      sector.deleted = got.deleted;
      sector.data_error = got.data_error;
      sector.bytes = got.bytes;
      track.sectors.push_back(std::move(sector));
    }
    file.tracks.push_back(std::move(track));
  }
  return file;
}

}  // namespace sfx
