/*
 * Runs one blocking GET per call on a fresh curl handle, with a Transfer on the caller's stack
 * linking curl's write callback to the caller's functions. Each chunk passes the length check,
 * then the cap, then the reader. A callback that stops the transfer leaves its reason in
 * Transfer::stopped, which is looked at before curl's own result code. https_get is the streamed
 * form with a reader that collects the body.
 */
#include "platform/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace vrl {
namespace {

void initialise_curl_once() {
  // Handles may be made on several threads; call_once lets one of them initialise curl while the
  // others wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// State of one request. The pointers are borrowed from https_get_streamed's arguments and handle,
// which outlive the transfer.
struct Transfer {
  CURL* handle = nullptr;
  const HttpsChunkReader* reader = nullptr;
  const HttpsLengthCheck* check_length = nullptr;
  bool length_checked = false;
  std::uint64_t cap = 0;
  std::uint64_t received = 0;
  std::optional<HttpsFailure> stopped;
};

std::string body_cap_text(std::uint64_t cap) {
  return "response body exceeds the limit of " + std::to_string(cap) + " bytes";
}

// Asks the caller's length check once; false when it stopped the transfer.
bool length_accepted(Transfer& transfer) {
  // Without a check, or once it has been asked, the answer is yes, so this can be called for every
  // chunk and again at the end.
  if (!transfer.check_length || !*transfer.check_length || transfer.length_checked) return true;
  transfer.length_checked = true;
  // curl reports -1 for an unknown length, which is passed on as an empty optional; an announced 0
  // stays a real 0.
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  std::optional<std::uint64_t> length;
  if (announced >= 0) length = static_cast<std::uint64_t>(announced);
  if (auto refused = (*transfer.check_length)(length)) {
    transfer.stopped = HttpsFailure{HttpsFailureKind::stopped_by_reader, std::move(*refused)};
    return false;
  }
  return true;
}

std::size_t on_body_chunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Returning the length handed in means success to curl, so 0 is no error here.
  if (length == 0) return 0;
  if (!length_accepted(transfer)) return CURL_WRITEFUNC_ERROR;
  // A chunk that would cross the cap is refused whole. With a cap of 10 and 8 bytes received, 2
  // more are accepted, while 3 stop the transfer before the reader sees them.
  if (transfer.received + length > transfer.cap) {
    transfer.stopped = HttpsFailure{HttpsFailureKind::body, body_cap_text(transfer.cap)};
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.received += length;
  if (auto refused = (*transfer.reader)(std::string_view(data, length))) {
    transfer.stopped = HttpsFailure{HttpsFailureKind::stopped_by_reader, std::move(*refused)};
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

long whole_seconds_at_least_one(std::chrono::milliseconds duration) {
  // curl takes whole seconds here and treats 0 as no stall limit. 2500 ms becomes 2, and 400 ms
  // would become 0 but is raised to 1.
  return std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(duration).count()));
}

// Whether a final (not redirecting) response had begun when the transfer
// failed: then the failure belongs to the body, else to reaching the server.
bool final_response_began(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Status 0 means no response arrived. A failure after 302 therefore counts as not reaching the
  // server, one after 200 as a broken body.
  return status != 0 && !(status >= 300 && status < 400);
}

bool configure(CURL* handle, std::string_view url, const HttpsSettings& settings, Transfer& transfer,
               char* error_text) {
  // A string_view need not end in a null character, which curl requires. curl copies the URL, so
  // this string may go when the function returns; error_text and transfer are kept as pointers and
  // belong to the caller.
  const std::string url_text(url);
  const bool ok =
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_URL, url_text.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count())) ==
          CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, whole_seconds_at_least_one(settings.stall_limit)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_limit.count())) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.body_cap)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_chunk) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (!ok) return false;
  if (settings.trusted_authorities_file.empty()) return true;
  // Only the given authorities: the built-in folder of the system's is dropped.
  return curl_easy_setopt(handle, CURLOPT_CAINFO, settings.trusted_authorities_file.c_str()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK;
}

std::string failure_text(CURLcode code, const char* error_text) {
  // curl does not fill the buffer for every failure; when it is still empty, the general text for
  // the code is used.
  return error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
}

}  // namespace

std::expected<long, HttpsFailure> https_get_streamed(std::string_view url, const HttpsSettings& settings,
                                                     const HttpsChunkReader& reader) {
  // The empty function stands for no length check.
  return https_get_streamed(url, settings, reader, HttpsLengthCheck());
}

std::expected<long, HttpsFailure> https_get_streamed(std::string_view url, const HttpsSettings& settings,
                                                     const HttpsChunkReader& reader,
                                                     const HttpsLengthCheck& check_length) {
  initialise_curl_once();
  std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(HttpsFailure{HttpsFailureKind::setup, "could not create an HTTPS client"});
  Transfer transfer;
  transfer.handle = handle.get();
  transfer.reader = &reader;
  transfer.check_length = &check_length;
  transfer.cap = settings.body_cap;
  char error_text[CURL_ERROR_SIZE] = {};
  if (!configure(handle.get(), url, settings, transfer, error_text)) {
    return std::unexpected(HttpsFailure{HttpsFailureKind::setup, "could not configure the HTTPS client"});
  }

  const CURLcode code = curl_easy_perform(handle.get());
  // Comes first because curl reports a stop by the callback only as a write error, which would
  // hide the actual reason.
  if (transfer.stopped) return std::unexpected(std::move(*transfer.stopped));
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK) {
    // An empty body never reaches on_body_chunk, so the length check is asked here instead. After
    // a body with chunks it has already been asked and this passes.
    if (!length_accepted(transfer)) return std::unexpected(std::move(*transfer.stopped));
    return status;
  }
  // CURLOPT_FAILONERROR turns a status of 400 or above into this code. The URL named is the one
  // reached after redirects, which may differ from the one requested.
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    const char* final_url = nullptr;
    curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &final_url);
    return std::unexpected(HttpsFailure{
        HttpsFailureKind::error_status,
        "HTTP status " + std::to_string(status) + " from " + (final_url ? std::string(final_url) : std::string(url))});
  }
  // curl itself refused the body for its size, for instance by its announced length before any
  // chunk was delivered. The text is the same as when on_body_chunk counts past the cap.
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(HttpsFailure{HttpsFailureKind::body, body_cap_text(settings.body_cap)});
  }
  // Every other fault is told apart by when it happened.
  const HttpsFailureKind kind =
      final_response_began(handle.get()) ? HttpsFailureKind::body : HttpsFailureKind::no_response;
  return std::unexpected(HttpsFailure{kind, failure_text(code, error_text)});
}

std::expected<HttpsResponse, HttpsFailure> https_get(std::string_view url, const HttpsSettings& settings) {
  HttpsResponse response;
  // This reader never stops the transfer, so the body's size is bounded by settings.body_cap
  // alone. If the transfer fails midway, the part collected so far is dropped.
  const HttpsChunkReader append = [&response](std::string_view chunk) -> std::optional<std::string> {
    response.body.append(chunk);
    return std::nullopt;
  };
  auto status = https_get_streamed(url, settings, append);
  if (!status) return std::unexpected(std::move(status.error()));
  response.status = *status;
  return response;
}

}  // namespace vrl
