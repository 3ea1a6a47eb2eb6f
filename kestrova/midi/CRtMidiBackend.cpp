/*
 * Puts RtMidi's ports behind the CMidiPorts interface, turns its errors into CMidiError and logs
 * each distinct message once. CRtMidiBackend creates the port objects, whose RtMidi parts are
 * built by create_rtmidi while std::cerr is captured. After that, port operations other than
 * isPortOpen run through guarded, which throws whatever rtmidi_error left in the port's SErrorSlot
 * during the call. The set of logged texts is shared by the whole process and locked, so messages
 * may come from several threads.
 */
#include "midi/CRtMidiBackend.h"

#include "util/CLogFile.h"

#include <RtMidi.h>

#include <cctype>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <type_traits>

#ifdef KESTROVA_ALSA_JACK_LOG
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#endif

namespace
{
std::mutex s_logMutex;
// Texts already written to the log; entries are never removed, so a text is logged once per
// process.
std::set<std::string> s_logged;

// RtMidi prints the errors of its constructors to std::cerr before any error
// callback can be installed; while one is built, std::cerr is taken over,
// which only one thread at a time may do.
std::mutex s_createMutex;

#ifdef KESTROVA_ALSA_JACK_LOG
// The variadic signature is the one ALSA requires of an error handler. Text beyond 255 characters
// is cut off by vsnprintf.
void alsa_error(const char* /*file*/, int /*line*/, const char* function, int err,
                const char* format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    // After a formatting failure the array's contents can't be relied on, so it is made an empty
    // string.
    if (std::vsnprintf(text, sizeof(text), format, ap) < 0)
        text[0] = '\0';
    va_end(ap);
    std::string message = std::string("ALSA: ") + (function ? function : "") + ": " + text;
    if (err != 0)
        message += std::string(": ") + snd_strerror(err);
    CRtMidiBackend::log_once(message);
}

void jack_message(const char* text)
{
    CRtMidiBackend::log_once(std::string("JACK: ") + (text ? text : ""));
}
#endif

void route_library_messages()
{
#ifdef KESTROVA_ALSA_JACK_LOG
    // The ALSA and JACK handlers are process-wide, so they are installed once however many
    // backends are constructed.
    static std::once_flag s_once;
    std::call_once(s_once,
                   []
                   {
                       snd_lib_error_set_handler(alsa_error);
                       jack_set_error_function(jack_message);
                       jack_set_info_function(jack_message);
                   });
#endif
}

// Splits captured output into one log entry per line. Trailing white space is removed and blank
// lines are skipped, so "\nno device\n\n" gives the single entry "RtMidi: no device".
void log_lines(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (!line.empty())
            CRtMidiBackend::log_once("RtMidi: " + line);
    }
}

// Builds an RtMidi object with RtMidi's printing going to the log file.
template <typename T, typename... Args> std::unique_ptr<T> create_rtmidi(Args&&... args)
{
    std::lock_guard<std::mutex> lock(s_createMutex);
    std::ostringstream captured;
    // Restores std::cerr on both the normal and the throwing path. It is declared after captured
    // and so destroyed before it; otherwise std::cerr would briefly point at a dead buffer.
    struct SRestore
    {
        std::streambuf* old;
        ~SRestore() { std::cerr.rdbuf(old); }
    } restore{std::cerr.rdbuf(captured.rdbuf())};
    try
    {
        std::unique_ptr<T> made = std::make_unique<T>(std::forward<Args>(args)...);
        log_lines(captured.str());
        return made;
    }
    catch (const RtMidiError& error)
    {
        log_lines(captured.str());
        // If the exception's text was also printed, log_once drops this second copy.
        CRtMidiBackend::log_once("RtMidi: " + error.getMessage());
        throw CMidiError(error.getMessage());
    }
}

// Where RtMidi's error callback leaves an error for the call that caused it:
// with a callback installed RtMidi no longer throws, so the port object
// throws once the call returns.
struct SErrorSlot
{
    // Empty means no error, which is why rtmidi_error never stores an empty text.
    std::string pending;

    void throw_pending()
    {
        if (pending.empty())
            return;
        // The text is taken out before throwing so that the same error isn't raised again. A
        // moved-from string has no guaranteed value, hence the explicit clear.
        const std::string text = std::move(pending);
        pending.clear();
        throw CMidiError(text);
    }
};

