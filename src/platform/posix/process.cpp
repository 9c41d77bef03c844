#include "platform/process.hpp"

namespace vh::platform {
Result<CapturedRun> run_and_capture(const std::string&, const std::vector<std::string>&) {
  return make_error("run_and_capture: not implemented yet");
}
Result<int> run_and_wait(const std::filesystem::path&, const std::vector<std::string>&) {
  return make_error("run_and_wait: not implemented yet");
}
Result<void> start_detached(const std::filesystem::path&) { return make_error("start_detached: not implemented yet"); }
}  // namespace vh::platform
