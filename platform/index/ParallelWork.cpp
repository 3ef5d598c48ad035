#include "platform/index/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Orvanta::ParallelWork {

void forEach(int threads, size_t count, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next = 0;
    std::atomic<bool> failed = false;
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto run = [&] {
        try {
            for (size_t i; !failed && (i = next++) < count;)
                work(i);
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
    };
    // A thread is started only where it has at least a few items of its own.
    constexpr size_t ItemsPerThread = 4;
    const size_t helpers = std::min(size_t(std::max(threads, 1) - 1), count / ItemsPerThread);
    std::vector<std::thread> started;
    started.reserve(helpers);
    try {
        for (size_t t = 0; t < helpers; ++t)
            started.emplace_back(run);
    } catch (...) {
        // No thread to be had: the caller does the rest alone.
    }
    run();
    for (std::thread& t : started)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Orvanta::ParallelWork
