/*
 * Implements InstrumentedDos, which passes requests to the wrapped EmulatedDos and logs most of
 * them in call order. Requests that MachineFaults names are refused before the machine sees them:
 * resize and allocation by flag, and Format Track and Absolute Disk Write per track through
 * injected, which spends a failure's count. A successful format copies the new track's sector ids
 * from the machine's diskette into formatted_tracks. read, read_key, ioctl and ioctl_lock log
 * after the call so that their lines can carry the outcome; the others that log do so before.
 */
#include "testing/instrumented_dos.h"

#include <algorithm>
#include <cstdio>

#include "common/bytes.h"
#include "diskette/device_params.h"

namespace sfx {
namespace {

std::string hex2(unsigned value) {
  char text[8];
  // The value is cut to one byte, so 0x42 prints as "42h" and the text fits the buffer.
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
  return text;
}

std::string failure_text(const DosResult& result) { return result.failed ? " failed " + hex2(result.value) : ""; }

}  // namespace

bool InstrumentedDos::injected(InjectedFailure::Request request, uint8_t cylinder, uint8_t head) {
  // The first failure for this request and track with a count left fires. A positive count is
  // spent, so times = 2 fails two matching requests and lets the third through. A negative count
  // never runs out, and zero is skipped. The drive plays no part.
  for (InjectedFailure& f : faults_.failures) {
    if (f.request != request || f.cylinder != cylinder || f.head != head || f.times == 0) continue;
    if (f.times > 0) --f.times;
    return true;
  }
  return false;
}

char InstrumentedDos::letter_of(uint8_t drive) {
  // Drive 0 takes the default drive, which the machine numbers from 0 = A. The machine is asked
  // directly, so no "default_drive" line is logged.
  return static_cast<char>(drive == 0 ? 'A' + machine_.default_drive() : 'A' + drive - 1);
}

uint16_t InstrumentedDos::version() {
  log.push_back("version");
  return machine_.version();
}

bool InstrumentedDos::resize_program_block(uint16_t paragraphs) {
  log.push_back("resize " + std::to_string(paragraphs) + (faults_.resize_fails ? " refused" : ""));
  return !faults_.resize_fails && machine_.resize_program_block(paragraphs);
}

bool InstrumentedDos::allocation_granted(uint16_t paragraphs) {
  log.push_back("allocate " + std::to_string(paragraphs) + (faults_.allocate_fails ? " refused" : ""));
  return !faults_.allocate_fails && machine_.allocation_granted(paragraphs);
}

uint8_t* InstrumentedDos::allocate(uint16_t paragraphs) {
  log.push_back("allocate " + std::to_string(paragraphs) + (faults_.allocate_fails ? " refused" : ""));
  return faults_.allocate_fails ? nullptr : machine_.allocate(paragraphs);
}

void InstrumentedDos::display_string(const char* text) {
  log.push_back("display_string");
  machine_.display_string(text);
}

void InstrumentedDos::terminate_program() {
  log.push_back("terminate");
  machine_.terminate_program();
}

void InstrumentedDos::end_program(uint8_t status) {
  log.push_back("end " + std::to_string(status));
  machine_.end_program(status);
}

void InstrumentedDos::write(uint16_t handle, const char* text, uint16_t count) {
  log.push_back("write " + std::to_string(handle) + " " + std::to_string(count));
  machine_.write(handle, text, count);
}

uint8_t InstrumentedDos::read_key(bool flush_first) {
  const std::string entry = std::string(flush_first ? "flush+" : "") + "key ";
  // The key is logged only once it is read; when the machine throws InputExhausted, the line says
  // "none" and the exception goes on to the caller.
  try {
    const uint8_t key = machine_.read_key(flush_first);
    log.push_back(entry + std::to_string(key));
    return key;
  } catch (const InputExhausted&) {
    log.push_back(entry + "none");
    throw;
  }
}

uint8_t InstrumentedDos::default_drive() {
  log.push_back("default_drive");
  return machine_.default_drive();
}

uint8_t InstrumentedDos::select_drive(uint8_t drive) {
  log.push_back("select_drive " + std::to_string(drive));
  return machine_.select_drive(drive);
}

DosResult InstrumentedDos::open(const char* path, uint8_t mode) {
  log.push_back("open " + std::string(path) + " " + hex2(mode));
  return machine_.open(path, mode);
}

DosResult InstrumentedDos::read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  // Logged after the call so the line shows the count asked for and the count read, as in "read 5
  // 512 -> 300".
  const DosResult result = machine_.read(handle, buffer, count);
  log.push_back("read " + std::to_string(handle) +
                (result.failed ? " invalid" : " " + std::to_string(count) + " -> " + std::to_string(result.value)));
  return result;
}

DosSeekResult InstrumentedDos::seek(uint16_t handle, uint8_t method, uint32_t offset) {
  log.push_back("seek " + std::to_string(handle) + " " + std::to_string(method) + " " + std::to_string(offset));
  return machine_.seek(handle, method, offset);
}

void InstrumentedDos::close(uint16_t handle) {
  log.push_back("close " + std::to_string(handle));
  machine_.close(handle);
}

void InstrumentedDos::reset_disk() {
  log.push_back("reset_disk");
  machine_.reset_disk();
}

