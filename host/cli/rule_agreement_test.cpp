// Every command holds a packed file to the DOS program's own rules. For each
// header value at and just beyond what the program can lay out, and for every
// drive type and density against every image size, pack, test, extract and
// run (the file's own program and the host build) either all take the image
// and give the same diskette, or all refuse it for the same reason.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/crc16.h"
#include "diskette/drive_discovery.h"
#include "diskette/write_formats.h"
#include "testing/command_runner.h"
#include "host/inspect/fault_text.h"
#include "payload/image_header.h"
#include "payload/mz_image.h"

namespace sfx {
namespace {

using testing::CommandRunner;

struct AgreementCase {
  std::string name;
  uint8_t size;              // index into image_sizes
  std::string pack_options;  // the field as pack sets it; empty: pack has no option for it
  void (*change)(ImageHeader&, int value);
  int value;
};

// The rule the program applies, from the shared code itself: what the table
// expects is what the program decides, so the test checks agreement, not a
// second copy of the limits.
Fault expected_fault(const ImageHeader& h, unsigned& sectors) {
  if (Fault f = check_header_limits(h); f != Fault::none) return f;
  uint8_t format = 0;
  const uint8_t drive_type = own_kind_drive_type(h.drive_type);
  const Fault f = check_image_for_drive(h, drive_type, format);
  sectors = format_sectors_per_track(format_params[format]);
  return f != Fault::none ? f : check_format_in_drive(h, format, drive_type);
}

// An image of the size whose first cylinder holds data and the rest the
// format filler, so that a copy decodes one cylinder and formats the rest.
std::vector<uint8_t> image_of_size(const ImageSize& size) {
  std::vector<uint8_t> image(image_bytes_of(size), FORMAT_FILLER);
  std::mt19937 rng(size.sectors_per_track);
  const size_t cylinder = size_t{size.heads} * size.sectors_per_track * SECTOR_BYTES;
  for (size_t i = 0; i < cylinder; ++i) image[i] = static_cast<uint8_t>(rng() % 7);
  return image;
}

// The packed file with the header changed as the case says, its check
// value made right again.
std::string with_header(const std::string& exe, const AgreementCase& c, ImageHeader& header) {
  std::vector<uint8_t> bytes(exe.begin(), exe.end());
  uint8_t* raw = bytes.data() + mz_image_end(bytes.data());
  decode_header_fields(raw, header);
  c.change(header, c.value);
  encode_header_fields(header, raw);
  Crc16Table table{};
  store_le16(raw + HEADER_CRC_SPAN, crc16(table, raw, HEADER_CRC_SPAN));
  return std::string(bytes.begin(), bytes.end());
}

class RuleAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(RuleAgreement, EveryCommandTakesOrRefusesAsTheProgramDoes) {
  const AgreementCase& c = GetParam();
  CommandRunner r("agree_" + c.name);
  const ImageSize& size = image_sizes[c.size];
  r.write("disk.img", image_of_size(size));
  ASSERT_EQ(r.run("pack disk.img -o plain.exe -q").status, 0) << r.read("err.txt");
  ImageHeader header{};
  r.write("disk.exe", with_header(r.read("plain.exe"), c, header));
  unsigned sectors = 0;
  const Fault fault = expected_fault(header, sectors);
  const std::string reason = fault_reason(fault, sectors);
  const bool takes = fault == Fault::none;
  const int status = takes ? 0 : 1;
  const auto refused_for_the_reason = [&](const std::string& err) { return err.find(reason) != std::string::npos; };

  if (!c.pack_options.empty()) {
    const auto packed = r.run("pack disk.img -o packed.exe -q " + c.pack_options);
    EXPECT_EQ(packed.status, status) << "pack: " << packed.err;
    if (takes) {
      EXPECT_TRUE(r.read("packed.exe") == r.read("disk.exe")) << "pack writes the header the table describes";
    } else {
      EXPECT_TRUE(refused_for_the_reason(packed.err)) << "pack: " << packed.err << "\nexpected: " << reason;
    }
  }
  const auto tested = r.run("test disk.exe");
  EXPECT_EQ(tested.status, status) << "test: " << tested.err;
  const auto extracted = r.run("extract disk.exe -o extracted.img");
  EXPECT_EQ(extracted.status, status) << "extract: " << extracted.err;
  r.write("keys", std::string("\nN"));
  const auto ran = r.run("run disk.exe --output 'file-{n}.img'", r.at("keys").string());
  EXPECT_EQ(ran.status, status) << "run: " << ran.err;
  const auto host = r.run("run disk.exe --host-build --output 'host-{n}.img'", r.at("keys").string());
  EXPECT_EQ(host.status, status) << "run --host-build: " << host.err;

