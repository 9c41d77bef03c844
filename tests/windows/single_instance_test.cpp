// One launcher per user's data on Windows: a holder process with a minimized window (vh-instance-holder.exe),
// and this test as the later start, or as the holder with a helper as the later start.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwctype>
#include <memory>
#include <string>
#include <thread>

#include "platform/single_instance.hpp"
#include "test_support.hpp"

namespace vh::test {
namespace {

using platform::InstanceRole;

/** The lines of a file, 0 when it is not there. */
int line_count(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return 0;
  const std::string text = read_file(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

/**
 * A running holder: its process and, once it reports, its role and window. Each time its `show_window` runs
 * it adds a line to a file of its own; given `stall_event`, the name of an event, it then waits for that event
 * before it answers.
 */
class Holder {
 public:
  Holder(const std::filesystem::path& profile, const std::filesystem::path& report,
         const std::wstring& stall_event = {})
      : report_(report), calls_(report.wstring() + L".calls") {
    std::wstring line = L"\"" + (program_folder() / L"vh-instance-holder.exe").wstring() + L"\" \"" +
                        profile.wstring() + L"\" \"" + report.wstring() + L"\" \"" + calls_.wstring() + L"\"";
    if (!stall_event.empty()) line += L" " + stall_event;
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

  /** How many times its `show_window` has run (been entered, when it stalls). */
  int calls() const { return line_count(calls_); }

  /** Waits a bounded time for `count` calls; the count then. */
  int calls_reaching(int count) const {
    for (int i = 0; i < 600 && calls() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return calls();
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
  std::filesystem::path calls_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

platform::Folders profile_folders(const std::filesystem::path& profile) {
  platform::Folders folders;
  folders.web_profile = profile;
  return folders;
}

std::filesystem::path in_capitals(const std::filesystem::path& path) {
  std::wstring upper = path.wstring();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return static_cast<wchar_t>(towupper(c)); });
  return upper;
}

/** This process as the holder: counts the calls of its `show_window`. */
struct CountedClaim {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  Result<InstanceRole> claim(const std::filesystem::path& profile) {
    return platform::claim_single_instance(profile_folders(profile), [calls = calls] { ++*calls; });
  }
};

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

  // The holder restores its window itself, from its `show_window`, before it answers.
  for (const std::filesystem::path& same : {profile, in_capitals(profile)}) {
    ShowWindow(window, SW_MINIMIZE);
    auto role = platform::claim_single_instance(profile_folders(same), {});
    ASSERT_TRUE(role) << role.message();
    EXPECT_EQ(*role, InstanceRole::handed_over) << utf8_path(same);
    EXPECT_FALSE(IsIconic(window)) << utf8_path(same);
  }
  EXPECT_EQ(holder.calls(), 2);
  EXPECT_EQ(holder.close(), 0u);

  // A holder that ended frees the claim.
  auto after = platform::claim_single_instance(profile_folders(profile), {});
  ASSERT_TRUE(after) << after.message();
  EXPECT_EQ(*after, InstanceRole::first);
  platform::release_instance_claim();
}

TEST(SingleInstance, TheHoldersShowWindowRunsOncePerLaterStartAndEachLaterStartIsHandedOver) {
  TemporaryFolder root;
  const std::filesystem::path profile = root.path() / L"Local" / L"com.varnholt.launcher";
  Holder holder(profile, root.path() / L"holder.txt");
  const std::string role = holder.role();
  ASSERT_TRUE(role == "first" || role == "first, no window") << role;

  std::wstring slashes = profile.wstring();
  std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
  const std::filesystem::path later_starts[] = {profile, in_capitals(profile), slashes, profile};
  int asked = 0;
  for (const std::filesystem::path& same : later_starts) {
    auto later = platform::claim_single_instance(profile_folders(same), {});
    ASSERT_TRUE(later) << later.message();
    EXPECT_EQ(*later, InstanceRole::handed_over) << utf8_path(same);
    // Answered after `show_window` returned: its line is there already.
    EXPECT_EQ(holder.calls(), ++asked) << utf8_path(same);
  }
  // A later start from another process, as the user starting the launcher again.
  Holder again(profile, root.path() / L"again.txt");
  EXPECT_EQ(again.role(), "handed_over");
  EXPECT_EQ(holder.calls(), asked + 1);
}

TEST(SingleInstance, OtherDataIsALauncherOfItsOwnAndAKilledHolderBlocksNothing) {
  TemporaryFolder root;
  const std::filesystem::path profile = root.path() / L"ana" / L"com.varnholt.launcher";
  Holder holder(profile, root.path() / L"holder.txt");
  const std::string role = holder.role();
  ASSERT_TRUE(role == "first" || role == "first, no window") << role;

  CountedClaim other;
  auto other_role = other.claim(root.path() / L"bea" / L"com.varnholt.launcher");
  ASSERT_TRUE(other_role) << other_role.message();
  EXPECT_EQ(*other_role, InstanceRole::first);
  platform::release_instance_claim();

  Holder second(profile, root.path() / L"second.txt");
  // A second holder of the same data finds the claim taken and hands over, window or not: the holder answers.
  EXPECT_EQ(second.role(), "handed_over");
  EXPECT_EQ(holder.calls(), 1);

  holder.kill();
  CountedClaim after;
  auto after_role = after.claim(profile);
  ASSERT_TRUE(after_role) << after_role.message();
  EXPECT_EQ(*after_role, InstanceRole::first);
  // Now this test holds it: a later start finds the claim taken, and this process's `show_window` answers it.
  Holder third(profile, root.path() / L"third.txt");
  EXPECT_EQ(third.role(), "handed_over");
  EXPECT_EQ(*after.calls, 1);
  platform::release_instance_claim();
}

TEST(SingleInstance, AHolderThatDoesNotAnswerLeavesTheLaterStartUnreachableAndAnswersTheNextOnceFree) {
  TemporaryFolder root;
  const std::filesystem::path profile = root.path() / L"Local" / L"com.varnholt.launcher";
  const std::wstring event_name = L"Local\\vh-instance-stall-" + std::to_wstring(GetCurrentProcessId());
  HANDLE stall = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  ASSERT_NE(stall, nullptr);
  Holder holder(profile, root.path() / L"holder.txt", event_name);
  const std::string role = holder.role();
  ASSERT_TRUE(role == "first" || role == "first, no window") << role;

  auto stuck = platform::claim_single_instance(profile_folders(profile), {});
  ASSERT_TRUE(stuck) << stuck.message();
  EXPECT_EQ(*stuck, InstanceRole::other_unreachable);
  // It was asked, and gave no answer: its `show_window` is still waiting for the event.
  EXPECT_EQ(holder.calls_reaching(1), 1);

  // Let go, the holder finds its caller gone and listens again; it neither stopped nor kept a stale caller.
  SetEvent(stall);
  auto later = platform::claim_single_instance(profile_folders(profile), {});
  ASSERT_TRUE(later) << later.message();
  EXPECT_EQ(*later, InstanceRole::handed_over);
  EXPECT_EQ(holder.calls(), 2);
  CloseHandle(stall);
}

TEST(SingleInstance, AReleasedClaimListensNoMoreAndTheSameProcessCanClaimAndListenAgain) {
  TemporaryFolder root;
  const std::filesystem::path profile = root.path() / L"Local" / L"com.varnholt.launcher";
  CountedClaim first;
  auto first_role = first.claim(profile);
  ASSERT_TRUE(first_role) << first_role.message();
  ASSERT_EQ(*first_role, InstanceRole::first);
  {
    Holder later(profile, root.path() / L"later.txt");
    EXPECT_EQ(later.role(), "handed_over");
    EXPECT_EQ(*first.calls, 1);
  }
  platform::release_instance_claim();
  {
    // Released: the next start is the holder, and this process is not asked any more.
    Holder next(profile, root.path() / L"next.txt");
    const std::string role = next.role();
    EXPECT_TRUE(role == "first" || role == "first, no window") << role;
    EXPECT_EQ(*first.calls, 1);
  }
  // Claimed again by the same process: its new pipe is the first of its name again (no error), and answers.
  CountedClaim again;
  auto again_role = again.claim(profile);
  ASSERT_TRUE(again_role) << again_role.message();
  ASSERT_EQ(*again_role, InstanceRole::first);
  Holder last(profile, root.path() / L"last.txt");
  EXPECT_EQ(last.role(), "handed_over");
  EXPECT_EQ(*again.calls, 1);
  EXPECT_EQ(*first.calls, 1);
  platform::release_instance_claim();
}

}  // namespace
}  // namespace vh::test
