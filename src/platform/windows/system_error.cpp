// FormatMessageW wrapped for UTF-8 error values.
#include "platform/windows/system_error.hpp"

#include <windows.h>

#include "platform/windows/utf16.hpp"

namespace vh::platform::windows {

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "Windows error " + std::to_string(code);
  return narrow(text);
}

}  // namespace vh::platform::windows
