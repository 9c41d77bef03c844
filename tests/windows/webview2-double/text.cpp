/*
 * Converts text between the forms that COM callers, the protocol and the shell take, and reads the
 * environment and writes the log. What lasts between calls sits in function-local statics: the
 * log's mutex and wine's path function, looked up once. The log path is read anew for each line,
 * so logging needs no set-up call.
 */
#include "text.hpp"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/windows/utf16.hpp"

namespace vh::webview2_double {

std::string narrow(const wchar_t* text) { return text ? platform::windows::narrow(text) : std::string(); }

std::wstring widen(const std::string& text) { return platform::windows::widen(text); }

HRESULT hand_out(const std::string& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::wstring wide = widen(text);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (!copy) return E_OUTOFMEMORY;
  // The copy goes by length and leaves out the terminator, which is why one more element was
  // allocated and is set separately.
  std::copy(wide.begin(), wide.end(), copy);
  copy[wide.size()] = L'\0';
  *out = copy;
  return S_OK;
}

std::string environment_variable(const wchar_t* name) {
  wchar_t value[2048];
  const DWORD size = GetEnvironmentVariableW(name, value, 2048);
  // When the buffer is too small the call returns the size needed, terminator included, so 2048 or
  // more means that value holds no usable text.
  return size > 0 && size < 2048 ? narrow(value) : std::string();
}

void note(const std::string& line) {
  static std::mutex mutex;
  const std::string path = environment_variable(L"VH_WEBVIEW2_DOUBLE_LOG");
  if (path.empty()) return;
  // Lines can come from the thread that starts the browser as well as from the UI thread.
  std::lock_guard lock(mutex);
  if (FILE* file = _wfopen(widen(path).c_str(), L"ab")) {
    std::fprintf(file, "webview2-double: %s\n", line.c_str());
    std::fclose(file);
  }
}

std::string unix_path(const std::wstring& windows_path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  // Looked up at run time because only wine's kernel32 exports it; linking to it would stop the
  // DLL loading elsewhere.
  static const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return {};
  char* path = convert(windows_path.c_str());
  if (!path) return {};
  std::string out(path);
  // Wine allocates the path on the process heap and leaves it to the caller, hence the copy first.
  HeapFree(GetProcessHeap(), 0, path);
  return out;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  // A single quote can't be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string base64(const std::string& data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  // One byte left gives two digits and two pads: "f" is 0x66, so digits 25 and 32, "Zg==".
  if (i + 1 == data.size()) {
    const unsigned v = static_cast<unsigned char>(data[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

bool wildcard_match(const char* pattern, const char* text) {
  for (; *pattern; ++pattern, ++text) {
    if (*pattern == '*') {
      // Tries the star as empty first, then one character longer each time, up to and including
      // the end of the text, so a final star also matches nothing.
      for (const char* rest = text;; ++rest) {
        if (wildcard_match(pattern + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*text || (*pattern != '?' && *pattern != *text)) return false;
  }
  return !*text;
}

}  // namespace vh::webview2_double
