// The DOS of the emulated machine as its programs reach it: the services of
// the `Dos` interface, and what the emulated PC asks beyond them. The machine
// (EmulatedDos) implements it; a test may put a wrapper in between.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/dos.h"

namespace sfx {

class MachineDos : public Dos {
 public:
  // The environment block the program gets: strings, count word, path.
  virtual const std::vector<uint8_t>& environment_block() const = 0;
  // Allocate Memory where the block lies in a machine's own memory (the
  // emulated PC's arena): whether the request is granted.
  virtual bool allocation_granted(uint16_t paragraphs) = 0;
  // Takes out every diskette that was formatted (at the end of a run).
  virtual void eject_all() = 0;
};

}  // namespace sfx
