// A private JACK server with the dummy driver, and a JACK client that
// records what reaches its two input ports. The player is pointed at the
// client by name (JACK output "kestrova-capture"), as a user picks an
// output, so RtAudio connects its ports to the recorder when it starts.
// Header-only: the preview test and the start benchmark both use it.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <jack/jack.h>

#include <atomic>
#include <vector>

// jackd under `timeout`, so a test that dies does not leave it running.
class CPrivateJack
{
public:
    static constexpr const char* kNotInstalled = "jackd is not installed (Debian package jackd2)";

    ~CPrivateJack() { stop(); }

    static bool installed() { return !QStandardPaths::findExecutable("jackd").isEmpty(); }

    // Empty on success, else why the server is not there.
    QString start(unsigned rate, unsigned period, const QString& log = "jackd.log")
    {
        const QString jackd = QStandardPaths::findExecutable("jackd");
        if (jackd.isEmpty())
            return kNotInstalled;
        m_server = "kestrova-preview-" + QByteArray::number(QCoreApplication::applicationPid()) +
                   "-" + QByteArray::number(++m_runs);
        qputenv("JACK_DEFAULT_SERVER", m_server);
        qputenv("JACK_NO_AUDIO_RESERVATION", "1");
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(log);
        m_process.start("timeout",
                        {"900", jackd, "--sync", "-t", "2000", "-n", m_server, "-d", "dummy", "-r",
                         QString::number(rate), "-p", QString::number(period)});
        if (!m_process.waitForStarted(10000))
            return "jackd cannot start";
        // Up when a client can join it.
        for (int i = 0; i < 100; ++i)
        {
            jack_status_t status;
            jack_client_t* probe = jack_client_open("kestrova-probe", JackNoStartServer, &status);
            if (probe)
            {
                jack_client_close(probe);
                return QString();
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(100);
        }
        stop();
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        return "jackd did not come up: " + QString::fromLocal8Bit(f.readAll().trimmed());
    }

    // jackd's own process (a child of timeout), 0 when not found.
    qint64 server_pid() const
    {
        const qint64 parent = m_process.processId();
        QFile f(QString("/proc/%1/task/%1/children").arg(parent));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().trimmed().split(' ').value(0).toLongLong();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    QByteArray m_server;
    int m_runs = 0;
};

// In a test function (with testing/SkipReport.h): a machine without jackd
// skips the test, reported as skipped; on a machine with it, a server that
// does not come up fails it.
#define START_PRIVATE_JACK(jack, ...)                                                              \
    do                                                                                             \
    {                                                                                              \
        if (!CPrivateJack::installed())                                                            \
            SKIP_MISSING(CPrivateJack::kNotInstalled);                                             \
        const QString whyNotUp = (jack).start(__VA_ARGS__);                                        \
        QVERIFY2(whyNotUp.isEmpty(), qPrintable(whyNotUp));                                        \
    } while (false)

// Records both input ports, frame by frame, into a buffer of fixed size
// (the process callback never allocates); counts the server's periods.
class CJackCapture
{
public:
    static constexpr const char* kName = "kestrova-capture";

    explicit CJackCapture(size_t capacityFrames) : m_samples(capacityFrames * 2, 0.0f) {}
    ~CJackCapture() { close(); }

    bool open()
    {
        jack_status_t status;
        m_client =
            jack_client_open(kName, jack_options_t(JackNoStartServer | JackUseExactName), &status);
        if (!m_client)
            return false;
        m_ports[0] =
            jack_port_register(m_client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        m_ports[1] =
            jack_port_register(m_client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        return m_ports[0] && m_ports[1] &&
               jack_set_process_callback(m_client, &process, this) == 0 &&
               jack_activate(m_client) == 0;
    }
    void close()
    {
        if (m_client)
            jack_client_close(m_client);
        m_client = nullptr;
    }

    unsigned rate() const { return m_client ? jack_get_sample_rate(m_client) : 0; }
    unsigned period() const { return m_client ? jack_get_buffer_size(m_client) : 0; }

    // Starts recording at the next period.
    void arm() { m_armed = true; }
    size_t frames() const { return m_written.load(); }
    bool full() const { return m_written.load() * 2 >= m_samples.size(); }
    // Sample of channel (0, 1) at frame.
    float at(size_t frame, int channel) const { return m_samples[frame * 2 + channel]; }
    // Periods since the client started; the period holding the first
    // non-zero sample (-1: none yet).
    long long periods() const { return m_periods.load(); }
    long long first_sound_period() const { return m_firstSound.load(); }
    // Forgets the sound heard so far (the source must be silent by now).
    void forget_sound() { m_firstSound = -1; }

private:
    static int process(jack_nframes_t count, void* arg)
    {
        CJackCapture& c = *static_cast<CJackCapture*>(arg);
        const long long period = c.m_periods.fetch_add(1);
        const float* in[2] = {static_cast<const float*>(jack_port_get_buffer(c.m_ports[0], count)),
                              static_cast<const float*>(jack_port_get_buffer(c.m_ports[1], count))};
        if (c.m_firstSound.load() < 0)
            for (jack_nframes_t i = 0; i < count; ++i)
                if (in[0][i] != 0.0f || in[1][i] != 0.0f)
                {
                    c.m_firstSound = period;
                    break;
                }
        if (!c.m_armed)
            return 0;
        size_t at = c.m_written.load();
        for (jack_nframes_t i = 0; i < count && at * 2 < c.m_samples.size(); ++i, ++at)
        {
            c.m_samples[at * 2] = in[0][i];
            c.m_samples[at * 2 + 1] = in[1][i];
        }
        c.m_written = at;
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_ports[2] = {nullptr, nullptr};
    std::vector<float> m_samples;
    std::atomic<size_t> m_written{0};
    std::atomic<bool> m_armed{false};
    std::atomic<long long> m_periods{0};
    std::atomic<long long> m_firstSound{-1};
};
