/*
 * Carries an update through four calls: check reads the feed and stores a release under a number,
 * download fetches and verifies its file, install writes the verified bytes over the executable,
 * and release forgets the number. Network work runs on threads of its own, while install and
 * release work on the caller's thread. One mutex guards the release table, the thread list and the
 * verified bytes; it is not held during a transfer or while the program file is written. Stopping
 * raises a flag that the transfers poll, then joins the threads.
 */
#include "shell/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <thread>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "shell/minisign.hpp"
#include "shell/shell.hpp"

namespace pelmora::shell {
namespace {

#if defined(__x86_64__)
// The name this build looks up under "platforms" in the feed; a feed without it ends the check
// with a rejection.
constexpr std::string_view PLATFORM = "linux-x86_64";
#elif defined(__aarch64__)
constexpr std::string_view PLATFORM = "linux-aarch64";
#else
constexpr std::string_view PLATFORM = "linux-unknown";
#endif

using Bytes = std::vector<std::uint8_t>;

// Joins the failed action and its cause, as in "Could not check for updates: no update key is
// configured".
commands::Rejection failure(std::string_view what, std::string_view why) {
  return commands::Rejection{std::string(what) + ": " + std::string(why)};
}

// What curl's callbacks share for one request. It can live on fetch's stack because
// curl_easy_perform returns only when the transfer is over.
struct Transfer {
  Bytes bytes;
  const Updater::Progress* progress = nullptr;
  CURL* curl = nullptr;
  std::uint64_t limit = 0;  // the size cap, or the announced size where it is smaller
  const std::atomic<bool>* stopping = nullptr;
  bool started = false;
  // A refusal by on_data reaches fetch as a plain write error; this flag lets fetch name the size
  // as the cause.
  bool too_large = false;
};

// An empty key leaves out the data object, as for "Finished"; a missing value is written as null,
// as for a "Started" event without a known length. A double holds whole byte counts exactly up to
// 2^53.
std::string progress_event(std::string_view event, std::string_view key, std::optional<double> value) {
  std::string text;
  json::Writer writer(text);
  writer.begin_object();
  writer.key("event");
  writer.string(event);
  if (!key.empty()) {
    writer.key("data");
    writer.begin_object();
    writer.key(key);
    if (value) {
      writer.unsigned_integer(static_cast<std::uint64_t>(*value));
    } else {
      writer.null();
    }
    writer.end_object();
  }
  writer.end_object();
  return text;
}

// Takes the body chunk by chunk on the thread that runs fetch. Returning less than the bytes
// offered makes curl fail the transfer.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // The announced length is known once the response headers are in, so the first chunk is the
  // place to read it and to send "Started" once.
  if (!transfer->started) {
    transfer->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // With a cap of 5,000, an announced 1,000 lowers the limit to 1,000, and an announced 9,000
    // leaves it at 5,000. Without an announced length curl gives -1 and the cap stays.
    if (length >= 0) transfer->limit = std::min(transfer->limit, static_cast<std::uint64_t>(length));
    if (transfer->progress != nullptr) {
      (*transfer->progress)(progress_event(
          "Started", "contentLength", length >= 0 ? std::optional<double>(double(length)) : std::nullopt));
    }
  }
  // Compares with the room left instead of adding, so no sum can overflow; the bytes held do not
  // exceed the limit, so the subtraction cannot wrap. With a limit of 1,000 and 900 held, a chunk
  // of 100 passes and one of 101 is refused before it is stored.
  if (bytes > transfer->limit - transfer->bytes.size()) {
    transfer->too_large = true;
    return 0;  // curl ends the transfer with a write error
  }
  transfer->bytes.insert(transfer->bytes.end(), data, data + bytes);
  if (transfer->progress != nullptr) {
    (*transfer->progress)(progress_event("Progress", "chunkLength", double(bytes)));
  }
  return bytes;
}

// curl calls this during a transfer even while no data arrives, and a non-zero answer aborts the
// request, so stop() can also end a stalled download.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Transfer*>(user)->stopping->load() ? 1 : 0;
}

