// The Windows folders of the host: fixed game and program folders, the user's profile, temp and web profile.
#include "platform/folders.hpp"

// <windows.h> goes first: the shell headers rely on its definitions.
#include <windows.h>
#include <shlobj.h>

#include <optional>

#include "platform/windows/utf16.hpp"

namespace vh::platform {

namespace {

/** The variable's value as UTF-16, or nothing when it is unset. */
std::optional<std::wstring> environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: `length` counts the terminating NUL; the value may change meanwhile
  }
  return std::nullopt;
}

std::filesystem::path without_trailing_separator(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return std::filesystem::path(path);
}

std::filesystem::path temporary_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  return without_trailing_separator(std::wstring(buffer, length));
}

std::filesystem::path local_application_data(const std::filesystem::path& fallback) {
  if (auto value = environment_variable(L"LOCALAPPDATA"); value && !value->empty()) {
    return without_trailing_separator(*value);
  }
  wchar_t* known = nullptr;
  std::filesystem::path folder = fallback;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known != nullptr) {
    folder = std::filesystem::path(known);
  }
  CoTaskMemFree(known);
  return folder;
}

}  // namespace

Folders Folders::from_environment() {
  Folders folders;
  // Written with forward slashes, as the candidates formed from them are ("C:/Games/Varnholt/{}").
  folders.game_library = std::filesystem::path(L"C:/Games/Varnholt");
  folders.program_files = std::filesystem::path(L"C:/Program Files/Varnholt");
  folders.program_files_x86 = std::filesystem::path(L"C:/Program Files (x86)/Varnholt");
  // Read as UTF-16 so that a profile path outside the ANSI code page survives; text that is not valid Unicode
  // counts as unset.
  if (auto profile = environment_variable(L"USERPROFILE")) {
    folders.user_profile = windows::narrow_strict(*profile).value_or(std::string());
  }
  folders.temp = temporary_folder();
  // The web view's profile lives in the per-user, non-roaming application data, under the application identifier.
  folders.web_profile = local_application_data(folders.temp) / L"com.varnholt.launcher";
  folders.launcher_data = folders.web_profile;
  folders.log_folder = folders.web_profile / L"logs";
  return folders;
}

}  // namespace vh::platform
