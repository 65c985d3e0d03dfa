/*
 * Splits the command line in two: the test switches go into the caller's settings, and what
 * remains is handed back for GTK. A first scan of the raw arguments looks for the automation
 * switch; without it the parser does not run and the arguments come back as they were. With it,
 * GLib parses into a temporary set of values, and those that were given overwrite the settings, so
 * the caller's defaults survive. A parse error comes back as text beside the remaining arguments.
 */
#include "shell/switches.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace pelmora::shell {
namespace {

constexpr std::string_view AUTOMATION_SWITCH = "--automation";

// The values as GLib's option parser fills them; its strings are its own allocations.
struct Values {
  // Gives the parser a place for the switch, so that it is removed from what GTK receives; the
  // decision itself comes from the scan in take_switches.
  gboolean automation = FALSE;
  gchar* open_answer = nullptr;
  gchar* save_folder = nullptr;
  gchar* folder_answer = nullptr;
  gchar* held_operation = nullptr;
  gchar* endpoint = nullptr;
  gchar* pubkey = nullptr;
  gchar* ca_file = nullptr;
  gint64 size_cap_bytes = 0;  // 0: not given
  gint64 stall_seconds = 0;   // 0: not given

  // g_free accepts null, so switches that were not given need no test. This runs on return, after
  // take_text has copied the texts.
  ~Values() {
    for (gchar* text : {open_answer, save_folder, folder_answer, held_operation, endpoint, pubkey, ca_file}) {
      g_free(text);
    }
  }
};

void take_text(std::string& into, const gchar* value) {
  if (value != nullptr) into = value;
}

// The tests shrink the download's size cap and stall time so a refusal needs no huge body.
void take_limit(std::uint64_t& into, gint64 value) {
  // Zero and negative values leave the default in place; a cast of -1 would become the largest
  // 64-bit number and lift the limit.
  if (value > 0) into = static_cast<std::uint64_t>(value);
}

}  // namespace

TakenSwitches take_switches(Switches& switches, UpdaterSettings& updater, int argc, char** argv) {
  TakenSwitches taken;
  // Copies the pointers, not the texts, so the parser can rearrange this vector while argv keeps
  // its order.
  taken.rest.assign(argv, argv + argc);
  // std::min(argc, 1) skips the program name and gives an empty range when argc is 0. The match is
  // exact: "--automation=x" does not count.
  switches.automation = std::any_of(argv + std::min(argc, 1), argv + argc,
                                    [](const char* arg) { return arg == AUTOMATION_SWITCH; });
  if (!switches.automation) {
    taken.rest.push_back(nullptr);
    return taken;
  }

  Values values;
  const GOptionEntry entries[] = {
      {"automation", 0, 0, G_OPTION_ARG_NONE, &values.automation,
       "Run under a test's automation; the switches below count only with this one", nullptr},
      {"automation-open-answer", 0, 0, G_OPTION_ARG_FILENAME, &values.open_answer,
       "The file every open-a-file dialog answers", "FILE"},
      {"automation-save-folder", 0, 0, G_OPTION_ARG_FILENAME, &values.save_folder,
       "The folder every save dialog answers, with the dialog's default file name", "FOLDER"},
      {"automation-folder-answer", 0, 0, G_OPTION_ARG_FILENAME, &values.folder_answer,
       "The folder every choose-a-folder dialog answers", "FOLDER"},
      {"automation-hold-operation", 0, 0, G_OPTION_ARG_STRING, &values.held_operation,
       "The operation (tune_audio, analyse_audio, …) that waits at its start until it is cancelled",
       "COMMAND"},
      {"updater-endpoint", 0, 0, G_OPTION_ARG_STRING, &values.endpoint,
       "The update feed to ask instead of the release feed", "URL"},
      {"updater-pubkey", 0, 0, G_OPTION_ARG_STRING, &values.pubkey,
       "The key the feed is signed with: base64 of the minisign public-key text", "KEY"},
      {"updater-ca", 0, 0, G_OPTION_ARG_FILENAME, &values.ca_file,
       "An extra certificate authority trusted for the feed and the download", "FILE"},
      {"updater-size-cap", 0, 0, G_OPTION_ARG_INT64, &values.size_cap_bytes,
       "The largest update download accepted", "BYTES"},
      {"updater-stall-seconds", 0, 0, G_OPTION_ARG_INT64, &values.stall_seconds,
       "How long an update download may receive nothing", "SECONDS"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* context = g_option_context_new(nullptr);
  g_option_context_set_summary(context, "Switches for automated tests; GTK's own pass through.");
  g_option_context_set_ignore_unknown_options(context, TRUE);
  g_option_context_add_main_entries(context, entries, nullptr);
  // The parser lowers this count as it takes arguments. For "app --automation --updater-size-cap
  // 500 --foo" it falls from 5 to 2, and the copy begins with app and --foo.
  int rest_count = argc;
  char** rest = taken.rest.data();
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(context, &rest_count, &rest, &error);
  g_option_context_free(context);
  if (!parsed) {
    // After a failed parse GLib leaves the count and the arguments unmodified, so rest still holds
    // the full command line.
    taken.problem = error->message;
    g_error_free(error);
  }
  // The parser closed the gaps of what it took; what is left of the copy is GTK's.
  taken.rest.resize(static_cast<std::size_t>(rest_count));
  taken.rest.push_back(nullptr);

  take_text(switches.open_answer, values.open_answer);
  take_text(switches.save_folder, values.save_folder);
  take_text(switches.folder_answer, values.folder_answer);
  take_text(switches.held_operation, values.held_operation);
  take_text(updater.endpoint, values.endpoint);
  take_text(updater.pubkey, values.pubkey);
  take_text(updater.ca_file, values.ca_file);
  take_limit(updater.size_cap_bytes, values.size_cap_bytes);
  take_limit(updater.stall_seconds, values.stall_seconds);
  return taken;
}

}  // namespace pelmora::shell
