// Starting programs on Windows with CreateProcessW: capture, start and wait, start detached.
#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "platform/windows/command_line.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/utf16.hpp"

namespace vh::platform {

namespace {

using windows::system_error_text;
using windows::widen;

/** Closes a kernel handle when it goes out of scope. */
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

Error last_error() { return make_error(system_error_text(GetLastError())); }

/** What CreateProcessW needs: the exact module to load, and the command line. */
struct Launch {
  std::wstring application;  // the module to load, always given: CreateProcessW never searches on its own
  std::wstring command_line;
};

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring folder_of_this_program() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring system_folder(UINT (*query)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = query(buffer, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

UINT windows_folder(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }
UINT system32_folder(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }

/**
 * Finds a bare program name the way CreateProcessW does (this program's folder, the system folders, then each
 * PATH folder; ".exe" added to a name without extension) except for one place: the current folder is not
 * searched. A command started from a download or game folder must not pick up a "powershell.exe" lying there.
 */
std::optional<std::wstring> search_program(const std::wstring& name) {
  std::wstring file = name;
  if (file.find(L'.') == std::wstring::npos) file += L".exe";
  std::vector<std::wstring> folders = {folder_of_this_program(), system_folder(system32_folder),
                                       system_folder(windows_folder)};
  std::wstring path;
  path.resize(GetEnvironmentVariableW(L"PATH", nullptr, 0));
  if (!path.empty()) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
    if (!folder.empty()) folders.push_back(folder);
    start = end + 1;
  }
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    const wchar_t last = folder.back();
    const std::wstring candidate = folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + file;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<Launch> prepare(std::wstring program, const std::vector<std::string>& arguments) {
  if (program.find(L'"') != std::wstring::npos) return make_error("A program name cannot contain a double quote");
  for (wchar_t& c : program) {
    if (c == L'/') c = L'\\';
  }
  std::vector<std::wstring> wide_arguments;
  wide_arguments.reserve(arguments.size());
  for (const std::string& argument : arguments) wide_arguments.push_back(widen(argument));

  Launch launch;
  launch.command_line = windows::build_command_line(program, wide_arguments);
  // A name with a folder is taken exactly as it is written, with no search and no extension guessed.
  if (program.find_first_of(L"\\:") != std::wstring::npos) {
    launch.application = program;
    return launch;
  }
  auto found = search_program(program);
  if (!found) return make_error(system_error_text(ERROR_FILE_NOT_FOUND, windows::narrow(program)));
  launch.application = *found;
  return launch;
}

struct Started {
  Handle process;
};

Result<Started> start(const Launch& launch, STARTUPINFOW* startup, bool inherit_handles, DWORD flags,
                      const std::wstring& working_folder = {}) {
  std::wstring command_line = launch.command_line;  // CreateProcessW may write into it
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(launch.application.c_str(), command_line.data(), nullptr, nullptr,
                      inherit_handles ? TRUE : FALSE, flags, nullptr,
                      working_folder.empty() ? nullptr : working_folder.c_str(), startup, &info)) {
    // The system's text may name the file it could not start ("Bad EXE format for %1."): that is the program.
    return make_error(system_error_text(GetLastError(), windows::narrow(launch.application)));
  }
  CloseHandle(info.hThread);
  return Started{Handle(info.hProcess)};
}

Result<int> wait_for_exit(const Handle& process) {
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return last_error();
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return last_error();
  return static_cast<int>(code);
}

Result<Handle> open_null_device(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle device(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!device) return last_error();
  return device;
}

/** A process attribute list that lets the child inherit these handles and no other. */
class InheritedHandles {
 public:
  Result<void> init(const HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_error();
    initialized_ = true;
    handles_.assign(handles, handles + count);
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error();
    }
    return success();
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()); }
  ~InheritedHandles() {
    if (initialized_) DeleteProcThreadAttributeList(list());
  }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  std::vector<HANDLE> handles_;
  bool initialized_ = false;
};

/** Drains a pipe on its own thread, so the caller can wait for the process with a time limit meanwhile. */
struct PipeDrain {
  HANDLE pipe = nullptr;
  std::string data;
  DWORD error = ERROR_SUCCESS;

