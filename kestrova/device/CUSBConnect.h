// The pedal's command protocol on top of the port layer: command packets
// (update mode) and four-byte short commands (app mode), their builders,
// senders and reply parsers, and the operations built from them: open and
// identify, presence test, flash read, write, erase and verification.
//
// Ownership: owns its transmit and receive buffers; the owner keeps one
// object for the whole run.
// Threads: the owner's (GUI) thread. flash_write lets the event loop run
// between chunks (TUVO::PeekAndPump); the caller must tolerate re-entry.
// Failure: operations return false (flash_write_and_verify: 0, 3 or 4);
// protocol faults are shown with TUVO::AfxMessageBox when found; parsers
// leave their out-parameters unchanged on failure. Nothing is retried.
// An acknowledgement does not say which command it answers, so after any
// failed exchange in update mode the next flash command first
// re-synchronises (resync): a reply that comes after its wait ended is
// never taken for a later command's. Flash commands for a flash type the
// pedal does not have are refused without traffic.
#pragma once

#include "midi/CUSBPort.h"

#include <vector>

class QObject;

enum EFlashType
{
    FLASH_TYPE_SYSTEM = 0,
    FLASH_TYPE_NAND = 1
};

enum EQueryCmd
{
    QUERY_DEVICE = 0x11
};

struct SDeviceInfo
{
    unsigned int firmware_version;
    unsigned int model_id;
    unsigned int aux_word;
};

class CUSBConnect : public CUSBPort
{
public:
    static constexpr unsigned int BUFFER_SIZE = 65536;

    // How long each answer is waited for, in milliseconds (deadlines on the
    // steady clock). Tests of lost answers shorten them; the product keeps
    // these values.
    struct STimeouts
    {
        unsigned int query_open = 200;
        unsigned int ping_open = 100;
        unsigned int presence = 50;
        unsigned int register_read = 1000;
        unsigned int read_chunk = 5000;
        unsigned int write_chunk = 50000;
        unsigned int erase = 30000;
        unsigned int checksum = 30000;
        unsigned int resync = 2000; // the whole re-synchronisation
    };

    CUSBConnect();
    ~CUSBConnect() override;

    void set_timeouts(const STimeouts& timeouts) { m_sTimeouts = timeouts; }
    const STimeouts& timeouts() const { return m_sTimeouts; }
    // What objects constructed from now on start with (tests on a loaded
    // machine lengthen the shortest ones).
    static void set_default_timeouts(const STimeouts& timeouts);
    static STimeouts default_timeouts();

    // Connection and identification. port_pair: output index << 16 | input
    // index. flag has no effect.
    bool open(unsigned int port_pair, bool flag = false);
    void close();
    bool check_connect();
    bool handshake_simple(unsigned int timeout);
    bool is_in_update_mode() const { return m_eMode == TRANSFER_MODE_8BIT; }
    bool is_in_app_mode() const { return m_eMode == TRANSFER_MODE_7BIT; }

    // Sends a short read of the system flash whose length no recent
    // re-synchronisation used, and drops every message until its answer has
    // arrived whole: the pedal answers in order, so nothing sent before is
    // still on its way, and the answer of an earlier attempt that gave up
    // cannot pass for it. False when no valid answer came in time (the next
    // flash command tries again before it sends anything).
    bool resync();
    bool needs_resync() const { return m_bNeedResync; }

    // Flash operations (update mode).
    bool flash_read(EFlashType type, unsigned int address, unsigned char* buffer,
                    unsigned int length);
    bool flash_write(EFlashType type, unsigned int address, const unsigned char* data,
                     unsigned int length, QObject* receiver);
    // 0: write failed; 1: verified; 3: flash sums differ; 4: sum not obtained.
    int flash_write_and_verify(EFlashType type, unsigned int address, const unsigned char* data,
                               unsigned int length, QObject* receiver);
    bool flash_erase(EFlashType type, unsigned int address);
    // The pedal's 16-bit sum over length bytes at address (it sums its own
    // flash; only the 18-byte answer crosses the link). The answer must
    // name the range asked for; length is at most MAX_SUM_LENGTH, as the
    // answer gives it in 24 bits. sum is unchanged on failure.
    static constexpr unsigned int MAX_SUM_LENGTH = 0xFFFFFF;
    bool flash_checksum(EFlashType type, unsigned int address, unsigned int length,
                        unsigned int& sum);