DosResult InstrumentedDos::ioctl(uint8_t drive, uint8_t category, uint8_t minor, uint8_t* block) {
  const char letter = letter_of(drive);
  // Described before the request, which may fill the block in.
  std::string entry = std::string("ioctl ") + letter + ": " + hex2(minor);
  if (minor == IOCTL_SET_DEVICE_PARAMS || minor == IOCTL_GET_DEVICE_PARAMS || minor == IOCTL_SET_ACCESS_FLAG)
    entry += " sf=" + std::to_string(block[DP_SPECIAL]);
  if (minor == IOCTL_SET_DEVICE_PARAMS) {
    entry += " layout";
    // The layout count is capped at MAX_LAYOUT_ENTRIES, and the first byte of each layout entry is
    // logged.
    for (uint16_t i = 0; i < std::min<uint16_t>(load_le16(block + DP_LAYOUT_COUNT), MAX_LAYOUT_ENTRIES); ++i)
      entry += " " + std::to_string(block[DP_LAYOUT + i * LAYOUT_ENTRY_BYTES]);
  }
  // The fields of a format block, read only from a format block.
  const bool formats = minor == IOCTL_FORMAT_TRACK && (block[FT_SPECIAL] & 0x01) == 0;  // not the status call
  uint8_t cylinder = 0, head = 0;
  // Cylinder and head are logged even for the status call; they are cut to 8 bits for matching
  // failures.
  if (minor == IOCTL_FORMAT_TRACK) {
    cylinder = static_cast<uint8_t>(load_le16(block + FT_CYLINDER));
    head = static_cast<uint8_t>(load_le16(block + FT_HEAD));
    entry += " c=" + std::to_string(load_le16(block + FT_CYLINDER)) + " h=" + std::to_string(load_le16(block + FT_HEAD));
  }

  DosResult result;
  // A failure is only looked up, and its count only spent, for a real format in the disk category;
  // the machine then never formats that track.
  if (formats && category == IOCTL_CATEGORY_DISK && injected(InjectedFailure::Request::format, cylinder, head))
    result = {true, DOS_GENERAL_FAILURE};
  else
    result = machine_.ioctl(drive, category, minor, block);
  if (formats && !result.failed) {
    const Diskette* diskette = machine_.diskette_in(letter);
    FormattedTrack track{letter, cylinder, head, {}};
    for (const Sector& s : diskette->tracks().at({cylinder, head}).sectors) track.ids.push_back(s.id);
    formatted_tracks.push_back(std::move(track));
  }
  log.push_back(entry + failure_text(result));
  return result;
}

DosResult InstrumentedDos::ioctl_lock(uint8_t drive, uint8_t category, uint8_t minor, uint8_t level,
                                      uint16_t permissions) {
  std::string entry = std::string(minor == IOCTL_LOCK_VOLUME ? "lock " : "unlock ") + letter_of(drive) + ":";
  if (minor == IOCTL_LOCK_VOLUME) entry += " level " + std::to_string(level) + " perm " + std::to_string(permissions);
  const DosResult result = machine_.ioctl_lock(drive, category, minor, level, permissions);
  log.push_back(entry + failure_text(result));
  return result;
}

uint16_t InstrumentedDos::sectors_before_failure(uint8_t drive, uint16_t first_sector, uint16_t count) {
  // The geometry in force, as the machine maps the sectors through it.
  uint8_t block[DEVICE_PARAMS_BYTES] = {};
  block[DP_SPECIAL] = SF_MEDIUM_BPB;
  // The machine is asked directly, so this query neither logs nor meets an injected failure.
  // absolute_write counts drives from 0 = A, hence drive + 1. Without a geometry, every sector
  // counts as writable.
  if (machine_.ioctl(static_cast<uint8_t>(drive + 1), IOCTL_CATEGORY_DISK, IOCTL_GET_DEVICE_PARAMS, block).failed)
    return count;
  const uint16_t n = load_le16(block + DP_BPB + BPB_SECTORS_PER_TRACK);
  const uint16_t heads = load_le16(block + DP_BPB + BPB_HEADS);
  if (n == 0 || heads == 0) return count;
  // track = sector / sectors per track, cylinder = track / heads, head = track % heads. With 18
  // sectors and 2 heads, a write of 10 sectors from 50 meets track 3 (cylinder 1, head 1) at
  // sector 54; a failure there gives 4.
  for (uint16_t i = 0; i < count; ++i) {
    const uint32_t track = (uint32_t{first_sector} + i) / n;
    if (injected(InjectedFailure::Request::write, static_cast<uint8_t>(track / heads),
                 static_cast<uint8_t>(track % heads)))
      return i;
  }
  return count;
}

DosResult InstrumentedDos::absolute_write(uint8_t drive, uint16_t first_sector, uint16_t count,
                                          const uint8_t* buffer) {
  log.push_back(std::string("int26 ") + static_cast<char>('A' + drive) + ": " + std::to_string(first_sector) + " " +
                std::to_string(count));
  const uint16_t written = sectors_before_failure(drive, first_sector, count);
  if (written == count) return machine_.absolute_write(drive, first_sector, count, buffer);
  // The sectors before the failing track are written, as a drive would.
  if (written > 0)
    if (const DosResult before = machine_.absolute_write(drive, first_sector, written, buffer); before.failed)
      return before;
  // A failure of the partial write is returned as the machine gave it. Otherwise the injected
  // failure reads as DISK_GENERAL_FAILURE, and nothing is written when the first sector's track
  // fails.
  return {true, DISK_GENERAL_FAILURE};
}

}  // namespace sfx
