// Shared pieces of the Windows tests.
#include "test_support.hpp"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/windows/utf16.hpp"

namespace vh::test {

// The buffer holds 32768 characters because GetModuleFileNameW cuts a longer path to the buffer's
// size, and a test folder may lie deeper than MAX_PATH.
std::filesystem::path program_folder() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer).parent_path();
}

std::filesystem::path echo_helper() { return program_folder() / L"vh-echo-args.exe"; }
std::filesystem::path fake_powershell_folder() { return program_folder() / L"fake-powershell"; }

TemporaryFolder::TemporaryFolder() {
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // Process id and counter together keep names apart, between test programs running at once and
  // between folders of one process: process 4120 makes vh-windows-test-4120-0, then
  // vh-windows-test-4120-1.
  path_ = std::filesystem::path(temp) / (L"vh-windows-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                         std::to_wstring(counter++));
  // Process ids come round again, so a killed run may have left a folder of this name; a test must
  // start with an empty one.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
  // The error is dropped because an exception leaving a destructor would end the test program, for
  // example over a file still in use.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::optional<std::wstring> get_variable(const std::wstring& name) {
  // A size of 0 does not say by itself that the variable is absent, so the last error is cleared
  // first and read afterwards.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  // The first call's size counts the ending NUL and the second call's length does not: for "ab"
  // they are 3 and 2, so the resize drops the NUL.
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

ScopedVariable::ScopedVariable(const std::wstring& name, const std::optional<std::wstring>& value)
    : name_(name), previous_(get_variable(name)) {
  SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
}

ScopedVariable::~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::vector<std::string> split_fields(const std::string& data) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // A field counts only once its NUL is found: "a\0\0b\0" gives "a", "" and "b", while text after
  // the last NUL is left out.
  for (std::size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(data.substr(start, end - start));
  }
  return fields;
}

std::string utf8_path(const std::filesystem::path& path) { return platform::windows::narrow(path.wstring()); }

void copy_echo_helper(const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(echo_helper(), to, std::filesystem::copy_options::overwrite_existing);
}

platform::Folders folders_under(const std::filesystem::path& root) {
  platform::Folders folders;
  folders.game_library = root / L"Games" / L"Varnholt";
  folders.program_files = root / L"Program Files" / L"Varnholt";
  folders.program_files_x86 = root / L"Program Files (x86)" / L"Varnholt";
  folders.user_profile = utf8_path(root / L"Users" / L"Zo\u00e9");
  folders.temp = root / L"Temp";
  folders.web_profile = root / L"Local" / L"com.varnholt.launcher";
  return folders;
}

// The folder is declared first in the class, so it exists before the variables name files in it,
// and it is removed only after they are restored.
FakePowerShell::FakePowerShell()
    : path_(L"PATH", fake_powershell_folder().wstring() + L";" + get_variable(L"PATH").value_or(L"")),
      log_(L"VH_FAKE_PS_LOG", (folder_.path() / L"arguments").wstring()),
      output_(L"VH_FAKE_PS_OUTPUT", (folder_.path() / L"output").wstring()),
      exit_(L"VH_FAKE_PS_EXIT", L"0") {
  answer("", 0);
}

void FakePowerShell::answer(const std::string& output, int exit_code) {
  write_file(folder_.path() / L"output", output);
  // Set directly, without a scope of its own: exit_ already saved the value from before the test
  // and puts that back.
  SetEnvironmentVariableW(L"VH_FAKE_PS_EXIT", std::to_wstring(exit_code).c_str());
}

bool FakePowerShell::ran() const { return std::filesystem::exists(folder_.path() / L"arguments"); }
std::vector<std::string> FakePowerShell::arguments() const {
  return split_fields(read_file(folder_.path() / L"arguments"));
}
// Removing a file that is not there is no error, so this may be called before any run.
void FakePowerShell::forget() const { std::filesystem::remove(folder_.path() / L"arguments"); }

}  // namespace vh::test
