// The resident test helper for runs of the DOS program under DOSBox, which
// has no diskette drive the program could format and whose console cannot be
// fed keys from a file. Loaded before the program, it
// - answers the BIOS keyboard interrupt from a key script while reporting no
//   type-ahead, so that the program's flushes cannot eat the script (once the
//   script is used up it answers Esc, which ends every prompt);
// - answers the generic IOCTL requests for drive A: as a DOS floppy driver of
//   a chosen type would, checking every parameter block strictly; a request
//   it does not accept fails and is logged with BAD;
// - checks every absolute disk write to A: against the track formatted last
//   and writes it into the mounted image through the BIOS disk service;
// - can make Format Track fail a given number of times on one track;
// - logs all of it; `TESTHLP dump` prints the log of the resident copy.
//
// usage: TESTHLP [dev=N] [spt=N] [fail=CYL,HEAD,COUNT] [keys=SCRIPT]
//        TESTHLP dump
//        TESTHLP ticks   (prints the BIOS tick count, for timing a run)
// In a key script ^M is Enter, ^[ Esc, ^H Backspace, ^_ a space, and ^x for
// any other x is x itself, so that a script survives upper-casing.
#include <stddef.h>
#include <stdint.h>

#include "diskette/device_params.h"
#include "platform/dos.h"

namespace {

// The caller's registers as the interrupt entries leave them.
struct HookFrame {
  uint16_t es, ds;
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  uint16_t chain_ip, chain_cs;
  uint16_t ip, cs, flags;
};
static_assert(offsetof(HookFrame, flags) == 44);  // the entries copy 46 bytes

enum : uint8_t { HOOK_INT16, HOOK_INT21, HOOK_INT26, HOOK_INT2F };
enum : uint8_t { WAY_CHAIN, WAY_IRET, WAY_FAR_RETURN };

constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;
constexpr uint16_t MULTIPLEX_ID = 0xD700;  // int 2Fh: "is the helper resident?"
constexpr uint16_t ERROR_INVALID_FUNCTION = 1;
constexpr uint16_t ERROR_GENERAL_FAILURE = 0x1F;
constexpr uint16_t ERROR_WRITE_FAULT = 0x0A;  // int 26h code for a refused write

}  // namespace

extern "C" {
uint8_t hook_number;
HookFrame hook_frame;
uint16_t caller_ss;
uint16_t caller_sp;
extern uint8_t __resident_end[];
void hook_int16();
void hook_int21();
void hook_int26();
void hook_int2f();
}

namespace {

// ---- far memory and DOS calls made by the installer and the dump --------

uint8_t far_byte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
  return value;
}

void far_store(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(segment), "b"(offset), "q"(value) : "memory");
}

uint16_t own_segment() {
  uint16_t cs;
  asm("movw %%cs, %0" : "=r"(cs));
  return cs;
}

void dos_write(const char* text, uint16_t count) {
  uint16_t ax = 0x4000;
  asm volatile("int $0x21" : "+a"(ax) : "b"(1), "c"(count), "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text)))
               : "memory", "cc");
}

uint16_t length_of(const char* text) {
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void dos_print(const char* text) { dos_write(text, length_of(text)); }

[[noreturn]] void dos_exit(uint8_t status) {
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)));
  __builtin_unreachable();
}

void get_vector(uint8_t number, uint16_t& segment, uint16_t& offset) {
  uint16_t es_value, bx = 0;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
               : "=r"(es_value), "+b"(bx)
               : "a"(static_cast<uint16_t>(0x3500 | number))
               : "memory", "cc");
  segment = es_value;
  offset = bx;
}

void set_vector(uint8_t number, void (*handler)()) {
  asm volatile("int $0x21"
               :
               : "a"(static_cast<uint16_t>(0x2500 | number)),
                 "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)))
               : "memory", "cc");
}

// ---- the log ----------------------------------------------------------------

constexpr uint16_t LOG_CAPACITY = 30000;
char log_text[LOG_CAPACITY];
uint16_t log_length;

void log_char(char c) {
  if (log_length < LOG_CAPACITY) log_text[log_length++] = c;
}

void log(const char* text) {
  while (*text) log_char(*text++);
}

void log_number(uint32_t value) {
  char digits[10];
  uint8_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n) log_char(digits[--n]);
}

void log_end() { log("\r\n"); }

// ---- the key script ------------------------------------------------------------

