#pragma once
// Owning holders for the toolkit's reference-counted and allocated values, so
// that no source of the backend releases one by hand.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace vorna::shell::gtk {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// One reference to a GObject.
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// Takes an extra reference to `object`.
template <class T>
Object<T> add_ref(T* object) {
  return Object<T>(static_cast<T*>(g_object_ref(object)));
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
// Text the caller must free with g_free.
using Text = std::unique_ptr<gchar, GFree>;

// The error slot of a call that reports through GError**.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  std::string text(const char* fallback) const { return error_ ? error_->message : fallback; }

 private:
  GError* error_ = nullptr;
};

// Holders for the boxed types the backend creates.
template <class T, void (*Release)(T*)>
struct Releaser {
  void operator()(T* value) const { Release(value); }
};
using Bytes = std::unique_ptr<GBytes, Releaser<GBytes, g_bytes_unref>>;
using UserScript = std::unique_ptr<WebKitUserScript, Releaser<WebKitUserScript, webkit_user_script_unref>>;
using ApplicationInfo =
    std::unique_ptr<WebKitApplicationInfo, Releaser<WebKitApplicationInfo, webkit_application_info_unref>>;
using MessageReply =
    std::unique_ptr<WebKitScriptMessageReply, Releaser<WebKitScriptMessageReply, webkit_script_message_reply_unref>>;
using Event = std::unique_ptr<GdkEvent, Releaser<GdkEvent, gdk_event_free>>;

}  // namespace vorna::shell::gtk
