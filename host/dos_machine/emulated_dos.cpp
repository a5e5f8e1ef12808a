/*
 * Plays the DOS services of MachineDos on the host. The constructor builds a DriveState for each
 * configured drive letter, the program's DOS path and its environment block. Console output goes
 * to out_, keys come from the KeySource, and files are opened only for reading from the program's
 * host folder, whole into memory. Disk IOCTLs keep a default and a medium BPB, a sector-id layout
 * and a lock count for each drive. format_track and absolute_write act on each floppy's Diskette.
 * read_key first hands every formatted diskette to on_diskette_done and puts a blank one in its
 * place.
 */
#include "host/dos_machine/emulated_dos.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "common/bytes.h"

namespace sfx {
namespace {

constexpr uint16_t VERSION_3_20 = 0x0314;  // the generic IOCTL for block devices
constexpr uint16_t VERSION_4 = 0x0400;     // Set Access Flag
constexpr uint16_t VERSION_7 = 0x0700;     // volume locks
constexpr uint16_t FIRST_FILE_HANDLE = 5;  // 0..4 are the standard devices
// Handles must stay below 20, so handles 5 to 19 give at most 15 open files.
constexpr uint16_t MAX_HANDLES = 20;
// Bit 0 of the Format Track block's special byte asks only whether the layout could be formatted.
constexpr uint8_t FORMAT_STATUS_CALL = 0x01;
constexpr uint8_t LAYOUT_SUPPORTED = 0;
constexpr uint8_t LAYOUT_NOT_SUPPORTED = 2;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A DosResult carries a failed flag and a value: the result on success, the DOS error code on
// failure.
DosResult ok(uint16_t value = 0) { return {false, value}; }
DosResult fail(uint16_t code) { return {true, code}; }

// Finds `name` in `folder` the way DOS matches names: without regard to case.
std::optional<std::filesystem::path> find_entry(const std::filesystem::path& folder, const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (upper(entry.path().filename().string()) == upper(name)) return entry.path();
  return std::nullopt;
}

}  // namespace

EmulatedDos::EmulatedDos(MachineConfig config, std::unique_ptr<KeySource> keys, std::ostream& out)
    : config_(std::move(config)), keys_(std::move(keys)), out_(out) {
  // Only letters below logical_drives are built, and never past Z. Unlisted letters other than C:
  // keep a default-built DriveSpec, and the kind check below skips any whose kind is none.
  for (uint8_t i = 0; i < config_.logical_drives && i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    DriveSpec spec;
    if (auto it = config_.drives.find(letter); it != config_.drives.end())
      spec = it->second;
    else if (letter == 'C')
      spec = *drive_spec_named("fixed");
    if (spec.kind == DriveKind::none) continue;
    DriveState d;
    d.spec = spec;
    d.default_bpb = default_bpb(spec);
    // A fixed disk reports 1024 cylinders. A floppy reports its drive's own count until Set Device
    // Params changes it.
    d.default_cylinders = spec.kind == DriveKind::fixed_disk ? 1024 : spec.cylinders;
    drives_[letter] = d;
  }
  // For a program at /x/Disk.exe this gives "C:\DISK.EXE".
  dos_path_ = "C:\\" + upper(config_.program.filename().string());
  // Two NUL-ended strings, then one more NUL that ends the list. A little-endian count word of 1
  // and the NUL-ended program path follow.
  const std::string strings = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + "PATH=C:\\" + '\0' + '\0';
  environment_.assign(strings.begin(), strings.end());
  environment_.push_back(1);  // one string follows: the program's path
  environment_.push_back(0);
  environment_.insert(environment_.end(), dos_path_.begin(), dos_path_.end());
  environment_.push_back(0);
}

// Console, memory and process.

uint16_t EmulatedDos::version() { return config_.version; }

// Resizing always succeeds, and allocate relies on allocation_granted always granting.
bool EmulatedDos::resize_program_block(uint16_t) { return true; }

bool EmulatedDos::allocation_granted(uint16_t) { return true; }

uint8_t* EmulatedDos::allocate(uint16_t paragraphs) {
  if (!allocation_granted(paragraphs)) return nullptr;
  // A paragraph is 16 bytes, so 0x1000 paragraphs gives 65536 bytes. Each block stays in blocks_
  // until the machine is destroyed.
  blocks_.push_back(std::make_unique<uint8_t[]>(size_t{paragraphs} * 16));
  return blocks_.back().get();
}

void EmulatedDos::display_string(const char* text) {
  const char* end = text;
  // The scan stops once 65536 bytes pass without a '$', so a string that never ends raises
  // MachineFault instead of reading on.
  while (*end != '$') {
    if (end - text > 0xFFFF) throw MachineFault("Display String without a closing '$'");
    ++end;
  }
  out_.write(text, end - text);
  out_.flush();
}

void EmulatedDos::terminate_program() { throw ProgramEnded{0}; }

void EmulatedDos::end_program(uint8_t status) { throw ProgramEnded{status}; }

void EmulatedDos::write(uint16_t handle, const char* text, uint16_t count) {
  // Only handles 1 and 2 reach the screen. Every other handle, including 0, 3 and 4, is ignored
  // without an error.
  if (handle == 1 || handle == 2) {
    out_.write(text, count);
    out_.flush();
  }
  // Files are open for reading only: DOS refuses the write, and the program
  // does not look.
}

void EmulatedDos::display_char(char c) {
  out_.put(c);
  out_.flush();
}

uint8_t EmulatedDos::read_key(bool flush_first) {
  // Diskettes formatted before this wait are handed over before the program sees its key.
  swap_used_diskettes();
  if (flush_first) keys_->discard_typeahead();
  const auto key = keys_->next_key();
  // The end of the script ends the run through InputExhausted, since DOS would wait for a key
  // forever.
  if (!key) throw InputExhausted{};
  return *key;
}

// Drives.

uint8_t EmulatedDos::default_drive() { return current_drive_; }

uint8_t EmulatedDos::select_drive(uint8_t drive) {
  // Drives are numbered from 0 (A: is 0) here. A number out of range leaves the current drive as
  // it was, and the count of logical drives is returned either way.
  if (drive < config_.logical_drives) current_drive_ = drive;
  return config_.logical_drives;
}

uint8_t EmulatedDos::environment_byte(uint16_t offset) {
  // Reads past the block give 0.
  return offset < environment_.size() ? environment_[offset] : 0;
}

// Files: only drive C:, the program's folder, and only for reading.

DosResult EmulatedDos::open(const char* path, uint8_t mode) {
  // The access mode (bits 0 to 2) must be 0 to 2 and the sharing mode (bits 4 to 6) 0 to 4. Only
  // access mode 0, reading, is then let through, so 0x41 is refused with access denied.
  if ((mode & 0x07) > 2 || ((mode >> 4) & 0x07) > 4) return fail(DOS_INVALID_ACCESS);
  if ((mode & 0x07) != 0) return fail(DOS_ACCESS_DENIED);
  std::string rest = upper(path);
  // A path with a drive letter must name C:. A path without one is allowed only while C: (2) is
  // the current drive.
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C') return fail(DOS_PATH_NOT_FOUND);
    rest = rest.substr(2);
  } else if (current_drive_ != 2) {
    return fail(DOS_PATH_NOT_FOUND);
  }
  std::filesystem::path host = config_.program.parent_path();
  // A program path with no folder resolves against the host's working directory.
  if (host.empty()) host = ".";
  size_t start = rest.empty() || rest[0] != '\\' ? 0 : 1;
  // Walks the parts between backslashes: "SUB\A.TXT" matches "SUB", which must be a directory,
  // then "A.TXT", which must be a regular file. Each part is matched without regard to case. An
  // empty last part, as from a trailing backslash, matches nothing and fails as file not found.
  while (true) {
    const size_t slash = rest.find('\\', start);
    const std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const auto entry = find_entry(host, part);
    if (slash == std::string::npos) {
      if (!entry || !std::filesystem::is_regular_file(*entry)) return fail(DOS_FILE_NOT_FOUND);
      host = *entry;
      break;
    }
    if (!entry || !std::filesystem::is_directory(*entry)) return fail(DOS_PATH_NOT_FOUND);
    host = *entry;
    start = slash + 1;
  }
  // Takes the lowest free handle from 5, so closed handles are reused.
  uint16_t handle = FIRST_FILE_HANDLE;
  while (files_.count(handle)) ++handle;
  if (handle >= MAX_HANDLES) return fail(DOS_TOO_MANY_FILES);
  std::ifstream in(host, std::ios::binary);
  if (!in) return fail(DOS_ACCESS_DENIED);
  // The whole file is copied at open, so later reads come from memory and never see changes to the
  // host file.
  files_[handle].bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return ok(handle);
}

