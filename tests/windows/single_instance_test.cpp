// One launcher per user's data on Windows: a holder process with a minimized window (vh-instance-holder.exe)
// and this test as the later start.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <string>
#include <thread>

#include "platform/single_instance.hpp"
#include "test_support.hpp"

namespace vh::test {
namespace {

using platform::InstanceRole;

/** A running holder: its process and, once it reports, its role and window. */
class Holder {
 public:
  Holder(const std::filesystem::path& profile, const std::filesystem::path& report) : report_(report) {
    std::wstring line = L"\"" + (program_folder() / L"vh-instance-holder.exe").wstring() + L"\" \"" +
                        profile.wstring() + L"\" \"" + report.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_);
    if (started_) CloseHandle(process_.hThread);
  }
  ~Holder() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 9);
      WaitForSingleObject(process_.hProcess, 30000);
    }
    CloseHandle(process_.hProcess);
  }

  /** The role the holder wrote, waiting for it a bounded time. */
  std::string role() {
    for (int i = 0; i < 600 && started_; ++i) {
      std::error_code ignored;
      if (std::filesystem::exists(report_, ignored)) {
        std::string said = read_file(report_);
        if (!said.empty()) return said;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "no report";
  }

  HWND window() const {
    struct Search {
      DWORD process;
      HWND found;
    } search{process_.dwProcessId, nullptr};
    EnumWindows([](HWND window, LPARAM data) -> BOOL {
      auto* s = reinterpret_cast<Search*>(data);
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner != s->process || !IsWindowVisible(window)) return TRUE;
      s->found = window;
      return FALSE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  void kill() {
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, 30000);
  }

  /** Closes the window as a user would; the exit code. */
  DWORD close() {
    if (HWND w = window()) PostMessageW(w, WM_CLOSE, 0, 0);
    WaitForSingleObject(process_.hProcess, 30000);
    DWORD code = 259;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  bool started() const { return started_; }

 private:
  std::filesystem::path report_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

platform::Folders profile_folders(const std::filesystem::path& profile) {
  platform::Folders folders;
  folders.web_profile = profile;
  return folders;
}

TEST(SingleInstance, ALaterStartRestoresTheHoldersMinimizedWindowAndTheSameDataIsFoundWithoutLetterCase) {
  TemporaryFolder root;
  const std::filesystem::path profile = root.path() / L"Local" / L"com.varnholt.launcher";
  Holder holder(profile, root.path() / L"holder.txt");
  ASSERT_TRUE(holder.started());
  const std::string role = holder.role();
  if (role == "first, no window") GTEST_SKIP() << "no windows can be made here (wine without a display)";
  ASSERT_EQ(role, "first");
  HWND window = holder.window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(IsIconic(window));

  std::wstring upper = profile.wstring();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return static_cast<wchar_t>(towupper(c)); });
  for (const std::filesystem::path& same : {profile, std::filesystem::path(upper)}) {
    ShowWindow(window, SW_MINIMIZE);
    auto role = platform::claim_single_instance(profile_folders(same), {});
    ASSERT_TRUE(role) << role.message();
    EXPECT_EQ(*role, InstanceRole::handed_over) << utf8_path(same);
    EXPECT_FALSE(IsIconic(window)) << utf8_path(same);
  }
  EXPECT_EQ(holder.close(), 0u);
}

TEST(SingleInstance, OtherDataIsALauncherOfItsOwnAndAKilledHolderBlocksNothing) {
  TemporaryFolder root;
  const std::filesystem::path profile = root.path() / L"ana" / L"com.varnholt.launcher";
  Holder holder(profile, root.path() / L"holder.txt");
  const std::string role = holder.role();
  ASSERT_TRUE(role == "first" || role == "first, no window") << role;

  auto other = platform::claim_single_instance(profile_folders(root.path() / L"bea" / L"com.varnholt.launcher"), {});
  ASSERT_TRUE(other) << other.message();
  EXPECT_EQ(*other, InstanceRole::first);
  platform::release_instance_claim();

  Holder second(profile, root.path() / L"second.txt");
  // A second holder of the same data finds the claim taken: it shows the holder's window, or says it found none.
  EXPECT_EQ(second.role(), role == "first" ? "handed_over" : "other_unreachable");

  holder.kill();
  auto after = platform::claim_single_instance(profile_folders(profile), {});
  ASSERT_TRUE(after) << after.message();
  EXPECT_EQ(*after, InstanceRole::first);
  // Now this test holds it: a later start finds the claim taken, and with no window here to show it says so.
  Holder third(profile, root.path() / L"third.txt");
  EXPECT_EQ(third.role(), "other_unreachable");
  platform::release_instance_claim();
}

}  // namespace
}  // namespace vh::test
