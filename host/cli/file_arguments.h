// File names on the command line: "-" for the standard streams, default
// output names, and standard input taken only once.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sfx {

// The name shown in messages: "standard input" for "-".
std::string shown_input(const std::string& name);

// The output for `input` when no -o is given: beside it, with `extension` in
// place of its own (DISK.img -> DISK.EXE); standard output for standard input.
std::string default_output_name(const std::string& input, const std::string& extension);

// A usage message when more than one argument names standard input; each use
// is the argument's label ("IMAGE", "--password-file") and its value.
std::optional<std::string> standard_input_conflict(const std::vector<std::pair<std::string, std::string>>& uses);

}  // namespace sfx
