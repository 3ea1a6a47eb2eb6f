/*
 * Turns SIGINT, and SIGTERM on POSIX, into a raised flag that a running transfer polls. install()
 * registers the handler, flag() hands out the same atomic that the handler sets, and set_refused()
 * switches the handler between cancelling and printing a note. Both flags belong to the whole
 * process, and nothing here lowers the cancel flag once it is raised.
 */
#include "cli/CliCancel.h"

#include <QtGlobal>

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{
std::atomic<bool> s_bCancel{false};
std::atomic<bool> s_bRefused{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

const char kRefusedText[] = "\nThe firmware update cannot be stopped: the pedal must not be left "
                            "half written. Please wait until it ends.\n";
const char kCancelText[] = "\nStopping at the next flash page...\n";

void write_err(const char* text, size_t size)
{
#ifdef Q_OS_WIN
    _write(2, text, static_cast<unsigned int>(size));
#else
    ssize_t ignored = ::write(2, text, size);
    (void)ignored;
#endif
}

extern "C" void on_interrupt(int)
{
    // Tested before the exchange below, so an interrupt during a refused stretch leaves the cancel
    // flag alone and does not count as the first of two.
    if (s_bRefused.load())
    {
        // sizeof counts the closing zero of the text, hence the minus one.
        write_err(kRefusedText, sizeof(kRefusedText) - 1);
        return;
    }
    if (s_bCancel.exchange(true))
    {
        // Asked twice: the user wants out now, whatever the cost.
        std::_Exit(130);
    }
    write_err(kCancelText, sizeof(kCancelText) - 1);
#ifdef Q_OS_WIN
    // Windows resets the handler before each call.
    std::signal(SIGINT, on_interrupt);
#endif
}
} // namespace

namespace CliCancel
{
std::atomic<bool>& flag()
{
    return s_bCancel;
}

void install()
{
#ifdef Q_OS_WIN
    std::signal(SIGINT, on_interrupt);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

void set_refused(bool refused)
{
    s_bRefused.store(refused);
}
} // namespace CliCancel
