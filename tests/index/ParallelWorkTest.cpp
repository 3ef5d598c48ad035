// The build's encoding shares its items between threads: each item runs
// exactly once whatever the threads and the items, and a failure on any
// thread reaches the caller and stops the rest.
#include "platform/index/ParallelWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Orvanta;

TEST(ParallelWork, EveryItemRunsOnce)
{
    for (const int threads : {1, 2, 3, 8}) {
        for (const size_t count : {size_t(0), size_t(1), size_t(7), size_t(100), size_t(20000)}) {
            std::vector<std::atomic<int>> runs(count);
            std::atomic<int> elsewhere = 0;
            const std::thread::id caller = std::this_thread::get_id();
            ParallelWork::forEach(threads, count, [&](size_t i) {
                ++runs[i];
                if (std::this_thread::get_id() != caller)
                    ++elsewhere;
            });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << "item " << i << " of " << count << ", " << threads << " threads";
            if (threads == 1)
                EXPECT_EQ(elsewhere.load(), 0) << count;
        }
    }
}

TEST(ParallelWork, FailureOnAnyThreadReachesTheCallerAndStopsTheRest)
{
    for (const int threads : {1, 2, 4}) {
        for (const size_t failing : {size_t(0), size_t(5), size_t(399)}) {
            std::atomic<size_t> started = 0;
            const auto work = [&](size_t i) {
                ++started;
                if (i == failing)
                    throw std::runtime_error("item " + std::to_string(i));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            };
            try {
                ParallelWork::forEach(threads, 400, work);
                ADD_FAILURE() << "no failure reached the caller, " << threads << " threads";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "item " + std::to_string(failing));
            }
            // Items in hand when it failed may finish; no thread takes more.
            EXPECT_LE(started.load(), failing + 1 + size_t(threads) * 2) << threads << " threads";
        }
    }
}
