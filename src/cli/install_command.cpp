// varnholt-games install NAME URL (and update, repair, check-update): downloads and installs a game, or updates
// or repairs it, printing each event as one JSON line.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_command.hpp"
#include "games/game_update.hpp"
#include "games/install.hpp"
#include "util/event_sink.hpp"

namespace vh::cli {

namespace {

// A large download sends tens of thousands of progress events, so the common shapes are written
// straight into a reused line; anything else goes through the JSON library. The output is the same.
class JsonLinePrinter final : public EventSink {
 public:
  void emit(std::string_view name, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    line_.assign("{\"event\":");
    append_string(name);
    line_.append(",\"payload\":");
    if (!append_progress(payload)) line_.append(payload.dump());
    line_.append("}\n");
    std::fwrite(line_.data(), 1, line_.size(), stdout);
    // The status change comes before a long unpacking or installer run: let a watcher see it now.
    if (name != "download-progress") std::fflush(stdout);
  }

 private:
  void append_string(std::string_view text) {
    for (const char c : text) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.' || c == ' ';
      if (!plain) {
        line_.append(nlohmann::json(std::string(text)).dump());
        return;
      }
    }
    line_.push_back('"');
    line_.append(text);
    line_.push_back('"');
  }

  bool append_progress(const nlohmann::json& payload) {
    if (!payload.is_object() || payload.size() != 2) return false;
    const auto progress = payload.find("progress");
    const auto total = payload.find("total");
    if (progress == payload.end() || total == payload.end()) return false;
    if (!progress->is_number_unsigned() || !total->is_number_unsigned()) return false;
    line_.append("{\"progress\":");
    append_number(progress->get<std::uint64_t>());
    line_.append(",\"total\":");
    append_number(total->get<std::uint64_t>());
    line_.push_back('}');
    return true;
  }

  void append_number(std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line_.append(digits, end);
  }

  std::mutex mutex_;
  std::string line_;
};

// VARNHOLT_RETRY_DELAYS_MS="500,1000": other pauses between tries after a dropped connection ("" for none),
// so that a developer or a test need not wait the launcher's minute.
games::InstallOptions install_options() {
  games::InstallOptions options;
  const char* delays = std::getenv("VARNHOLT_RETRY_DELAYS_MS");
  if (!delays) return options;
  options.retry_delays.clear();
  std::string_view rest = delays;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    unsigned long milliseconds = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), milliseconds);
    if (error == std::errc() && end == item.data() + item.size())
      options.retry_delays.push_back(std::chrono::milliseconds(milliseconds));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return options;
}

int print_job_result(const Result<void>& result) {
  if (!result) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", result.message().c_str());
    return 1;
  }
  std::fputs("null\n", stdout);
  return 0;
}

int run_job(const std::vector<std::string>& arguments, const platform::Folders& folders, games::JobPurpose purpose) {
  if (Result<void> allowed = games::check_install_request(arguments[0], arguments[1]); !allowed)
    return print_job_result(allowed);
  JsonLinePrinter printer;
  games::InstallJob job(arguments[0], arguments[1], folders, purpose);
  return print_job_result(games::run_install_job(job, printer, install_options()).result);
}

}  // namespace

int run_install_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  JsonLinePrinter printer;
  return print_job_result(games::download_and_install_game(arguments[0], arguments[1], folders, printer, install_options()));
}

int run_update_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  return run_job(arguments, folders, games::JobPurpose::kUpdate);
}

int run_repair_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  return run_job(arguments, folders, games::JobPurpose::kRepair);
}

int run_check_update_command(const std::vector<std::string>& arguments, const platform::Folders& folders) {
  const Result<games::UpdateCheck> checked = games::check_game_update(arguments[0], arguments[1], folders);
  if (!checked) return print_outcome(checked.error());
  std::printf("%s\n", nlohmann::json{{"update", checked->update}, {"downloadSize", checked->download_size}}.dump().c_str());
  return 0;
}

}  // namespace vh::cli
