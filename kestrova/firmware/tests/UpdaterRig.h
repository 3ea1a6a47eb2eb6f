// A virtual pedal behind a MIDI backend that taps the host's messages, so a
// test sees every erase and write command in the order the host sent them.
#pragma once

#include "device/CUSBConnect.h"
#include "device/PedalProtocol.h"
#include "device/tests/LoadTolerance.h"
#include "midi/SysexCodec.h"
#include "util/CEventBase.h"
#include "util/CProgressSink.h"
#include "util/CScriptedPrompt.h"
#include "virtual_pedal/CVirtualDevice.h"
#include "virtual_pedal/CVirtualMidiSystem.h"
#include "virtual_pedal/CVirtualPedal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPair>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct SFlashCommand
{
    unsigned char code; // pedal::CMD_FLASH_ERASE or CMD_FLASH_WRITE
    unsigned type;
    unsigned address;
    unsigned length; // 0 for an erase
};

class CTapOut : public CMidiOutPort
{
public:
    CTapOut(std::unique_ptr<CMidiOutPort> inner, std::vector<SFlashCommand>* log)
        : m_inner(std::move(inner)), m_log(log)
    {
    }
    unsigned int getPortCount() override { return m_inner->getPortCount(); }
    std::string getPortName(unsigned int index) override { return m_inner->getPortName(index); }
    void openPort(unsigned int index, const std::string& name) override
    {
        m_inner->openPort(index, name);
    }
    void closePort() override { m_inner->closePort(); }
    bool isPortOpen() const override { return m_inner->isPortOpen(); }
    void sendMessage(const unsigned char* message, size_t size) override
    {
        record(message, size);
        m_inner->sendMessage(message, size);
    }

private:
    static unsigned le(const unsigned char* p, int n)
    {
        unsigned v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    }
    void record(const unsigned char* message, size_t size)
    {
        if (size < 2 || message[0] != 0xF0)
            return;
        std::vector<unsigned char> payload(size);
        payload.resize(sysex::unpack(message + 1, size - 2, payload.data()));
        if (payload.size() < 11 || payload[0] != pedal::HEAD0 || payload[1] != pedal::HEAD1)
            return;
        const unsigned char code = payload[2];
        const unsigned char* d = payload.data() + 6;
        if (code == pedal::CMD_FLASH_ERASE)
            m_log->push_back(SFlashCommand{code, d[0], le(d + 1, 4), 0});
        else if (code == pedal::CMD_FLASH_WRITE && payload.size() >= 14)
            m_log->push_back(SFlashCommand{code, d[0], le(d + 1, 4), le(d + 5, 3)});
    }

    std::unique_ptr<CMidiOutPort> m_inner;
    std::vector<SFlashCommand>* m_log;
};

class CTapBackend : public CMidiBackend
{
public:
    explicit CTapBackend(CVirtualMidiSystem* system) : m_pSystem(system) {}
    std::unique_ptr<CMidiInPort> create_in(const std::string& name, unsigned int limit) override
    {
        return m_pSystem->create_in(name, limit);
    }
    std::unique_ptr<CMidiOutPort> create_out(const std::string& name) override
    {
        return std::make_unique<CTapOut>(m_pSystem->create_out(name), &commands);
    }

    std::vector<SFlashCommand> commands;

private:
    CVirtualMidiSystem* m_pSystem;
};

// Pedal 10002 in update mode with system-flash sectors from the tests'
// layouts, plugged in, connected, with a scripted prompt installed.
struct SUpdaterRig
{
    explicit SUpdaterRig(const SVirtualPedalConfig& config) : tap(&sys)
    {
        use_load_tolerant_timeouts();
        CMidiBackend::set_instance(&tap);
        CPrompt::set_instance(&prompt);
        pedal = std::make_unique<CVirtualPedal>(config);
        sys.plug(pedal.get());
        connect = std::make_unique<CUSBConnect>();
        connected = connect->open(0);
        tap.commands.clear();
    }
    ~SUpdaterRig()
    {
        m_bStop = true;
        if (m_kicker.joinable())
            m_kicker.join();
        connect.reset();
        sys.unplug(pedal.get());
        CPrompt::set_instance(nullptr);
        CMidiBackend::set_instance(nullptr);
    }

    static SVirtualPedalConfig standard_config()
    {
        SVirtualPedalConfig config = SVirtualPedalConfig::for_model(10002);
        config.add_system_sectors(0x4000, 0x14000, 0x4000);
        config.add_system_sectors(0x20000, 0x40000, 0x10000);
        config.add_system_sectors(0x80000, 0xC0000, 0x20000);
        return config;
    }

    // Cuts the power after n more commands. While it is off, the host's
    // pending read is ended at once (an empty message) instead of after its
    // long time-out; what the host then does is what it does on a time-out.
    void power_cut_after(unsigned int n)
    {
        if (!m_kicker.joinable())
            m_kicker = std::thread(
                [this]
                {
                    const unsigned char junk[2] = {0xF0, 0xF7};
                    while (!m_bStop)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        std::lock_guard<std::mutex> lock(m_kickMutex);
                        if (m_bKick && !pedal->is_powered())
                            if (auto device = sys.device_at(true, 0))
                                device->deliver(junk, sizeof(junk));
                    }
                });
        m_bKick = true;
        pedal->power_cut_after(n);
    }
    // Unplugs and plugs the pedal in again (it boots in update mode) and
    // opens the connection anew, as the window does.
    bool replug()
    {
        {
            std::lock_guard<std::mutex> lock(m_kickMutex);
            m_bKick = false;
        }
        connect->close();
        sys.unplug(pedal.get());
        sys.plug(pedal.get());
        return connect->open(0);
    }

    std::vector<SFlashCommand> erases() const
    {
        std::vector<SFlashCommand> out;
        for (const SFlashCommand& c : tap.commands)
            if (c.code == pedal::CMD_FLASH_ERASE)
                out.push_back(c);
        return out;
    }
    // Consecutive write chunks joined into one (address, length) run each.
    QList<QPair<unsigned, unsigned>> write_runs() const
    {
        QList<QPair<unsigned, unsigned>> runs;
        for (const SFlashCommand& c : tap.commands)
        {
            if (c.code != pedal::CMD_FLASH_WRITE)
                continue;
            if (!runs.isEmpty() && runs.last().first + runs.last().second == c.address)
                runs.last().second += c.length;
            else
                runs << qMakePair(c.address, c.length);
        }
        return runs;
    }

    CVirtualMidiSystem sys;
    CTapBackend tap;
    CScriptedPrompt prompt;
    std::unique_ptr<CVirtualPedal> pedal;
    std::unique_ptr<CUSBConnect> connect;
    bool connected = false;

private:
    std::atomic<bool> m_bKick{false};
    std::atomic<bool> m_bStop{false};
    std::mutex m_kickMutex;
    std::thread m_kicker;
};
