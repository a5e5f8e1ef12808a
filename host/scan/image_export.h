// Writing the images a scan finds into one folder: each image once, however
// many packed files hold it, under a name made from its packed file that can
// only ever name a file in that folder.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/disk_image/disk_image.h"
#include "host/scan/scan_record.h"
#include "host/util/result.h"

namespace sfx {

// The bytes written for a found image in the file type asked for: the one
// place that decides what a hit becomes on disk.
Result<std::vector<uint8_t>> exported_image_bytes(const ScanRecord& record, DiskFileType type);

class ImageExporter {
 public:
  // Opens the folder `folder` (it must exist) for writing into.
  static Result<ImageExporter> open(const std::string& folder, DiskFileType type);
  ImageExporter(ImageExporter&& other) noexcept;
  ImageExporter& operator=(ImageExporter&&) = delete;
  ~ImageExporter();

  // Writes the image of a good record (of a damaged one, what salvage
  // recovers, as NAME-incomplete.img), or notes in the record the name the
  // same image was written under before, or why it could not be written. A
  // name already taken in the folder gets "-2", "-3" ... before its extension:
  // nothing there is replaced.
  void export_record(ScanRecord& record);

 private:
  ImageExporter(int folder, std::string folder_name, DiskFileType type)
      : folder_(folder), folder_name_(std::move(folder_name)), type_(type) {}
  std::string free_name(const std::string& wanted) const;
  // A damaged image as NAME-incomplete.img, raw whatever the type asked for.
  void export_salvaged(ScanRecord& record);

  int folder_;
  std::string folder_name_;
  DiskFileType type_;
  std::map<std::string, std::string> written_;  // content hash -> name
};

}  // namespace sfx
