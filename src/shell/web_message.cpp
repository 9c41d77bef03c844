// Reading the page's messages and writing the host's answers.
#include "shell/web_message.hpp"

namespace vh::shell {

namespace {

using nlohmann::json;

std::optional<std::int64_t> request_id(const json& message) {
  const auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  // Ids are the page's own counter: whole numbers that JavaScript holds exactly.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= INT64_MAX) return it->get<std::int64_t>();
  // A fraction, a value written as 7.0, or a string gives no id.
  return std::nullopt;
}

// Compact, on one line. The library's default handler throws on invalid UTF-8; this one writes a
// replacement character instead.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json answer_head(std::int64_t id, std::string_view document) {
  json answer{{"id", id}};
  if (!document.empty()) answer["document"] = std::string(document);
  return answer;
}

}  // namespace

PageMessage decode_page_message(std::string_view json_text) {
  // With exceptions turned off, text that is not JSON parses to a discarded value, which is no
  // object and so comes out as Kind::invalid.
  return decode_parsed_message(json::parse(json_text, nullptr, false));
}

PageMessage decode_parsed_message(const json& parsed) {
  PageMessage message;
  if (!parsed.is_object()) return message;
  // The presence of this key settles the message: even with a command beside it, it is never run
  // as one, and a value that is not a string leaves it invalid.
  if (const auto link = parsed.find("openLink"); link != parsed.end()) {
    if (link->is_string()) {
      message.kind = PageMessage::Kind::open_link;
      message.url = link->get<std::string>();
    }
    return message;
  }
  message.id = request_id(parsed);
  if (const auto document = parsed.find("document"); document != parsed.end() && document->is_string()) {
    message.document = document->get<std::string>();
  }
  const auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string()) return message;
  message.command = command->get<std::string>();
  // Without an id no answer could be matched to its request, so the message stays invalid but
  // keeps the command's name.
  if (!message.id) return message;
  message.kind = PageMessage::Kind::command;
  // When absent, the default empty object stands.
  if (const auto args = parsed.find("args"); args != parsed.end()) message.args = *args;
  return message;
}

std::string encode_success(std::int64_t id, std::string_view document, const json& value) {
  json answer = answer_head(id, document);
  answer["ok"] = true;
  answer["value"] = value;
  return dump(answer);
}

std::string encode_failure(std::int64_t id, std::string_view document, std::string_view message) {
  json answer = answer_head(id, document);
  answer["ok"] = false;
  answer["error"] = std::string(message);
  return dump(answer);
}

std::string refused_caller_line(std::string_view command) {
  std::string named = "(none)";
  if (!command.empty()) {
    std::string name(command.substr(0, 64));
    // For a three-byte character at bytes 63 to 65, command[64] is a continuation byte, so the cut
    // steps back to 63 and the whole character is dropped.
    if (command.size() > 64) {
      // Back to the first byte of the character the cut would split (a continuation byte is 10xxxxxx).
      std::size_t cut = 64;
      while (cut > 0 && (static_cast<unsigned char>(command[cut]) & 0xC0) == 0x80) --cut;
      name.resize(cut);
    }
    // Written as a JSON string, so a line break in the name is escaped and the log entry stays on
    // one line.
    named = dump(json(name));
  }
  return "refused caller: command " + named + " from a frame or document that is not the launcher's page";
}

}  // namespace vh::shell