    // Short commands (app mode).
    // The request for update mode; the pedal answers nothing.
    bool send_update_mode_request();
    // One device-information byte from register reg (0x13..0x1E).
    bool read_device_register(unsigned char reg, unsigned char& value);
    // Four registers from first, least significant byte first.
    bool read_device_word(unsigned char first, unsigned int& word);

    // Builders: a whole packet at the start of buffer; return its length.
    static unsigned int make_responds_packet(unsigned char* buffer, bool success);
    static unsigned int make_query_packet(unsigned char* buffer, EQueryCmd cmd);
    static unsigned int make_flash_erase_packet(unsigned char* buffer, EFlashType type,
                                                unsigned int address);
    static unsigned int make_flash_write_packet(unsigned char* buffer, EFlashType type,
                                                unsigned int address, const unsigned char* data,
                                                unsigned int length);
    static unsigned int make_flash_read_packet(unsigned char* buffer, EFlashType type,
                                               unsigned int address, unsigned int length);
    static unsigned int make_flash_checksum_packet(unsigned char* buffer, EFlashType type,
                                                   unsigned int address, unsigned int length);

    // Checksums.
    static unsigned char packet_checksum(const unsigned char* data, unsigned int length);
    static void add_checksum(unsigned char*& out, const unsigned char* data, unsigned int length);
    static bool verify_checksum(const unsigned char* data, unsigned int length,
                                unsigned char expected);
    static unsigned int flash_sum(const unsigned char* data, unsigned int length);

    // Senders: build into the transmit buffer, discard unread input, send.
    bool send_responds_request(bool success);
    bool send_query_request(EQueryCmd cmd);
    bool send_flash_erase_request(EFlashType type, unsigned int address);
    bool send_download_data(EFlashType type, unsigned int address, const unsigned char* data,
                            unsigned int length);
    bool send_upload_request(EFlashType type, unsigned int address, unsigned int length);
    bool send_flash_checksum_request(EFlashType type, unsigned int address, unsigned int length);

    // Reply parsers.
    bool get_responds_responds(int& status, unsigned int timeout);
    bool get_query_responds(EQueryCmd cmd, unsigned char* buffer, unsigned int size,
                            unsigned int timeout);
    // Answers the last send_upload_request: a reply for another type,
    // address or length is rejected before anything is copied to buffer.
    bool get_upload_responds(unsigned char* buffer, unsigned int length, EFlashType& type,
                             unsigned int& address, unsigned int& replyLength,
                             unsigned int timeout);
    bool get_flash_checksum_responds(EFlashType& type, unsigned int& address, unsigned int& length,
                                     unsigned int& sum, unsigned int timeout);

    SDeviceInfo m_sDeviceInfo;

private:
    bool send_packet(unsigned int size);
    bool send_short_command(const unsigned char* command);
    // Before a flash command: a known flash type, and in step with the pedal.
    bool ready_for(EFlashType type);

    struct SReadRequest
    {
        bool valid;
        EFlashType type;
        unsigned int address;
        unsigned int length;
    };

    std::vector<unsigned char> m_txBuffer;
    std::vector<unsigned char> m_rxBuffer;
    SReadRequest m_sLastRead;
    STimeouts m_sTimeouts;
    bool m_bNeedResync = false;
    // Lengths the re-synchronising reads take in turn.
    static constexpr unsigned int kResyncLengths = 15;
    unsigned int m_nResyncSerial = 0;
};
