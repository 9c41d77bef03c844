// The test build's extra command: host events on demand, to check delivery through the real transport.
#include "app/automation.hpp"

namespace vh::app {

void add_automation_commands(bridge::Dispatcher& dispatcher, shell::Shell& shell) {
  dispatcher.add_command("test_emit_event", [&shell](const nlohmann::json& args) -> Result<nlohmann::json> {
    auto event = bridge::decode_text_argument(args, "test_emit_event", "event");
    if (!event) return event.error();
    const nlohmann::json payload = args.value("payload", nlohmann::json());
    const auto count = args.value("count", std::uint64_t{1});
    // Indexed payloads let a test check that a flood arrives complete and in order.
    const bool indexed = args.value("indexed", false);
    for (std::uint64_t i = 0; i < count; ++i) {
      shell.emit(*event, indexed ? nlohmann::json{{"index", i}, {"payload", payload}} : payload);
    }
    return nlohmann::json(nullptr);
  });
}

}  // namespace vh::app
