// Opening a web address with the Windows shell's "open" action (the user's default browser for http and https).
#include "platform/open_url.hpp"

// <windows.h> goes first: the shell headers rely on its definitions.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/windows/system_error.hpp"
#include "platform/windows/utf16.hpp"

namespace vh::platform {

namespace {

/** ShellExecuteW reports failure as a small number; most are system error codes, the rest map onto one. */
unsigned long system_code_for(INT_PTR shell_code) {
  switch (shell_code) {
    case 0:
    case SE_ERR_OOM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_FORMAT, SE_ERR_ACCESSDENIED (= 5)
      return static_cast<unsigned long>(shell_code);
  }
}

Result<void> shell_open(const std::wstring& target) {
  // The shell may hand the address to a handler that uses COM; the call runs on a task thread of its own.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOW);
  if (SUCCEEDED(com)) CoUninitialize();
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return success();
  return make_error(windows::system_error_text(system_code_for(code)));
}

}  // namespace

Result<void> open_with_default_handler(const std::string& url) { return shell_open(windows::widen(url)); }

Result<void> open_folder(const std::filesystem::path& folder) {
  // "open" on a folder shows it in Explorer.
  return shell_open(folder.wstring());
}

}  // namespace vh::platform
