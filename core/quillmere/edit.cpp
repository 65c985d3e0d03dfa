/*
 * Runs one plugin's settings window on the GTK main loop and saves the resulting state. run_edit
 * loads the plugin, embeds its X11 view or builds a slider panel, then blocks in gtk_main until a
 * window callback ends the session. Edits from either kind of window gather in the session's
 * pending changes, which are flushed to the plugin after an accepted ending and before its state
 * is saved. The callbacks hold plain pointers or references to locals of run_edit, so those locals
 * must stay in place while the window exists.
 */
#include "edit.hpp"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <fstream>
#include <memory>

#include "activity.hpp"
#include "chain.hpp"
#include "edit_frame.hpp"
#include "jobs.hpp"
#include "wav.hpp"

namespace pelmora::quillmere {
namespace {

constexpr double FALLBACK_SAMPLE_RATE = 48000.0;
constexpr int PANEL_WIDTH = 420;

enum class Ending { Open, Accepted, Closed };

// The callbacks share this through a raw pointer. It borrows the plugin, which the loaded result
// in run_edit owns.
struct Session {
  Plugin* plugin = nullptr;
  ParamChanges pending;
  Ending ending = Ending::Open;
};

// What one slider's signal needs. GTK keeps the row's address, so a row must not move or go away
// while its slider exists.
struct ParameterRow {
  Session* session;
  v3_param_id id;
  GtkLabel* value_label;
};

// The first ending wins: once Escape has set Closed, a later Accept click changes nothing, and
// gtk_main_quit is called once per session.
void end_session(Session& session, Ending ending) {
  if (session.ending != Ending::Open) return;
  session.ending = ending;
  gtk_main_quit();
}

// Needs a controller, which holds here because rows are built only when there is one. If the
// controller cannot format the value, the label is left empty.
std::string value_text(Plugin& plugin, v3_param_id id, double value) {
  v3_str_128 text{};
  auto& controller = plugin.controller();
  if (controller->ctrl.get_parameter_string_for_value(controller.get(), id, value, text) != V3_OK) return {};
  return utf16_text(text, 128);
}

// Updates both halves: the controller at once, so that its text matches the slider, and the
// pending changes for the processor. Dragging through 0.2, 0.3 and 0.5 leaves just 0.5 pending,
// because each set replaces the point at offset 0.
void on_scale_changed(GtkRange* range, gpointer data) {
  auto* row = static_cast<ParameterRow*>(data);
  const double value = gtk_range_get_value(range);
  auto& controller = row->session->plugin->controller();
  controller->ctrl.set_parameter_normalised(controller.get(), row->id, value);
  row->session->pending.set(row->id, value);
  gtk_label_set_text(row->value_label, value_text(*row->session->plugin, row->id, value).c_str());
}

// A row per visible parameter: its title, a slider over its normalised range, its value.
GtkWidget* parameter_panel(Session& session, std::vector<std::unique_ptr<ParameterRow>>& rows) {
  auto& controller = session.plugin->controller();
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  GtkWidget* first = nullptr;
  // Without a controller the count is 0, so the loop is skipped and the panel shows its message
  // instead.
  const std::int32_t count = controller ? controller->ctrl.get_parameter_count(controller.get()) : 0;
  int line = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    v3_param_info info{};
    if (controller->ctrl.get_parameter_info(controller.get(), i, &info) != V3_OK) continue;
    if ((info.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_READ_ONLY)) != 0) continue;
    // A step count of 4 gives slider steps of 0.25, which land on the five normalised values 0 to
    // 1. A count of 0 has no fixed steps and uses 0.01.
    const double step = info.step_count > 0 ? 1.0 / info.step_count : 0.01;
    GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0.0, 1.0, step);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    gtk_widget_set_hexpand(scale, TRUE);
    const double value = controller->ctrl.get_parameter_normalised(controller.get(), info.param_id);
    gtk_range_set_value(GTK_RANGE(scale), value);
    GtkWidget* value_label = gtk_label_new(value_text(*session.plugin, info.param_id, value).c_str());
    gtk_label_set_width_chars(GTK_LABEL(value_label), 12);
    GtkWidget* title = gtk_label_new(utf16_text(info.title, 128).c_str());
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), title, 0, line, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), scale, 1, line, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), value_label, 2, line, 1, 1);
    // Each row has its own heap allocation, so the address given to the signal stays valid when
    // the vector grows.
    rows.push_back(std::make_unique<ParameterRow>(ParameterRow{&session, info.param_id, GTK_LABEL(value_label)}));
    // Connected after the initial value is set, so that filling the panel does not record an edit.
    g_signal_connect(scale, "value-changed", G_CALLBACK(on_scale_changed), rows.back().get());
    if (first == nullptr) first = scale;
    ++line;
  }
  if (line == 0) gtk_grid_attach(GTK_GRID(grid), gtk_label_new("This plugin has no settings to change."), 0, 0, 3, 1);
  if (first != nullptr) gtk_widget_grab_focus(first);
  gtk_widget_set_size_request(grid, PANEL_WIDTH, -1);
  return grid;
}

