/*
 * Gives a plugin's view the two host objects it calls back into, both laid out as a table pointer
 * followed by their data. The view asks the frame for the run loop, then registers handlers there;
 * each registration becomes a GLib source whose callback calls the handler through its table. The
 * run loop holds one handler reference per source and gives it back when that source is removed,
 * at the latest in its destructor.
 */
#include "edit_frame.hpp"

#include <glib-unix.h>
#include <glib.h>

#include "host_objects.hpp"

namespace pelmora::quillmere {
namespace {

// The objects belong to C++ scopes, so the count stays at 1 and a plugin's unref destroys nothing.
std::uint32_t V3_API no_count(void*) { return 1; }


// G_SOURCE_CONTINUE keeps the watch in place until the handler is unregistered; on_timer does the
// same to keep repeating.
gboolean on_fd(gint fd, GIOCondition, gpointer data) {
  auto* handler = static_cast<void*>(data);
  table_of<v3_event_handler_cpp>(handler)->handler.on_fd_is_set(handler, fd);
  return G_SOURCE_CONTINUE;
}

gboolean on_timer(gpointer data) {
  auto* handler = static_cast<void*>(data);
  table_of<v3_timer_handler_cpp>(handler)->timer.on_timer(handler);
  return G_SOURCE_CONTINUE;
}

}  // namespace

struct EditRunLoopCalls {
  static EditRunLoop& of(void* self) { return *static_cast<EditRunLoop*>(self); }

  static v3_result V3_API query(void* self, const v3_tuid iid, void** out) {
    if (same_iid(iid, v3_funknown_iid) || same_iid(iid, v3_run_loop_iid)) {
      *out = self;
      return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
  }

  // The reference keeps the handler alive for as long as GLib holds its pointer.
  static v3_result V3_API add_fd(void* self, v3_event_handler** handler, int fd) {
    if (handler == nullptr) return V3_INVALID_ARG;
    table_of<v3_funknown>(handler)->ref(handler);
    of(self).sources_[handler].push_back(g_unix_fd_add(fd, G_IO_IN, on_fd, handler));
    return V3_OK;
  }

  static v3_result V3_API add_timer(void* self, v3_timer_handler** handler, std::uint64_t ms) {
    if (handler == nullptr) return V3_INVALID_ARG;
    table_of<v3_funknown>(handler)->ref(handler);
    // An interval of 0 is raised to 1 ms, so that the timer does not fire on every pass of the
    // main loop.
    of(self).sources_[handler].push_back(g_timeout_add(static_cast<guint>(std::max<std::uint64_t>(ms, 1)), on_timer, handler));
    return V3_OK;
  }

  // Drops everything registered under this pointer. A handler with two descriptors has two sources
  // and two references, and both pairs go together. An unknown or already removed handler gives
  // V3_INVALID_ARG.
  static v3_result V3_API remove(void* self, void* handler) {
    auto& sources = of(self).sources_;
    auto found = sources.find(handler);
    if (found == sources.end()) return V3_INVALID_ARG;
    for (unsigned id : found->second) {
      g_source_remove(id);
      table_of<v3_funknown>(handler)->unref(handler);
    }
    sources.erase(found);
    return V3_OK;
  }
  static v3_result V3_API remove_fd(void* self, v3_event_handler** handler) { return remove(self, handler); }
  static v3_result V3_API remove_timer(void* self, v3_timer_handler** handler) { return remove(self, handler); }
};

namespace {
constexpr TableOf<v3_run_loop> RUN_LOOP_TABLE = {
    {EditRunLoopCalls::query, no_count, no_count},
    {EditRunLoopCalls::add_fd, EditRunLoopCalls::remove_fd, EditRunLoopCalls::add_timer, EditRunLoopCalls::remove_timer}};
}  // namespace

EditRunLoop::EditRunLoop() : table_(&RUN_LOOP_TABLE) {}

// Cleans up after handlers the plugin left registered, so that no source can fire into a run loop
// that is gone.
EditRunLoop::~EditRunLoop() {
  for (auto& [handler, ids] : sources_) {
    for (unsigned id : ids) {
      g_source_remove(id);
      table_of<v3_funknown>(handler)->unref(handler);
    }
  }
}

struct EditFrameCalls {
  static EditFrame& of(void* self) { return *static_cast<EditFrame*>(self); }

  // The plugin finds the run loop by asking its frame for it.
  static v3_result V3_API query(void* self, const v3_tuid iid, void** out) {
    if (same_iid(iid, v3_funknown_iid) || same_iid(iid, v3_plugin_frame_iid)) {
      *out = self;
      return V3_OK;
    }
    if (same_iid(iid, v3_run_loop_iid)) {
      *out = of(self).run_loop_.object();
      return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
  }

  // The area is resized first and the view is told afterwards. Only the size counts: a rect from
  // 10 to 410 asks for a width of 400.
  static v3_result V3_API resize(void* self, v3_plugin_view** view, v3_view_rect* rect) {
    if (rect == nullptr) return V3_INVALID_ARG;
    of(self).resize_(rect->right - rect->left, rect->bottom - rect->top);
    if (view != nullptr) table_of<v3_plugin_view_cpp>(view)->view.on_size(view, rect);
    return V3_OK;
  }
};

namespace {
constexpr TableOf<v3_plugin_frame> FRAME_TABLE = {{EditFrameCalls::query, no_count, no_count}, {EditFrameCalls::resize}};
}  // namespace

EditFrame::EditFrame(EditRunLoop& run_loop, Resize resize)
    : table_(&FRAME_TABLE), run_loop_(run_loop), resize_(std::move(resize)) {}

}  // namespace pelmora::quillmere