DosResult EmulatedDos::read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  auto it = files_.find(handle);
  if (it == files_.end()) return fail(DOS_INVALID_HANDLE);
  OpenFile& f = it->second;
  // Seeking may leave the position past the end. Nothing is then available, and the read succeeds
  // with 0 bytes.
  const uint64_t available = f.position < f.bytes.size() ? f.bytes.size() - f.position : 0;
  const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(count, available));
  std::copy_n(f.bytes.begin() + static_cast<std::ptrdiff_t>(f.position), n, buffer);
  f.position += n;
  return ok(n);
}

DosSeekResult EmulatedDos::seek(uint16_t handle, uint8_t method, uint32_t offset) {
  auto it = files_.find(handle);
  if (it == files_.end()) return {true, DOS_INVALID_HANDLE};
  OpenFile& f = it->second;
  // The offset is a signed 32-bit value for methods 1 and 2.
  int64_t base = 0;
  // Method 0 counts from the start, 1 from the current position and 2 from the end.
  if (method == 1)
    base = static_cast<int64_t>(f.position);
  else if (method == 2)
    base = static_cast<int64_t>(f.bytes.size());
  else if (method != 0)
    return {true, DOS_INVALID_FUNCTION};
  // For methods 1 and 2 the offset is read as signed. Method 2 with 0xFFFFFFFF on a 7-byte file
  // gives 7 + (-1) = 6.
  const int64_t moved = method == 0 ? int64_t{offset} : base + static_cast<int32_t>(offset);
  // Only positions before the start fail. Positions past the end are kept.
  if (moved < 0) return {true, DOS_SEEK_ERROR};
  f.position = static_cast<uint64_t>(moved);
  return {false, static_cast<uint32_t>(f.position)};
}

