/*
 * Turns checked scan records into files in one open folder. open keeps a directory descriptor, and
 * every later lookup and write names files relative to it. export_record chooses the bytes:
 * exported_image_bytes for a good record, the raw image for a salvaged one. It then picks an
 * unused name with free_name and writes through write_output_at. Content hashes already written by
 * this exporter map to their shown names in written_, so a repeat only gets a pointer to the
 * earlier file. Outcomes and failures go back into the record, not to the caller.
 */
#include "host/scan/image_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/scan/scan_report.h"

namespace sfx {

Result<std::vector<uint8_t>> exported_image_bytes(const ScanRecord& record, DiskFileType type) {
  // A record needs its parsed info and either hashes (a good image) or the salvaged flag; a
  // damaged record that was not salvaged gets this error.
  if (!record.info || (!record.hashes && !record.salvaged)) return Error{"the image did not check out"};
  // A salvaged image is the raw image with its lost tracks marked, which no
  // other kind of file records as such.
  if (record.salvaged) return record.image;
  // The header is checked against the asked type before packing, so a refusal carries that check's
  // reason.
  if (Status writable = check_packed_image_file(*record.info, type); !writable) return Error{writable.error()};
  return packed_image_file(*record.info, record.image, type);
}

Result<ImageExporter> ImageExporter::open(const std::string& folder, DiskFileType type) {
  // O_DIRECTORY makes a path that is not a directory fail here rather than at the first write.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{folder + ": the folder cannot be opened: " + std::strerror(errno)};
  return ImageExporter(fd, folder, type);
}

ImageExporter::ImageExporter(ImageExporter&& other) noexcept
    : folder_(other.folder_), folder_name_(std::move(other.folder_name_)), type_(other.type_),
      written_(std::move(other.written_)) {
  // The moved-from object keeps -1, so only one destructor closes the descriptor.
  other.folder_ = -1;
}

ImageExporter::~ImageExporter() {
  if (folder_ >= 0) ::close(folder_);
}

std::string ImageExporter::free_name(const std::string& wanted) const {
  const size_t dot = wanted.find_last_of('.');
  for (unsigned n = 1; n < 100000; ++n) {
    // If "a.img" is taken, the loop tries "a-2.img", then "a-3.img", and so on.
    const std::string name = n == 1 ? wanted : wanted.substr(0, dot) + "-" + std::to_string(n) + wanted.substr(dot);
    struct stat st {};
    // Only a name the lookup reports as absent (ENOENT) is free. A dangling symlink counts as
    // taken, because AT_SYMLINK_NOFOLLOW examines the link itself, and so does any other lookup
    // error.
    if (::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
  }
  return wanted;  // the write refuses it, saying why
}

void ImageExporter::export_record(ScanRecord& record) {
  if (!record.info) return;
  if (record.salvaged) {
    export_salvaged(record);
    return;
  }
  if (!record.hashes) return;
  // Content hashes are compared rather than files, so the same sectors found in two packed files
  // are written once.
  if (auto same = written_.find(record.hashes->content_sha1); same != written_.end()) {
    record.duplicate_of = same->second;
    return;
  }
  auto bytes = exported_image_bytes(record, type_);
  if (!bytes) {
    record.write_problem = bytes.error();
    return;
  }
  // The extension is the first one listed for the asked type.
  const std::string name = free_name(image_file_name(record.path, disk_file_kind(type_).extensions.front()));
  // shown is the name reports use: the folder as given, then exactly one slash, then the file
  // name.
  const std::string shown = folder_name_ + (folder_name_.ends_with('/') ? "" : "/") + name;
  if (Status written = write_output_at(folder_, name, shown, *bytes, OutputRules{}); !written) {
    record.write_problem = written.error();
    return;
  }
  // The hash is entered only after a successful write, so a later record with the same content may
  // try again after a failure.
  written_[record.hashes->content_sha1] = shown;
  record.written_as = shown;
}

void ImageExporter::export_salvaged(ScanRecord& record) {
  std::string name = image_file_name(record.path, ".img");
  // The trailing ".img" (four characters) is cut off so "-incomplete" goes before it: "X.img"
  // becomes "X-incomplete.img". Salvaged images never enter written_, so equal ones are each
  // written.
  name = free_name(name.substr(0, name.size() - 4) + "-incomplete.img");
  const std::string shown = folder_name_ + (folder_name_.ends_with('/') ? "" : "/") + name;
  if (Status written = write_output_at(folder_, name, shown, record.image, OutputRules{}); !written) {
    record.write_problem = written.error();
    return;
  }
  record.written_as = shown;
}

}  // namespace sfx
