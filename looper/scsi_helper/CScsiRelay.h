// One zuvivi-scsi session: reads requests (RelayProtocol.h), opens the pedal's node when
// open_pedal_node agrees, and sends each command that check_relay_command agrees to, replying
// to every request. Ends at the end of the input, after the first refusal, or when the reply
// cannot be written.
// Ownership: borrows the CScsiSystem; owns the node it opens and closes it before serve returns.
// Thread: one session per object, on the caller's thread.
#pragma once

#include "scsi_helper/RelayChecks.h"
#include "scsi_helper/RelayProtocol.h"

class CScsiRelay
{
public:
    explicit CScsiRelay(CScsiSystem& system) : m_system(system) {}

    // RELAY_REASON_NONE when the input ended cleanly (or the reader went away), else the
    // reason of the refusal that ended the session.
    ERelayReason serve(const FRelayRead& read, int fdOut);

private:
    CScsiSystem& m_system;
};
