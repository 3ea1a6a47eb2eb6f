// The pedal's replies, checked and decoded from their bytes: rx holds the
// got bytes that arrived for one reply. Everything the pedal says about
// itself (the echoed command, length fields, checksums, the range a read
// answers) is checked before a field is read, and nothing is read past got.
// CUSBConnect's get_* readers call these after CUSBPort::Read; a fuzz
// harness feeds them bytes directly.
//
// Stateless; any thread. Protocol faults that CUSBConnect shows to the user
// are shown from here (TUVO::AfxMessageBox), the others go to the debug
// output. Out-parameters are set only on success.
#pragma once

namespace pedal_reply
{
// Offsets inside a command packet: 00 59 code len24 data... checksum.
constexpr unsigned int OFS_CODE = 2;
constexpr unsigned int OFS_LENGTH = 3;
constexpr unsigned int OFS_DATA = 6;
// A read reply carries type (1), address (4) and length (3) before the data.
constexpr unsigned int READ_REPLY_FIELDS = 8;
constexpr unsigned int RESPONDS_SIZE = 8;
constexpr unsigned int CHECKSUM_REPLY_SIZE = 18;
constexpr unsigned int CHECKSUM_REPLY_FIELDS = 11;

// The range a flash read asked for.
struct SReadRange
{
    unsigned int type;
    unsigned int address;
    unsigned int length;
};

// An acknowledgement (code 0x00): status is its data byte.
bool responds(const unsigned char* rx, unsigned int got, int& status);
// A query reply of exactly size bytes for command cmd, whose checksum holds.
bool query(const unsigned char* rx, unsigned int got, unsigned int size, unsigned char cmd);
// A read reply (code 0x23) answering request; data points at its
// request.length bytes inside rx.
bool upload(const unsigned char* rx, unsigned int got, const SReadRange& request,
            const unsigned char*& data);
// A flash checksum reply (code 0x24): the range it covers and its sum.
bool flash_checksum(const unsigned char* rx, unsigned int got, SReadRange& range,
                    unsigned int& sum);
// A four-byte register answer in app mode: one nibble in each of its last
// two bytes.
bool device_register(const unsigned char* answer, unsigned int got, unsigned char& value);
} // namespace pedal_reply
