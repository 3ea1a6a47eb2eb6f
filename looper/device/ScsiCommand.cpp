/*
 * Forwards a command block to the device's storage access, with the direction fixed by the
 * function; a closed device is refused before any platform call.
 */
#include "device/ScsiCommand.h"

bool ScsiCommandIn(CDevice& device, const SCommandBlock& cdb, uint32_t length, uint8_t* buffer)
{
    if (!device.is_open())
        return false;
    return device.access().pass_through(device.handle(), cdb, true, buffer, length);
}

bool ScsiCommandOut(CDevice& device, const SCommandBlock& cdb, uint32_t length, uint8_t* buffer)
{
    if (!device.is_open())
        return false;
    return device.access().pass_through(device.handle(), cdb, false, buffer, length);
}
