// The page's way into the host tools: the same code that `info`, `test`,
// `list`, `extract` and `pack` run, on files the page hands over. A file is
// kept in the module's memory file system under its own name, so that every
// message names it as the command line would; nothing leaves the page.
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/file_arguments.h"
#include "host/cli/info_facts.h"
#include "host/cli/option_values.h"
#include "host/cli/packed_file.h"
#include "host/disk_image/disk_file_types.h"
#include "host/disk_image/disk_image.h"
#include "host/fat/fat_listing.h"
#include "host/map/diskette_map.h"
#include "host/pack/default_stub.h"
#include "host/pack/image_sizes.h"
#include "host/pack/payload_writer.h"
#include "host/text/cp437.h"
#include "payload/mz_image.h"

namespace sfx {
namespace {

using nlohmann::json;
using emscripten::val;

const char* const FOLDER = "/files";
const char* const PASSWORD_FILE = "/password/typed";

// The one file open in the page.
struct Session {
  std::string name;
  std::vector<uint8_t> bytes;
  std::optional<PackedFile> file;          // a packed program
  std::optional<uint16_t> cipher_state;    // once its data is unlocked
  std::optional<DiskImage> disk;           // the diskette image: decoded, or the file's own
  const DiskFileKind* kind = nullptr;      // what the file is
  std::vector<uint8_t> handed_out;         // the bytes of the last download, until the next
};
Session session;

// A name safe to keep in the folder: the browser's base name without any
// path separator, never "." or "..", nor "-", which the host code takes for
// standard input.
std::string kept_name(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == ".." || name == "-") name = "file";
  return name;
}

Status store(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) return Error{"cannot keep " + path + " in the page's memory"};
  return ok_status();
}

val bytes_out(std::vector<uint8_t> bytes, const std::string& name) {
  session.handed_out = std::move(bytes);
  val result = val::object();
  result.set("bytes", val(emscripten::typed_memory_view(session.handed_out.size(), session.handed_out.data())));
  result.set("name", name);
  return result;
}

val error_out(const std::string& line) {
  val result = val::object();
  result.set("error", line);
  return result;
}

json file_listing(std::span<const uint8_t> image) {
  json j;
  bool no_file_system = false;
  auto listing = list_fat_files(image, &no_file_system);
  if (!listing) {
    j["problem"] = listing.error();
    return j;
  }
  j["file_system"] = listing->file_system;
  j["volume_label"] = listing->volume_label;
  j["free_bytes"] = listing->free_bytes;
  json files = json::array();
  for (size_t i = 0; i < listing->files.size(); ++i) {
    const FatFile& f = listing->files[i];
    files.push_back({{"index", i},
                     {"path", f.path},
                     {"name", f.name},
                     {"depth", f.depth},
                     {"folder", f.is_folder},
                     {"size", f.size},
                     {"date", fat_time_text(f.date, f.time)},
                     {"problem", f.problem}});
  }
  j["files"] = files;
  return j;
}

// The files a packed program's image can be downloaded as, by their --format name.
const std::pair<const char*, DiskFileType> DOWNLOADS[] = {
    {"img", DiskFileType::raw}, {"imd", DiskFileType::imagedisk}, {"hfe", DiskFileType::hfe}};

// "HFE file" for the status line: the kind's name without its article.
std::string kind_label(const DiskFileKind& kind) {
  const std::string name = kind.name;
  const size_t space = name.find(' ');
  return space == std::string::npos ? name : name.substr(space + 1);
}

