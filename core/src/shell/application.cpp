/*
 * Runs the desktop shell: it builds the application context, reads the switches, then lets GTK's
 * main loop show one window with a menu above a WebKit page. run_application owns the Shell, and
 * the signal handlers receive it as a raw pointer, so it must outlive the loop. Activation builds
 * the window, load and process signals keep the page's state flags current, and a close request
 * may be passed to the page instead of closing the window. Shutdown hides the windows and stops
 * background work before run_application returns the exit code.
 */
#include "shell/application.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "error_line.hpp"
#include "shell/bridge_script.hpp"
#include "shell/folders.hpp"
#include "shell/menu.hpp"
#include "shell/painting.hpp"
#include "shell/schemes.hpp"
#include "shell/shell.hpp"
#include "shell/switches.hpp"
#include "shell/updater.hpp"
#include "vst3/helper.hpp"

namespace pelmora::shell {
namespace {

constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;
// Returned when the context cannot be built and when the display cannot be opened.
constexpr int START_FAILURE_EXIT = 101;
constexpr int USAGE_EXIT = 2;  // an automation switch could not be read

// Lives on the starting thread's stack. The new thread fills it and the starter reads it only
// after the join, so it needs no lock.
struct ContextBuild {
  AppContext context;
  bool failed = false;
};

void* build_context_thread(void* out) {
  auto* build = static_cast<ContextBuild*>(out);
  // An exception must not leave a thread's start function, as that would end the process; it
  // becomes a flag that the joining thread reports.
  try {
    build->context = build_context();
  } catch (...) {
    build->failed = true;
  }
  return nullptr;
}

// The context is built on a thread of its own with a large stack and joined at once.
bool build_context_on_thread(AppContext& context) {
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_STACK_BYTES);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context_thread, &build);
  // The attributes matter only at creation, so they can go while the thread runs, and both
  // outcomes release them here.
  pthread_attr_destroy(&attributes);
  // On failure the thread handle has no defined value, so it must be neither named nor joined.
  if (started != 0) {
    write_error_line("unable to create thread with 8MiB stack");
    return false;
  }
  // The handle stays valid even if the thread has already finished, because it is not joined until
  // the next line.
  pthread_setname_np(thread, "context");
  pthread_join(thread, nullptr);
  if (build.failed) {
    write_error_line("building the generated application context failed");
    return false;
  }
  context = std::move(build.context);
  return true;
}

// Only the app's own origin may stay in the view: navigation elsewhere and new windows are
// refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // TRUE tells WebKit that the decision has been made here; FALSE, at the end, leaves it to
  // WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string prefix = std::string(PAGE_ORIGIN) + "/";
    // A shorter URI differs at its closing null, so the bare origin without a slash is refused
    // too.
    if (uri == nullptr || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Null tells WebKit that no view was made for a window the page asks to open.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // page_loaded is false from the start of each load until its end, so a reload clears it as well.
  if (event == WEBKIT_LOAD_STARTED) {
    shell->page_loaded = false;
    shell->web_process_alive = true;  // a load runs in a live web process
  }
  if (event == WEBKIT_LOAD_FINISHED) shell->page_loaded = true;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // page_loaded keeps its value here, so the two flags have to be read together; the next load to
  // start sets this one again.
  shell->web_process_alive = false;
  write_error_line("the page's web process ended");
}

// The close button and the window manager's close go through the exit guard; while the
// page cannot answer, the window closes normally.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // FALSE lets GTK go on to destroy the window. TRUE keeps it open after the event is sent,
  // without waiting here for the page's reply.
  if (shell->state.exit_approved->load() || !page_can_answer(*shell)) return FALSE;
  emit_event(*shell, "session-close-requested", "null");
  return TRUE;
}

WebKitWebView* create_view(Shell& shell) {
  auto* manager = webkit_user_content_manager_new();
  const std::string script(BRIDGE_SCRIPT);
  // Injected at document start, so the bridge exists before the page's own scripts run, and in the
  // top frame only, so embedded frames do not get it.
  auto* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);

  auto* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW,
                                                             nullptr);
  auto* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-javascript", TRUE,
      "javascript-can-open-windows-automatically", FALSE, "enable-write-console-messages-to-stdout",
      TRUE, nullptr);
  // The web context, content manager, policies and automation flag can be set only while the view
  // is being constructed, hence g_object_new with properties.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context, "user-content-manager", manager,
      "website-policies", policies, "settings", settings, "is-controlled-by-automation",
      shell.automation ? TRUE : FALSE, nullptr));
  // The view holds its own references by now, so these drop only the local ones.
  g_object_unref(settings);
  g_object_unref(policies);
  g_object_unref(manager);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   &shell);
  return view;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  // Hands automation the window's existing view instead of a new one. It was constructed as
  // controlled by automation, because the same shell flag allows the session.
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(PACKAGE_NAME).c_str());
  webkit_application_info_set_version(info, 0, 5, 19);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Passes on the same shell pointer, which the create-web-view handler reads the view from.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

