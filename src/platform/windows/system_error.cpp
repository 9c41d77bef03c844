// FormatMessageW wrapped for UTF-8 error values.
#include "platform/windows/system_error.hpp"

#include <windows.h>

#include "platform/windows/utf16.hpp"

namespace vh::platform::windows {

namespace {

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

std::wstring fill_inserts(std::wstring_view text, std::wstring_view subject) {
  std::wstring filled;
  filled.reserve(text.size() + subject.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const wchar_t c = text[i];
    if (c != L'%' || i + 1 == text.size()) {
      filled += c;
      ++i;
      continue;
    }
    const wchar_t next = text[i + 1];
    if (next >= L'1' && next <= L'9') {
      // Up to two digits, then an optional printf-style format between exclamation marks ("%1!s!").
      std::size_t end = i + 2;
      if (end < text.size() && is_digit(text[end])) ++end;
      if (end < text.size() && text[end] == L'!') {
        const std::size_t closing = text.find(L'!', end + 1);
        if (closing != std::wstring_view::npos) end = closing + 1;
      }
      filled += subject;
      i = end;
      continue;
    }
    switch (next) {
      case L'0': return filled;
      case L'%': filled += L'%'; break;
      case L'.': filled += L'.'; break;
      case L'!': filled += L'!'; break;
      case L'n':
      case L'r':
      case L't': filled += L' '; break;
      default: filled.append(text.substr(i, 2)); break;
    }
    i += 2;
  }
  return filled;
}

std::string system_error_text(unsigned long code, std::string_view subject) {
  wchar_t* buffer = nullptr;
  // The inserts are filled here, not by FormatMessageW: with arguments it would read one of the caller's values
  // for every insert, whatever their count and kind.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr)
    text = fill_inserts({buffer, length}, widen(subject.empty() ? kNeutralSubject : subject));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "Windows error " + std::to_string(code);
  return narrow(text);
}

}  // namespace vh::platform::windows