constexpr uint8_t MAX_KEYS = 120;
uint8_t keys[MAX_KEYS];
uint8_t key_count;
uint8_t next_key;
bool keys_out_logged;

uint16_t bios_key(uint8_t ascii) {
  switch (ascii) {
    case 13: return 0x1C0D;
    case 27: return 0x011B;
    case 8: return 0x0E08;
    default: return ascii;
  }
}

// ---- the emulated floppy drive A: --------------------------------------------------

struct Geometry {
  uint16_t bytes_per_sector;
  uint8_t sectors_per_cluster;
  uint16_t reserved;
  uint8_t fats;
  uint16_t root_entries;
  uint16_t total_sectors;
  uint8_t media;
  uint16_t sectors_per_fat;
  uint16_t sectors_per_track;
  uint16_t heads;
  uint8_t cylinders;
};

// The BPBs a driver gives its drives by default.
constexpr Geometry GEOMETRY_360K{512, 2, 1, 2, 112, 720, 0xFD, 2, 9, 2, 40};
constexpr Geometry GEOMETRY_1200K{512, 1, 1, 2, 224, 2400, 0xF9, 7, 15, 2, 80};
constexpr Geometry GEOMETRY_720K{512, 2, 1, 2, 112, 1440, 0xF9, 3, 9, 2, 80};
constexpr Geometry GEOMETRY_1440K{512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2, 80};
constexpr Geometry GEOMETRY_2880K{512, 2, 1, 2, 240, 5760, 0xF0, 9, 36, 2, 80};

uint8_t device_type = 7;
Geometry drive_default;
uint8_t default_bpb[sfx::BPB_BYTES];
uint8_t medium_bpb[sfx::BPB_BYTES];
uint16_t medium_cylinders;
uint8_t max_sectors_per_track;
bool layout_installed;
uint8_t layout_ids[sfx::MAX_LAYOUT_ENTRIES];

bool formatted_ok;
uint16_t formatted_cylinder;
uint16_t formatted_head;

uint16_t fail_cylinder = 0xFFFF;
uint16_t fail_head;
uint8_t fail_left;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void encode_bpb(const Geometry& g, uint8_t* bpb) {
  for (uint8_t i = 0; i < sfx::BPB_BYTES; ++i) bpb[i] = 0;
  put16(bpb + sfx::BPB_BYTES_PER_SECTOR, g.bytes_per_sector);
  bpb[sfx::BPB_SECTORS_PER_CLUSTER] = g.sectors_per_cluster;
  put16(bpb + sfx::BPB_RESERVED_SECTORS, g.reserved);
  bpb[sfx::BPB_FATS] = g.fats;
  put16(bpb + sfx::BPB_ROOT_ENTRIES, g.root_entries);
  put16(bpb + sfx::BPB_TOTAL_SECTORS, g.total_sectors);
  bpb[sfx::BPB_MEDIA] = g.media;
  put16(bpb + sfx::BPB_SECTORS_PER_FAT, g.sectors_per_fat);
  put16(bpb + sfx::BPB_SECTORS_PER_TRACK, g.sectors_per_track);
  put16(bpb + sfx::BPB_HEADS, g.heads);
}

void choose_drive(uint8_t type, uint8_t sectors_per_track) {
  device_type = type;
  switch (type) {
    case 0: drive_default = GEOMETRY_360K; break;
    case 1: drive_default = GEOMETRY_1200K; break;
    case 2: drive_default = GEOMETRY_720K; break;
    case 9: drive_default = GEOMETRY_2880K; break;
    default: drive_default = sectors_per_track == 36 ? GEOMETRY_2880K : GEOMETRY_1440K; break;
  }
  encode_bpb(drive_default, default_bpb);
  for (uint8_t i = 0; i < sfx::BPB_BYTES; ++i) medium_bpb[i] = default_bpb[i];
  medium_cylinders = drive_default.cylinders;
  max_sectors_per_track = static_cast<uint8_t>(drive_default.sectors_per_track);
}

// A copy of the caller's parameter block.
uint8_t block[sfx::DEVICE_PARAMS_BYTES];

void copy_in(uint16_t segment, uint16_t offset, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) block[i] = far_byte(segment, static_cast<uint16_t>(offset + i));
}

void copy_out(uint16_t segment, uint16_t offset, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) far_store(segment, static_cast<uint16_t>(offset + i), block[i]);
}