WebKitWebContext* create_web_context(Shell& shell) {
  auto* data_dir = g_build_filename(shell.folders.data.c_str(), "webview", nullptr);
  auto* cache_dir = g_build_filename(shell.folders.cache.c_str(), "webview", nullptr);
  // Local storage persists in the data folder across runs.
  auto* manager = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                  "base-cache-directory", cache_dir, nullptr);
  // The data manager has copied both paths, so the GLib strings are freed here.
  g_free(data_dir);
  g_free(cache_dir);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);

  // WebKit requires this before the first web process starts, so it belongs here, ahead of the
  // view's creation.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(shell, context);
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

void build_window(Shell& shell, GtkApplication* app) {
  // The context comes first because the view is constructed with it. Both the view and the window
  // are stored in the shell before build_menu receives it.
  shell.web_context = create_web_context(shell);
  shell.view = create_view(shell);

  auto* window = gtk_application_window_new(app);
  shell.window = GTK_WINDOW(window);
  gtk_window_set_title(shell.window, std::string(WINDOW_TITLE).c_str());
  gtk_window_set_default_size(shell.window, WINDOW_WIDTH, WINDOW_HEIGHT);
  GdkGeometry geometry{};
  geometry.min_width = WINDOW_MIN_WIDTH;
  geometry.min_height = WINDOW_MIN_HEIGHT;
  gtk_window_set_geometry_hints(shell.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &shell);

  auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  auto* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(shell.window, accelerators);
  gtk_box_pack_start(GTK_BOX(box), build_menu(shell, accelerators), FALSE, FALSE, 0);
  // The window keeps its own reference to the accelerator group.
  g_object_unref(accelerators);
  // The page expands and fills while the menu does not, so added window height goes to the page.
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(shell.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  webkit_web_view_load_uri(shell.view, std::string(PAGE_ENTRY).c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

void on_activate(GtkApplication* app, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // The application may be activated again while it runs; a second activation brings the existing
  // window forward instead of building another.
  if (shell->window != nullptr) {
    gtk_window_present(shell->window);
    return;
  }
  build_window(*shell, app);
}

// Every way out of the loop passes here, on the main thread while the loop still owns its
// context: the window goes at once, answers from other threads are dropped from now on, and
// the jobs and transfers under way are cancelled and waited for.
void on_shutdown(GApplication* app, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // The application's own list: a window closed before the exit is gone from it.
  for (GList* window = gtk_application_get_windows(GTK_APPLICATION(app)); window != nullptr;
       window = window->next) {
    gtk_widget_hide(GTK_WIDGET(window->data));
  }
  // Sends the hide requests to the display now; the waits below block this thread, and the windows
  // could otherwise stay visible until they end.
  gdk_display_flush(gdk_display_get_default());
  shell->main_loop->close();
  shell->dispatcher.close_and_wait();
  // Needs no null test, because the updater is created before the loop that emits this signal.
  shell->updater->stop();
}

}  // namespace

int run_application(int argc, char** argv) {
  auto shell = std::make_unique<Shell>();
  // Copied before the switches are taken out, so the stored command line includes the automation
  // ones.
  for (int i = 0; i < argc; ++i) shell->command_line.emplace_back(argv[i]);
  if (char* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    shell->executable = exe;
    g_free(exe);
  }
  // Takes the executable's path, so the link must be read first.
  shell->folders = app_folders(&g_getenv, shell->executable);
  if (!build_context_on_thread(shell->context)) return START_FAILURE_EXIT;
  Switches switches;
  // Takes the updater part of the context, so the context has to be built before the switches are
  // read.
  auto taken = take_switches(switches, shell->context.updater, argc, argv);
  if (!taken.problem.empty()) {
    write_error_line(taken.problem);
    return USAGE_EXIT;
  }
  shell->automation = switches.automation;
  shell->automation_open_answer = std::move(switches.open_answer);
  shell->automation_save_folder = std::move(switches.save_folder);
  shell->automation_folder_answer = std::move(switches.folder_answer);
  shell->automation_held_operation = std::move(switches.held_operation);
  // The last entry is not counted, like the null that ends an argv: three entries give a count of
  // 2.
  int rest_argc = static_cast<int>(taken.rest.size()) - 1;
  char** rest_argv = taken.rest.data();

  choose_painting();
  // Unlike gtk_init, this returns on failure instead of ending the process, which leaves room for
  // the app's own message and exit code.
  if (!gtk_init_check(&rest_argc, &rest_argv)) {
    write_error_line("could not start Pelmora: the display could not be opened");
    return START_FAILURE_EXIT;
  }
  shell->updater = std::make_unique<Updater>(shell->context.updater, std::string(APP_VERSION),
                                             shell->executable);
  vst3::remove_stale_job_folders();
  // Non-unique: a second launch runs as its own process and does not hand over to the first.
  GtkApplication* app = gtk_application_new(std::string(IDENTIFIER).c_str(),
                                            G_APPLICATION_NON_UNIQUE);
  shell->app = app;
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), shell.get());
  g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), shell.get());
  // A count of 1 passes just the program name, so GApplication sees no options or files to handle.
  const int status = g_application_run(G_APPLICATION(app), 1, rest_argv);
  g_object_unref(app);
  // A failure status from GLib wins over the shell's code: status 0 with exit_code 3 returns 3,
  // while status 1 returns 1 whatever exit_code holds.
  return status != 0 ? status : shell->exit_code;
}

}  // namespace pelmora::shell
