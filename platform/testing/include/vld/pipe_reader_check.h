#pragma once
// A reader a user points at a named pipe with no writer must refuse it at once: one that opens
// the pipe waits for good. ReturnsOnAPipe runs the read on another thread and waits for it to
// come back; should it not come back within the bound, the pipe is given a writer that goes at
// once, so the reader sees an end of file and the test fails instead of hanging.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

namespace vld::testing {

template <class Read>
bool ReturnsOnAPipe(const std::filesystem::path& pipe, Read&& read,
                    std::chrono::seconds bound = std::chrono::seconds(20)) {
    std::future<void> done = std::async(std::launch::async, std::forward<Read>(read));
    if (done.wait_for(bound) == std::future_status::ready) {
        done.get();
        return true;
    }
    // Opening for writing succeeds only while the reader holds its end; each writer that comes
    // and goes ends one wait of the reader (its open, then its read).
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    done.get();
    return false;
}

}  // namespace vld::testing
