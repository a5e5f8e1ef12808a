// Command-line errors as one line each, and help texts without parser labels.
#pragma once
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

// The one of `names` that `given` most likely was meant to be: within two
// slips of the keys (a letter left out, added, changed, or two swapped), and
// closer than any other.
std::optional<std::string> nearest_name(std::string_view given, const std::vector<std::string>& names);

// The line for a parse error of `app` (the whole program): which command, what
// is wrong, and for a near miss what was meant.
std::string usage_error_text(const CLI::App& app, const CLI::ParseError& error);

// Shows an option's value by its type name alone ("--date DATE",
// "--drive LETTER:TYPE ..."), with none of the parser's own labels.
std::shared_ptr<CLI::Formatter> help_formatter();

}  // namespace sfx