bool bad(const char* what) {
  log("BAD ");
  log(what);
  log_end();
  return false;
}

// The geometry a Set Device Parameters block asks for must be one this drive
// can format, whole and consistent.
bool check_geometry() {
  const uint8_t* bpb = block + sfx::DP_BPB;
  const uint16_t spt = le16(bpb + sfx::BPB_SECTORS_PER_TRACK);
  const uint16_t heads = le16(bpb + sfx::BPB_HEADS);
  const uint16_t cylinders = le16(block + sfx::DP_CYLINDERS);
  if (block[sfx::DP_DEVICE_TYPE] != device_type || le16(block + sfx::DP_ATTRIBUTES) != 0 ||
      block[sfx::DP_MEDIA_TYPE] != 0) {
    return bad("set: device fields changed");
  }
  if (le16(bpb + sfx::BPB_BYTES_PER_SECTOR) != 512 || heads != 2) return bad("set: sector size or heads");
  if (spt != 9 && spt != 15 && spt != 18 && spt != 36) return bad("set: sectors per track");
  if (spt > max_sectors_per_track) return bad("set: more sectors per track than the drive holds");
  if (cylinders > drive_default.cylinders || (cylinders != 40 && cylinders != 80)) return bad("set: cylinders");
  if (le16(bpb + sfx::BPB_TOTAL_SECTORS) != cylinders * heads * spt) return bad("set: total sectors");
  for (uint8_t i = sfx::FORMAT_BPB_BYTES; i < sfx::BPB_BYTES; ++i) {
    if (bpb[i] != 0) return bad("set: BPB beyond its first 17 bytes not zero");
  }
  return true;
}

bool set_device_parameters() {
  const uint8_t special = block[sfx::DP_SPECIAL];
  log("SET sf=");
  log_number(special);
  if (special == (sfx::SF_SAME_SIZE | sfx::SF_MEDIUM_BPB)) {
    if (!check_geometry()) return false;
    const uint16_t spt = le16(block + sfx::DP_BPB + sfx::BPB_SECTORS_PER_TRACK);
    const uint16_t count = le16(block + sfx::DP_LAYOUT_COUNT);
    if (count != spt) return bad("set: layout count differs from sectors per track");
    uint8_t seen[32] = {};
    log(" cyl=");
    log_number(le16(block + sfx::DP_CYLINDERS));
    log(" spt=");
    log_number(spt);
    log(" layout=");
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t* entry = block + sfx::DP_LAYOUT + i * sfx::LAYOUT_ENTRY_BYTES;
      const uint16_t id = le16(entry);
      if (le16(entry + 2) != 512) return bad("set: layout sector size");
      if (id > 255 || (seen[id >> 3] & (1 << (id & 7)))) return bad("set: layout sector ids");
      seen[id >> 3] = static_cast<uint8_t>(seen[id >> 3] | 1 << (id & 7));
      layout_ids[i] = static_cast<uint8_t>(id);
      if (i) log_char(',');
      log_number(id);
    }
    log_end();
    for (uint8_t i = 0; i < sfx::BPB_BYTES; ++i) medium_bpb[i] = block[sfx::DP_BPB + i];
    medium_cylinders = le16(block + sfx::DP_CYLINDERS);
    layout_installed = true;
    return true;
  }
  if (special == sfx::SF_SAME_SIZE) {
    // Back to the drive's own parameters, exactly as Get Device Parameters gave them.
    for (uint8_t i = 0; i < sfx::BPB_BYTES; ++i) {
      if (block[sfx::DP_BPB + i] != default_bpb[i]) return bad("restore: not the default BPB");
    }
    if (block[sfx::DP_DEVICE_TYPE] != device_type || le16(block + sfx::DP_CYLINDERS) != drive_default.cylinders) {
      return bad("restore: device fields");
    }
    log(" restore");
    log_end();
    for (uint8_t i = 0; i < sfx::BPB_BYTES; ++i) medium_bpb[i] = default_bpb[i];
    medium_cylinders = drive_default.cylinders;
    layout_installed = false;
    return true;
  }
  return bad("set: special functions");
}

