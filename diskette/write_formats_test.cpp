#include "diskette/write_formats.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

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
  EXPECT_EQ(choose_format(0, 0), -1);
  EXPECT_EQ(choose_format(7, 0), -1);
  EXPECT_EQ(choose_format(4, 3), -1);
  EXPECT_EQ(choose_format(1, 2), FORMAT_720K);
  EXPECT_EQ(choose_format(6, 2), FORMAT_2880K);
}

// Each limit just inside and just beyond, on the 360K format (9 sectors).
TEST(ImageFitsFormat, RejectsHeadersBeyondTheChosenFormat) {
  struct Case {
    const char* name;
    void (*change)(ImageHeader&);
    bool fits;
  } cases[] = {
      {"AsPacked", [](ImageHeader&) {}, true},
      {"FewerSectorsThanTheFormat", [](ImageHeader& h) { h.sectors_per_track = 8; }, true},
      {"MoreSectorsThanTheFormat", [](ImageHeader& h) { h.sectors_per_track = 10; }, false},
      {"MoreCylindersThanTheFormat", [](ImageHeader& h) { h.format_cylinders = 41; }, false},
      {"InterleaveOfNPlusOne", [](ImageHeader& h) { h.interleave = 10; }, true},
      {"InterleaveAboveNPlusOne", [](ImageHeader& h) { h.interleave = 11; }, false},
      {"LastIdFFh", [](ImageHeader& h) { h.sector_base = 246; }, true},
      {"IdsWrapPastFFh", [](ImageHeader& h) { h.sector_base = 247; }, false},
      {"SkewOfN", [](ImageHeader& h) { h.skew = 9; }, true},
      {"SkewOfMinusN", [](ImageHeader& h) { h.skew = -9; }, true},
      {"SkewAboveN", [](ImageHeader& h) { h.skew = 10; }, false},
      {"SkewBelowMinusN", [](ImageHeader& h) { h.skew = -10; }, false},
      {"SkewMinus128", [](ImageHeader& h) { h.skew = -128; }, false},
  };
  for (const Case& c : cases) {
    ImageHeader h = header_for_360k();
    c.change(h);
    EXPECT_EQ(image_fits_format(h, format_params[FORMAT_360K]), c.fits) << c.name;
  }
}

}  // namespace
}  // namespace sfx
