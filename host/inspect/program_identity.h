// Whose program a packed file carries in front of its payload: this
// project's DOS program, known by the mark in its data, or another one. That
// is the code `sfxdisk run` executes.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace sfx {

struct ProgramIdentity {
  bool own = false;         // this project's DOS program
  std::string version;      // its version, when own
  bool built_in = false;    // byte for byte the program this sfxdisk packs
  uint32_t bytes = 0;       // the program: the file up to the payload
};

// `program` is the file up to the end of its load image.
ProgramIdentity identify_program(std::span<const uint8_t> program);

// "this project's DOS program, version 0.1.0" or "another program, 2,048 bytes".
std::string describe_program(const ProgramIdentity& identity);

}  // namespace sfx
