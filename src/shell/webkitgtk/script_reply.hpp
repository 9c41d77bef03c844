// A page invocation on WebKitGTK waiting for its answer: the script message's own reply.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace vh::shell {

/** Lives on the UI thread; the WebKit objects are released there. One not answered fails the page's promise. */
class ScriptReply final : public CommandReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~ScriptReply() override;
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void resolve(const nlohmann::json& value) override;
  void reject(const std::string& message) override;

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

}  // namespace vh::shell
