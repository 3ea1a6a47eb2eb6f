// midipedal: a virtual pedal as a process of its own, offering its input and
// output ports on JACK through RtMidi, so that Kestrova (or a test) reaches it
// through the shipped MIDI backend exactly as it reaches a real pedal.
//
//   midipedal [--name <text>] [--model <id>] [--app-mode] [--flash <file>]
//             [--wait-server <seconds>]
//
// The ports are "<name> out:<name> MIDI 1" (pedal to computer) and
// "<name> in:<name> MIDI 1" (computer to pedal). The JACK server is the one
// JACK_DEFAULT_SERVER names, as for every JACK client. Prints "ready" on
// stdout once both ports are offered; runs until SIGINT or SIGTERM, then
// saves the flash to --flash if given. Exit codes: 0 done, 2 bad arguments,
// 3 no JACK server within the wait, 4 the ports could not be offered.
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <RtMidi.h>
#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace
{
void usage()
{
    std::fprintf(stderr, "usage: midipedal [--name <text>] [--model <id>] [--app-mode] "
                         "[--flash <file>] [--wait-server <seconds>]\n");
}

void quiet(const char*) {}

bool wait_for_server(int seconds)
{
    // The probe's own complaints while the server starts are expected.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;)
    {
        if (jack_client_t* probe = jack_client_open("midipedal-probe", JackNoStartServer, nullptr))
        {
            jack_client_close(probe);
            return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Computer to pedal: RtMidi's JACK thread hands each message to the pedal.
void from_computer(double, std::vector<unsigned char>* message, void* userData)
{
    if (message && !message->empty())
        static_cast<CMidiOutPort*>(userData)->sendMessage(message->data(), message->size());
}

// Pedal to computer: the pedal's own thread sends each reply out on JACK.
void to_computer(double, std::vector<unsigned char>* message, void* userData)
{
    if (!message || message->empty())
        return;
    try
    {
        static_cast<RtMidiOut*>(userData)->sendMessage(message);
    }
    catch (const RtMidiError& error)
    {
        std::fprintf(stderr, "midipedal: %s\n", error.getMessage().c_str());
    }
}
} // namespace

int main(int argc, char* argv[])
{
    // A test that dies must not leave its pedal behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    std::string name = "PULSE TRACK";
    unsigned long model = 10002;
    bool appMode = false;
    std::string flashPath;
    int waitSeconds = 10;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--name" && hasValue)
            name = argv[++i];
        else if (arg == "--model" && hasValue)
            model = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--app-mode")
            appMode = true;
        else if (arg == "--flash" && hasValue)
            flashPath = argv[++i];
        else if (arg == "--wait-server" && hasValue)
            waitSeconds = std::atoi(argv[++i]);
        else
        {
            usage();
            return 2;
        }
    }
    // JACK client names are short; a name that does not fit would be renamed.
    if (name.empty() || name.size() > 40 || name.find(':') != std::string::npos)
    {
        std::fprintf(stderr, "midipedal: the name must have 1 to 40 characters and no ':'\n");
        return 2;
    }

    // SIGINT and SIGTERM are taken by sigwait below, so every thread started
    // from here on must have them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!wait_for_server(waitSeconds))
    {
        std::fprintf(stderr, "midipedal: no JACK server within %d s\n", waitSeconds);
        return 3;
    }

    SVirtualPedalConfig config =
        SVirtualPedalConfig::for_model(static_cast<unsigned>(model), appMode);
    config.port_name = name;
    CVirtualPedal pedal(config);
    struct stat st;
    if (!flashPath.empty() && stat(flashPath.c_str(), &st) == 0 && !pedal.load_flash(flashPath))
    {
        std::fprintf(stderr, "midipedal: %s\n", pedal.last_error().c_str());
        return 2;
    }

    CVirtualMidiSystem wires;
    wires.plug(&pedal);
    try
    {
        std::unique_ptr<CMidiOutPort> toPedal = wires.create_out("midipedal");
        toPedal->openPort(0, name);
        std::unique_ptr<CMidiInPort> fromPedal = wires.create_in("midipedal", 100);

        RtMidiOut jackOut(RtMidi::UNIX_JACK, name + " out");
        jackOut.openVirtualPort(name + " MIDI 1");
        fromPedal->ignoreTypes(false, false, false);
        fromPedal->setCallback(to_computer, &jackOut);
        fromPedal->openPort(0, name);

        RtMidiIn jackIn(RtMidi::UNIX_JACK, name + " in", 100);
        jackIn.ignoreTypes(false, true, true);
        jackIn.setCallback(from_computer, toPedal.get());
        jackIn.openVirtualPort(name + " MIDI 1");

        std::printf("ready\n");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);

        jackIn.closePort();
        fromPedal->closePort();
        jackOut.closePort();
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "midipedal: %s\n", error.what());
        wires.unplug(&pedal);
        return 4;
    }
    wires.unplug(&pedal);
    if (!flashPath.empty() && !pedal.save_flash(flashPath))
    {
        std::fprintf(stderr, "midipedal: %s\n", pedal.last_error().c_str());
        return 1;
    }
    return 0;
}