bool get_device_parameters() {
  const uint8_t special = block[sfx::DP_SPECIAL];
  log("GET sf=");
  log_number(special);
  log_end();
  if (special > 1) return bad("get: special functions");
  block[sfx::DP_DEVICE_TYPE] = device_type;
  put16(block + sfx::DP_ATTRIBUTES, 0);
  put16(block + sfx::DP_CYLINDERS, special ? medium_cylinders : drive_default.cylinders);
  block[sfx::DP_MEDIA_TYPE] = 0;
  const uint8_t* bpb = special ? medium_bpb : default_bpb;
  for (uint8_t i = 0; i < sfx::BPB_BYTES; ++i) block[sfx::DP_BPB + i] = bpb[i];
  return true;
}

// Fails with the error in `error` when the format is refused.
bool format_track(uint16_t& error) {
  const uint16_t head = le16(block + sfx::FT_HEAD);
  const uint16_t cylinder = le16(block + sfx::FT_CYLINDER);
  log("FORMAT c=");
  log_number(cylinder);
  log(" h=");
  log_number(head);
  formatted_ok = false;
  error = ERROR_GENERAL_FAILURE;
  if (block[sfx::FT_SPECIAL] != 0) return bad(" special functions");
  if (!layout_installed) return bad(" no layout installed");
  if (head >= le16(medium_bpb + sfx::BPB_HEADS) || cylinder >= medium_cylinders) return bad(" outside the medium");
  if (cylinder == fail_cylinder && head == fail_head && fail_left != 0) {
    --fail_left;
    log(" failed");
    log_end();
    return false;
  }
  log_end();
  formatted_ok = true;
  formatted_cylinder = cylinder;
  formatted_head = head;
  return true;
}

bool block_ioctl(uint8_t category, uint8_t minor, uint16_t& error) {
  const uint16_t segment = hook_frame.ds;
  const auto offset = static_cast<uint16_t>(hook_frame.edx);
  error = ERROR_INVALID_FUNCTION;
  if (category != sfx::IOCTL_CATEGORY_DISK) return bad("ioctl category");
  switch (minor) {
    case sfx::IOCTL_GET_DEVICE_PARAMS:
      copy_in(segment, offset, sfx::DP_LAYOUT);
      if (!get_device_parameters()) return false;
      copy_out(segment, offset, sfx::DP_LAYOUT_COUNT);
      return true;
    case sfx::IOCTL_SET_DEVICE_PARAMS: copy_in(segment, offset, sfx::DEVICE_PARAMS_BYTES); return set_device_parameters();
    case sfx::IOCTL_FORMAT_TRACK: copy_in(segment, offset, sfx::FORMAT_BLOCK_BYTES); return format_track(error);
    case sfx::IOCTL_SET_ACCESS_FLAG:
      copy_in(segment, offset, 2);
      log("ACCESS sf=");
      log_number(block[0]);
      log(" flag=");
      log_number(block[1]);
      log_end();
      return block[0] == 0 && block[1] == 1 ? true : bad("access flag block");
    case sfx::IOCTL_LOCK_VOLUME:
      log("LOCK level=");
      log_number(static_cast<uint8_t>(hook_frame.ebx >> 8));
      log(" perm=");
      log_number(static_cast<uint16_t>(hook_frame.edx));
      log_end();
      return true;
    case sfx::IOCTL_UNLOCK_VOLUME: log("UNLOCK"); log_end(); return true;
    default: return bad("ioctl minor code");
  }
}

uint8_t keyboard() {
  const uint8_t ah = static_cast<uint8_t>(hook_frame.eax >> 8);
  if (ah == 0x01 || ah == 0x11) {  // nothing typed ahead, ever
    hook_frame.flags |= FLAG_ZERO;
    return WAY_IRET;
  }
  if (ah != 0x00 && ah != 0x10) return WAY_CHAIN;
  uint8_t key = 27;
  if (next_key < key_count) {
    key = keys[next_key++];
  } else if (!keys_out_logged) {
    keys_out_logged = true;
    log("KEYS used up");
    log_end();
  }
  hook_frame.eax = (hook_frame.eax & 0xFFFF0000u) | bios_key(key);
  return WAY_IRET;
}

uint8_t dos_request() {
  const auto ax = static_cast<uint16_t>(hook_frame.eax);
  const auto bl = static_cast<uint8_t>(hook_frame.ebx);
  if (ax != 0x440D || bl != 1) return WAY_CHAIN;
  uint16_t error = 0;
  const bool ok = block_ioctl(static_cast<uint8_t>(hook_frame.ecx >> 8), static_cast<uint8_t>(hook_frame.ecx), error);
  if (ok) {
    hook_frame.flags &= static_cast<uint16_t>(~FLAG_CARRY);
  } else {
    hook_frame.flags |= FLAG_CARRY;
    hook_frame.eax = (hook_frame.eax & 0xFFFF0000u) | error;
  }
  return WAY_IRET;
}

