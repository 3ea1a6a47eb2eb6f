// The pedal's volume. Same contract as CDevice; the dialog owns one for its whole life.
#pragma once

#include "device/CDevice.h"

class CMassStorageDevice : public CDevice
{
public:
    using CDevice::CDevice;
};
