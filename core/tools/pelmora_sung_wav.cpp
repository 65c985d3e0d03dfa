// pelmora-sung-wav: writes a synthetic sung phrase as a 16-bit mono 44.1 kHz WAV, for tests
// that need a real file on disk (the desktop end-to-end suite imports one through the app).
// Usage: pelmora-sung-wav --output=FILE [--seconds=4] [--seed=1] [--runs]; see --help.

#include <glib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "error_line.hpp"
#include "export_write.hpp"
#include "support/synth.hpp"
#include "support/wav_fixture.hpp"

constexpr std::string_view TOOL = "pelmora-sung-wav";

// Exits with 2 when the options are refused, before anything is made, with 1 when the file can't
// be written, and with 0 once it is there.
int main(int argc, char** argv) {
  gchar* output = nullptr;
  double seconds = 4.0;
  gint64 seed = 1;
  // GLib writes through these pointers by the type named in each entry, so the variables need its
  // own types; a C++ bool would be too small for a gboolean. An option that isn't given leaves its
  // default in place.
  gboolean runs = FALSE;
  const GOptionEntry entries[] = {
      {"output", 'o', 0, G_OPTION_ARG_FILENAME, &output, "The WAV to write: an absolute path that does not exist yet", "FILE"},
      {"seconds", 's', 0, G_OPTION_ARG_DOUBLE, &seconds, "Length of the phrase, 1 to 600 (default 4)", "SECONDS"},
      {"seed", 0, 0, G_OPTION_ARG_INT64, &seed, "Seed of the phrase's notes (default 1)", "N"},
      {"runs", 0, 0, G_OPTION_ARG_NONE, &runs, "Sing fast legato runs, about five notes a second, instead of phrases", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* options = g_option_context_new(nullptr);
  g_option_context_set_summary(options, "Writes a synthetic sung phrase as a 16-bit mono 44.1 kHz WAV.");
  g_option_context_add_main_entries(options, entries, nullptr);
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(options, &argc, &argv, &error);
  g_option_context_free(options);
  // The order matters: `error` is set only when parsing failed, so its message may be read only in
  // the first branch. GLib removes the options it knows from argv, so anything beyond the program
  // name is a stray argument. The range of seconds is tested in negated form so that NaN is
  // refused too.
  const char* problem = !parsed                                 ? error->message
                        : argc > 1                              ? "takes no arguments besides its options"
                        : output == nullptr                     ? "--output is required"
                        : !(seconds >= 1.0 && seconds <= 600.0) ? "--seconds must be between 1 and 600"
                        : seed < 0                              ? "--seed must not be negative"
                                                                : nullptr;
  if (problem != nullptr) {
    // Must come before the error is freed, because `problem` may point into its message.
    pelmora::write_error_line(std::string(problem) + " (see --help)", TOOL);
    if (error != nullptr) g_error_free(error);
    g_free(output);
    return 2;
  }
  using namespace pelmora;
  // The casts keep the seed's value, since negative seeds were refused above.
  const auto notes = runs ? synth::runs(seconds, static_cast<std::uint64_t>(seed)) : synth::song(seconds, static_cast<std::uint64_t>(seed));
  const auto audio = synth::render(notes);
  const auto bytes = wav_fixture::wav({1, false, 1, audio.sample_rate, 16}, audio.interleaved);
  constexpr std::string_view WAV[] = {"wav"};
  // Nothing here can cancel the write; the flag only fills the parameter.
  const CancelFlag never;
  const auto written = export_write::write_export_file(output, bytes, WAV, never);
  if (!written.ok()) write_error_line(written.error().message, TOOL);
  // GLib allocated the path for this program, so it is released here, after its last use in the
  // write.
  g_free(output);
  return written.ok() ? 0 : 1;
}
