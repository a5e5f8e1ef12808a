// Constants of the LZ track blocks: an LZSS window of 4,096 bytes, matches of
// 3 to 60 bytes, literals and lengths under one adaptive Huffman code, and
// match positions under a fixed prefix code for their upper six bits.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace sfx {

inline constexpr uint16_t WINDOW_SIZE = 4096;
inline constexpr uint16_t MAX_MATCH = 60;
inline constexpr uint16_t MIN_MATCH = 3;
inline constexpr uint16_t WINDOW_START = WINDOW_SIZE - MAX_MATCH;  // 4,036: first byte of every track
inline constexpr uint16_t SYMBOL_COUNT = 256 + MAX_MATCH - MIN_MATCH + 1;  // 314
inline constexpr uint16_t NODE_COUNT = 2 * SYMBOL_COUNT - 1;               // 627
inline constexpr uint16_t ROOT_NODE = NODE_COUNT - 1;                      // 626
inline constexpr uint16_t FREQ_LIMIT = 0x8000;
inline constexpr uint16_t FIRST_MATCH_SYMBOL = 256;

// The window carried into the next track: once a track of `track_bytes`
// (more than j) is decoded, window position WINDOW_START + j holds the last
// track byte i with i = j modulo the window size. This is its index i.
inline constexpr size_t carried_track_index(size_t track_bytes, size_t j) {
  return j + ((track_bytes - 1 - j) & ~size_t{WINDOW_SIZE - 1});
}

inline constexpr uint16_t match_symbol(uint16_t length) { return static_cast<uint16_t>(length + FIRST_MATCH_SYMBOL - MIN_MATCH); }
inline constexpr size_t match_length(size_t symbol) { return symbol - FIRST_MATCH_SYMBOL + MIN_MATCH; }

// A match position is its upper six bits under a fixed canonical prefix code
// of 3 to 8 bits (shortest for the nearest positions), then its lower six
// bits as they stand. Decoding reads eight bits v first; two tables indexed
// by v give how many bits follow (1 to 6) and the upper six bits. They are
// kept as (count, value) runs that expand into 512 bytes: the 256 entries
// of the first table, then the 256 of the second.
inline constexpr uint8_t POSITION_TABLE_RUNS[] = {
    32, 1, 48, 2, 64, 3, 48, 4, 48, 5, 16, 6,                               // extra bits
    32, 0, 16, 1, 16, 2, 16, 3,                                             // upper 0..3
    8, 4, 8, 5, 8, 6, 8, 7, 8, 8, 8, 9, 8, 10, 8, 11,                       // upper 4..11
    4, 12, 4, 13, 4, 14, 4, 15, 4, 16, 4, 17, 4, 18, 4, 19, 4, 20, 4, 21, 4, 22, 4, 23,
    2, 24, 2, 25, 2, 26, 2, 27, 2, 28, 2, 29, 2, 30, 2, 31, 2, 32, 2, 33, 2, 34, 2, 35,
    2, 36, 2, 37, 2, 38, 2, 39, 2, 40, 2, 41, 2, 42, 2, 43, 2, 44, 2, 45, 2, 46, 2, 47,
    1, 48, 1, 49, 1, 50, 1, 51, 1, 52, 1, 53, 1, 54, 1, 55,
    1, 56, 1, 57, 1, 58, 1, 59, 1, 60, 1, 61, 1, 62, 1, 63,
    0};

struct PositionTables {
  uint8_t entries[512];  // 256 counts of further bits, then 256 upper six bits
  uint8_t extra_bits(uint8_t first8) const { return entries[first8]; }
  uint8_t upper_bits(uint8_t first8) const { return entries[256 + first8]; }
};

inline void expand_position_tables(PositionTables& tables) {
  uint16_t out = 0;
  for (const uint8_t* run = POSITION_TABLE_RUNS; run[0] != 0; run += 2)
    for (uint8_t i = 0; i < run[0]; ++i) tables.entries[out++] = run[1];
}

}  // namespace sfx
