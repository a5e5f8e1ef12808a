/*
 * Decides whose program sits in front of a packed file's payload. It searches the bytes for
 * SFX_PROGRAM_MARK and takes the NUL-ended text after it as a version. The program counts as this
 * project's only when that text is short and uses only version characters. The built_in flag comes
 * from comparing the whole program with default_stub(). describe_program turns the result into one
 * line of text.
 */
#include "host/inspect/program_identity.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/program_mark.h"
#include "host/pack/default_stub.h"
#include "host/text/grouped_number.h"

namespace sfx {
namespace {

constexpr size_t MAX_VERSION_CHARS = 32;

}  // namespace

ProgramIdentity identify_program(std::span<const uint8_t> program) {
  ProgramIdentity identity;
  identity.bytes = static_cast<uint32_t>(program.size());
  const char* mark = SFX_PROGRAM_MARK;
  const auto found = std::search(program.begin(), program.end(), mark, mark + std::strlen(mark));
  if (found != program.end()) {
    std::string version;
    // The loop stops at the program's end, a NUL, or once 33 characters are taken. An over-long
    // version, say 40 characters, is therefore held as 33 and fails the plausible check below.
    for (auto at = found + static_cast<std::ptrdiff_t>(std::strlen(mark));
         at != program.end() && *at != 0 && version.size() <= MAX_VERSION_CHARS; ++at)
      version += static_cast<char>(*at);
    const bool plausible = !version.empty() && version.size() <= MAX_VERSION_CHARS &&
                           std::all_of(version.begin(), version.end(), [](char c) {
                             return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
                           });
    if (plausible) {
      identity.own = true;
      identity.version = version;
    }
  }
  const std::vector<uint8_t> built_in = default_stub();
  // The comparison is made whether or not the mark was found, but describe_program shows it only
  // for this project's program.
  identity.built_in = std::equal(program.begin(), program.end(), built_in.begin(), built_in.end());
  return identity;
}

std::string describe_program(const ProgramIdentity& identity) {
  if (!identity.own) return "another program, " + grouped_number(identity.bytes) + " bytes";
  return "this project's DOS program, version " + identity.version +
         (identity.built_in ? " (the one this sfxdisk packs)" : "");
}

}  // namespace sfx
