// Flushing and claims on Windows: FlushFileBuffers, and a file opened for nobody else that goes when it closes.
#include "platform/files.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/system_error.hpp"
#include "platform/windows/utf16.hpp"

namespace vh::platform {

namespace {

namespace fs = std::filesystem;

Error failure(const fs::path& path, DWORD code) {
  return make_error(windows::narrow(path.wstring()) + ": " + windows::system_error_text(code));
}

class WindowsClaim final : public FileClaim {
 public:
  explicit WindowsClaim(HANDLE handle) : handle_(handle) {}
  // The handle was opened to delete the file when it closes: here, or when the system ends the process.
  ~WindowsClaim() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

Result<void> flush_file(const fs::path& file) {
  // FlushFileBuffers needs a handle that may write; others may keep the file open meanwhile.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(file, GetLastError());
  const BOOL flushed = FlushFileBuffers(handle);
  const DWORD code = GetLastError();
  CloseHandle(handle);
  if (!flushed) return failure(file, code);
  return success();
}

Result<void> flush_folder(const fs::path&) { return success(); }

Result<void> write_file_whole(const fs::path& file, const fs::path& scratch, std::string_view content) {
  const HANDLE handle = CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(scratch, GetLastError());
  DWORD wrote = 0;
  BOOL ok = WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr) &&
            wrote == content.size() && FlushFileBuffers(handle);
  const DWORD code = GetLastError();
  CloseHandle(handle);
  if (!ok) return failure(scratch, code);
  // Write-through: the rename is on the disk when the call returns.
  if (!MoveFileExW(scratch.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return failure(file, GetLastError());
  return success();
}

Result<void> replace_file(const fs::path& from, const fs::path& file) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(from.c_str(), file.c_str(), kFlags)) return success();
  DWORD code = GetLastError();
  // A read-only file refuses to be replaced: a game's own files may be marked so.
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (MoveFileExW(from.c_str(), file.c_str(), kFlags)) return success();
    code = GetLastError();
  }
  return failure(file, code);
}

Result<std::unique_ptr<FileClaim>> try_claim_file(const fs::path& file) {
  // Shared with nobody: a second opener, in this process or another, is refused with a sharing violation.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return std::unique_ptr<FileClaim>(std::make_unique<WindowsClaim>(handle));
  const DWORD code = GetLastError();
  // Access denied: a holder's file is being deleted as it lets go, which is a holder still.
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) return std::unique_ptr<FileClaim>();
  return failure(file, code);
}

}  // namespace vh::platform