void rtmidi_error(RtMidiError::Type type, const std::string& text, void* userData)
{
    CRtMidiBackend::log_once("RtMidi: " + text);
    // Warnings are only logged and don't make the call fail. If one call reports several errors,
    // the last one is kept.
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        static_cast<SErrorSlot*>(userData)->pending = text.empty() ? "MIDI error" : text;
}

// Runs f and turns a library error into the port interface's error type.
template <typename F> auto guarded(SErrorSlot& slot, F&& f) -> decltype(f())
{
    // An error left over from outside this call must not be blamed on it.
    slot.pending.clear();
    try
    {
        // A void result can't be held in a variable, so the two cases need separate code.
        if constexpr (std::is_void_v<decltype(f())>)
        {
            f();
            slot.throw_pending();
        }
        else
        {
            // The result is held back until the slot has been checked; a port count obtained along
            // with an error is thrown away rather than returned.
            auto result = f();
            slot.throw_pending();
            return result;
        }
    }
    catch (const RtMidiError& error)
    {
        CRtMidiBackend::log_once("RtMidi: " + error.getMessage());
        throw CMidiError(error.getMessage());
    }
}

// API_DEFAULT maps to UNSPECIFIED, which leaves the choice of system to RtMidi.
RtMidi::Api rtmidi_api(CRtMidiBackend::EApi api)
{
    switch (api)
    {
    case CRtMidiBackend::API_ALSA:
        return RtMidi::LINUX_ALSA;
    case CRtMidiBackend::API_JACK:
        return RtMidi::UNIX_JACK;
    case CRtMidiBackend::API_DEFAULT:
        break;
    }
    return RtMidi::UNSPECIFIED;
}

template <typename T> std::string pair_name(T& midi, const std::string& portName)
{
    // The live object is asked, not the setting, because with UNSPECIFIED RtMidi may have chosen
    // JACK by itself.
    return midi.getCurrentApi() == RtMidi::UNIX_JACK ? CRtMidiBackend::jack_pair_name(portName)
                                                     : portName;
}

class CRtMidiInPort : public CMidiInPort
{
public:
    CRtMidiInPort(RtMidi::Api api, const std::string& clientName, unsigned int queueSizeLimit)
        : m_in(create_rtmidi<RtMidiIn>(api, clientName, queueSizeLimit))
    {
        // From here on RtMidi reports to m_slot instead of throwing. It keeps this address, so the
        // slot must stay in place as long as m_in exists.
        m_in->setErrorCallback(rtmidi_error, &m_slot);
#ifdef _WIN32
        // The default sysex buffers are smaller than one read reply (about
        // 1172 bytes on the wire); let a reply arrive whole. The transport
        // still copes with a message delivered in pieces.
        guarded(m_slot, [&] { m_in->setBufferSize(4096, 4); });
#endif
    }

    unsigned int getPortCount() override
    {
        return guarded(m_slot, [&] { return m_in->getPortCount(); });
    }
    std::string getPortName(unsigned int index) override
    {
        return guarded(m_slot, [&] { return m_in->getPortName(index); });
    }
    std::string getPairName(unsigned int index) override
    {
        // getPortName is already guarded, so a failed lookup throws before pair_name sees a name.
        return pair_name(*m_in, getPortName(index));
    }
    void openPort(unsigned int index, const std::string& portName) override
    {
        guarded(m_slot, [&] { m_in->openPort(index, portName); });
    }
    void closePort() override
    {
        guarded(m_slot, [&] { m_in->closePort(); });
    }
    bool isPortOpen() const override
    {
        // Asked directly: the method is const, while guarded needs a slot it can change.
        return m_in->isPortOpen();
    }
    void setCallback(MidiInputCallback callback, void* userData) override
    {
        guarded(m_slot, [&] { m_in->setCallback(callback, userData); });
    }
    void ignoreTypes(bool midiSysex, bool midiTime, bool midiSense) override
    {
        // In RtMidi true means the type is filtered out, so the transport passes false to receive
        // system-exclusive messages.
        guarded(m_slot, [&] { m_in->ignoreTypes(midiSysex, midiTime, midiSense); });
    }

private:
    // Declared before m_in so that it is destroyed after it, and an error reported while RtMidi
    // shuts down still finds a live slot.
    SErrorSlot m_slot;
    std::unique_ptr<RtMidiIn> m_in;
};

