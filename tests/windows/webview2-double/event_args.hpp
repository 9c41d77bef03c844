// The objects the double hands to the launcher's handlers: settings, web resource request and response, and the
// arguments of each event. Plain holders of what the web view found; the getters the launcher does not call
// answer E_NOTIMPL (the generated stubs).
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

class Request final : public Unknown<Request, ICoreWebView2WebResourceRequestStub> {
 public:
  Request(std::string uri, std::string method) : uri_(std::move(uri)), method_(std::move(method)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequest); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return hand_out(method_, method); }

 private:
  std::string uri_, method_;
};

class Response final : public Unknown<Response, ICoreWebView2WebResourceResponseStub> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : content(Com<IStream>::share(content)), status(status), reason(std::move(reason)), headers(std::move(headers)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceResponse); }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override {
    if (!value) return E_POINTER;
    *value = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* value) override { return hand_out(reason, value); }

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
  int status;
  std::string reason;
  std::string headers;
};

class ResourceRequestedArgs final
    : public Unknown<ResourceRequestedArgs, ICoreWebView2WebResourceRequestedEventArgsStub> {
 public:
  ResourceRequestedArgs(Request* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(Com<Request>::adopt(request)), context_(context) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs); }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (!out) return E_POINTER;
    *out = request_.get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    *out = response_.get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Only the double's own responses (CreateWebResourceResponse) can be read back.
    auto held = Com<ICoreWebView2WebResourceResponse>::share(response);
    response_ = held;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    if (!out) return E_POINTER;
    *out = context_;
    return S_OK;
  }
  Response* response() const { return static_cast<Response*>(response_.get()); }

 private:
  Com<Request> request_;
  Com<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

class MessageArgs final : public Unknown<MessageArgs, ICoreWebView2WebMessageReceivedEventArgsStub> {
 public:
  MessageArgs(std::string source, std::string json) : source_(std::move(source)), json_(std::move(json)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs); }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return hand_out(source_, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override { return hand_out(json_, out); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Json value = Json::parse(json_, nullptr, false);
    if (!value.is_string()) return E_INVALIDARG;
    return hand_out(value.get<std::string>(), out);
  }

 private:
  std::string source_, json_;
};

class NavigationArgs final : public Unknown<NavigationArgs, ICoreWebView2NavigationStartingEventArgsStub> {
 public:
  NavigationArgs(std::string uri, UINT64 id, bool redirected) : uri_(std::move(uri)), id_(id), redirected_(redirected) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = redirected_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = cancel ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    if (!out) return E_POINTER;
    *out = id_;
    return S_OK;
  }
  bool cancel = false;

 private:
  std::string uri_;
  UINT64 id_;
  bool redirected_;
};

class NewWindowArgs final : public Unknown<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = user_ ? TRUE : FALSE;
    return S_OK;
  }
  bool handled = false;

 private:
  std::string uri_;
  bool user_;
};

class ProcessFailedArgs final : public Unknown<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs2Stub> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason)
      : kind_(kind), reason_(reason) {}
  bool answers(REFIID iid) const {
    return IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs) ||
           IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs2);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    if (!out) return E_POINTER;
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
    if (!out) return E_POINTER;
    *out = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* out) override {
    if (!out) return E_POINTER;
    *out = 1;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
};

class NavigationCompletedArgs final
    : public Unknown<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgsStub> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs); }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    if (!out) return E_POINTER;
    *out = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    if (!out) return E_POINTER;
    *out = id_;
    return S_OK;
  }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

}  // namespace vh::webview2_double
