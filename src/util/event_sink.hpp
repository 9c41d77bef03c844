// Where host events go: the shell delivers them to every page handler; the CLI prints them.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace vh {

class EventSink {
 public:
  virtual ~EventSink() = default;
  /** Sends one event to every listener. Never fails: a lost event is the listener's loss. */
  virtual void emit(std::string_view name, const nlohmann::json& payload) = 0;
};

}  // namespace vh
