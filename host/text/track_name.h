// How messages name a track: "cylinder 3 head 1".
#pragma once
#include <cstdint>
#include <string>

namespace sfx {

inline std::string track_name(unsigned cylinder, unsigned head) {
  return "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
}

}  // namespace sfx
