/*
 * Runs the whole data check: decode_tracks decodes every stored track, each good one is counted
 * and passed on to the caller, and then the description fault recorded in the PayloadInfo is
 * folded into the result. It also converts a password typed in UTF-8 into code page 437 before the
 * cipher state is derived from it.
 */
#include "host/inspect/data_check.h"

#include "host/inspect/fault_text.h"
#include "host/text/cp437.h"

namespace sfx {

Result<size_t> check_packed_data(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state,
                                 const std::function<void(const TrackReport&, std::span<const uint8_t>)>& on_track) {
  size_t tracks = 0;
  const Status decoded = decode_tracks(exe, info, cipher_state, [&](const TrackReport& track, std::span<const uint8_t> bytes) {
    ++tracks;
    if (on_track) on_track(track, bytes);
  });
  const Fault description = info.description_fault;
  // A track error comes first. A bad description is then appended only as a reason clause, so one
  // message names both faults.
  if (!decoded)
    return Error{decoded.error() + (description != Fault::none ? "; " + fault_reason(description) : ""),
                 decoded.fault()};
  // Even when every track is good, a bad description still fails the check, and the message
  // reports how many tracks were good.
  if (description != Fault::none)
    return Error{fault_message(description) + "; all " + std::to_string(tracks) + " stored tracks are good",
                 description};
  return tracks;
}

Result<uint16_t> unlock_with_typed_password(const PayloadInfo& info, const std::string& utf8_password) {
  auto dos_password = utf8_to_cp437(utf8_password, TextRole{"the password", true});
  if (!dos_password) return Error{dos_password.error()};
  return data_cipher_state(info, *dos_password);
}

}  // namespace sfx
