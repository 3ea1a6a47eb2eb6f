// How soon a waiting read returns once the input callback has delivered a
// reply: the reader sleeps on the ring buffer and is woken by the callback,
// so the answer does not wait for a timer tick (a 1 ms timed wait lasts a
// whole 15.6 ms tick where the system timer is coarse).
//
//   transport_wake_median_us, transport_wake_p99_us, transport_wake_max_us:
//       from the callback's delivery to read() returning, 500 replies
#include "midi/CMIDITranfer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main()
{
    using Clock = std::chrono::steady_clock;
    constexpr int kRounds = 500;
    CMIDITranfer transfer;
    transfer.set_sysex_8_bit_valid(0);
    std::vector<double> latencies;
    latencies.reserve(kRounds);
    std::atomic<long long> sentAt{0};

    for (int i = 0; i < kRounds; ++i)
    {
        std::thread producer(
            [&]
            {
                // Long enough for the reader to be asleep in its wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::vector<unsigned char> reply{0xF0, 0x01, 0x02, 0x03, 0xF7};
                sentAt = Clock::now().time_since_epoch().count();
                midi_in_callback(0.0, &reply, &transfer);
            });
        unsigned char buffer[8];
        const unsigned got = transfer.read(buffer, sizeof(buffer), 5000);
        const long long returned = Clock::now().time_since_epoch().count();
        producer.join();
        if (got != 3)
        {
            std::fprintf(stderr, "reply %d not read\n", i);
            return 1;
        }
        latencies.push_back(
            std::chrono::duration<double, std::micro>(Clock::duration(returned - sentAt.load()))
                .count());
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("transport_wake_median_us = %.1f us\n", latencies[kRounds / 2]);
    std::printf("transport_wake_p99_us = %.1f us\n", latencies[kRounds * 99 / 100]);
    std::printf("transport_wake_max_us = %.1f us\n", latencies.back());
    return 0;
}
