// Building a CreateProcessW command line that the child's runtime splits back into exactly our arguments.
#pragma once

#include <string>
#include <vector>

namespace vh::platform::windows {

/**
 * The program, then each argument quoted by the rules the Microsoft C runtime and CommandLineToArgvW use to
 * split a command line: an argument without blanks or quotes goes as it is; any other is put in double quotes,
 * with backslashes doubled only where they precede a quote (an inner one, escaped, or the closing one).
 */
std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace vh::platform::windows
