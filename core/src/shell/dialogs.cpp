/*
 * Turns the page's JSON options into a native file chooser and answers with the chosen path as a
 * JSON string, or null. show_file_dialog returns as soon as the chooser is on screen; the answer
 * comes later, when GTK emits "response" and on_response runs. A heap-allocated Dialog carries the
 * filters and the respond callback between the two, and on_response frees it. In automation mode a
 * preset path can be answered at once, with no chooser created.
 */
#include "shell/dialogs.hpp"

#include <cctype>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "rvc/state.hpp"

namespace pelmora::shell {
namespace {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
  // Holds a reference of its own once the chooser is built, released in on_response; also compared
  // there with the selected filter.
  GtkFileFilter* gtk = nullptr;
};

// State of one open chooser, owned by its "response" handler from the moment the signal is
// connected.
struct Dialog {
  GtkFileChooserNative* native = nullptr;
  DialogKind kind;
  std::vector<Filter> filters;
  commands::Respond respond;
};

// A missing key, a value that is not a string and options that are not an object all give an empty
// string, so callers need no error path.
std::string text_member(const json::Value& options, std::string_view key) {
  if (options.kind() != json::Value::Kind::Object) return {};
  const json::Value* value = options.as_object().find(key);
  if (value == nullptr || value->kind() != json::Value::Kind::String) return {};
  return value->as_string();
}

// Malformed parts are skipped instead of failing the dialog: a wrong type or an empty extension
// simply adds nothing.
std::vector<Filter> read_filters(const json::Value& options) {
  std::vector<Filter> filters;
  if (options.kind() != json::Value::Kind::Object) return filters;
  const json::Value* list = options.as_object().find("filters");
  if (list == nullptr || list->kind() != json::Value::Kind::Array) return filters;
  for (const auto& entry : list->as_array()) {
    Filter filter;
    filter.name = text_member(entry, "name");
    const json::Value* extensions =
        entry.kind() == json::Value::Kind::Object ? entry.as_object().find("extensions") : nullptr;
    if (extensions != nullptr && extensions->kind() == json::Value::Kind::Array) {
      for (const auto& extension : extensions->as_array()) {
        if (extension.kind() == json::Value::Kind::String && !extension.as_string().empty()) {
          filter.extensions.push_back(extension.as_string());
        }
      }
    }
    // on_response calls extensions.front(), so a filter without extensions must never get into the
    // list.
    if (!filter.extensions.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

// "wav" matches "*.[wW][aA][vV]": file systems here are case-sensitive, users' files are not.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    // std::isalpha and its relatives are undefined for negative values, which a plain char holds
    // for non-ASCII bytes.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Brackets make a glob character literal: "a*" becomes "*.[aA][*]".
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Looks only at the last path component and wants text on both sides of its last dot: "take.wav"
// passes, while ".hidden", "take." and "/my.songs/take" do not.
bool has_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* dialog = static_cast<Dialog*>(data);
  // This JSON null stands for a cancelled or closed dialog, and for an accepted one that yields no
  // local file name.
  std::string reply = "null";
  if (response == GTK_RESPONSE_ACCEPT) {
    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native));
    if (chosen != nullptr) {
      std::string path = chosen;
      g_free(chosen);
      // A save name typed without an extension gets the first one of the selected filter, or of
      // the first filter when none is selected: "mix" under a filter listing "wav" then "wave"
      // becomes "mix.wav". With no filters the name stays as typed.
      if (dialog->kind == DialogKind::Save && !has_extension(path)) {
        GtkFileFilter* selected = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(native));
        for (const auto& filter : dialog->filters) {
          if (filter.gtk == selected || selected == nullptr) {
            path += "." + filter.extensions.front();
            break;
          }
        }
      }
      reply.clear();
      json::append_string(reply, path);
    }
  }
  // Respond first, since the callback lives in the Dialog deleted below. A native chooser is not
  // owned by GTK's window list, so the reference from its creation is dropped here, along with
  // those taken on the filters.
  dialog->respond(commands::JsonReply{reply});
  g_object_unref(dialog->native);
  for (auto& filter : dialog->filters) g_object_unref(filter.gtk);
  delete dialog;
}

}  // namespace

