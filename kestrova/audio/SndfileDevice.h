// libsndfile's virtual I/O over a QIODevice, from a byte offset on: the
// audio file may start inside a larger device. Read or read-write.
#pragma once

#include <QtGlobal>

class QIODevice;
struct SF_VIRTUAL_IO;

struct SSndfileDevice
{
    QIODevice* device;
    qint64 base; // where the audio file starts in the device
};

// The callbacks for an SSndfileDevice; without writable, writes are refused.
SF_VIRTUAL_IO* sndfile_device_io(bool writable);
