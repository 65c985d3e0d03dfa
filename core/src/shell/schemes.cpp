/*
 * Serves the embedded page files and carries commands from the page to the core over two WebKit
 * URI schemes. An IPC request passes the gate first, then its body is read in chunks on the main
 * loop, and run_call hands the finished call to a facility or to the dispatcher. The answer may
 * come from another thread, so the responder posts it back to the main loop, where finish_answer
 * turns it into an HTTP-like response. A PendingCall owns the request while its body is read, and
 * the responder holds a reference of its own after that.
 */
#include "shell/schemes.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/facilities.hpp"
#include "shell/ipc_gate.hpp"
#include "shell/page_files.hpp"

namespace pelmora::shell {
namespace {

using commands::Answer;
using commands::Bytes;

// The most one read may return, not a limit on the whole body.
constexpr gsize READ_CHUNK_BYTES = 1 << 20;

GInputStream* stream_of(SharedBytes bytes) {
  // The reply is handed to WebKit without a copy: the GBytes holds a share of the buffer.
  auto* held = new SharedBytes(std::move(bytes));
  // The heap-held share is deleted when the last reference to the GBytes goes, which keeps the
  // buffer alive for as long as WebKit reads it.
  GBytes* data = g_bytes_new_with_free_func(
      (*held)->data(), (*held)->size(), [](gpointer p) { delete static_cast<SharedBytes*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  // The stream has its own reference by now.
  g_bytes_unref(data);
  return stream;
}

SharedBytes bytes_of(std::string_view text) { return std::make_shared<const Bytes>(text.begin(), text.end()); }

// Every answer of both schemes ends here. The body must not be null; an empty answer passes an
// empty buffer.
void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type,
            SharedBytes body, std::initializer_list<std::pair<const char*, std::string>> extra) {
  // Taken before the body is moved into the stream.
  const auto size = static_cast<gint64>(body->size());
  auto* stream = stream_of(std::move(body));
  auto* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // Setting the headers replaces the content type, so it goes in with them.
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name, value.c_str());
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  finish(request, 404, "text/plain", bytes_of("Not found"), {});
}

// pelmora://localhost/<path>: the embedded page files.
void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path != nullptr && raw_path[0] != '\0' ? raw_path : "/";
  // The rewrite comes before the lookup, so "/" gets both the file and the policy of
  // "/index.html".
  if (path == "/") path = "/index.html";
  const PageFile* file = find_page_file(path);
  if (file == nullptr) return finish_not_found(request);
  auto bytes = unpack(*file);
  // A file that fails to unpack is answered like a missing one.
  if (!bytes) return finish_not_found(request);
  finish(request, 200, file->mime, std::make_shared<const Bytes>(std::move(*bytes)),
         {{"Content-Security-Policy", std::string(page_policy(path))},
          {"X-Content-Type-Options", "nosniff"},
          {"Cache-Control", "no-store"}});
}

// Everything of one IPC request between its arrival and its answer. Holds the request so it
// outlives the page's interest in it; finished only on the main loop.
struct PendingCall {
  Shell* shell;
  WebKitURISchemeRequest* request;
  GInputStream* body = nullptr;
  commands::Call call;
  Bytes received;
  // False when the page marked the body as raw bytes; run_call then passes it on without making it
  // JSON text.
  bool json_payload = true;

  // Gives back the body stream, if there was one, and the reference that on_ipc_request took.
  ~PendingCall() {
    if (body != nullptr) g_object_unref(body);
    g_object_unref(request);
  }
};

// Maps each kind of answer to a status and an x-pelmora-reply value. AppError and Rejection both
// give 400, so the page tells them apart by that header, which its script can read only because
// the response exposes it.
void finish_answer(WebKitURISchemeRequest* request, Answer answer) {
  const std::string origin(PAGE_ORIGIN);
  struct Visitor {
    WebKitURISchemeRequest* request;
    const std::string& origin;
    void send(int status, std::string_view type, std::string_view kind, SharedBytes body) const {
      finish(request, status, type, std::move(body),
             {{"Access-Control-Allow-Origin", origin},
              {"Access-Control-Expose-Headers", "x-pelmora-reply"},
              {"x-pelmora-reply", std::string(kind)}});
    }
    void operator()(commands::JsonReply& reply) const {
      send(200, "application/json", "json", bytes_of(reply.text));
    }
    void operator()(SharedBytes& bytes) const {
      send(200, "application/octet-stream", "bytes", std::move(bytes));
    }
    void operator()(AppError& error) const {
      send(400, "application/json", "error", bytes_of(commands::error_text(error)));
    }
    void operator()(commands::Rejection& rejection) const {
      send(400, "text/plain", "rejected", bytes_of(rejection.text));
    }
  };
  // The answer is passed as an lvalue so that the visitor can move the byte buffer out of it.
  std::visit(Visitor{request, origin}, answer);
}

// Answers arrive on any thread; the request is finished on the main loop, and its reference
// is given back there only. An answer that comes after the loop has ended is dropped, and the
// reference is left to the process's end.
commands::Respond responder_for(const std::shared_ptr<MainLoopGate>& main_loop,
                                WebKitURISchemeRequest* request) {
  // This reference is given back by the posted work, so a responder must be called once: a second
  // call would finish the request again and release a reference it does not hold.
  g_object_ref(request);
  return [main_loop, request](Answer answer) {
    main_loop->post([request, answer = std::move(answer)]() mutable {
      finish_answer(request, std::move(answer));
      g_object_unref(request);
    });
  };
}

commands::Headers read_headers(WebKitURISchemeRequest* request) {
  commands::Headers headers;
  SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
  if (sent == nullptr) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, sent);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string key(name);
    // Header names ignore case, and lookups here use lower case. The lambda takes unsigned char
    // because tolower is undefined for negative values.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    headers[key] = value;
  }
  return headers;
}

