#include "host/cli/file_arguments.h"

#include <filesystem>

#include "host/util/files.h"

namespace sfx {

std::string shown_input(const std::string& name) { return is_standard_stream(name) ? "standard input" : name; }

std::string default_output_name(const std::string& input, const std::string& extension) {
  if (is_standard_stream(input)) return input;
  return std::filesystem::path(input).replace_extension(extension).string();
}

std::optional<std::string> standard_input_conflict(const std::vector<std::pair<std::string, std::string>>& uses) {
  std::vector<std::string> readers;
  for (const auto& [label, value] : uses)
    if (is_standard_stream(value)) readers.push_back(label);
  if (readers.size() < 2) return std::nullopt;
  return "standard input (-) can be read only once, but " + readers[0] + " and " + readers[1] + " both name it";
}

}  // namespace sfx
