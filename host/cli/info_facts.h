// What `info` tells about a packed file, as labelled lines: shared by the
// command's text output and every other place that shows a file's facts.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/packed_file.h"

namespace sfx {

// "720K  3.5\"" without the DOS program's padding.
std::string drive_type_name(uint8_t type);

// As diskette boxes say it: "DD", "HD", "ED"; and in words.
extern const char* const DENSITY_ABBREVIATIONS[3];
extern const char* const DENSITY_NAMES[3];

// The description as the DOS screen draws it: control codes as their glyphs,
// so that no byte of a payload can drive a terminal or a page.
std::vector<std::string> shown_description(const PayloadInfo& info);

uint64_t image_bytes_of(const ImageHeader& header);

// The file's size as a share of the image's.
double packed_ratio(const PackedFile& file);

// The rows of `info` in order, labels without their padding ("File",
// "Format", ...; the description's further lines have an empty label).
// `data` is the last row's text, what checking the data found.
std::vector<std::pair<std::string, std::string>> info_rows(const PackedFile& file, const std::string& data);

}  // namespace sfx
