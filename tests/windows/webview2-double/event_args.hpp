// The objects the double hands to the launcher's handlers: settings, web resource request and response, and the
// arguments of each event. The request, the response and the event arguments are plain holders of what the web
// view found: their getters (and the puts the launcher makes) are generated with the stubs by make_stubs.py, over
// public fields named after the properties CMakeLists.txt lists. The settings write each put to the double's log.
// Every getter the launcher does not call answers E_NOTIMPL (the generated stubs).
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "WebView2.h"
#include "com_object.hpp"
#include "protocol_mapping.hpp"
#include "text.hpp"
#include "webview2_stubs.h"

namespace vh::webview2_double {

using Json = nlohmann::json;

class Settings final : public Unknown<Settings, ICoreWebView2Settings5Stub> {
 public:
  bool answers(REFIID iid) const {
    return IsEqualIID(iid, IID_ICoreWebView2Settings) || IsEqualIID(iid, IID_ICoreWebView2Settings2) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings3) || IsEqualIID(iid, IID_ICoreWebView2Settings4) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings5);
  }
#define VH_FLAG(Name, initial)                                                   \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                   \
    if (!value) return E_POINTER;                                                \
    *value = Name##_;                                                            \
    return S_OK;                                                                 \
  }                                                                              \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                    \
    Name##_ = value ? TRUE : FALSE;                                              \
    note(std::string("setting " #Name " ") + (value ? "TRUE" : "FALSE"));        \
    return S_OK;                                                                 \
  }                                                                              \
  BOOL Name##_ = initial;
  VH_FLAG(IsScriptEnabled, TRUE)
  VH_FLAG(IsWebMessageEnabled, TRUE)
  VH_FLAG(AreDefaultScriptDialogsEnabled, TRUE)
  VH_FLAG(IsStatusBarEnabled, TRUE)
  VH_FLAG(AreDevToolsEnabled, TRUE)
  VH_FLAG(AreDefaultContextMenusEnabled, TRUE)
  VH_FLAG(IsZoomControlEnabled, TRUE)
  VH_FLAG(AreBrowserAcceleratorKeysEnabled, TRUE)
  VH_FLAG(IsPinchZoomEnabled, TRUE)
#undef VH_FLAG
};

class Request final : public Unknown<Request, ICoreWebView2WebResourceRequestValues> {
 public:
  Request(std::string address, std::string verb) {
    uri = std::move(address);
    method = std::move(verb);
  }
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequest); }
};

class Response final : public Unknown<Response, ICoreWebView2WebResourceResponseValues> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : content(Com<IStream>::share(content)), headers(std::move(headers)) {
    status_code = status;
    reason_phrase = std::move(reason);
  }
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceResponse); }

  /** The body as the handler left it: the whole stream from its start. */
  std::string body() const {
    std::string out;
    if (!content) return out;
    LARGE_INTEGER zero{};
    content->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[16384];
    for (;;) {
      ULONG read = 0;
      const HRESULT result = content->Read(buffer, sizeof buffer, &read);
      out.append(buffer, read);
      if (FAILED(result) || read == 0) break;
    }
    return out;
  }
  /** "Name: value" lines as the protocol's header list. */
  Json header_list() const { return webview2_double::header_list(headers); }

  Com<IStream> content;
  std::string headers;
};

class ResourceRequestedArgs final
    : public Unknown<ResourceRequestedArgs, ICoreWebView2WebResourceRequestedEventArgsValues> {
 public:
  ResourceRequestedArgs(Request* asked, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    request = Com<ICoreWebView2WebResourceRequest>::adopt(asked);
    resource_context = context;
  }
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs); }
  /** The response the handler put; only the double's own (CreateWebResourceResponse) can be read back. */
  Response* handler_response() const { return static_cast<Response*>(response.get()); }
};

class MessageArgs final : public Unknown<MessageArgs, ICoreWebView2WebMessageReceivedEventArgsValues> {
 public:
  MessageArgs(std::string sender, std::string json) {
    source = std::move(sender);
    web_message_as_json = std::move(json);
  }
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Json value = Json::parse(web_message_as_json, nullptr, false);
    if (!value.is_string()) return E_INVALIDARG;
    return hand_out(value.get<std::string>(), out);
  }
};

/** IsUserInitiated is always FALSE: the protocol does not say. */
class NavigationArgs final : public Unknown<NavigationArgs, ICoreWebView2NavigationStartingEventArgsValues> {
 public:
  NavigationArgs(std::string to, UINT64 id, bool redirected) {
    uri = std::move(to);
    navigation_id = id;
    is_redirected = redirected;
  }
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs); }
};

class NewWindowArgs final : public Unknown<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgsValues> {
 public:
  NewWindowArgs(std::string to, bool user) {
    uri = std::move(to);
    is_user_initiated = user;
  }
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs); }
};

class ProcessFailedArgs final : public Unknown<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs2Values> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON why) {
    process_failed_kind = kind;
    reason = why;
    exit_code = 1;
  }
  bool answers(REFIID iid) const {
    return IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs) ||
           IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs2);
  }
};

class NavigationCompletedArgs final
    : public Unknown<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgsValues> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
    is_success = success;
    web_error_status = status;
    navigation_id = id;
  }
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs); }
};

}  // namespace vh::webview2_double
