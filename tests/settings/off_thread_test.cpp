#include "settings/off_thread.h"

#include <glibmm/exceptionhandler.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/main_loop.h"

namespace {

using namespace std::chrono_literals;

TEST(OffThread, HandsEachResultToItsCallbackOnTheMainLoopsThreadInTheOrderTheWorksEnd) {
    vesk::OffThread<int> works;
    std::vector<int> results;
    std::vector<std::thread::id> threads;
    // The slower work starts first, and ends last.
    for (const int result : {2, 1})
        works.run(
            [result] {
                std::this_thread::sleep_for(result * 150ms);
                return result;
            },
            [&](int answer) {
                results.push_back(answer);
                threads.push_back(std::this_thread::get_id());
            });
    EXPECT_TRUE(results.empty());  // never from within run()
    ASSERT_TRUE(vesk::test::run_until([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
    for (const auto thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

// Its owner goes (a dialog closed, a watch restarted) while a keyring holds the work: the
// owner's thread goes on at once, and the late result reaches nobody.
TEST(OffThread, GoesWithoutWaitingForAWorkStillRunningWhoseResultThenReachesNobody) {
    std::atomic<bool> ended = false;
    bool called = false;
    auto works = std::make_unique<vesk::OffThread<int>>();
    works->run(
        [&ended] {
            std::this_thread::sleep_for(600ms);
            ended = true;
            return 1;
        },
        [&called](int) { called = true; });
    const auto before = std::chrono::steady_clock::now();
    works.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);
    ASSERT_TRUE(vesk::test::run_until([&] { return ended.load(); }));
    vesk::test::run_for(100ms);  // the result's turn of the loop
    EXPECT_FALSE(called);
}

TEST(OffThread, ACallbackThatThrowsGoesToTheHandlerAndTheOtherResultsStillCome) {
    int handled = 0;
    auto handler = Glib::add_exception_handler([&handled] {
        try {
            throw;
        } catch (const std::runtime_error&) {
            ++handled;
        }
    });
    vesk::OffThread<int> works;
    int answered = 0;
    works.run([] { return 1; }, [](int) { throw std::runtime_error("the window shows this"); });
    works.run([] { return 2; }, [&answered](int answer) { answered = answer; });
    ASSERT_TRUE(vesk::test::run_until([&] { return handled == 1 && answered == 2; }));
    handler.disconnect();
}

}  // namespace