// Owns the pending call and frees it on return, while the command may still be running. That is
// why the call is moved out and the responder holds its own reference to the request.
void run_call(std::unique_ptr<PendingCall> pending) {
  auto& call = pending->call;
  if (pending->json_payload) {
    call.payload = commands::JsonArgs{std::string(pending->received.begin(),
                                                  pending->received.end())};
  } else {
    call.payload = std::move(pending->received);
  }
  // This header only describes the transport and has been read into json_payload by now, so
  // commands do not see it.
  call.headers.erase("x-pelmora-payload");
  auto respond = responder_for(pending->shell->main_loop, pending->request);
  if (is_facility(call.name)) {
    run_facility(*pending->shell, std::move(call), std::move(respond));
    return;
  }
  // Copied first, because dispatch takes the call by move and the name is needed for the
  // rejection.
  const std::string name = call.name;
  // The responder is passed without a move, so it can still be used when no command has this name.
  if (!pending->shell->dispatcher.dispatch(std::move(call), respond)) {
    respond(commands::Rejection{commands::unknown_command_text(name)});
  }
}

void read_more(std::unique_ptr<PendingCall> pending);

// Takes back the ownership that read_more released. Each way out either passes the pending call on
// or lets it be freed here.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (chunk == nullptr) {
    respond_now(pending->request, commands::Rejection{"The request body could not be read."});
    g_clear_error(&error);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  // An empty chunk marks the end of the body. A body of 2.5 MiB takes at least three reads with
  // data, then this one.
  if (size == 0) {
    g_bytes_unref(chunk);
    run_call(std::move(pending));
    return;
  }
  pending->received.insert(pending->received.end(), bytes, bytes + size);
  g_bytes_unref(chunk);
  read_more(std::move(pending));
}

void read_more(std::unique_ptr<PendingCall> pending) {
  // Fetched before the call below, since arguments may be evaluated in any order and release()
  // empties the pointer.
  GInputStream* body = pending->body;
  g_input_stream_read_bytes_async(body, READ_CHUNK_BYTES, G_PRIORITY_DEFAULT, nullptr,
                                  on_body_read, pending.release());
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto headers = read_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The view is compared by pointer with the shell's own. A missing method counts as GET.
  const IpcGate gate = ipc_gate(webkit_uri_scheme_request_get_web_view(request) == shell->view,
                                method != nullptr ? method : "GET", headers);
  if (gate == IpcGate::Forbidden) {
    finish(request, 403, "text/plain", bytes_of("Forbidden"), {});
    return;
  }
  if (gate == IpcGate::Preflight) {
    // Lets the page's origin send POST with any header names; the browser may reuse this answer
    // for 600 seconds, or ten minutes.
    finish(request, 204, "text/plain", bytes_of(""),
           {{"Access-Control-Allow-Origin", std::string(PAGE_ORIGIN)},
            {"Access-Control-Allow-Methods", "POST"},
            {"Access-Control-Allow-Headers", "*"},
            {"Access-Control-Max-Age", "600"}});
    return;
  }
  if (gate == IpcGate::MethodNotAllowed) {
    finish(request, 405, "text/plain", bytes_of("Method not allowed"), {});
    return;
  }
  // Keeps the request alive after this handler returns, since the body is read on later turns of
  // the loop.
  g_object_ref(request);
  auto pending = std::make_unique<PendingCall>();
  pending->shell = shell;
  pending->request = request;
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The command name is the path without its leading slash and with escapes decoded: "/a%20b"
  // gives "a b". A malformed escape gives null, which becomes an empty name.
  char* name = g_uri_unescape_string(path != nullptr && path[0] == '/' ? path + 1 : "", nullptr);
  pending->call.name = name != nullptr ? name : "";
  g_free(name);
  const auto payload = headers.find("x-pelmora-payload");
  // Only the exact value "bytes" selects a binary payload; a missing header or another value means
  // JSON.
  pending->json_payload = payload == headers.end() || payload->second != "bytes";
  // Moved only after the lookup, whose iterator points into these headers.
  pending->call.headers = std::move(headers);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // Without a body the call runs at once with an empty payload.
  if (body == nullptr) {
    run_call(std::move(pending));
    return;
  }
  pending->body = body;  // transfer full
  read_more(std::move(pending));
}

}  // namespace

void respond_now(WebKitURISchemeRequest* request, commands::Answer answer) {
  finish_answer(request, std::move(answer));
}

// The handlers keep a pointer to the shell, so it must outlive their use by the context.
void register_schemes(Shell& shell, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(PAGE_SCHEME).c_str(),
                                         on_page_request, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(IPC_SCHEME).c_str(),
                                         on_ipc_request, &shell, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  for (auto scheme : {PAGE_SCHEME, IPC_SCHEME}) {
    const std::string name(scheme);
    // Secure keeps WebKit from treating these schemes as insecure content; CORS-enabled lets the
    // page at one scheme send requests to the other.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace pelmora::shell
