#pragma once
// A full disk for tests, shared by the core and the application tests.

namespace Tarrow::Test {

// Limits the size of any file this process writes, for its lifetime, as a full disk would:
// a write past `bytes` fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long before_ = 0;
    void (*handler_)(int) = nullptr;
};

}  // namespace Tarrow::Test
