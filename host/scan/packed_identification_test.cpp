#include "host/scan/packed_identification.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/pack/default_stub.h"
#include "host/pack/payload_writer.h"
#include "payload/image_header.h"

namespace sfx {
namespace {

// A packed file of a 160K image with data on its first tracks (a diskette of
// filler alone stores no track at all), behind the built-in program.
std::vector<uint8_t> packed_file() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> image(163840, 0xF6);
    for (size_t i = 0; i < 16384; ++i) image[i] = static_cast<uint8_t>(i * 7 % 251);
    auto payload = build_payload(image, PackOptions{});
    if (!payload) return std::vector<uint8_t>{};
    std::vector<uint8_t> exe = default_stub();
    exe.insert(exe.end(), payload->bytes.begin(), payload->bytes.end());
    return exe;
  }();
  return file;
}

struct Case {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
  bool packed;
};

class Identification : public ::testing::TestWithParam<Case> {};

TEST_P(Identification, TellsPackedFilesByTheirContent) {
  std::vector<uint8_t> file = packed_file();
  ASSERT_FALSE(file.empty());
  GetParam().change(file);
  EXPECT_EQ(is_packed_file(file), GetParam().packed);
}

uint32_t header_at(const std::vector<uint8_t>& file) { return *payload_header_offset(file, file.size()); }

INSTANTIATE_TEST_SUITE_P(
    Files, Identification,
    ::testing::Values(
        Case{"AsPacked", [](auto&) {}, true},
        Case{"WithBytesAppended", [](auto& f) { f.resize(f.size() + 1000, 0); }, true},
        Case{"Empty", [](auto& f) { f.clear(); }, false},
        Case{"OneByte", [](auto& f) { f.resize(1); }, false},
        Case{"NoMzSignature", [](auto& f) { f[0] = 'Z'; }, false},
        Case{"CutInsideTheHeader", [](auto& f) { f.resize(header_at(f) + HEADER_BYTES - 1); }, false},
        Case{"HeaderMagicChanged", [](auto& f) { f[header_at(f)] ^= 1; }, false},
        Case{"HeaderFieldChanged", [](auto& f) { f[header_at(f) + 5] ^= 1; }, false},
        // The check still holds, so the file is a packed one, and a damaged one.
        Case{"DataDamaged", [](auto& f) { f[f.size() - 10] ^= 0xFF; }, true},
        Case{"ProgramEndsBeyondTheFile", [](auto& f) { f[4] = 0xFF, f[5] = 0x7F; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx
