// Answering a page invocation through WebKit's script message reply.
#include "shell/webkitgtk/script_reply.hpp"

#include <webkit2/webkit2.h>

#include <utility>

namespace vh::shell {

// Takes a reference to both objects, so that they outlast the signal handler that passed them in;
// the destructor gives both back.
ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

ScriptReply::~ScriptReply() {
  if (!answered_) webkit_script_message_reply_return_error_message(reply_, "the command ended without an answer");
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void ScriptReply::resolve(const nlohmann::json& value) {
  // The first answer wins: once the flag is set, a later resolve() or reject() does nothing.
  if (std::exchange(answered_, true)) return;
  // Invalid UTF-8 is replaced, since a throw from dump() here would leave answered_ set with
  // nothing sent, and the destructor would stay silent too.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  JSCValue* result = jsc_value_new_from_json(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, result);
  g_object_unref(result);
}

void ScriptReply::reject(const std::string& message) {
  if (std::exchange(answered_, true)) return;
  webkit_script_message_reply_return_error_message(reply_, message.c_str());
}

}  // namespace vh::shell