// Closing a handle that is not open does nothing.
void EmulatedDos::close(uint16_t handle) { files_.erase(handle); }

// Diskettes.

EmulatedDos::DriveState* EmulatedDos::drive_by_number(uint8_t drive) {
  // Numbers here count from 1 (A: is 1), while current_drive_ counts from 0. So 0 becomes
  // current_drive_ + 1, which is 3 (C:) for the default current drive.
  if (drive == 0) drive = static_cast<uint8_t>(current_drive_ + 1);
  // With 5 logical drives, drive 6 gives no drive.
  if (drive > config_.logical_drives) return nullptr;
  auto it = drives_.find(static_cast<char>('A' + drive - 1));
  return it == drives_.end() ? nullptr : &it->second;
}

const std::array<uint8_t, BPB_BYTES>& EmulatedDos::bpb_in_force(const DriveState& d) const {
  return d.has_medium_bpb ? d.medium_bpb : d.default_bpb;
}

std::vector<uint8_t> EmulatedDos::layout_in_force(const DriveState& d) const {
  if (!d.layout.empty()) return d.layout;
  // With no layout installed, the ids run from 1 to the BPB's sectors per track, 1 to 18 for 18
  // sectors.
  std::vector<uint8_t> ids(load_le16(bpb_in_force(d).data() + BPB_SECTORS_PER_TRACK));
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint8_t>(i + 1);
  return ids;
}

void EmulatedDos::swap_used_diskettes() {
  for (auto& [letter, d] : drives_) {
    // Only floppies whose diskette was touched are taken out. The pre-increment numbers the first
    // handed-over diskette 1.
    if (d.spec.kind != DriveKind::floppy || !d.diskette.touched()) continue;
    FinishedDiskette done{letter, ++diskettes_done_, std::move(d.diskette)};
    d.diskette = Diskette{};
    // A new medium: DOS forgets the old one's BPB.
    d.has_medium_bpb = false;
    if (on_diskette_done) on_diskette_done(done);
  }
}

void EmulatedDos::eject_all() { swap_used_diskettes(); }

void EmulatedDos::reset_disk() {}

const Diskette* EmulatedDos::diskette_in(char letter) const {
  const auto it = drives_.find(letter);
  return it == drives_.end() || it->second.spec.kind != DriveKind::floppy ? nullptr : &it->second.diskette;
}

