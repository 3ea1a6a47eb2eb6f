// Vendor commands on an opened device. Thread: the device's user.
// Failure: false when the device is closed or the platform call fails.
#pragma once

#include "device/CDevice.h"

bool ScsiCommandIn(CDevice& device, const SCommandBlock& cdb, uint32_t length, uint8_t* buffer);
bool ScsiCommandOut(CDevice& device, const SCommandBlock& cdb, uint32_t length, uint8_t* buffer);
