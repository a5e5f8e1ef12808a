// What the host tools say for each fault of the shared code: the one place
// where a Fault becomes words, so that every command gives the same reason.
#pragma once
#include <string>

#include "common/fault.h"
#include "host/util/result.h"

namespace sfx {

// The rule broken, as a clause: "its interleave is above the track's 9 sectors
// + 1", "the header fails its check". `sectors` is the track's sector count in
// the format the program writes, for the layout rules (0 where none applies).
std::string fault_reason(Fault fault, unsigned sectors = 0);

// What kind of failure the fault makes, as the start of a message:
// "damaged image: " for whatever the program answers as a damaged image,
// "no image: ", "the diskette cannot be written: ", or nothing.
std::string fault_kind(Fault fault);

// fault_kind and fault_reason together.
std::string fault_message(Fault fault, unsigned sectors = 0);

inline Error fault_error(Fault fault, unsigned sectors = 0) { return Error{fault_message(fault, sectors), fault}; }

}  // namespace sfx
