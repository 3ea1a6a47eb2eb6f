// The window over a virtual pedal, as the window tests use it: a settings
// file and a song library of the test's own, scripted prompts, and a
// PULSE TRACK plugged into a virtual MIDI system. A test class derives from
// it and calls set_up() from init() and tear_down() from cleanup().
#pragma once

#include "app/KestrovaQT.h"
#include "device/ModelInfo.h"
#include "device/tests/LoadTolerance.h"
#include "library/CSongLibrary.h"
#include "util/CScriptedPrompt.h"
#include "util/CSettings.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"
#include "virtual_pedal/SVirtualPedalConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

class CWindowBed : public QObject
{
protected:
    // PULSE TRACK: the current layout, 30 slots, mono.
    static constexpr unsigned int kBedModel = 10002;

    void set_up()
    {
        m_pDir.reset(new QTemporaryDir);
        QVERIFY(m_pDir->isValid());
        CSettings::set_file_path(m_pDir->filePath("Config.ini"));
        use_load_tolerant_timeouts();
        m_prompt.clear();
        CPrompt::set_instance(&m_prompt);
        m_pMidi.reset(new CVirtualMidiSystem);
        CMidiBackend::set_instance(m_pMidi.get());
        m_pPedal.reset(new CVirtualPedal(SVirtualPedalConfig::for_model(kBedModel)));
        m_pMidi->plug(m_pPedal.get());
        // Each test its own library.
        QDir(QFileInfo(CSongLibrary::default_path()).absolutePath()).removeRecursively();
    }

    void tear_down()
    {
        m_pWindow.reset();
        if (m_pMidi && m_pPedal)
            m_pMidi->unplug(m_pPedal.get());
        m_pPedal.reset();
        CMidiBackend::set_instance(nullptr);
        m_pMidi.reset();
        CPrompt::set_instance(nullptr);
        CSettings::set_file_path(QString());
    }

    // A new window, as after a restart; it loads the pedal's 30 slots.
    void start_window()
    {
        m_pWindow.reset();
        m_pWindow.reset(new KestrovaQT);
        QCOMPARE(m_pWindow->form().m_lstSong->count(), 30);
    }

    // A mono 16-bit 48 kHz sine.
    static QByteArray wav_bytes(double seconds, double hz)
    {
        const int frames = int(seconds * 48000);
        QByteArray data;
        for (int i = 0; i < frames; ++i)
        {
            const qint16 v = qint16(9000 * std::sin(2 * M_PI * hz * i / 48000));
            data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
        auto le32 = [](quint32 v)
        { return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24); };
        auto le16 = [](quint16 v) { return QByteArray(1, char(v)) + char(v >> 8); };
        QByteArray fmt = le16(1) + le16(1) + le32(48000) + le32(96000) + le16(2) + le16(16);
        QByteArray body = "WAVEfmt " + le32(16) + fmt + "data" + le32(quint32(data.size())) + data;
        return "RIFF" + le32(quint32(body.size())) + body;
    }

    // The same as a file in the test's folder; its path.
    QString wav(const QString& name, double seconds, double hz)
    {
        const QString path = m_pDir->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(wav_bytes(seconds, hz));
        return path;
    }

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CVirtualMidiSystem> m_pMidi;
    std::unique_ptr<CVirtualPedal> m_pPedal;
    std::unique_ptr<KestrovaQT> m_pWindow;
    CScriptedPrompt m_prompt;
};
