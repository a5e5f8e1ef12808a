// The mark this project's DOS program carries in its data, followed by its
// version and a NUL, so that the inspector can tell it from other programs
// in front of a payload. A literal, to be joined with the version at compile
// time.
#pragma once

#define SFX_PROGRAM_MARK "sfxdisk DOS program, version "