// Writes `count` sectors from the caller's buffer to the start of a track of
// BIOS drive 0, which DOSBox keeps in the mounted image file. Returns the
// BIOS status, 0 for success.
uint8_t bios_write_track(uint16_t cylinder, uint16_t head, uint16_t count) {
  uint16_t ax = static_cast<uint16_t>(0x0300 | count);
  bool carry;
  asm volatile("pushw %%es\n\tmovw %[segment], %%es\n\tint $0x13\n\tpopw %%es"
               : "=@ccc"(carry), "+a"(ax)
               : "b"(static_cast<uint16_t>(hook_frame.ebx)), "c"(static_cast<uint16_t>(cylinder << 8 | 1)),
                 "d"(static_cast<uint16_t>(head << 8)), [segment] "r"(hook_frame.ds)
               : "memory");
  return carry ? static_cast<uint8_t>(ax >> 8 ? ax >> 8 : 0xFF) : 0;
}

// A write to A: must cover the start of the track formatted last. DOSBox's
// own interrupt 26h reports success without writing anything, so the helper
// writes the track itself, through the BIOS, as a DOS driver would.
uint8_t absolute_write() {
  if (static_cast<uint8_t>(hook_frame.eax) != 0) return WAY_CHAIN;
  const auto count = static_cast<uint16_t>(hook_frame.ecx);
  const auto first = static_cast<uint16_t>(hook_frame.edx);
  const uint16_t spt = le16(medium_bpb + sfx::BPB_SECTORS_PER_TRACK);
  log("WRITE first=");
  log_number(first);
  log(" count=");
  log_number(count);
  log_end();
  bool ok = true;
  if (!formatted_ok) ok = bad("write: track not formatted");
  else if (count == 0 || count > spt) ok = bad("write: sector count");
  else if (first != (formatted_cylinder * 2u + formatted_head) * spt) ok = bad("write: not the track formatted last");
  formatted_ok = false;
  if (ok) {
    const uint8_t status = bios_write_track(formatted_cylinder, formatted_head, count);
    if (status != 0) {
      log("BAD write: BIOS status ");
      log_number(status);
      log_end();
      ok = false;
    }
  }
  if (ok) {
    hook_frame.eax &= 0xFFFF0000u;
    hook_frame.flags &= static_cast<uint16_t>(~FLAG_CARRY);
  } else {
    hook_frame.eax = (hook_frame.eax & 0xFFFF0000u) | ERROR_WRITE_FAULT;
    hook_frame.flags |= FLAG_CARRY;
  }
  return WAY_FAR_RETURN;
}

uint8_t multiplex() {
  if (static_cast<uint16_t>(hook_frame.eax) != MULTIPLEX_ID) return WAY_CHAIN;
  hook_frame.eax = (hook_frame.eax & 0xFFFF0000u) | 0xFF;
  hook_frame.ebx = own_segment();
  return WAY_IRET;
}

// ---- installing and dumping ------------------------------------------------------

struct OldVector {
  uint16_t offset, segment;
};
OldVector old_vectors[4];
constexpr uint8_t HOOKED[4] = {0x16, 0x21, 0x26, 0x2F};

bool starts_with(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if ((*text | 0x20) != (*prefix | 0x20)) return false;
  }
  return true;
}

uint16_t parse_number(const char*& p) {
  uint16_t value = 0;
  while (*p >= '0' && *p <= '9') value = static_cast<uint16_t>(value * 10 + (*p++ - '0'));
  return value;
}

void parse_keys(const char* p) {
  while (*p && *p != ' ' && key_count < MAX_KEYS) {
    char c = *p++;
    if (c == '^' && *p) {
      c = *p++;
      if (c == 'M' || c == 'm') c = 13;
      else if (c == '[') c = 27;
      else if (c == 'H' || c == 'h') c = 8;
      else if (c == '_') c = ' ';
    }
    keys[key_count++] = static_cast<uint8_t>(c);
  }
}

