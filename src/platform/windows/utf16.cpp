// UTF-8 / UTF-16 conversion through the system's own converters.
#include "platform/windows/utf16.hpp"

#include <windows.h>

namespace vh::platform::windows {

// The length goes to the converter explicitly, so the view needs no terminator and the size counts
// none. Empty text returns early because the converter fails on length zero.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

namespace {
// The first call measures, the second fills a string of exactly that size. The flags alone
// separate the lenient caller from the strict one.
std::optional<std::string> convert(std::wstring_view utf16, DWORD flags) {
  if (utf16.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  // With WC_ERR_INVALID_CHARS an unpaired surrogate makes the measuring call return 0; empty
  // input, already handled, cannot be mistaken for it.
  if (size <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), text.data(), size, nullptr,
                      nullptr);
  return text;
}
}  // namespace

std::string narrow(std::wstring_view utf16) { return convert(utf16, 0).value_or(std::string()); }

std::optional<std::string> narrow_strict(std::wstring_view utf16) { return convert(utf16, WC_ERR_INVALID_CHARS); }

}  // namespace vh::platform::windows
