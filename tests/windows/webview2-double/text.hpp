// Text, paths and the log of the WebView2 double: UTF-8 and UTF-16, the CoTaskMemAlloc copies WebView2's
// getters hand out, the environment, wine's Linux paths, and the few encodings the DevTools mapping needs.
#pragma once

#include <windows.h>

#include <string>

namespace vh::webview2_double {

/** UTF-16 to UTF-8 (the platform's conversion); a null pointer is the empty text. */
std::string narrow(const wchar_t* text);
/** UTF-8 to UTF-16 (the platform's conversion). */
std::wstring widen(const std::string& text);
/** A copy the caller frees with CoTaskMemFree, as WebView2's getters hand out text. */
HRESULT hand_out(const std::string& text, LPWSTR* out);
/** The variable's value, or empty when unset (or longer than 2047 characters). */
std::string environment_variable(const wchar_t* name);
/** VH_WEBVIEW2_DOUBLE_LOG names a file that gets one line per notable step (set-up, failures). */
void note(const std::string& line);
/** The Linux path of a Windows path (wine's kernel32 knows it); empty when not under wine. */
std::string unix_path(const std::wstring& windows_path);
/** One word for sh, whatever it holds. */
std::string shell_quote(const std::string& text);
std::string base64(const std::string& data);
/** WebView2's filter wildcards: '*' any run of characters, '?' one character. */
bool wildcard_match(const char* pattern, const char* text);

}  // namespace vh::webview2_double
