// The message form of the bridge, for web views whose page talks to the host through plain messages
// (WebView2's postMessage): what the page sends, and the answers the host sends back.
//
//   page → host   {"id": 7, "document": "k", "command": "greet", "args": {"name": "x"}}
//                                                   a command; answered once, by id and document key
//                 {"openLink": "https://…"}         a link the click watcher took over
//   host → page   {"id": 7, "document": "k", "ok": true, "value": …}       success with the command's value
//                 {"id": 7, "document": "k", "ok": false, "error": "text"} failure with the command's text
//
// Each document of the page numbers its requests from 1 and draws a key of its own when it starts; the answer
// carries the key back, so an answer to a document that is gone (a reload while a command ran) never settles a
// request of the next one. A message without a key is answered without one.
//
// Host events do not travel this way: they go to the page in batches of script (EventQueue).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vh::shell {

struct PageMessage {
  enum class Kind { command, open_link, invalid };
  Kind kind = Kind::invalid;
  /** The request id of a command; also kept for an invalid message that carried one, so it can be answered. */
  std::optional<std::int64_t> id;
  /** The key of the document that sent a command ("" when it gave none or not a text). */
  std::string document;
  std::string command;  // also for an invalid message that named one, so a refusal can say which
  nlohmann::json args = nlohmann::json::object();  // as the page sent it; the dispatcher checks its keys
  std::string url;                                 // open_link
};

/** Reads one message of the page (its JSON text). Never throws: what it cannot use is Kind::invalid. */
PageMessage decode_page_message(std::string_view json_text);
/** The same, for a message already parsed (a discarded or non-object value is Kind::invalid). */
PageMessage decode_parsed_message(const nlohmann::json& message);

/**
 * The answer to command `id` of the document keyed `document` (left out when ""), as JSON text for the page.
 * Invalid UTF-8 in texts is replaced, never fatal.
 */
std::string encode_success(std::int64_t id, std::string_view document, const nlohmann::json& value);
std::string encode_failure(std::int64_t id, std::string_view document, std::string_view message);

/**
 * The log line of a message refused for its sender: the command it names, cut to 64 bytes at a character's
 * boundary (any text the caller sent: invalid UTF-8 is replaced, never fatal), or "(none)" when it named none.
 */
std::string refused_caller_line(std::string_view command);

/** The text an invalid command message is rejected with. */
inline constexpr std::string_view kInvalidInvocation = "invalid command invocation";

}  // namespace vh::shell
