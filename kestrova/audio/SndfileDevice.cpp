/*
 * Lets libsndfile work on a QIODevice through a table of callbacks that count positions from base.
 * The user pointer must be an SSndfileDevice that stays alive while the sound file is open, since
 * each access goes through it.
 */
#include "audio/SndfileDevice.h"

#include <QIODevice>

#include <sndfile.h>

#include <cstdio>

namespace
{
SSndfileDevice& of(void* user)
{
    return *static_cast<SSndfileDevice*>(user);
}

sf_count_t io_length(void* user)
{
    return of(user).device->size() - of(user).base;
}

sf_count_t io_seek(sf_count_t offset, int whence, void* user)
{
    SSndfileDevice& d = of(user);
    qint64 target = offset;
    if (whence == SEEK_CUR)
        target += d.device->pos() - d.base;
    else if (whence == SEEK_END)
        target += d.device->size() - d.base;
    // A negative target would land in bytes before the audio file: with base 100, -4 means device
    // position 96.
    if (target < 0 || !d.device->seek(d.base + target))
        return -1;
    return target;
}

sf_count_t io_read(void* ptr, sf_count_t count, void* user)
{
    const qint64 got = of(user).device->read(static_cast<char*>(ptr), count);
    // QIODevice reports an error as -1, while libsndfile expects a byte count.
    return got < 0 ? 0 : got;
}

sf_count_t io_write(const void* ptr, sf_count_t count, void* user)
{
    const qint64 put = of(user).device->write(static_cast<const char*>(ptr), count);
    return put < 0 ? 0 : put;
}

sf_count_t io_no_write(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t io_tell(void* user)
{
    return of(user).device->pos() - of(user).base;
}
} // namespace

SF_VIRTUAL_IO* sndfile_device_io(bool writable)
{
    static SF_VIRTUAL_IO reading = {io_length, io_seek, io_read, io_no_write, io_tell};
    static SF_VIRTUAL_IO writing = {io_length, io_seek, io_read, io_write, io_tell};
    return writable ? &writing : &reading;
}