// One HTTPS GET with certificate and host checks always on; no other protocol, even after
// a redirect. The body is bounded by the size cap and by the size the server announces.
AppResult<Bytes> fetch(const UpdaterSettings& settings, const std::string& url, long timeout_ms,
                       const Updater::Progress* progress, const std::atomic<bool>& stopping) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return AppError::make(ErrorCode::Io, "updater", "the network is unavailable");
  Transfer transfer;
  transfer.progress = progress;
  transfer.curl = curl;
  transfer.limit = settings.size_cap_bytes;
  transfer.stopping = &stopping;
  const auto stall_seconds = static_cast<long>(settings.stall_seconds);
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to name the requested host.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Sets the lowest TLS version accepted; newer ones remain possible.
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  if (!settings.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
  // Turns HTTP answers of 400 and above into curl errors, so an error page is not taken for a feed
  // or an update.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for timeouts, which do not suit requests running on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Pelmora/" PELMORA_VERSION);
  // Zero sets no limit on the total time. download passes 0, so a long transfer is ended by
  // silence and not by its duration.
  if (timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  // One stall time bounds both the connecting phase and later silence: a transfer that stays under
  // 1 byte a second for that long is given up.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, stall_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_seconds);
  // Refuses an announced size over the cap before the body arrives; on_data covers answers that
  // announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.size_cap_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // curl calls the progress function only when this is off; without it stop() could not interrupt
  // a transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  // The handle is freed before the results are judged, so each return below is covered. The error
  // text is in this function's own buffer and stays readable.
  curl_easy_cleanup(curl);
  // Tested before the general error, whose text would speak of a failed write and hide the real
  // cause.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return AppError::make(ErrorCode::Io, "updater", "the update is larger than the updater accepts");
  }
  if (code != CURLE_OK) {
    return AppError::make(ErrorCode::Io, "updater",
                          error[0] != '\0' ? std::string(error.data()) : curl_easy_strerror(code));
  }
  return std::move(transfer.bytes);
}

std::optional<std::array<unsigned long, 3>> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  std::array<unsigned long, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, parts[i]);
    if (error != std::errc() || next == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    if (i + 1 < parts.size()) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return parts;
}

// A missing member, one of another type and a value that is no object all give an empty string.
// check rejects an empty version, address or signature but lets the date and notes be empty.
std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* value =
      object.kind() == json::Value::Kind::Object ? object.as_object().find(key) : nullptr;
  return value != nullptr && value->kind() == json::Value::Kind::String ? value->as_string()
                                                                         : std::string();
}

