// Signals during a wait for a reply: a wait cut short by a signal goes on for
// what is left of the same deadline only, so a silent device under a stream
// of signals still ends the reading on its deadline.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeDevice.h"
#include "LinkProbe.h"
#include "IdTCPClient.h"

namespace {

void Ignore(int) {}

// Sends SIGALRM to one thread every 50 ms until told to stop, for at most
// 3 s. The handler is installed without SA_RESTART, so each signal ends the
// wait it lands in with EINTR.
class Interrupter {
public:
    explicit Interrupter(pthread_t target) : target_(target) {
        struct sigaction action {};
        action.sa_handler = Ignore;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);
        thread_ = std::thread([this] {
            for (int i = 0; i < 60 && !stop_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                pthread_kill(target_, SIGALRM);
            }
        });
    }
    ~Interrupter() {
        stop_ = true;
        thread_.join();
        sigaction(SIGALRM, &previous_, nullptr);
    }

private:
    pthread_t target_;
    struct sigaction previous_ {};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(InterruptedWait, SignalsDoNotStretchTheDeadline) {
    FakeDevice dev("127.0.0.1", 0);
    dev.ReadUntil("\r\n");
    const auto client = ConnectClient(dev);
    TIdIOHandlerStack& link = *client->Socket();
    SendLine(link, u"M");

    std::int64_t took = 0;
    {
        Interrupter signals(pthread_self());
        const std::int64_t start = MonotonicMilliseconds();
        EXPECT_EQ(ReadLine(link, 100), u"");
        took = MonotonicMilliseconds() - start;
    }
    EXPECT_TRUE(link.ReadLnTimedout());
    EXPECT_LT(took, 1000);  // 100 ms asked; generous for a loaded machine
}

}  // namespace