void show_file_dialog(Shell& shell, DialogKind kind, const json::Value& options,
                      commands::Respond respond) {
  const bool save = kind == DialogKind::Save;
  const json::Value* directory =
      options.kind() == json::Value::Kind::Object ? options.as_object().find("directory") : nullptr;
  // Only a literal true in an open dialog selects folders; save dialogs ignore "directory".
  const bool folder = !save && directory != nullptr &&
                      directory->kind() == json::Value::Kind::Bool && directory->as_bool();
  if (folder) {
    // Only a folder the user picked here may be connected for voice conversion.
    respond = [respond = std::move(respond), rvc = shell.dispatcher.rvc()](commands::Answer answer) {
      // A cancelled dialog answers null, which parses to a non-string, so nothing is remembered.
      // The folder is recorded before the answer is passed on, so it is already known when the
      // page receives the path.
      if (const auto* reply = std::get_if<commands::JsonReply>(&answer)) {
        auto path = json::parse(reply->text);
        if (path.ok() && path->kind() == json::Value::Kind::String) rvc::remember_chosen_folder(rvc, path->as_string());
      }
      respond(std::move(answer));
    };
  }
  // WebDriver cannot reach a native chooser, so end-to-end tests (automation mode only) have
  // open-a-file dialogs answer a path given on the command line, through the same reply.
  if (shell.automation && !shell.automation_open_answer.empty() && !save && !folder) {
    std::string reply;
    json::append_string(reply, shell.automation_open_answer);
    respond(commands::JsonReply{reply});
    return;
  }
  // A folder answered here still passes through the wrapped reply above, so the core trusts it
  // exactly as one a user picked.
  if (shell.automation && !shell.automation_folder_answer.empty() && folder) {
    std::string reply;
    json::append_string(reply, shell.automation_folder_answer);
    respond(commands::JsonReply{reply});
    return;
  }
  const std::string default_path = text_member(options, "defaultPath");
  // Save dialogs likewise answer the dialog's default file name inside a folder the test chose.
  if (shell.automation && !shell.automation_save_folder.empty() && save) {
    // With the folder "/tmp/out", a default path of "/home/a/mix.wav" answers "/tmp/out/mix.wav".
    // Both GLib calls return new strings that must be freed here.
    char* name = g_path_get_basename(default_path.empty() ? "untitled" : default_path.c_str());
    char* path = g_build_filename(shell.automation_save_folder.c_str(), name, nullptr);
    std::string reply;
    json::append_string(reply, path);
    g_free(path);
    g_free(name);
    respond(commands::JsonReply{reply});
    return;
  }
  // From here respond belongs to the Dialog; the moved-from parameter must not be called again.
  auto* dialog = new Dialog{nullptr, kind, read_filters(options), std::move(respond)};
  const std::string title = text_member(options, "title");
  dialog->native = gtk_file_chooser_native_new(
      title.c_str(), shell.window,
      save     ? GTK_FILE_CHOOSER_ACTION_SAVE
      : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
               : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog->native);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Exports never replace a file (the core refuses one that exists), so their dialog must not
  // offer to; a session save keeps GTK's replace question.
  const json::Value* confirm =
      options.kind() == json::Value::Kind::Object ? options.as_object().find("overwriteConfirmation") : nullptr;
  // Asking is the default: only an explicit false turns the question off, while a missing or
  // non-boolean value keeps it.
  const bool ask_to_replace = confirm == nullptr || confirm->kind() != json::Value::Kind::Bool || confirm->as_bool();
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, ask_to_replace ? TRUE : FALSE);
  for (auto& filter : dialog->filters) {
    filter.gtk = gtk_file_filter_new();
    // A new filter starts with a floating reference that the chooser would otherwise claim;
    // sinking it first gives the Dialog its own, which on_response's unref balances.
    g_object_ref_sink(filter.gtk);
    gtk_file_filter_set_name(filter.gtk, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(filter.gtk, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter.gtk);
  }
  if (!default_path.empty()) {
    // An existing folder is just opened. For a save the path is split, because the file may not
    // exist yet and its name is only a suggestion; a bare "mix.wav" sets the name and leaves the
    // folder to GTK. For an open dialog the file itself is preselected.
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    } else if (save) {
      char* folder = g_path_get_dirname(default_path.c_str());
      char* name = g_path_get_basename(default_path.c_str());
      if (g_path_is_absolute(default_path.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(folder);
      g_free(name);
    } else {
      gtk_file_chooser_set_filename(chooser, default_path.c_str());
    }
  }
  // Connected before the chooser is shown so no response is missed. on_response deletes the
  // Dialog, so nothing may use it once a response has arrived.
  g_signal_connect(dialog->native, "response", G_CALLBACK(on_response), dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog->native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog->native));
}

}  // namespace pelmora::shell