// A release signed with requireSignedVersion must name, in its trusted comment, the version
// it was signed for, so an old signed release cannot be served as a new one.
bool states_version(std::string_view comment, std::string_view version) {
  // Whole words are compared, so "version:1.2.30" does not pass for 1.2.3. The release's version
  // lost its leading "v" in check, so the comment must name it without one.
  const std::string wanted = "version:" + std::string(version);
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    if (comment.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return false;
}

// Writes a complete file beside the target and then renames it over the target, so a failure half
// way leaves the old program in place.
AppResult<void> replace_file(const std::string& target, const Bytes& bytes) {
  const auto slash = target.rfind('/');
  // The temporary file must share the target's folder because rename does not work across file
  // systems.
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  std::string temporary = folder + "/.pelmora-update-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return AppError::make(ErrorCode::Io, "updater", "the program's folder is not writable");
  std::size_t written = 0;
  // write may accept fewer bytes than asked, so the loop continues from there; an error leaves the
  // total short, which the size comparison below catches.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // mkstemp gives access to the owner alone and no execute permission, so the mode is set before
  // the rename. Syncing first keeps a power loss from leaving the program's name on an incomplete
  // file.
  const bool ok = written == bytes.size() && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
  ::close(fd);
  if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return AppError::make(ErrorCode::Io, "updater", "the program file could not be replaced");
  }
  // The rename is a change to the folder, so the folder is synced as well. A failure here is not
  // reported, since the replacement has already happened.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

std::optional<bool> newer_version(std::string_view candidate, std::string_view current) {
  const auto a = parse_version(candidate);
  const auto b = parse_version(current);
  if (!a || !b) return std::nullopt;
  // Arrays compare number by number from the left, so 1.10.0 is newer than 1.9.5, which a text
  // comparison would get wrong. Equal versions give false.
  return *a > *b;
}

Updater::Updater(UpdaterSettings settings, std::string current_version, std::string executable)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      executable_(std::move(executable)) {
  // Runs before this object's threads exist, so that curl's global set-up does not first happen on
  // several of them at once.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

// The threads use the members through this, so they must end before the members are destroyed.
Updater::~Updater() { stop(); }

void Updater::start(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back(std::move(work));
}

void Updater::stop() {
  stopping_ = true;
  std::vector<std::thread> threads;
  {
    // The list is moved out under the lock and joined without it: a worker may need this mutex to
    // store its result, and joining while holding it would wait for ever. A second call finds the
    // list empty.
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
}

// Shares ownership, so a running download keeps its release alive even when release() erases the
// number meanwhile.
std::shared_ptr<Updater::Release> Updater::find(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  const auto found = releases_.find(rid);
  return found == releases_.end() ? nullptr : found->second;
}

// A version that is not newer is answered with null and stores nothing; a newer one is answered
// with the number the later calls need.
void Updater::check(long timeout_ms, commands::Respond respond) {
  start([this, timeout_ms, respond = std::move(respond)] {
    constexpr std::string_view WHAT = "Could not check for updates";
    if (settings_.pubkey.empty()) return respond(failure(WHAT, "no update key is configured"));
    auto feed = fetch(settings_, settings_.endpoint, timeout_ms, nullptr, stopping_);
    if (!feed.ok()) return respond(failure(WHAT, feed.error().message));
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(feed->data()), feed->size()));
    if (!parsed.ok() || parsed->kind() != json::Value::Kind::Object) {
      return respond(failure(WHAT, "the update feed is not valid JSON"));
    }
    auto release = std::make_shared<Release>();
    release->version = text_member(*parsed, "version");
    if (release->version.starts_with('v')) release->version.erase(0, 1);
    const auto newer = newer_version(release->version, current_version_);
    if (!newer) return respond(failure(WHAT, "the update feed's version is not valid"));
    if (!*newer) return respond(commands::JsonReply{"null"});
    const json::Value* platforms = parsed->as_object().find("platforms");
    const json::Value* entry = platforms != nullptr && platforms->kind() == json::Value::Kind::Object
                                   ? platforms->as_object().find(PLATFORM)
                                   : nullptr;
    if (entry == nullptr) return respond(failure(WHAT, "the update is not available for this platform"));
    release->url = text_member(*entry, "url");
    // The feed wraps the signature file's text in base64. A missing or unreadable one is rejected
    // here, before a download can start.
    auto signature = minisign::decode_base64(text_member(*entry, "signature"));
    if (release->url.empty() || !signature.ok() || signature->empty()) {
      return respond(failure(WHAT, "the update feed lacks the release's address or signature"));
    }
    release->signature = std::move(*signature);
    release->date = text_member(*parsed, "pub_date");
    release->body = text_member(*parsed, "notes");
    std::uint64_t rid = 0;
    {
      // The release enters the table only when its fields are filled in; from then on only its
      // verified bytes change, under this mutex.
      std::lock_guard lock(mutex_);
      // Numbers start at 1 and are not reused, so the 0 that run_updater_call passes for a missing
      // number finds no release.
      rid = next_rid_++;
      releases_[rid] = release;
    }
    std::string reply;
    json::Writer writer(reply);
    writer.begin_object();
    writer.key("rid");
    writer.unsigned_integer(rid);
    writer.key("version");
    writer.string(release->version);
    writer.key("currentVersion");
    writer.string(current_version_);
    writer.key("date");
    writer.string(release->date);
    writer.key("body");
    writer.string(release->body);
    writer.end_object();
    respond(commands::JsonReply{reply});
  });
}

void Updater::download(std::uint64_t rid, Progress progress, commands::Respond respond) {
  auto release = find(rid);
  if (release == nullptr) return respond(commands::Rejection{"The update is no longer available."});
  start([this, release, progress = std::move(progress), respond = std::move(respond)] {
    constexpr std::string_view WHAT = "Could not download the update";
    auto bytes = fetch(settings_, release->url, 0, &progress, stopping_);
    if (!bytes.ok()) return respond(failure(WHAT, bytes.error().message));
    auto key_text = minisign::decode_base64(settings_.pubkey);
    if (!key_text.ok()) return respond(failure(WHAT, "the configured update key is not valid"));
    // The whole file is verified in memory before it is stored, so a file that fails cannot be
    // installed.
    auto verified = minisign::verify(*key_text, release->signature, *bytes);
    if (!verified.ok()) return respond(failure(WHAT, verified.error().message));
    if (settings_.require_signed_version &&
        !states_version(verified->trusted_comment, release->version)) {
      return respond(failure(WHAT, "the signature does not state the version it was signed for"));
    }
    {
      std::lock_guard lock(mutex_);
      release->verified = std::move(*bytes);
    }
    // Sent after verification, so "Finished" means a file ready to install and not just the last
    // chunk.
    progress(progress_event("Finished", "", std::nullopt));
    respond(commands::JsonReply{"null"});
  });
}

void Updater::install(std::uint64_t rid, commands::Respond respond) {
  auto release = find(rid);
  std::optional<Bytes> bytes;
  if (release != nullptr) {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the slow file write needs no lock and a repeated download cannot
    // change the bytes meanwhile.
    bytes = release->verified;
  }
  if (!bytes) return respond(commands::Rejection{"The update has not been downloaded and verified."});
  if (executable_.empty()) return respond(commands::Rejection{"The program file could not be found."});
  // rename replaces the name only: the running process keeps the old file, and the new program
  // runs from the next start.
  auto replaced = replace_file(executable_, *bytes);
  if (!replaced.ok()) return respond(failure("Could not install the update", replaced.error().message));
  respond(commands::JsonReply{"null"});
}

void Updater::release(std::uint64_t rid, commands::Respond respond) {
  {
    std::lock_guard lock(mutex_);
    // Erasing an unknown number does nothing and gets the same answer, so the call may be
    // repeated.
    releases_.erase(rid);
  }
  respond(commands::JsonReply{"null"});
}

bool run_updater_call(Shell& shell, std::string_view operation, const json::Value& options,
                      commands::Respond respond) {
  const auto& object = options.as_object();
  // Absent, non-numeric and negative values become 0, and 3.7 becomes 3. As a timeout, 0 means no
  // overall limit.
  const auto number = [&](std::string_view key) -> std::uint64_t {
    const json::Value* value = object.find(key);
    if (value == nullptr || value->kind() != json::Value::Kind::Number) return 0;
    const auto& n = value->as_number();
    return n.number_class() == json::Number::Class::Unsigned ? n.unsigned_value()
           : n.number_class() == json::Number::Class::Float && n.float_value() > 0
               ? static_cast<std::uint64_t>(n.float_value())
               : 0;
  };
  Updater& updater = *shell.updater;
  if (operation == "check") {
    updater.check(static_cast<long>(number("timeout")), std::move(respond));
  } else if (operation == "download") {
    const std::uint64_t channel = commands::channel_number(text_member(options, "progress")).value_or(0);
    // Copies of the callback share this counter, so the numbering runs on from 0 whichever copy is
    // called.
    auto index = std::make_shared<std::uint64_t>(0);
    Shell* target = &shell;
    // Messages are numbered where they are made, so the page delivers them in order.
    Updater::Progress progress = [target, main_loop = shell.main_loop, channel, index](std::string event) {
      // Progress arises on the download's thread, while the web view belongs to the GTK main
      // thread, so each message is posted there.
      main_loop->post([target, channel, at = (*index)++, event = std::move(event)] {
        send_channel(*target, channel, at, event);
      });
    };
    updater.download(number("rid"), std::move(progress), std::move(respond));
  } else if (operation == "install") {
    updater.install(number("rid"), std::move(respond));
  } else if (operation == "release") {
    updater.release(number("rid"), std::move(respond));
  } else {
    // respond has not been called here, so answering an unknown operation is left to the caller.
    return false;
  }
  return true;
}

}  // namespace pelmora::shell
