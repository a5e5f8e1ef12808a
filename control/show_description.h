// The image's date and description, shown before anything is asked.
#pragma once

namespace sfx {

struct ProgramState;

// Reads the description that follows the header and shows it with the date.
// A missing or damaged description shows no lines; a description too long to
// show is passed over, so that the data stream still starts after it.
void show_description(ProgramState& state);

}  // namespace sfx
