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

// What the parser lets through but the command line must not hold, for the
// command `command` after parsing: an empty value (only the options named in
// `may_be_empty` take one), or a word that starts with '-' taken as a file
// (a negative number, "-9", is no option to the parser). Words in
// `after_separator` came after "--" and may start with '-'.
std::optional<std::string> unparsed_fault(const CLI::App& command, const std::vector<std::string>& may_be_empty,
                                          const std::vector<std::string>& after_separator);

// Shows an option's value by its type name alone ("--date DATE",
// "--drive LETTER:TYPE ..."), with none of the parser's own labels.
std::shared_ptr<CLI::Formatter> help_formatter();

}  // namespace sfx
