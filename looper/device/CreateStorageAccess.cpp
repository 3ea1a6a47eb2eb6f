/*
 * Picks the storage implementation at compile time; each call creates a new object.
 */
#ifdef _WIN32
#include "device/CWindowsStorageAccess.h"
CStorageAccess* create_platform_storage_access()
{
    return new CWindowsStorageAccess;
}
#else
#include "device/CLinuxStorageAccess.h"
CStorageAccess* create_platform_storage_access()
{
    return new CLinuxStorageAccess;
}
#endif
