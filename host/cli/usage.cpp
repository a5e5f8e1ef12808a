/*
 * Turns command-line parse errors into single lines that name the failing command, with a "did you
 * mean" hint for near misses found by an edit distance. usage_error_text takes the last parsed
 * subcommand as the failing one and words the line by the error's type. unparsed_fault runs after
 * parsing and catches empty values and dash-led file names that the parser accepted.
 * help_formatter makes help show each option by its type name alone.
 */
#include "host/cli/usage.h"

#include <algorithm>
#include <cctype>

namespace sfx {
namespace {

// Edits (insertion, deletion, change, swap of neighbours) from a to b.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits from the first i characters of a to the first j of b; row and column 0
  // count pure deletions and insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of neighbours costs one edit, so "lsit" to "list" is 1 rather than the 2 changes it
      // would otherwise take.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The command the error belongs to: the subcommand being parsed, if any.
const CLI::App* failing_command(const CLI::App& app) {
  const auto parsed = app.get_subcommands();
  // With no subcommand parsed, the error belongs to the program itself.
  return parsed.empty() ? &app : parsed.back();
}

std::string command_path(const CLI::App& app, const CLI::App* command) {
  return command == &app ? app.get_name() : app.get_name() + " " + command->get_name();
}

std::vector<std::string> option_names(const CLI::App* command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command->get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  // The predicate accepts every subcommand, so all of them are named, not just the parsed ones.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return names;
}

std::string did_you_mean(std::string_view given, const std::vector<std::string>& names) {
  const auto meant = nearest_name(given, names);
  return meant ? " (did you mean " + *meant + "?)" : "";
}

// What is left over: an unknown option, or a value nothing takes. The names
// other tools give writing to standard output point at this one's.
std::string unexpected_argument_text(const std::string& argument, const CLI::App* command) {
  if (argument.size() > 1 && argument[0] == '-') {
    // Any "=value" is cut off: "--pasword=x" is looked up as "--pasword".
    const std::string name = argument.substr(0, argument.find('='));
    const std::vector<std::string> names = option_names(command);
    const bool has_output = std::find(names.begin(), names.end(), "-o") != names.end();
    // The hint to use -o - is given only where the command has an -o option.
    if (has_output && (name == "-c" || name == "--stdout")) return "unknown option " + name + " (did you mean -o -?)";
    return "unknown option " + name + did_you_mean(name, names);
  }
  return "unexpected argument \"" + argument + "\"";
}

std::string missing_command_text(const CLI::App& app) {
  const std::vector<std::string> left = app.remaining();
  if (left.empty()) {
    std::string list;
    const auto names = command_names(app);
    // Joins with commas and " or " before the last: three names a, b, c give "a, b or c".
    for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return "a command is needed: " + list;
  }
  // A leading word that starts with a dash is reported as an option rather than as a command.
  if (left.front().size() > 1 && left.front()[0] == '-') return unexpected_argument_text(left.front(), &app);
  return "unknown command \"" + left.front() + "\"" + did_you_mean(left.front(), command_names(app));
}

}  // namespace

std::optional<std::string> nearest_name(std::string_view given, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  // Starting at 3 admits only names within two edits.
  size_t best_distance = 3;
  bool tie = false;
  for (const std::string& name : names) {
    const size_t distance = edit_distance(given, name);
    if (distance < best_distance) {
      best = name;
      best_distance = distance;
      tie = false;
    } else if (distance == best_distance) {
      // An equal distance marks a tie; only a strictly closer name found later clears it.
      tie = true;
    }
  }
  // Short names are near everything: two slips must leave most of the name.
  if (!best || tie || best_distance * 2 >= std::max(given.size(), best->size())) return std::nullopt;
  return best;
}

std::string usage_error_text(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App* command = failing_command(app);
  const std::string where = command_path(app, command);
  const std::string help = " (see " + where + " --help)";
  std::string message = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    const std::vector<std::string> left = command->remaining();
    // An extras error with nothing left over falls through to the parser's own message.
    if (!left.empty()) return where + ": " + unexpected_argument_text(left.front(), command) + help;
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) && command == &app) {
    return where + ": " + missing_command_text(app) + " (see " + where + " --help)";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    // "--date: 1 required DATE missing"
    const size_t colon = message.find(':');
    // Keeps the text before the colon, so the example becomes "--date needs a value".
    if (colon != std::string::npos) return where + ": " + message.substr(0, colon) + " needs a value" + help;
  }
  // "The following ..." reads as part of the line; "IMAGE is required" stays.
  if (message.size() > 1 && std::islower(static_cast<unsigned char>(message[1])))
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return where + ": " + message + help;
}

std::optional<std::string> unparsed_fault(const CLI::App& command, const std::vector<std::string>& may_be_empty,
                                          const std::vector<std::string>& after_separator) {
  auto listed = [](const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  for (const CLI::Option* option : command.get_options()) {
    if (option->count() == 0 || option->get_type_size() == 0) continue;  // absent, or a flag
    for (const std::string& value : option->results()) {
      if (option->get_positional()) {
        if (value.empty()) return "an empty " + option->get_name() + " names no file";
        // A lone "-" is not caught by this test; longer dash-led words pass only when listed as
        // coming after "--".
        if (value.size() > 1 && value[0] == '-' && !listed(after_separator, value))
          return unexpected_argument_text(value, &command);
      } else if (value.empty() && !listed(may_be_empty, option->get_name())) {
        const auto shorts = option->get_snames();
        // The message puts the first short name, if there is one, and a slash before the option's
        // name.
        return (shorts.empty() ? "" : "-" + shorts.front() + "/") + option->get_name() +
               " is given an empty value, which names nothing";
      }
    }
  }
  return std::nullopt;
}

namespace {

class HelpFormatter : public CLI::Formatter {
 public:
  // Replaces the parser's value description in help with the type name alone; flags, whose type
  // size is 0, get nothing.
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0) return {};
    std::string text;
    if (!option->get_type_name().empty()) text += " " + option->get_type_name();
    // Options that take more than one value get " ..." after the type name.
    if (option->get_expected_max() > 1) text += " ...";
    return text;
  }
};

}  // namespace

std::shared_ptr<CLI::Formatter> help_formatter() {
  auto formatter = std::make_shared<HelpFormatter>();
  // Help headings say COMMAND where the parser's default says SUBCOMMAND.
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->column_width(28);
  return formatter;
}

}  // namespace sfx
