// What zuvivi-scsi agrees to relay: the pedal's own vendor commands with the lengths and
// directions Zuvivi sends them, to a SCSI node the calling user can already open read-write
// and whose INQUIRY names one of the pedal models.
// Value functions over bytes and stat records, and one that opens: any thread, no state.
#pragma once

#include "scsi_helper/RelayProtocol.h"
#include "scsi_helper/ScsiSystem.h"

#include <string>

// A command request (kind RELAY_COMMAND) checked against the pedal's command set.
// pageSize is the storage page of the pedal model found at open (2048 or 4096): a song data
// transfer is a whole number of pages up to one song block.
ERelayReason check_relay_command(const SRelayRequest& request, uint32_t pageSize);

// The node kinds the helper talks to: a whole SCSI disk (the block device Zuvivi opens) or a
// SCSI generic character device.
ERelayReason check_node_kind(const struct stat& st);

// The standard INQUIRY answer (at least 32 bytes): vendor "MOXU" and a pedal model's product
// text (compared without regard to case, as Zuvivi's search does). Sets model on success.
ERelayReason check_inquiry(const uint8_t* answer, size_t length, uint8_t& model);
constexpr uint8_t INQUIRY_LENGTH = 96;

struct SPedalNode
{
    int fd = -1;
    uint8_t model = 0;
};

// Opens path as the pedal's node: the calling user must be able to open it for reading and
// writing (checked with the real user), it must be a SCSI node, the node opened must be the
// node checked, and it must answer INQUIRY as a pedal. On RELAY_REASON_NONE node.fd is open
// and the caller closes it; otherwise nothing is left open and no command but INQUIRY was sent.
ERelayReason open_pedal_node(CScsiSystem& system, const std::string& path, SPedalNode& node);
