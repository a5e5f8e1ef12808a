/*
 * Keeps the tables of diskette formats, standard image sizes and per-drive-type format choices,
 * and the checks built on them. make_format builds each format's leading BPB bytes at compile
 * time. choose_format picks a format from format_choice by drive type and density.
 * check_image_for_drive runs that choice and then check_image_fits_format, returning the first
 * fault. check_format_in_drive compares a format against the drive's own entry in
 * drive_own_format.
 */
#include "diskette/write_formats.h"

namespace sfx {
namespace {

// The 16-bit BPB fields are stored low byte first. Sectors per FAT and sectors per track take one
// byte, with a zero high byte.
constexpr FormatParams make_format(uint16_t root_entries, uint16_t total_sectors, uint8_t media,
                                   uint8_t sectors_per_cluster, uint8_t sectors_per_fat, uint8_t sectors_per_track,
                                   uint8_t cylinders) {
  return FormatParams{{0x00, 0x02,  // 512 bytes per sector
                       sectors_per_cluster,
                       0x01, 0x00,  // one reserved sector
                       0x02,        // two FATs
                       static_cast<uint8_t>(root_entries), static_cast<uint8_t>(root_entries >> 8),
                       static_cast<uint8_t>(total_sectors), static_cast<uint8_t>(total_sectors >> 8), media,
                       sectors_per_fat, 0x00, sectors_per_track, 0x00,
                       0x02, 0x00},  // two heads
                      cylinders};
}

}  // namespace

// The entries are indexed by FORMAT_*, so their order must stay that of the enum.
const FormatParams format_params[FORMAT_COUNT] = {
    make_format(112, 720, 0xFD, 2, 2, 9, 40),     // 360K
    make_format(112, 1440, 0xF9, 2, 3, 9, 80),    // 720K
    make_format(224, 2400, 0xF9, 1, 7, 15, 80),   // 1.2M
    make_format(224, 2880, 0xF0, 1, 9, 18, 80),   // 1.44M
    make_format(240, 5760, 0xF0, 2, 9, 36, 80),   // 2.88M
};

// The fields are name, cylinders, heads, sectors per track, drive type, density and format. For
// example, 160K is 40 × 1 × 8 sectors written in the 360K format.
const ImageSize image_sizes[IMAGE_SIZE_COUNT] = {
    {"160K", 40, 1, 8, 1, 0, FORMAT_360K},   {"180K", 40, 1, 9, 1, 0, FORMAT_360K},
    {"320K", 40, 2, 8, 1, 0, FORMAT_360K},   {"360K", 40, 2, 9, 1, 0, FORMAT_360K},
    {"720K", 80, 2, 9, 3, 0, FORMAT_720K},   {"1.2M", 80, 2, 15, 2, 1, FORMAT_1200K},
    {"1.44M", 80, 2, 18, 4, 1, FORMAT_1440K}, {"2.88M", 80, 2, 36, 6, 2, FORMAT_2880K},
};

// Each row is a drive type from 1 to 6 and each column a density from 0 to 2. A 1.2M drive (type
// 2) with density 1 reads entry 4, FORMAT_1200K.
const uint8_t format_choice[18] = {
    FORMAT_360K,  FORMAT_360K,  FORMAT_720K,   // 360K drive
    FORMAT_360K,  FORMAT_1200K, FORMAT_1440K,  // 1.2M drive
    FORMAT_720K,  FORMAT_720K,  FORMAT_1200K,  // 720K drive
    FORMAT_720K,  FORMAT_1440K, FORMAT_1440K,  // 1.44M drive
    FORMAT_720K,  FORMAT_1200K, FORMAT_1200K,  // 8-inch drive
    FORMAT_720K,  FORMAT_1440K, FORMAT_2880K,  // 2.88M drive
};

// Entry 0 is only a placeholder; check_format_in_drive rejects type 0 before indexing.
const uint8_t drive_own_format[7] = {
    FORMAT_COUNT,  // no drive
    FORMAT_360K, FORMAT_1200K, FORMAT_720K, FORMAT_1440K, FORMAT_1200K, FORMAT_2880K,
};

Fault check_format_in_drive(const ImageHeader& header, uint8_t format, uint8_t drive_type) {
  // The type is checked before it indexes drive_own_format.
  if (drive_type < 1 || drive_type > 6) return Fault::beyond_drive;
  const FormatParams& own = format_params[drive_own_format[drive_type]];
  // A format with more sectors per track than the drive's own is refused. For example, 2.88M (36)
  // in a 1.44M drive (18) gives beyond_drive.
  if (format_sectors_per_track(format_params[format]) > format_sectors_per_track(own)) return Fault::beyond_drive;
  // This compares the header's format cylinders, not the chosen format's, with the drive's own
  // cylinders.
  return header.format_cylinders > own.cylinders ? Fault::beyond_drive : Fault::none;
}

Fault choose_format(uint8_t drive_type, uint8_t density, uint8_t& format) {
  // On failure `format` is not written, so the caller's value stays.
  if (drive_type < 1 || drive_type > 6 || density > 2) return Fault::no_format;
  format = format_choice[(drive_type - 1) * 3 + density];
  return Fault::none;
}

Fault check_image_fits_format(const ImageHeader& h, const FormatParams& format) {
  const uint8_t n = format_sectors_per_track(format);
  if (h.sectors_per_track > n) return Fault::format_sectors;  // the write would run into the next track
  if (h.format_cylinders > format.cylinders) return Fault::format_cylinders;
  if (h.heads > format.bpb[BPB_HEADS]) return Fault::format_heads;
  // For 9 slots, interleave 10 passes and 11 fails.
  if (h.interleave > n + 1) return Fault::layout_interleave;   // ids would land outside the track's slots
  // With base 246 and 9 sectors the sum is 255 and the last id is FFh, so it passes. Base 247
  // fails.
  if (h.sector_base + n > 255) return Fault::layout_sector_base;  // ids would run through FFh and wrap
  // The magnitude is taken in 16 bits, so a skew of -128 becomes 128 and fails the next test.
  const int16_t skew = h.skew < 0 ? static_cast<int16_t>(-h.skew) : h.skew;
  if (skew > n) return Fault::layout_skew;  // the layout arithmetic covers |skew| <= n only
  return Fault::none;
}

Fault check_image_for_drive(const ImageHeader& header, uint8_t drive_type, uint8_t& format) {
  // A failed choice is returned unchanged, and no fit check is made.
  if (Fault f = choose_format(drive_type, header.density, format); f != Fault::none) return f;
  return check_image_fits_format(header, format_params[format]);
}

}  // namespace sfx