// The BIOS tick count at 0040:006C: 18.2 a second since midnight.
uint32_t bios_ticks() {
  uint32_t ticks = 0;
  for (uint8_t i = 4; i-- > 0;) ticks = ticks << 8 | far_byte(0x40, static_cast<uint16_t>(0x6C + i));
  return ticks;
}

// Prints the tick count in decimal: the benchmark reads it before and after
// a run.
[[noreturn]] void print_ticks() {
  uint32_t ticks = bios_ticks();
  while (ticks != bios_ticks()) ticks = bios_ticks();  // the timer may tick between the bytes
  char digits[12];
  uint8_t n = sizeof digits;
  digits[--n] = '\n';
  digits[--n] = '\r';
  do {
    digits[--n] = static_cast<char>('0' + ticks % 10);
    ticks /= 10;
  } while (ticks != 0);
  dos_write(digits + n, static_cast<uint16_t>(sizeof digits - n));
  dos_exit(0);
}

// Prints the resident copy's log: same program, so the same offsets.
[[noreturn]] void dump() {
  uint16_t ax = MULTIPLEX_ID;
  uint16_t bx = 0;
  asm volatile("int $0x2F" : "+a"(ax), "+b"(bx) : : "cx", "dx", "memory", "cc");
  if ((ax & 0xFF) != 0xFF) {
    dos_print("TESTHLP: not resident\r\n");
    dos_exit(1);
  }
  const auto length_at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&log_length));
  const uint16_t length = static_cast<uint16_t>(far_byte(bx, length_at) | far_byte(bx, length_at + 1) << 8);
  const auto text_at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(log_text));
  char piece[256];
  for (uint16_t done = 0; done < length;) {
    uint16_t n = 0;
    while (n < sizeof piece && done < length) piece[n++] = static_cast<char>(far_byte(bx, text_at + done++));
    dos_write(piece, n);
  }
  dos_exit(0);
}

}  // namespace

extern "C" uint8_t hook_dispatch() {
  const OldVector& old = old_vectors[hook_number];
  hook_frame.chain_ip = old.offset;
  hook_frame.chain_cs = old.segment;
  switch (hook_number) {
    case HOOK_INT16: return keyboard();
    case HOOK_INT21: return dos_request();
    case HOOK_INT26: return absolute_write();
    default: return multiplex();
  }
}

extern "C" [[noreturn]] void helper_main() {
  // The command tail: its length at 80h, its text from 81h.
  char tail[128];
  const uint16_t prefix = own_segment();
  const uint8_t length = far_byte(prefix, 0x80);
  for (uint8_t i = 0; i < length && i < 127; ++i) tail[i] = static_cast<char>(far_byte(prefix, 0x81 + i));
  tail[length < 127 ? length : 127] = 0;

  uint8_t type = 7;
  uint8_t sectors_per_track = 18;
  for (const char* p = tail; *p;) {
    if (*p == ' ') {
      ++p;
    } else if (starts_with(p, "dump")) {
      dump();
    } else if (starts_with(p, "ticks")) {
      print_ticks();
    } else if (starts_with(p, "dev=")) {
      p += 4;
      type = static_cast<uint8_t>(parse_number(p));
    } else if (starts_with(p, "spt=")) {
      p += 4;
      sectors_per_track = static_cast<uint8_t>(parse_number(p));
    } else if (starts_with(p, "fail=")) {
      p += 5;
      fail_cylinder = parse_number(p);
      if (*p == ',') ++p;
      fail_head = parse_number(p);
      if (*p == ',') ++p;
      fail_left = static_cast<uint8_t>(parse_number(p));
    } else if (starts_with(p, "keys=")) {
      parse_keys(p + 5);
      while (*p && *p != ' ') ++p;
    } else {
      dos_print("TESTHLP: unknown option\r\n");
      dos_exit(2);
    }
  }
  choose_drive(type, sectors_per_track);

  void (*const handlers[4])() = {hook_int16, hook_int21, hook_int26, hook_int2f};
  for (uint8_t i = 0; i < 4; ++i) {
    get_vector(HOOKED[i], old_vectors[i].segment, old_vectors[i].offset);
    set_vector(HOOKED[i], handlers[i]);
  }
  dos_print("TESTHLP resident\r\n");
  const auto paragraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__resident_end) + 15) / 16);
  asm volatile("int $0x21" : : "a"(0x3100), "d"(paragraphs));
  __builtin_unreachable();
}
