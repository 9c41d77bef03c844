// Windows command-line quoting.
#include "platform/windows/command_line.hpp"

namespace vh::platform::windows {

namespace {

void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += c;
    backslashes = 0;
  }
  // The closing quote follows: every backslash before it must be doubled so that it stays a backslash.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  // The runtimes read the program name up to the next quote, without backslash escapes; a Windows file name
  // cannot hold a quote, so plain quoting always gives the name back unchanged, spaces included.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    line += L' ';
    append_quoted(line, argument);
  }
  return line;
}

}  // namespace vh::platform::windows
