/*
 * Handles file-name arguments: "-" stands for a standard stream, default output names copy the
 * input's letter case, a default output is refused beside a name that differs only in case, and
 * standard input may be named only once. case_of classifies letters as none, upper, lower or
 * mixed, and in_case rewrites them to match, which the name and clash checks build on. Letter
 * tests use the C character functions on each byte.
 */
#include "host/cli/file_arguments.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "host/util/files.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// The letter case of a piece of text; none when it has no letters at all, as in ".7".
enum class LetterCase { none, upper, lower, mixed };

LetterCase case_of(const std::string& text) {
  bool upper = false, lower = false;
  for (char c : text) {
    upper = upper || std::isupper(static_cast<unsigned char>(c));
    lower = lower || std::islower(static_cast<unsigned char>(c));
  }
  // "IMG" is upper, "img" lower, "Img" mixed, and "" none.
  return upper && lower ? LetterCase::mixed : upper ? LetterCase::upper : lower ? LetterCase::lower : LetterCase::none;
}

std::string in_case(std::string text, LetterCase letters) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    // For none and mixed the text is returned unchanged.
    if (letters == LetterCase::upper) c = static_cast<char>(std::toupper(u));
    if (letters == LetterCase::lower) c = static_cast<char>(std::tolower(u));
  }
  return text;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  // Compared by lowering both strings; "DISK.IMG" and "disk.img" match.
  return a.size() == b.size() && in_case(a, LetterCase::lower) == in_case(b, LetterCase::lower);
}

}  // namespace

std::string shown_input(const std::string& name) { return is_standard_stream(name) ? "standard input" : name; }

std::string default_output_name(const std::string& input, const std::string& extension) {
  if (is_standard_stream(input)) return input;
  const fs::path path(input);
  LetterCase letters = case_of(path.extension().string());
  // "DISK.Exe" has a mixed extension, so the upper stem makes ".img" become ".IMG"; "README", with
  // no extension, takes its stem's case. When the stem is also none or mixed, the extension stays
  // as given.
  if (letters == LetterCase::none || letters == LetterCase::mixed) letters = case_of(path.stem().string());
  return fs::path(input).replace_extension(in_case(extension, letters)).string();
}

Status check_case_clash(const std::string& output) {
  if (is_standard_stream(output)) return ok_status();
  const fs::path path(output);
  const std::string name = path.filename().string();
  std::error_code error;
  // An unreadable folder or a failed step ends the scan, and the result is then no clash.
  for (fs::directory_iterator it(path.has_parent_path() ? path.parent_path() : fs::path("."), error), end;
       !error && it != end; it.increment(error)) {
    const std::string other = it->path().filename().string();
    if (other == name || !same_ignoring_case(other, name)) continue;
    // A file system that ignores case shows the one file under its own name.
    std::error_code same_error;
    // On a file system that ignores case, the listing shows the output's own file under another
    // spelling; equivalent recognises it as the same file.
    if (fs::equivalent(path, it->path(), same_error)) continue;
    const std::string shown = path.has_parent_path() ? it->path().string() : other;
    return Error{output + " would stand beside " + shown +
                 ", a name differing only in case; give -o to name the output"};
  }
  return ok_status();
}

std::optional<std::string> standard_input_conflict(const std::vector<std::pair<std::string, std::string>>& uses) {
  std::vector<std::string> readers;
  for (const auto& [label, value] : uses)
    if (is_standard_stream(value)) readers.push_back(label);
  if (readers.size() < 2) return std::nullopt;
  // Only the first two readers are named, even when more are given.
  return "standard input (-) can be read only once, but " + readers[0] + " and " + readers[1] + " both name it";
}

}  // namespace sfx