// What the page shows of the open file, after checking what can be checked.
json summary() {
  json j;
  j["file"] = session.name;
  if (session.file) {
    const PackedFile& file = *session.file;
    j["kind"] = "packed program";
    j["protected"] = file.info.is_protected();
    j["date"] = file.info.date_text;
    j["description"] = shown_description(file.info);
    DataReading reading;
    std::string data;
    if (!session.cipher_state) {
      data = "not checked: the image is protected; give its password";
      j["needs_password"] = true;
    } else {
      reading.attempted = true;
      const DataCheck check =
          check_unlocked_file(file, *session.cipher_state, [&](const TrackReport& t) { reading.tracks.push_back(t); });
      reading.failed = reading.tracks.size() < std::min(file.info.header.data_cylinders,
                                                        file.info.header.format_cylinders) * size_t{file.info.header.heads};
      j["status"] = {{"good", check.good}, {"line", check.line}};
      data = check.line.substr(shown_input(file.name).size() + 2);  // the row of `info`, without the file's name
    }
    json rows = json::array();
    for (const auto& [label, text] : info_rows(file, data)) rows.push_back({label, text});
    j["rows"] = rows;
    if (auto svg = diskette_map_svg(file.info.header, reading)) j["map"] = *svg;
    // Every kind is offered: one that cannot hold the image is refused when
    // asked for, with the line `extract` gives, and says why beforehand.
    json downloads, problems;
    for (const auto& [format, type] : DOWNLOADS) {
      downloads[format] = true;
      if (Status possible = check_packed_image_file(file.info, type); !possible) problems[format] = possible.error();
    }
    j["downloads"] = downloads;
    j["download_problems"] = problems;
  } else {
    const DiskImage& disk = *session.disk;
    j["kind"] = kind_label(*session.kind);
    json rows = json::array();
    const ImageSize* size = image_size_of_bytes(disk.bytes.size());
    rows.push_back({"File", session.name + " (" + std::to_string(session.bytes.size()) + " bytes)"});
    rows.push_back({"Image", std::to_string(disk.bytes.size()) + " bytes" +
                                 (size ? std::string(", a ") + size->name + " diskette" : ", no standard diskette size")});
    if (disk.layout) {
      char line[96];
      std::snprintf(line, sizeof line, "interleave %u, skew %d, first sector %u", disk.layout->interleave,
                    disk.layout->skew, disk.layout->sector_base + 1);
      rows.push_back({"Layout", line});
    }
    if (disk.description)
      for (size_t i = 0; i < disk.description->size(); ++i)
        rows.push_back({i == 0 ? "Description" : "", visible_utf8((*disk.description)[i])});
    j["rows"] = rows;
    // A file that records tracks gives its raw image; a raw image is its own.
    j["downloads"] = {{"img", session.kind->type != DiskFileType::raw}, {"imd", false}, {"hfe", false}};
    j["own_layout"] = disk.layout.has_value();
    j["can_pack"] = true;  // packing says what is wrong with the image
  }
  if (session.disk) j["listing"] = file_listing(session.disk->bytes);
  return j;
}

std::string summary_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string failure(const std::string& line) { return summary_text(json{{"error", line}}); }

// Unlocks and decodes the open packed file's data with `password` (none for
// an unprotected image); the refusal's line names the file.
Status unlock(const std::optional<std::string>& password) {
  const PackedFile& file = *session.file;
  std::optional<std::string> typed_file;
  if (password) {
    if (Status kept = store(PASSWORD_FILE, *password + "\n"); !kept) return kept;
    typed_file = PASSWORD_FILE;
  }
  PasswordSource passwords(typed_file.value_or(""));
  auto state = unlock_data(file, passwords);
  if (typed_file) std::remove(PASSWORD_FILE);
  if (!state) return Error{shown_input(file.name) + ": " + state.error()};
  session.cipher_state = *state;
  // The image for the file list and the downloads; a damaged one has none.
  if (auto image = extract_image(file.bytes, file.info, *state)) session.disk = DiskImage{std::move(*image), {}, {}};
  return ok_status();
}

// Opens a file the user gave, told by its content, else its extension, as
// the command line tells it (disk_file_types.h): a packed program as `test`
// reads it, a diskette image file of any kind as `pack` reads it; each
// within the bound of its kind.
std::string open_file(const std::string& given_name, const std::string& bytes) {
  session = Session{};
  const std::string name = kept_name(given_name);
  session.name = name;
  session.bytes.assign(bytes.begin(), bytes.end());
  if (::chdir(FOLDER) != 0) return failure("the page has no room for files");
  if (Status kept = store(name, bytes); !kept) return failure(kept.error());
  const DiskFileKind& kind = disk_file_kind_of(session.bytes, name, DiskCommand::extract);
  if (kind.type == DiskFileType::packed_program) {
    auto file = open_packed_file(name, DiskCommand::test);
    std::remove(name.c_str());
    if (!file) return failure(file.error());
    session.kind = &kind;
    session.file = std::move(*file);
    if (!session.file->info.is_protected())
      if (Status unlocked = unlock(std::nullopt); !unlocked) return failure(unlocked.error());
    return summary_text(summary());
  }
  auto input = read_disk_file(name, DiskCommand::pack);
  std::remove(name.c_str());
  if (!input) return failure(input.error());
  session.kind = input->kind;
  auto disk = disk_image_of_file(*input->kind, std::move(input->file.bytes));
  if (!disk) return failure(shown_input(name) + ": " + disk.error());
  session.disk = std::move(*disk);
  return summary_text(summary());
}

std::string give_password(const std::string& password) {
  if (!session.file) return failure("no packed program is open");
  if (Status unlocked = unlock(password); !unlocked) return failure(unlocked.error());
  return summary_text(summary());
}

// The diskette image as `extract` writes it: "img", "imd" or "hfe".
val image_file(const std::string& format) {
  DiskFileType type = DiskFileType::raw;
  for (const auto& [name, download] : DOWNLOADS)
    if (format == name) type = download;
  const std::string output = default_output_name(session.name, disk_file_kind(type).extensions.front());
  if (session.file) {
    if (!session.disk) return error_out(shown_input(session.name) + ": the image is not unlocked or is damaged");
    auto written = packed_image_file(session.file->info, session.disk->bytes, type);
    if (!written) return error_out(shown_input(session.name) + ": " + written.error());
    return bytes_out(std::move(*written), output);
  }
  if (!session.disk || type != DiskFileType::raw) return error_out("no diskette image to write");
  return bytes_out(session.disk->bytes, output);
}

