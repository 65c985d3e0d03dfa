#pragma once
// The application's constant context: identity, the one window, the page's security policy
// and the updater's settings. Every value is fixed when the program is built.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::shell {

inline constexpr std::string_view PRODUCT_NAME = "Pelmora";
inline constexpr std::string_view PACKAGE_NAME = "pelmora";
inline constexpr std::string_view IDENTIFIER = "local.pelmora.app";
inline constexpr std::string_view WINDOW_LABEL = "main";
inline constexpr std::string_view WINDOW_TITLE = "Pelmora v" PELMORA_VERSION " \u2014 Early Preview";
inline constexpr int WINDOW_WIDTH = 1180;
inline constexpr int WINDOW_HEIGHT = 900;
inline constexpr int WINDOW_MIN_WIDTH = 720;
inline constexpr int WINDOW_MIN_HEIGHT = 600;

inline constexpr std::string_view PAGE_SCHEME = "pelmora";
inline constexpr std::string_view PAGE_ORIGIN = "pelmora://localhost";
inline constexpr std::string_view PAGE_ENTRY = "pelmora://localhost/index.html";
inline constexpr std::string_view IPC_SCHEME = "ipc";
inline constexpr std::string_view IPC_ORIGIN = "ipc://localhost";

inline constexpr std::string_view PRODUCTION_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src ipc: ipc://localhost ws://127.0.0.1:*; object-src 'none'; base-uri 'self'; "
    "frame-src 'none'; media-src blob:";
inline constexpr std::string_view DEVELOPMENT_POLICY =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src ipc: ipc://localhost ws://127.0.0.1:* "
    "http://127.0.0.1:1420 ws://127.0.0.1:1420; object-src 'none'; base-uri 'self'; "
    "frame-src 'none'; media-src blob:";
// The phone page alone compiles WebAssembly (its engine), and its engine worker and offline
// worker fetch the page's own files; the desktop page keeps the stricter policy.
inline constexpr std::string_view PHONE_POLICY =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self' ipc: ipc://localhost ws://127.0.0.1:*; object-src 'none'; base-uri 'self'; "
    "frame-src 'none'; media-src blob:";

#ifdef PELMORA_DEVELOPMENT_BUILD
inline constexpr std::string_view CONTENT_SECURITY_POLICY = DEVELOPMENT_POLICY;
#else
inline constexpr std::string_view CONTENT_SECURITY_POLICY = PRODUCTION_POLICY;
#endif

// The policy sent with a page file: the phone page's own files (its page, its folder, its
// offline worker and its engine worker's bundle) get the phone policy.
constexpr std::string_view page_policy(std::string_view path) {
  const bool phone = path == "/phone.html" || path == "/sw-phone.js" || path.starts_with("/phone/") ||
                     path.starts_with("/assets/engine.worker-");
  return phone ? PHONE_POLICY : CONTENT_SECURITY_POLICY;
}

// A release is one executable: anything larger is not one, and is refused before it can fill
// the memory. A server that sends nothing for this long has gone away.
inline constexpr std::uint64_t UPDATE_SIZE_CAP_BYTES = 256ull << 20;  // 256 MiB
inline constexpr std::uint64_t UPDATE_STALL_SECONDS = 30;

struct UpdaterSettings {
  std::string endpoint;  // HTTPS, path ending "/downloads/pelmora/latest.json"
  std::string pubkey;    // base64 of the two-line minisign public-key text
  bool require_signed_version = true;
  std::string ca_file;   // extra trusted certificate authority (automated tests only)
  std::uint64_t size_cap_bytes = UPDATE_SIZE_CAP_BYTES;
  std::uint64_t stall_seconds = UPDATE_STALL_SECONDS;
};

struct AppContext {
  UpdaterSettings updater;
};

// Built on a thread of its own with an 8 MiB stack; see application.cpp.
AppContext build_context();

}  // namespace pelmora::shell
