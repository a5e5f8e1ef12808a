// The DOS program that `pack` puts in front of a payload unless told otherwise.
#pragma once
#include <cstdint>
#include <vector>

namespace sfx {

std::vector<uint8_t> default_stub();

}  // namespace sfx