val diskette_file(unsigned index) {
  if (!session.disk) return error_out("no diskette image is open");
  auto listing = list_fat_files(session.disk->bytes);
  if (!listing) return error_out(session.name + ": " + listing.error());
  if (index >= listing->files.size()) return error_out("no such file on the diskette");
  const FatFile& f = listing->files[index];
  if (f.is_folder) return error_out(f.path + " is a folder");
  if (!f.problem.empty()) return error_out(f.path + ": " + f.problem);
  return bytes_out(read_fat_file(session.disk->bytes, *listing, f), f.name);
}

// Packs the open diskette image as `pack` does, with the choices given as
// JSON: description (lines), date ("" for the file's own), interleave, skew,
// sector_base (text as typed; "" for the default), password ("" for none) and
// modified (the file's time, seconds since 1970).
val pack_image(const std::string& choices_text) {
  if (!session.disk) return error_out("no diskette image is open");
  const json choices = json::parse(choices_text, nullptr, false);
  if (choices.is_discarded()) return error_out("the choices are no JSON");
  auto text = [&](const char* key) { return choices.contains(key) && choices[key].is_string() ? choices[key].get<std::string>() : ""; };
  PackOptions options;
  const bool own_layout = session.disk->layout.has_value();
  const struct {
    const char* key;
    const char* option;
    int min, max;
    const char* takes;
    const char* fallback;
  } numbers[] = {{"interleave", "--interleave", 0, 255, "0 to 255 (1: sectors in order)", "1"},
                 {"skew", "--skew", -128, 127, "-128 to 127", "0"},
                 {"sector_base", "--sector-base", 0, 255, "0 to 255", "0"}};
  int values[3];
  for (int i = 0; i < 3; ++i) {
    const std::string given = text(numbers[i].key);
    if (!given.empty() && own_layout)
      return error_out(shown_input(session.name) + ": " + numbers[i].option + ": " + session.kind->name +
                       " brings its own sector layout");
    auto value = parse_integer_option(given.empty() ? numbers[i].fallback : given, numbers[i].min, numbers[i].max,
                                      numbers[i].option, numbers[i].takes);
    if (!value) return error_out(value.error());
    values[i] = *value;
  }
  options.interleave = static_cast<uint8_t>(values[0]);
  options.skew = static_cast<int8_t>(values[1]);
  options.sector_base = static_cast<uint8_t>(values[2]);
  if (own_layout) {
    options.interleave = session.disk->layout->interleave;
    options.skew = session.disk->layout->skew;
    options.sector_base = session.disk->layout->sector_base;
  }
  const std::string description = text("description");
  if (!description.empty()) {
    size_t at = 0;
    while (at <= description.size()) {
      size_t end = description.find('\n', at);
      if (end == std::string::npos) end = description.size();
      std::string line = description.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto dos = utf8_to_cp437(line, TextRole{"the description"});
      if (!dos) return error_out(dos.error());
      options.description_lines.push_back(std::move(*dos));
      at = end + 1;
    }
  } else if (session.disk->description) {
    options.description_lines = *session.disk->description;
  }
  const std::string password = text("password");
  if (!password.empty()) {
    auto dos = utf8_to_cp437(password, TextRole{"the password", true});
    if (!dos) return error_out(dos.error());
    options.password = *dos;
  }
  const std::string date = text("date");
  Result<DosStamp> stamp = Error{""};
  if (!date.empty()) stamp = parse_date_option(date);
  else if (session.disk->stamp) stamp = *session.disk->stamp;
  else stamp = stamp_of_file_time(choices.value("modified", int64_t{0}));
  if (!stamp) return error_out(stamp.error());
  options.image_time = stamp->time;
  options.image_date = stamp->date;
  const std::vector<uint8_t>& image = session.disk->bytes;
  if (!image_size_of_bytes(image.size()))
    return error_out(shown_input(session.name) + " holds " + std::to_string(image.size()) +
                     " bytes, which is no standard diskette size; sizes: " + standard_sizes_text());
  auto payload = build_payload(image, options);
  if (!payload) return error_out(shown_input(session.name) + ": " + payload.error());
  auto exe = attach_payload(default_stub(), payload->bytes);
  if (!exe) return error_out(exe.error());
  return bytes_out(std::move(*exe), default_output_name(session.name, ".EXE"));
}

}  // namespace
}  // namespace sfx

EMSCRIPTEN_BINDINGS(sfxdisk) {
  ::mkdir(sfx::FOLDER, 0700);
  ::mkdir("/password", 0700);
  emscripten::function("openFile", &sfx::open_file);
  emscripten::function("givePassword", &sfx::give_password);
  emscripten::function("imageFile", &sfx::image_file);
  emscripten::function("disketteFile", &sfx::diskette_file);
  emscripten::function("packImage", &sfx::pack_image);
}
