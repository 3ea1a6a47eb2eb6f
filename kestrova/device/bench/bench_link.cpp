// Throughput of the whole host stack (packets, port layer, transport, ring
// buffer) against the virtual pedal, and what the link adds over the time a
// modelled full-speed USB-MIDI link needs anyway.
//
//   flash_read_MBps, flash_write_MBps: payload rate with no link delay
//   link_overhead_ratio: reading 4 MiB over the full-speed link model,
//                        measured time / the least time the link needs
//                        for 4 MiB in the protocol's largest read chunks
//   wait_cpu_percent:    process CPU time / wall time during that read
// Run with --no-link to measure only the first two.
#include "device/CUSBConnect.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CVirtualMidiSystem sys;
    CMidiBackend::set_instance(&sys);
    CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
    sys.plug(&pedal);

    {
        CUSBConnect c;
        if (!c.open(0) || !c.is_in_update_mode())
        {
            std::fprintf(stderr, "cannot open the virtual pedal\n");
            return 1;
        }

        constexpr unsigned FAST = 16u << 20;
        std::vector<unsigned char> data(FAST);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 131 + (i >> 9));

        auto t = Clock::now();
        const bool wrote = c.flash_write(FLASH_TYPE_NAND, 0, data.data(), FAST, nullptr);
        const double writeS = seconds_since(t);

        std::vector<unsigned char> back(FAST);
        t = Clock::now();
        const bool read = c.flash_read(FLASH_TYPE_NAND, 0, back.data(), FAST);
        const double readS = seconds_since(t);
        if (!wrote || !read || back != data)
        {
            // No figure over a transfer that failed.
            std::fprintf(stderr, "fast transfer failed\n");
            return 1;
        }
        std::printf("flash_read_MBps = %.1f MB/s\n", FAST / readS / 1e6);
        std::printf("flash_write_MBps = %.1f MB/s\n", FAST / writeS / 1e6);
        std::fflush(stdout);

        // "--no-link" skips the slow part (about two minutes) when tuning.
        if (argc > 1 && std::strcmp(argv[1], "--no-link") == 0)
        {
            sys.unplug(&pedal);
            CMidiBackend::set_instance(nullptr);
            return 0;
        }

        constexpr unsigned LINKED = 4u << 20;
        const CVirtualPedal::SLinkModel model = CVirtualPedal::SLinkModel::full_speed_usb_midi();
        pedal.set_link_model(&model);
        pedal.reset_counters();
        const double cpu0 = cpu_seconds();
        t = Clock::now();
        const bool slowRead = c.flash_read(FLASH_TYPE_NAND, 0, back.data(), LINKED);
        const double wallS = seconds_since(t);
        const double cpuS = cpu_seconds() - cpu0;
        pedal.set_link_model(nullptr);
        if (!slowRead || !std::equal(back.begin(), back.begin() + LINKED, data.begin()))
        {
            std::fprintf(stderr, "linked read failed\n");
            return 1;
        }
        std::printf("link_overhead_ratio = %.4f ratio\n",
                    wallS * 1000.0 / model.payload_ms(CVirtualPedal::CMD_READ, LINKED));
        std::printf("wait_cpu_percent = %.2f %%\n", 100.0 * cpuS / wallS);
    }
    sys.unplug(&pedal);
    CMidiBackend::set_instance(nullptr);
    return 0;
}
