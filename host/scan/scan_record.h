// What a scan finds in one place: a packed diskette, checked, or an input it
// could not read, with the reason.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/inspect/payload_reader.h"
#include "host/scan/image_hashes.h"

namespace sfx {

enum class PackedStatus { ok, damaged, protected_unchecked };

struct ScanRecord {
  // A file's path; a member of an archive as "ARCHIVE!MEMBER", nested ones
  // as "OUTER.ZIP!INNER.ZIP!FILE.EXE".
  std::string path;
  // An input that could not be read (then the fields below are empty), or a
  // packed file that could not be looked into at all.
  std::optional<std::string> unreadable;

  PackedStatus status = PackedStatus::ok;
  std::string problem;  // damaged: the rule or the track; protected: why it was not checked
  bool own_program = false;
  std::string program_version;
  std::string program;  // describe_program
  uint32_t program_bytes = 0;
  uint64_t file_bytes = 0;
  uint64_t image_bytes = 0;
  std::string image_kind;  // "720K", or "non-standard"
  std::string date;        // ISO 8601
  std::string description;  // the first line, UTF-8
  std::string layout;       // "interleave 1, skew 0, sector base 0"
  bool is_protected = false;
  std::optional<ImageHashes> hashes;  // for an image that checked out

  // For writing the image out: the header and the raw image (kept only when
  // asked for).
  std::optional<PayloadInfo> info;
  std::vector<uint8_t> image;
  // A damaged image kept for writing out holds what salvage_image recovers:
  // every track that passes its check, the rest marked as not recovered.
  bool salvaged = false;

  // What --extract-to did with the image: the name written, or the name of
  // the same image written before, or why it could not be written.
  std::string written_as;
  std::string duplicate_of;
  std::string write_problem;

  bool is_hit() const { return !unreadable; }
  bool failed() const { return unreadable || status == PackedStatus::damaged || !write_problem.empty(); }
};

}  // namespace sfx
