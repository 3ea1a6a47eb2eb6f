// The shipped backend's own rules: the MidiApi setting, JACK's pair names,
// and that a computer without its MIDI system gets log lines (each text once)
// instead of a stream of messages on stderr.
#include "midi/CRtMidiBackend.h"
#include "util/CLogFile.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
// Reads the whole log afresh on each call. A log that cannot be opened counts as empty, so a
// caller can take a snapshot before the first line is written.
QByteArray log_contents()
{
    QFile f(CLogFile::get_instance()->path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything written to file descriptor 2 while alive.
class CStderrCapture
{
public:
    CStderrCapture()
    {
        m_file.open();
        // Text still buffered belongs to the old target, so it has to leave before the descriptor
        // is switched.
        std::fflush(stderr);
        m_saved = dup(2);
        // Redirecting the descriptor itself, not a stream object, also catches what C libraries
        // print.
        dup2(m_file.handle(), 2);
    }
    ~CStderrCapture() { release(); }
    // Puts the real stderr back and returns what was captured. May be called more than once:
    // m_saved is -1 after the first call, so the destructor's call restores nothing again.
    QByteArray release()
    {
        if (m_saved >= 0)
        {
            // Both streams are flushed while descriptor 2 still points at the capture file; later,
            // their text would escape to the real stderr.
            std::cerr.flush();
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
        // Opened again by name to read from the start, since the writes moved the position of the
        // original handle.
        QFile read(m_file.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once per row of
// the slot with the same name plus _data.
class TestRtMidiBackend : public QObject
{
    Q_OBJECT

private slots:
    void api_setting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("api");
        QTest::newRow("empty") << "" << int(CRtMidiBackend::API_DEFAULT);
        QTest::newRow("alsa") << "alsa" << int(CRtMidiBackend::API_ALSA);
        QTest::newRow("JACK, blanks") << " JACK " << int(CRtMidiBackend::API_JACK);
        QTest::newRow("unknown") << "pulse" << int(CRtMidiBackend::API_DEFAULT);
    }
    void api_setting()
    {
        QFETCH(QString, text);
        QFETCH(int, api);
        QCOMPARE(int(CRtMidiBackend::api_from_setting(text)), api);
    }

    void jack_pair_names_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("pair");
        QTest::newRow("a2jmidid bridge")
            << "a2j:PULSE TRACK [20] (capture): PULSE TRACK MIDI 1"
            << "a2j:PULSE TRACK [20] (playback): PULSE TRACK MIDI 1" << true;
        QTest::newRow("PipeWire bridge")
            << "Midi-Bridge:PULSE TRACK 1:(capture_0) PULSE TRACK MIDI 1"
            << "Midi-Bridge:PULSE TRACK 1:(playback_0) PULSE TRACK MIDI 1" << true;
        QTest::newRow("jackd's ALSA MIDI ports") << "system:midi_capture_1"
                                                 << "system:midi_playback_1" << true;
        QTest::newRow("virtual pedal process") << "PULSE TRACK out:PULSE TRACK MIDI 1"
                                               << "PULSE TRACK in:PULSE TRACK MIDI 1" << true;
        // The direction words differ as in the row for one device, but the port numbers 1 and 2
        // must keep these two apart.
        QTest::newRow("another device") << "system:midi_capture_1"
                                        << "system:midi_playback_2" << false;
        QTest::newRow("another bridge device")
            << "a2j:PULSE TRACK [20] (capture): PULSE TRACK MIDI 1"
            << "a2j:ORBIT DUO [24] (playback): ORBIT DUO MIDI 1" << false;
        // Only whole words go: "Pinout" and "Outboard" are names, not directions.
        QTest::newRow("words inside names") << "Pinout:Outboard"
                                            << "Pin:board" << false;
    }
    // Compares the two results with each other, not with a fixed text, so the exact spelling of a
    // pair name stays free.
    void jack_pair_names()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(bool, pair);
        QCOMPARE(CRtMidiBackend::jack_pair_name(input.toStdString()) ==
                     CRtMidiBackend::jack_pair_name(output.toStdString()),
                 pair);
    }

    // Creates both ports three times without a server, then checks that stderr stayed empty and
    // that each message reached the log once. The counts of 1 need this to be the first slot that
    // creates JACK ports, because a text logged earlier in the process would not be written again.
    void no_jack_server_writes_the_log_not_stderr()
    {
        // A server that does not exist: RtMidi and libjack both complain.
        qputenv("JACK_DEFAULT_SERVER", "kestrova-no-such-server");
        CRtMidiBackend backend(CRtMidiBackend::API_JACK);
        // Taken before the first port is created, so that older log content can be cut off below.
        const QByteArray before = log_contents();
        CStderrCapture capture;
        for (int i = 0; i < 3; ++i)
        {
            try
            {
                std::unique_ptr<CMidiOutPort> out = backend.create_out("RtMidi Output Client");
                QCOMPARE(out->getPortCount(), 0u);
                std::unique_ptr<CMidiInPort> in = backend.create_in("RtMidi Input Client", 100);
                QCOMPARE(in->getPortCount(), 0u);
            }
            catch (const CMidiError&)
            {
                // As RtMidi decides; what matters is where its words went.
            }
        }
        // Ends the capture before the checks, so that stderr is the real one again when a failure
        // is reported.
        const QByteArray printed = capture.release();
        QVERIFY2(printed.isEmpty(), printed.constData());

        // Relies on the log only growing: the old length marks where the new lines begin.
        const QByteArray added = log_contents().mid(before.size());
        QCOMPARE(added.count("{RtMidi: MidiOutJack::initialize: JACK server not running?}"), 1);
        QCOMPARE(added.count("{RtMidi: MidiInJack::initialize: JACK server not running?}"), 1);
        QVERIFY2(added.contains("{JACK: "), added.constData());
        // No line twice.
        QList<QByteArray> lines;
        // Compares from the first brace on, so a differing prefix cannot hide a repeated text. A
        // line without a brace is kept whole, as indexOf gives -1 and mid then returns everything.
        for (const QByteArray& line : added.split('\n'))
            if (!line.isEmpty())
                lines << line.mid(line.indexOf('{'));
        for (const QByteArray& line : lines)
            QVERIFY2(lines.count(line) == 1, line.constData());
    }

    // The return value shows what log_once claims, and the count in the file shows that the second
    // call added nothing.
    void log_once_keeps_each_text_once()
    {
        const std::string text = "RtMidi: a text seen twice " + std::to_string(std::rand());
        QVERIFY(CRtMidiBackend::log_once(text));
        QVERIFY(!CRtMidiBackend::log_once(text));
        QCOMPARE(log_contents().count(QByteArray::fromStdString("{" + text + "}")), 1);
    }
};

// The guiless main creates no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRtMidiBackend)
#include "tst_rtmidi_backend.moc"