  static DWORD WINAPI run(void* self) {
    auto* drain = static_cast<PipeDrain*>(self);
    char buffer[65536];
    for (;;) {
      DWORD received = 0;
      if (!ReadFile(drain->pipe, buffer, sizeof(buffer), &received, nullptr)) {
        const DWORD code = GetLastError();
        if (code != ERROR_BROKEN_PIPE) drain->error = code;
        return 0;
      }
      if (received == 0) return 0;
      drain->data.append(buffer, received);
    }
  }
};

}  // namespace

Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& arguments) {
  return run_and_capture(program, arguments, CaptureOptions{});
}

Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& arguments,
                                    const CaptureOptions& options) {
  auto launch = prepare(widen(program), arguments);
  if (!launch) return launch.error();

  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return last_error();
  Handle output_reader(read_end);
  Handle output_writer(write_end);
  if (!SetHandleInformation(output_writer.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_error();
  auto input = open_null_device(GENERIC_READ);
  if (!input) return input.error();
  auto errors = open_null_device(GENERIC_WRITE);
  if (!errors) return errors.error();

  // Commands run on several threads at once: without the list, a child started by another thread at the same
  // moment would inherit this pipe's write end, and this read would wait for that unrelated child to end.
  const HANDLE inherited[] = {input->get(), output_writer.get(), errors->get()};
  InheritedHandles attributes;
  if (auto prepared = attributes.init(inherited, 3); !prepared) return prepared.error();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input->get();
  startup.StartupInfo.hStdOutput = output_writer.get();
  startup.StartupInfo.hStdError = errors->get();
  startup.lpAttributeList = attributes.list();

  // EXTENDED_STARTUPINFO_PRESENT only says which structure is passed; it changes nothing about the child.
  // CREATE_NO_WINDOW: a console program started from the windowed launcher would otherwise flash a console.
  const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | (options.no_window ? CREATE_NO_WINDOW : 0);
  auto started = start(*launch, &startup.StartupInfo, true, flags);
  // Our copies of the child's ends go now, so the read below ends when the child (and its children) close theirs.
  output_writer.reset();
  input->reset();
  errors->reset();
  if (!started) return started.error();

  CapturedRun run;
  if (options.time_limit.count() <= 0) {
    PipeDrain drain{output_reader.get(), {}, ERROR_SUCCESS};
    PipeDrain::run(&drain);
    if (drain.error != ERROR_SUCCESS) {
      output_reader.reset();  // the child now gets an error on writing instead of blocking on a full pipe
      (void)wait_for_exit(started->process);
      return make_error(system_error_text(drain.error));
    }
    run.standard_output = std::move(drain.data);
  } else {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(options.time_limit.count());
    auto left = [deadline] {
      const ULONGLONG now = GetTickCount64();
      return now >= deadline ? DWORD{0} : static_cast<DWORD>(deadline - now);
    };
    PipeDrain drain{output_reader.get(), {}, ERROR_SUCCESS};
    Handle reader(CreateThread(nullptr, 0, &PipeDrain::run, &drain, 0, nullptr));
    if (!reader) {
      TerminateProcess(started->process.get(), 1);
      return last_error();
    }
    const bool exited = WaitForSingleObject(started->process.get(), left()) == WAIT_OBJECT_0;
    if (!exited) TerminateProcess(started->process.get(), 1);
    // A child of the program may still hold the pipe open: the read is cancelled once the time is up.
    if (WaitForSingleObject(reader.get(), exited ? left() : 0) != WAIT_OBJECT_0) {
      CancelSynchronousIo(reader.get());
      WaitForSingleObject(reader.get(), INFINITE);
    }
    if (!exited) {
      (void)wait_for_exit(started->process);
      return make_error("\"" + program + "\" did not finish within " +
                        std::to_string(options.time_limit.count() / 1000) + " s");
    }
    if (drain.error != ERROR_SUCCESS) return make_error(system_error_text(drain.error));
    run.standard_output = std::move(drain.data);
  }
  auto exit_code = wait_for_exit(started->process);
  if (!exit_code) return exit_code.error();
  run.exit_code = *exit_code;
  return run;
}

Result<int> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  auto launch = prepare(program.wstring(), arguments);
  if (!launch) return launch.error();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  auto started = start(*launch, &startup, false, 0);
  if (!started) return started.error();
  return wait_for_exit(started->process);
}

Result<void> start_detached(const std::filesystem::path& program, const std::filesystem::path& working_folder) {
  auto launch = prepare(program.wstring(), {});
  if (!launch) return launch.error();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  auto started = start(*launch, &startup, false, 0, working_folder.wstring());
  if (!started) return started.error();
  return success();  // the process handle closes here: nothing of the child is kept
}

}  // namespace vh::platform
