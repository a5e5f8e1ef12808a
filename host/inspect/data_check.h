// The whole check of a packed file's data, as its DOS program makes it: every
// stored track, then the description. `test` and `scan` check with it, so that
// both pass and fail the same files for the same reasons.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "host/inspect/payload_reader.h"
#include "host/util/result.h"

namespace sfx {

// Gives the number of stored tracks when every one decodes and passes its
// check and the description is good; else the message naming the first bad
// track or the description's rule (and both when both are bad). `on_track`
// gets each good track.
Result<size_t> check_packed_data(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state,
                                 const std::function<void(const TrackReport&, std::span<const uint8_t>)>& on_track);

// The cipher state for a password as a user types it on Linux (UTF-8); the
// image was made with its code page 437 form.
Result<uint16_t> unlock_with_typed_password(const PayloadInfo& info, const std::string& utf8_password);

}  // namespace sfx
