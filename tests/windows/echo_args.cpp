// Test helper (Windows): writes back the arguments it received, split both by the C runtime and by
// CommandLineToArgvW, so the tests can check that a command line survives the trip exactly.
//
// Output on standard output: NUL-terminated UTF-8 fields: "crt=N" and the N arguments after the program name
// as the runtime split them, "shell=M" and the M arguments as CommandLineToArgvW split them, "line=" followed by
// the raw command line, then "stdin=K" when asked to read standard input.
// Environment: VH_ECHO_READ_STDIN=1 reads standard input to its end and reports the byte count;
// VH_ECHO_WAIT_FOR=<file> waits (at most 30 s) for that file before going on; VH_ECHO_LOG=<file> also writes
// the output there instead of to standard output; VH_ECHO_MARKER=<file> creates that file last; VH_ECHO_EXIT=<n> is the exit code.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

const wchar_t* variable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr && *value != L'\0' ? value : nullptr;
}

void write_file(const wchar_t* path, const std::string& content) {
  if (FILE* file = _wfopen(path, L"wb")) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::string out;
  auto field = [&out](const std::string& text) {
    out += text;
    out += '\0';
  };

  field("crt=" + std::to_string(argc - 1));
  for (int i = 1; i < argc; ++i) field(utf8(argv[i]));
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(GetCommandLineW(), &count);
  field("shell=" + std::to_string(parsed != nullptr ? count - 1 : 0));
  for (int i = 1; parsed != nullptr && i < count; ++i) field(utf8(parsed[i]));
  if (parsed != nullptr) LocalFree(parsed);
  field("line=" + utf8(GetCommandLineW()));
  if (const wchar_t* read = variable(L"VH_ECHO_READ_STDIN"); read != nullptr && read[0] == L'1') {
    _setmode(_fileno(stdin), _O_BINARY);
    std::size_t total = 0;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), stdin)) > 0;) total += n;
    field("stdin=" + std::to_string(total));
  }
  std::fputs("this line goes to standard error\n", stderr);

  if (const wchar_t* go = variable(L"VH_ECHO_WAIT_FOR")) {
    for (int waited = 0; waited < 3000 && GetFileAttributesW(go) == INVALID_FILE_ATTRIBUTES; ++waited) Sleep(10);
  }
  if (const wchar_t* log = variable(L"VH_ECHO_LOG")) {
    write_file(log, out);
  } else {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  if (const wchar_t* marker = variable(L"VH_ECHO_MARKER")) write_file(marker, "done");
  const wchar_t* code = variable(L"VH_ECHO_EXIT");
  return code != nullptr ? _wtoi(code) : 0;
}