// Follows the same pattern as the input port, with one slot per object, so an error on one port
// never surfaces in a call on another.
class CRtMidiOutPort : public CMidiOutPort
{
public:
    CRtMidiOutPort(RtMidi::Api api, const std::string& clientName)
        : m_out(create_rtmidi<RtMidiOut>(api, clientName))
    {
        m_out->setErrorCallback(rtmidi_error, &m_slot);
    }

    unsigned int getPortCount() override
    {
        return guarded(m_slot, [&] { return m_out->getPortCount(); });
    }
    std::string getPortName(unsigned int index) override
    {
        return guarded(m_slot, [&] { return m_out->getPortName(index); });
    }
    std::string getPairName(unsigned int index) override
    {
        return pair_name(*m_out, getPortName(index));
    }
    void openPort(unsigned int index, const std::string& portName) override
    {
        guarded(m_slot, [&] { m_out->openPort(index, portName); });
    }
    void closePort() override
    {
        guarded(m_slot, [&] { m_out->closePort(); });
    }
    bool isPortOpen() const override { return m_out->isPortOpen(); }
    void sendMessage(const unsigned char* message, size_t size) override
    {
        // A send error that RtMidi reports through its callback reaches the caller as a
        // CMidiError, just as a thrown one does.
        guarded(m_slot, [&] { m_out->sendMessage(message, size); });
    }

private:
    SErrorSlot m_slot;
    std::unique_ptr<RtMidiOut> m_out;
};
} // namespace

CRtMidiBackend::CRtMidiBackend(EApi api) : m_eApi(api)
{
    // Done before any port object exists, since ALSA and JACK may already print while RtMidi's
    // constructor connects to them.
    route_library_messages();
}

CRtMidiBackend::EApi CRtMidiBackend::api_from_setting(const QString& text)
{
    // Case and surrounding spaces don't matter: " ALSA " selects API_ALSA. An empty or unknown
    // text falls through to API_DEFAULT.
    const QString api = text.trimmed().toLower();
    if (api == QLatin1String("alsa"))
        return API_ALSA;
    if (api == QLatin1String("jack"))
        return API_JACK;
    return API_DEFAULT;
}

// Removes direction words so that both ports of a device get equal names: "system:midi_capture_1"
// and "system:midi_playback_1" both become "system:midi__1".
std::string CRtMidiBackend::jack_pair_name(const std::string& portName)
{
    static const std::set<std::string> s_directionWords = {"in",     "out",     "input",
                                                           "output", "capture", "playback"};
    std::string result;
    size_t i = 0;
    while (i < portName.size())
    {
        // Digits, spaces and punctuation are kept and also separate words, so "out2" is seen as
        // "out" followed by "2".
        if (!std::isalpha(static_cast<unsigned char>(portName[i])))
        {
            result += portName[i++];
            continue;
        }
        size_t end = i;
        std::string word;
        while (end < portName.size() && std::isalpha(static_cast<unsigned char>(portName[end])))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(portName[end++])));
        // The whole run of letters must match, so "inside" is kept although it starts with "in".
        // The comparison is in lower case, but a kept word is copied with its original letters.
        if (s_directionWords.count(word) == 0)
            result.append(portName, i, end - i);
        i = end;
    }
    return result;
}

std::unique_ptr<CMidiInPort> CRtMidiBackend::create_in(const std::string& clientName,
                                                       unsigned int queueSizeLimit)
{
    return std::make_unique<CRtMidiInPort>(rtmidi_api(m_eApi), clientName, queueSizeLimit);
}

std::unique_ptr<CMidiOutPort> CRtMidiBackend::create_out(const std::string& clientName)
{
    return std::make_unique<CRtMidiOutPort>(rtmidi_api(m_eApi), clientName);
}

bool CRtMidiBackend::log_once(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    // insert reports whether the text was new. A repeat ends here, so a poll that keeps failing in
    // the same way doesn't fill the log.
    if (!s_logged.insert(text).second)
        return false;
    // The text goes in as an argument, because a percent sign in a library message would otherwise
    // be read as a format directive.
    CLogFile::get_instance()->log("%s", text.c_str());
    return true;
}
