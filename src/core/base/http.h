#pragma once
// The one HTTP request the program makes: a GET over HTTPS with certificate checks, a time-out
// and a cap on the body, following no redirect.

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Tarrow::Core::Http {

struct Reply {
    long Status = 0;
    std::string Body;
};

struct Options {
    std::chrono::milliseconds Timeout{15000};  // for the whole request, connection included
    size_t MaxBody = size_t(4) << 20;          // a longer body fails the request
    std::string CaFile;                        // certificates trusted instead of the system's (tests)
};

// No answer came: no connection, a failed certificate check, the time-out, a body over the cap.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One GET of an https address; any status that arrives is returned. Throws HttpError.
Reply Get(const std::string& url, const Options& options);

// Whether the text is a plain host (letters, digits, dots, hyphens) with an optional ":port",
// so that putting it between "https://" and a path cannot change what is requested.
bool IsPlainHost(std::string_view hostAndPort);

}  // namespace Tarrow::Core::Http
