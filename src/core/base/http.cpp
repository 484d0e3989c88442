/*
 * Fetches one URL with libcurl, blocking until the transfer ends, and hands the result over as a
 * Reply or an HttpError. Get sets up a fresh handle, then curl calls Collect for the pieces of the
 * body, which go through a Sink straight into the Reply. IsPlainHost stands apart from this and
 * only checks text.
 */
#include "core/base/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace Tarrow::Core::Http {

namespace {

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
    std::string* body;
    size_t max;
    bool overflow = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    const size_t n = size * count;
    // Subtracting cannot wrap, since the body never grows past max. With max 10 and 8 bytes held,
    // 2 more fit and 3 are refused.
    if (n > sink.max - sink.body->size()) {
        // Tells Get why the transfer stopped; curl itself reports only a write error.
        sink.overflow = true;
        return 0;  // aborts the transfer
    }
    sink.body->append(data, n);
    return n;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

Reply Get(const std::string& url, const Options& options) {
    GlobalInit();
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) throw HttpError("the HTTP client could not be set up");
    CURL* c = curl.get();
    Reply reply;
    Sink sink{&reply.Body, options.MaxBody};
    char error[CURL_ERROR_SIZE] = {};
    const long timeout = static_cast<long>(options.Timeout.count());

    // The chain stops at the first option refused, so no request goes out with a check missing. A
    // time-out of 0 would mean no limit to curl, hence at least 1 ms. The size option acts on an
    // announced length; Collect counts what really comes.
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout > 0 ? timeout : 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.MaxBody)) ==
                  CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    if (ok && !options.CaFile.empty())
        ok = curl_easy_setopt(c, CURLOPT_CAINFO, options.CaFile.c_str()) == CURLE_OK;
    if (!ok) throw HttpError("the HTTP client could not be set up");

    const CURLcode rc = curl_easy_perform(c);
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) throw HttpError("the answer is larger than allowed");
    if (rc != CURLE_OK) throw HttpError(error[0] ? error : curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.Status);
    return reply;
}

bool IsPlainHost(std::string_view s) {
    const size_t colon = s.find(':');
    const std::string_view host = s.substr(0, colon);
    if (host.empty()) return false;
    for (char ch : host) {
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (!letter && !IsDigit(ch) && ch != '.' && ch != '-') return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = s.substr(colon + 1);
    // Five digits at most keep value within 99999, far from overflow. A second colon fails the
    // digit test below.
    if (port.empty() || port.size() > 5) return false;
    long value = 0;
    for (char ch : port) {
        if (!IsDigit(ch)) return false;
        value = value * 10 + (ch - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace Tarrow::Core::Http