  if (takes) {
    const std::string image = r.read("extracted.img");
    ASSERT_EQ(image.size(), size_t{header.format_cylinders} * header.heads * header.track_bytes);
    EXPECT_TRUE(r.read("file-1.img") == image) << "the file's own program writes what extract gives";
    EXPECT_TRUE(r.read("host-1.img") == image) << "the host build writes what extract gives";
  } else {
    for (const auto& [command, err] : {std::pair{"test", tested.err}, {"extract", extracted.err}, {"run", ran.err},
                                       {"run --host-build", host.err}})
      EXPECT_TRUE(refused_for_the_reason(err)) << command << ": " << err << "\nexpected: " << reason;
    EXPECT_FALSE(std::filesystem::exists(r.at("extracted.img")));
    EXPECT_FALSE(std::filesystem::exists(r.at("file-1.img")));
    EXPECT_FALSE(std::filesystem::exists(r.at("host-1.img")));
  }
}

void set_interleave(ImageHeader& h, int v) { h.interleave = static_cast<uint8_t>(v); }
void set_sector_base(ImageHeader& h, int v) { h.sector_base = static_cast<uint8_t>(v); }
void set_skew(ImageHeader& h, int v) { h.skew = static_cast<int8_t>(v); }
void set_format_cylinders(ImageHeader& h, int v) { h.format_cylinders = static_cast<uint8_t>(v); }
void set_density(ImageHeader& h, int v) { h.density = static_cast<uint8_t>(v); }
void set_drive_and_density(ImageHeader& h, int v) {
  h.drive_type = static_cast<uint8_t>(v / 3);
  h.density = static_cast<uint8_t>(v % 3);
}

enum : uint8_t { S160K, S180K, S320K, S360K, S720K, S1200K, S1440K, S2880K };

// For the sizes written in each format, the layout limits of that format's n
// sectors: interleave n + 1 and n + 2, sector base 255 - n and 256 - n, skew
// +-n and +-(n + 1); format cylinders at and past the format's.
std::vector<AgreementCase> layout_cases() {
  std::vector<AgreementCase> cases;
  for (uint8_t s : {S180K, S360K, S720K, S1200K, S1440K, S2880K}) {
    const ImageSize& size = image_sizes[s];
    const int n = format_sectors_per_track(format_params[size.format]);
    const std::string name = std::string(size.name) == "1.44M" ? "1440K" : std::string(size.name) == "1.2M" ? "1200K"
                             : std::string(size.name) == "2.88M"                                        ? "2880K"
                                                                                                        : size.name;
    const auto add = [&](const std::string& what, const std::string& option, void (*change)(ImageHeader&, int),
                         int value) {
      std::string id = name + "_" + what + "_" + (value < 0 ? "minus" + std::to_string(-value) : std::to_string(value));
      cases.push_back({id, s, option.empty() ? "" : option + "=" + std::to_string(value), change, value});
    };
    for (int v : {0, n + 1, n + 2}) add("interleave", "--interleave", set_interleave, v);
    for (int v : {255 - n, 256 - n}) add("base", "--sector-base", set_sector_base, v);
    for (int v : {n, -n, n + 1, -(n + 1)}) add("skew", "--skew", set_skew, v);
    const int cylinders = format_params[size.format].cylinders;
    for (int v : {cylinders, cylinders + 1}) add("cylinders", "", set_format_cylinders, v);
  }
  cases.push_back({"360K_skew_minus128", S360K, "--skew=-128", set_skew, -128});
  cases.push_back({"360K_interleave_255", S360K, "--interleave=255", set_interleave, 255});
  return cases;
}

// Every drive type (0 and 7 beyond the table) and density (3 beyond it)
// against every image size.
std::vector<AgreementCase> drive_cases() {
  std::vector<AgreementCase> cases;
  for (uint8_t s = 0; s < IMAGE_SIZE_COUNT; ++s) {
    std::string name = image_sizes[s].name;
    for (char& ch : name)
      if (ch == '.') ch = '_';
    for (int type = 0; type <= 7; ++type)
      for (int density = 0; density <= 2; ++density)
        cases.push_back({name + "_drive" + std::to_string(type) + "_density" + std::to_string(density), s, "",
                         set_drive_and_density, type * 3 + density});
    cases.push_back({name + "_density3", s, "", set_density, 3});
  }
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<AgreementCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, RuleAgreement, ::testing::ValuesIn(layout_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Drives, RuleAgreement, ::testing::ValuesIn(drive_cases()), case_name);

}  // namespace
}  // namespace sfx