DosResult EmulatedDos::get_device_params(DriveState& d, uint8_t* block) {
  // The medium BPB and cylinders are reported only when the caller sets SF_MEDIUM_BPB and one is
  // installed. Otherwise the drive's defaults are reported.
  const bool medium = (block[DP_SPECIAL] & SF_MEDIUM_BPB) != 0 && d.has_medium_bpb;
  block[DP_DEVICE_TYPE] = d.spec.device_type;
  store_le16(block + DP_ATTRIBUTES, d.spec.kind == DriveKind::fixed_disk ? 0x0001 : 0x0002);
  store_le16(block + DP_CYLINDERS, medium ? d.medium_cylinders : d.default_cylinders);
  block[DP_MEDIA_TYPE] = 0;
  const auto& bpb = medium ? d.medium_bpb : d.default_bpb;
  std::copy(bpb.begin(), bpb.end(), block + DP_BPB);
  return ok();  // like DOS, the track layout is left as the caller had it
}

DosResult EmulatedDos::set_device_params(DriveState& d, uint8_t* block) {
  const uint8_t special = block[DP_SPECIAL];
  // The count is checked before any entry is read. Every entry must give EMULATED_SECTOR_BYTES as
  // its size, and any other size fails the whole call before anything is stored.
  const uint16_t count = load_le16(block + DP_LAYOUT_COUNT);
  if (count > MAX_LAYOUT_ENTRIES) return fail(DOS_GENERAL_FAILURE);
  std::vector<uint8_t> layout;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = block + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES;
    if (load_le16(entry + 2) != EMULATED_SECTOR_BYTES) return fail(DOS_GENERAL_FAILURE);
    layout.push_back(entry[0]);
  }
  // The layout is replaced on every call, layout-only or not. A count of 0 leaves it empty, which
  // means ids 1..n.
  d.layout = layout;
  if ((special & SF_LAYOUT_ONLY) == 0) {
    std::array<uint8_t, BPB_BYTES> bpb;
    std::copy_n(block + DP_BPB, BPB_BYTES, bpb.begin());
    // Installing a default BPB drops any medium BPB, so the new default is what gets used.
    if (special & SF_MEDIUM_BPB) {
      d.has_medium_bpb = true;
      d.medium_bpb = bpb;
      d.medium_cylinders = load_le16(block + DP_CYLINDERS);
    } else {
      d.default_bpb = bpb;
      d.default_cylinders = load_le16(block + DP_CYLINDERS);
      d.has_medium_bpb = false;
    }
  }
  return ok();
}

DosResult EmulatedDos::format_track(DriveState& d, uint8_t* block) {
  if (d.spec.kind != DriveKind::floppy) return fail(DOS_ACCESS_DENIED);
  const uint16_t head = load_le16(block + FT_HEAD);
  const uint16_t cylinder = load_le16(block + FT_CYLINDER);
  const std::vector<uint8_t> ids = layout_in_force(d);
  const auto& bpb = bpb_in_force(d);
  // The layout must fit the drive's sector limit, the cylinder must lie within the drive, and the
  // head must be below both the BPB's heads and 2. Sectors must be 512 bytes. So 36 sectors fail
  // on a 1.44M drive, and cylinder 80 fails on an 80-cylinder drive.
  const bool holds = ids.size() <= d.spec.max_sectors && cylinder < d.spec.cylinders &&
                     head < load_le16(bpb.data() + BPB_HEADS) && head < 2 &&
                     load_le16(bpb.data() + BPB_BYTES_PER_SECTOR) == EMULATED_SECTOR_BYTES;
  // A status call only reports whether the track could be formatted and itself always succeeds.
  if (block[FT_SPECIAL] & FORMAT_STATUS_CALL) {
    block[FT_SPECIAL] = holds ? LAYOUT_SUPPORTED : LAYOUT_NOT_SUPPORTED;
    return ok();
  }
  if (!holds) return fail(DOS_GENERAL_FAILURE);
  // From version 7 on, formatting needs the volume lock taken through ioctl_lock.
  if (config_.version >= VERSION_7 && d.locks == 0) return fail(DOS_ACCESS_DENIED);
  d.diskette.format_track(static_cast<uint8_t>(cylinder), static_cast<uint8_t>(head), ids);
  return ok();
}

