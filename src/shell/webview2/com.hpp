// The little COM the shell needs: an owning pointer, and event/completion handlers made from lambdas.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "platform/windows/utf16.hpp"

namespace vh::shell::webview2 {

/** Owns one reference to a COM object; releases it when dropped. */
template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Com() {
    if (object_) object_->Release();
  }

  /** Takes over a reference the caller already owns. */
  static Com adopt(T* object) {
    Com com;
    com.object_ = object;
    return com;
  }
  /** Adds a reference of its own to a borrowed pointer. */
  static Com share(T* object) {
    if (object) object->AddRef();
    return adopt(object);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  /** For out-parameters: drops the current object first. */
  T** put() {
    *this = Com();
    return &object_;
  }
  void reset() { *this = Com(); }

  /** The same object under another interface, or an empty pointer. */
  template <typename U>
  Com<U> query(const IID& iid) const {
    Com<U> other;
    if (object_) object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* object_ = nullptr;
};

/** A text the web view handed over with CoTaskMemAlloc, as UTF-8; freed here. */
inline std::string take_text(LPWSTR text) {
  std::string out = text ? platform::windows::narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

template <typename Interface, const IID& kIid, typename Signature = decltype(&Interface::Invoke)>
class Handler;

/**
 * One handler object around a function: every WebView2 handler interface is IUnknown plus one Invoke.
 * The web view holds its own references; ours ends with the Com that make_handler returns.
 */
template <typename Interface, const IID& kIid, typename Owner, typename... Args>
class Handler<Interface, kIid, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  std::function<HRESULT(Args...)> function_;
  std::atomic<ULONG> references_{1};
};

template <typename Interface, const IID& kIid, typename Function>
Com<Interface> make_handler(Function function) {
  return Com<Interface>::adopt(new Handler<Interface, kIid>(std::move(function)));
}

/**
 * Subscribes `function` to one event of `source` through its add_… method. The registration is not kept: it
 * lasts as long as the source.
 */
template <const IID& kIid, typename Source, typename Interface, typename Token, typename Function>
HRESULT subscribe(Source* source, HRESULT (STDMETHODCALLTYPE Source::*add)(Interface*, Token*), Function function) {
  Token token;
  return (source->*add)(make_handler<Interface, kIid>(std::move(function)).get(), &token);
}

}  // namespace vh::shell::webview2
