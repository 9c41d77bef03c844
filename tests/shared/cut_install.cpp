// A launcher's install or uninstall that is cut short, as by a crash, at a chosen step: the tests run it as a
// process of its own and look at what it leaves.
//
//   vh-cut-install LIBRARY TEMP NAME exit|hold STEP COUNT [URL STREAM_TAIL]
//
// STEP is download, unpack, finish (with COUNT the write, entry index or 0 the install's fault hook reports),
// apply (an update of the title, cut before its COUNT-th file is renamed into place) or uninstall (COUNT entries
// removed). The launcher's data folder (the records of what was installed) is LIBRARY/../launcher. At that point "exit" ends the process at once (no clean-up, no destructor
// runs: what a crash leaves), "hold" writes LIBRARY/../held and waits until the process is killed.
// Exit codes: 86 cut, 0 the work ended without reaching the step, 1 it failed (its text on standard error).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <vector>

#include "games/install.hpp"
#include "games/text.hpp"
#include "games/uninstall.hpp"
#include "util/event_sink.hpp"

namespace {

class Quiet final : public vh::EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

constexpr int kCut = 86;

}  // namespace

static int run(const std::vector<std::string>& argv) {
  const std::size_t argc = argv.size();
  if (argc < 7) {
    std::fprintf(stderr, "usage: vh-cut-install LIBRARY TEMP NAME exit|hold STEP COUNT [URL STREAM_TAIL]\n");
    return 2;
  }
  vh::platform::Folders folders;
  folders.game_library = vh::games::path_from_utf8(argv[1]);
  folders.temp = vh::games::path_from_utf8(argv[2]);
  folders.launcher_data = folders.game_library.parent_path() / "launcher";
  const std::string name = argv[3];
  const bool hold = std::string(argv[4]) == "hold";
  const std::string step = argv[5];
  const std::uint64_t count = std::strtoull(argv[6].c_str(), nullptr, 10);

  const auto cut = [&] {
    if (!hold) std::_Exit(kCut);
    std::ofstream(folders.game_library.parent_path() / "held") << "held";
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  };

  vh::Result<void> result = vh::success();
  if (step == "uninstall") {
    result = vh::games::uninstall_game_with_fault_hook(name, folders, [&](std::size_t removed) {
      if (removed == count) cut();
    });
  } else {
    if (argc < 9) return 2;
    vh::games::InstallOptions options;
    options.retry_delays.clear();
    options.stream_tail = std::strtoull(argv[8].c_str(), nullptr, 10);
    const vh::games::InstallStep wanted = step == "download" ? vh::games::InstallStep::kDownload
                                          : step == "unpack"  ? vh::games::InstallStep::kUnpack
                                          : step == "apply"   ? vh::games::InstallStep::kApply
                                                              : vh::games::InstallStep::kFinish;
    options.fault_hook = [&](vh::games::InstallStep at, std::uint64_t number) {
      if (at == wanted && number == count) cut();
    };
    Quiet events;
    if (step == "apply") {
      vh::games::InstallJob job(name, argv[7], folders, vh::games::JobPurpose::kUpdate);
      result = vh::games::run_install_job(job, events, options).result;
    } else {
      result = vh::games::download_and_install_game(name, argv[7], folders, events, options);
    }
  }
  if (!result) {
    std::fprintf(stderr, "%s\n", result.message().c_str());
    return 1;
  }
  return 0;
}

#ifdef _WIN32
// The arguments as the system has them (UTF-16), whatever the code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    // As the text is: the generic form of a path would fold the address's "//".
    const std::u8string text = std::filesystem::path(argv[i]).u8string();
    arguments.emplace_back(reinterpret_cast<const char*>(text.data()), text.size());
  }
  return run(arguments);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif
