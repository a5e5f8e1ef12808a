// File names on the command line: "-" for the standard streams, default
// output names, and standard input taken only once.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/util/result.h"

namespace sfx {

// The name shown in messages: "standard input" for "-".
std::string shown_input(const std::string& name);

// The output for `input` when no -o is given: beside it, with `extension` in
// place of its own, in the case of the input's extension (DISK.IMG ->
// DISK.EXE, disk.img -> disk.exe; a name whose extension is neither all
// capitals nor all small letters follows its other letters, else `extension`
// stays as given); standard output for standard input.
std::string default_output_name(const std::string& input, const std::string& extension);

// A default output name must not make two files in one folder whose names
// differ only in case (DISK.IMG beside disk.img): fails naming the other file.
// An existing file of the same name, or one the file system takes for it,
// is no such clash.
Status check_case_clash(const std::string& output);

// A usage message when more than one argument names standard input; each use
// is the argument's label ("IMAGE", "--password-file") and its value.
std::optional<std::string> standard_input_conflict(const std::vector<std::pair<std::string, std::string>>& uses);

}  // namespace sfx
