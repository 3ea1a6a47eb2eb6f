// Constants of the pedal's command protocol that the host and the firmware
// (and so the virtual pedal) must agree on. Kept in one place on purpose.
#pragma once

namespace pedal
{
// Command packets (update mode): 00 59 code len16 len8 data... checksum
constexpr unsigned char HEAD0 = 0x00;
constexpr unsigned char HEAD1 = 0x59;
constexpr unsigned int PACKET_OVERHEAD = 7;

constexpr unsigned char CMD_RESPONDS = 0x00;
constexpr unsigned char CMD_QUERY = 0x11;
constexpr unsigned char CMD_FLASH_ERASE = 0x21;
constexpr unsigned char CMD_FLASH_WRITE = 0x22;
constexpr unsigned char CMD_FLASH_READ = 0x23;
constexpr unsigned char CMD_FLASH_CHECKSUM = 0x24;

constexpr unsigned int QUERY_REPLY_SIZE = 34; // 27 data bytes
constexpr unsigned int QUERY_DATA_SIZE = 27;

// Short commands (app mode): four bytes, the first always 'Y', all below 0x80.
constexpr unsigned char SHORT_HEAD = 0x59;
constexpr unsigned char PING[4] = {0x59, 0x50, 0x2A, 0x15};
constexpr unsigned char SHORT_UPDATE_MODE = 0x21;
constexpr unsigned char UPDATE_GUARD0 = 0x5A;
constexpr unsigned char UPDATE_GUARD1 = 0x33;
constexpr unsigned char REG_FIRMWARE_VERSION = 0x13; // 0x13..0x16
constexpr unsigned char REG_MODEL_ID = 0x17;         // 0x17..0x1A
constexpr unsigned char REG_AUX_WORD = 0x1B;         // 0x1B..0x1E
constexpr unsigned char REG_LAST = 0x1E;

// Device-information record in system flash (update mode).
constexpr unsigned int DEVICE_INFO_ADDRESS = 0x2180;
constexpr unsigned int DEVICE_INFO_SIZE = 16;

// Chunking of flash traffic.
constexpr unsigned int READ_CHUNK = 1009; // reply packet of 1024 bytes
constexpr unsigned int WRITE_CHUNK = 5120;
} // namespace pedal
