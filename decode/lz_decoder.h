// Decoder of LZ track blocks. Each track starts a fresh code tree and a window
// whose positions before WINDOW_START are zero; the last MAX_MATCH window
// bytes carry over from the previous LZ-coded track of the same copy.
//
// Only those carried bytes are kept between tracks: within a track, a match
// copies from the bytes already decoded, or, reaching back past the track's
// start, from the zero area and the carried bytes. That gives the same bytes
// as a full 4,096-byte window without copying every byte twice.
#pragma once
#include <stdint.h>

#include "common/fault.h"

#include "decode/huffman_tree.h"
#include "decode/lz_format.h"

namespace sfx {

// How a position code goes on after its first eight bits: its upper six bits
// already in place, how far to shift the code's first 32 bits right for its
// lower six, and how many bits it has in all.
struct PositionCode {
  uint16_t upper;
  uint8_t low_shift;
  uint8_t code_bits;
};

struct DecoderState {
  HuffmanTree tree;
  HuffmanTree fresh_tree;  // the tree every track starts from: copied, not built, per track
  uint8_t carried[MAX_MATCH];  // window positions WINDOW_START..WINDOW_SIZE-1
  PositionCode positions[256];  // by the first eight bits of a position code
};

// Clears everything, the carried-over window bytes included. Once per copy.
void reset_decoder(DecoderState& decoder);

// Decodes `block_length` bytes of `block` into exactly `track_bytes` bytes of
// `track`. An odd-length block reads as if one zero byte followed it; nothing
// outside the block is read. Fault::track_undecodable when the block runs out
// of bits before the track is complete (a damaged or truncated block) or
// track_bytes is 0.
Fault decode_track(DecoderState& decoder, const uint8_t* block, uint16_t block_length, uint8_t* track,
                     uint16_t track_bytes);

}  // namespace sfx
