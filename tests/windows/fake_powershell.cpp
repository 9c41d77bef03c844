// Test helper (Windows): a stand-in "powershell.exe" that the tests put first on PATH. It records how it was
// called and answers with canned output, so the query runner can be checked without PowerShell.
//
// VH_FAKE_PS_LOG=<file>: the arguments after the program name, NUL-terminated UTF-8, are written there.
// VH_FAKE_PS_OUTPUT=<file>: that file's bytes are copied to standard output unchanged.
// VH_FAKE_PS_EXIT=<n>: the exit code (default 0). Something is always written to standard error.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::fputs("fake powershell: standard error is not part of the answer\n", stderr);
  if (const wchar_t* log = variable(L"VH_FAKE_PS_LOG")) {
    if (FILE* file = _wfopen(log, L"wb")) {
      for (int i = 1; i < argc; ++i) {
        const std::string argument = utf8(argv[i]);
        std::fwrite(argument.c_str(), 1, argument.size() + 1, file);
      }
      std::fclose(file);
    }
  }
  if (const wchar_t* output = variable(L"VH_FAKE_PS_OUTPUT")) {
    if (FILE* file = _wfopen(output, L"rb")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) std::fwrite(buffer, 1, n, stdout);
      std::fclose(file);
    }
  }
  const wchar_t* code = variable(L"VH_FAKE_PS_EXIT");
  return code != nullptr ? _wtoi(code) : 0;
}
