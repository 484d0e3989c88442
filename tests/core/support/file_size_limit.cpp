/*
 * Lowers the process's file-size limit on construction and restores it on destruction, together
 * with the SIGXFSZ handler; nested limits must end in reverse order.
 */
#include "support/file_size_limit.h"

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace Tarrow::Test {

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    rlimit now{};
    if (getrlimit(RLIMIT_FSIZE, &now) != 0) throw std::runtime_error("getrlimit failed");
    before_ = now.rlim_cur;
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes, because an unprivileged process could not raise a lowered hard
    // limit again.
    now.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &now) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit now{};
    getrlimit(RLIMIT_FSIZE, &now);
    now.rlim_cur = before_;
    setrlimit(RLIMIT_FSIZE, &now);
    std::signal(SIGXFSZ, handler_);
}

}  // namespace Tarrow::Test