// TRUE stops GTK from destroying the window itself; run_edit does that later, once the plugin's
// view has been removed.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  end_session(*static_cast<Session*>(data), Ending::Closed);
  return TRUE;
}

// FALSE lets other keys travel on to the focused widget.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  end_session(*static_cast<Session*>(data), Ending::Closed);
  return TRUE;
}

void on_accept(GtkButton*, gpointer data) { end_session(*static_cast<Session*>(data), Ending::Accepted); }

int fail(const std::string& reason) {
  report(reason);
  return EXIT_FAILED;
}

}  // namespace

int run_edit(const std::string& folder) {
  // Unlike gtk_init, this check returns when there is no display, so the reason can be reported.
  if (!gtk_init_check(nullptr, nullptr)) return fail("No display is available for the plugin window");
  auto graph = single_plugin_graph(folder);
  if (!graph.ok()) return fail(graph.reason());
  // A reference into graph, which must therefore outlive its uses further down.
  const GraphSlot& slot = graph.value().pre.front();
  auto input = WavSource::open(folder + "/input.wav");
  // The input file serves only for its sample rate here; if it cannot be opened, the plugin is
  // still loaded, at the fallback rate.
  const double sample_rate = input.ok() ? input.value()->sample_rate() : FALLBACK_SAMPLE_RATE;

  HostApplication host;
  ModuleCache modules;
  auto loaded = load_slot_plugin(slot, host, modules, sample_rate);
  if (!loaded.ok()) return fail(loaded.reason());
  Session session;
  session.plugin = loaded.value().get();
  auto& controller = session.plugin->controller();
  // Edits made in the plugin's own view reach the processor the way the panel's do.
  ComponentHandler handler([&](v3_param_id id, double value) { session.pending.set(id, value); });
  if (controller) controller->ctrl.set_component_handler(controller.get(), handler.object());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), slot.name.c_str());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &session);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), &session);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_container_add(GTK_CONTAINER(window), box);

  Ref<v3_plugin_view_cpp> view;
  if (controller) {
    auto* created = controller->ctrl.create_view(controller.get(), "editor");
    if (created != nullptr) view = Ref<v3_plugin_view_cpp>(created);
    if (view && view->view.is_platform_type_supported(view.get(), V3_VIEW_PLATFORM_TYPE_X11) != V3_OK) view.reset();
  }
  std::vector<std::unique_ptr<ParameterRow>> rows;
  GtkWidget* area = nullptr;
  if (view) {
    area = gtk_drawing_area_new();
    v3_view_rect rect{};
    view->view.get_size(view.get(), &rect);
    // GTK gets at least one pixel each way, so a rect left at zero asks for a 1 by 1 area.
    gtk_widget_set_size_request(area, std::max(1, rect.right - rect.left), std::max(1, rect.bottom - rect.top));
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
  } else {
    gtk_box_pack_start(GTK_BOX(box), parameter_panel(session, rows), TRUE, TRUE, 0);
  }
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  GtkWidget* accept = gtk_button_new_with_mnemonic("_Accept");
  g_signal_connect(accept, "clicked", G_CALLBACK(on_accept), &session);
  gtk_container_add(GTK_CONTAINER(buttons), accept);
  gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_widget_show_all(window);

  // Declared before the frame, which keeps a reference to it, and so destroyed after it.
  EditRunLoop run_loop;
  EditFrame frame(run_loop, [&](int width, int height) { gtk_widget_set_size_request(area, width, height); });
  if (view) {
    // The area has a GdkWindow only once it is realised, which is why gtk_widget_show_all comes
    // first.
    GdkWindow* native = gtk_widget_get_window(area);
    // GDK may draw a child widget without an X window of its own; this forces one, so that the XID
    // belongs to the area.
    gdk_window_ensure_native(native);
    // Set before attaching, so that the view can already ask the frame for the run loop while it
    // attaches.
    view->view.set_frame(view.get(), frame.object());
    const auto xid = static_cast<std::uintptr_t>(gdk_x11_window_get_xid(native));
    set_activity(slot.name + " stopped the plugin host while opening its window");
    if (view->view.attached(view.get(), reinterpret_cast<void*>(xid), V3_VIEW_PLATFORM_TYPE_X11) != V3_OK) {
      return fail(slot.name + " could not open its window");
    }
    clear_activity();
  }

  gtk_main();

  // The view lives inside the area's X window, so it is removed and released before that window is
  // destroyed.
  if (view) {
    view->view.removed(view.get());
    view.reset();
  }
  gtk_widget_destroy(window);
  if (session.ending != Ending::Accepted) return EXIT_CLOSED;

  // The flush must come before save_state, or the saved state could lack the edits still pending.
  session.plugin->flush(session.pending);
  auto state = session.plugin->save_state();
  if (!state.ok()) return fail(state.reason());
  std::ofstream result(folder + "/result.json", std::ios::binary | std::ios::trunc);
  result << write_plugin_state(state.value());
  // Closing writes out the buffered bytes, so the check below also catches a failure at that last
  // moment.
  result.close();
  if (!result) return fail("The plugin's settings could not be written");
  return EXIT_DONE;
}

}  // namespace pelmora::quillmere
