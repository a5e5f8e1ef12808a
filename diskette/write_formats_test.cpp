/*
 * Checks that choose_format refuses drive types outside 1..6 and densities above 2 without
 * touching its output. It also checks that check_image_fits_format accepts each limit of the 360K
 * format and refuses one step past it.
 */
#include "diskette/write_formats.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

// The header fits the 360K format exactly, so each case's single change decides the result.
ImageHeader header_for_360k() {
  ImageHeader h{};
  h.sectors_per_track = 9;
  h.track_bytes = 9 * 512;
  h.heads = 2;
  h.format_cylinders = 40;
  h.interleave = 1;
  h.drive_type = 1;
  return h;
}

TEST(ChooseFormat, HasNoEntryForUnknownDrivesOrDensities) {
  uint8_t format = 0xFF;
  EXPECT_EQ(choose_format(0, 0, format), Fault::no_format);
  EXPECT_EQ(choose_format(7, 0, format), Fault::no_format);
  EXPECT_EQ(choose_format(4, 3, format), Fault::no_format);
  // None of the three refusals wrote into `format`.
  EXPECT_EQ(format, 0xFF) << "left as it was";
  // Drive type 1 with density 2 reads entry 2, FORMAT_720K.
  EXPECT_EQ(choose_format(1, 2, format), Fault::none);
  EXPECT_EQ(format, FORMAT_720K);
  EXPECT_EQ(choose_format(6, 2, format), Fault::none);
  EXPECT_EQ(format, FORMAT_2880K);
}

// Each limit just inside and just beyond, on the 360K format (9 sectors).
TEST(ImageFitsFormat, RejectsHeadersBeyondTheChosenFormat) {
  // Each case changes one field of the base header and names the fault expected for it.
  struct Case {
    const char* name;
    void (*change)(ImageHeader&);
    Fault fault;
  } cases[] = {
      {"AsPacked", [](ImageHeader&) {}, Fault::none},
      {"FewerSectorsThanTheFormat", [](ImageHeader& h) { h.sectors_per_track = 8; }, Fault::none},
      {"MoreSectorsThanTheFormat", [](ImageHeader& h) { h.sectors_per_track = 10; }, Fault::format_sectors},
      {"MoreCylindersThanTheFormat", [](ImageHeader& h) { h.format_cylinders = 41; }, Fault::format_cylinders},
      {"InterleaveOfNPlusOne", [](ImageHeader& h) { h.interleave = 10; }, Fault::none},
      {"InterleaveAboveNPlusOne", [](ImageHeader& h) { h.interleave = 11; }, Fault::layout_interleave},
      {"LastIdFFh", [](ImageHeader& h) { h.sector_base = 246; }, Fault::none},
      {"IdsWrapPastFFh", [](ImageHeader& h) { h.sector_base = 247; }, Fault::layout_sector_base},
      {"SkewOfN", [](ImageHeader& h) { h.skew = 9; }, Fault::none},
      {"SkewOfMinusN", [](ImageHeader& h) { h.skew = -9; }, Fault::none},
      {"SkewAboveN", [](ImageHeader& h) { h.skew = 10; }, Fault::layout_skew},
      {"SkewBelowMinusN", [](ImageHeader& h) { h.skew = -10; }, Fault::layout_skew},
      {"SkewMinus128", [](ImageHeader& h) { h.skew = -128; }, Fault::layout_skew},
  };
  // Each case starts from a fresh header, so one case's change never reaches the next.
  for (const Case& c : cases) {
    ImageHeader h = header_for_360k();
    c.change(h);
    EXPECT_EQ(check_image_fits_format(h, format_params[FORMAT_360K]), c.fault) << c.name;
  }
}

}  // namespace
}  // namespace sfx