DosResult EmulatedDos::ioctl(uint8_t drive, uint8_t category, uint8_t minor, uint8_t* block) {
  DriveState* d = drive_by_number(drive);

  DosResult result;
  // The version and category are checked first, then the lock requests that belong to ioctl_lock,
  // and only then the drive.
  if (config_.version < VERSION_3_20 || category != IOCTL_CATEGORY_DISK)
    result = fail(DOS_INVALID_FUNCTION);
  else if (minor == IOCTL_LOCK_VOLUME || minor == IOCTL_UNLOCK_VOLUME)
    throw MachineFault("lock requests take a lock level and permissions, not a parameter block");
  else if (d == nullptr)
    result = fail(DOS_INVALID_DRIVE);
  else if (minor == IOCTL_GET_DEVICE_PARAMS)
    result = get_device_params(*d, block);
  else if (minor == IOCTL_SET_DEVICE_PARAMS)
    result = set_device_params(*d, block);
  else if (minor == IOCTL_FORMAT_TRACK)
    result = format_track(*d, block);
  else if (minor == IOCTL_SET_ACCESS_FLAG && config_.version >= VERSION_4) {
    // The flag is the byte after the special-function byte.
    d->access_flag = block[1];
    result = ok();
  } else {
    result = fail(DOS_INVALID_FUNCTION);
  }
  return result;
}

// The lock level and permissions are ignored. Each lock adds one to the count, and an unlock with
// none held is refused.
DosResult EmulatedDos::ioctl_lock(uint8_t drive, uint8_t category, uint8_t minor, uint8_t, uint16_t) {
  DriveState* d = drive_by_number(drive);
  DosResult result;
  if (config_.version < VERSION_7 || category != IOCTL_CATEGORY_DISK ||
      (minor != IOCTL_LOCK_VOLUME && minor != IOCTL_UNLOCK_VOLUME))
    result = fail(DOS_INVALID_FUNCTION);
  else if (d == nullptr)
    result = fail(DOS_INVALID_DRIVE);
  else if (minor == IOCTL_LOCK_VOLUME) {
    ++d->locks;
    result = ok();
  } else if (d->locks == 0) {
    result = fail(DOS_ACCESS_DENIED);
  } else {
    --d->locks;
    result = ok();
  }
  return result;
}

DosResult EmulatedDos::absolute_write(uint8_t drive, uint16_t first_sector, uint16_t count, const uint8_t* buffer) {
  // This service counts drives from 0 (A: is 0), so 0 here means A: and never the default drive.
  DriveState* d = drive_by_number(static_cast<uint8_t>(drive + 1));
  if (d == nullptr) return fail(DISK_NOT_READY);
  if (d->spec.kind != DriveKind::floppy) return fail(DISK_GENERAL_FAILURE);  // fixed disks are not modelled
  if (config_.version >= VERSION_7 && d->locks == 0) return fail(DISK_GENERAL_FAILURE);
  const auto& bpb = bpb_in_force(*d);
  const uint16_t n = load_le16(bpb.data() + BPB_SECTORS_PER_TRACK);
  const uint16_t heads = load_le16(bpb.data() + BPB_HEADS);
  if (n == 0 || heads == 0) return fail(DISK_GENERAL_FAILURE);
  const std::vector<uint8_t> layout = layout_in_force(*d);
  // The base is the lowest id of the layout, so a layout of 41h to 52h gives base 41h.
  const uint8_t first_id = layout.empty() ? 1 : *std::min_element(layout.begin(), layout.end());
  // With 18 sectors per track and 2 heads, sector 54 is track 3, which is cylinder 1, head 1, id
  // 41h + 0. Sector 72 is track 4, which is cylinder 2. Sectors written before a missing one keep
  // their data even though the call fails.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t sector = uint32_t{first_sector} + i;
    const uint32_t track = sector / n;
    const uint8_t cylinder = static_cast<uint8_t>(track / heads);
    const uint8_t head = static_cast<uint8_t>(track % heads);
    // A track whose cylinder would pass 255 is never looked up and counts as missing.
    Track* t = track / heads > 255 ? nullptr : d->diskette.track(cylinder, head);
    Sector* s = t ? t->find(static_cast<uint8_t>(first_id + sector % n)) : nullptr;
    if (s == nullptr) return fail(DISK_SECTOR_NOT_FOUND);
    // The buffer must hold count times EMULATED_SECTOR_BYTES bytes.
    std::copy_n(buffer + size_t{i} * EMULATED_SECTOR_BYTES, EMULATED_SECTOR_BYTES, s->data.begin());
    s->written = true;
  }
  return ok();
}

}  // namespace sfx
