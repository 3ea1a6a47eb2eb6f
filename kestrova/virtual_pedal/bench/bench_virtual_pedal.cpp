// How fast the virtual pedal answers with no link model (it must never be the
// bottleneck of a host benchmark), and how close it keeps to its own floor
// with the full-speed USB-MIDI link model.
#include "RawHost.h"

#include <chrono>
#include <cstdio>

namespace
{
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Reads `total` bytes of NAND in 1009-byte chunks; returns MB/s of payload.
double read_rate(CRawHost& host, CVirtualPedal& pedal, unsigned total)
{
    auto start = Clock::now();
    for (unsigned done = 0; done < total; done += pedal::READ_CHUNK)
        host.exchange(pedal, read_packet(1, done, pedal::READ_CHUNK));
    return total / seconds_since(start) / 1e6;
}

double write_rate(CRawHost& host, CVirtualPedal& pedal, unsigned total)
{
    Bytes chunk(pedal::WRITE_CHUNK, 0x5A);
    auto start = Clock::now();
    for (unsigned done = 0; done < total; done += pedal::WRITE_CHUNK)
        host.exchange(pedal, write_packet(1, 0x1000000 + done, chunk));
    return total / seconds_since(start) / 1e6;
}
} // namespace

int main()
{
    CVirtualMidiSystem system;
    CVirtualPedal pedal(SVirtualPedalConfig::for_model(10002));
    system.plug(&pedal);
    CRawHost host(system);
    host.open(pedal.port_name());

    std::printf("virtual_pedal_read_no_link = %.1f MB/s\n", read_rate(host, pedal, 8u << 20));
    std::printf("virtual_pedal_write_no_link = %.1f MB/s\n", write_rate(host, pedal, 16u << 20));

    CVirtualPedal::SLinkModel link = CVirtualPedal::SLinkModel::full_speed_usb_midi();
    pedal.set_link_model(&link);
    pedal.reset_counters();
    auto start = Clock::now();
    read_rate(host, pedal, 100 * pedal::READ_CHUNK);
    double measured = seconds_since(start) * 1000;
    std::printf("virtual_pedal_link_read_100_chunks_floor = %.1f ms\n", pedal.floor_ms());
    std::printf("virtual_pedal_link_read_100_chunks_measured = %.1f ms\n", measured);
    std::printf("virtual_pedal_link_read_rate = %.1f kB/s\n",
                100 * pedal::READ_CHUNK / pedal.floor_ms());
    pedal.reset_counters();
    start = Clock::now();
    write_rate(host, pedal, 20 * pedal::WRITE_CHUNK);
    measured = seconds_since(start) * 1000;
    std::printf("virtual_pedal_link_write_20_chunks_floor = %.1f ms\n", pedal.floor_ms());
    std::printf("virtual_pedal_link_write_20_chunks_measured = %.1f ms\n", measured);
    std::printf("virtual_pedal_link_write_rate = %.1f kB/s\n",
                20 * pedal::WRITE_CHUNK / pedal.floor_ms());
    return 0;
}
