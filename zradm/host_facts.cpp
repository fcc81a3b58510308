/*
 * Caches facts about the host that are costly to ask for: the driver file versions and the arrays
 * that hold the system drive. Each is looked up on first use and kept until refresh clears its
 * flag, so the next use looks it up again.
 */
#include "zradm/host_facts.h"

const char* HostFacts::driver_file_version(size_t file)
{
    if (!versions_known_)
        look_up_versions();
    return versions_[file];
}

bool HostFacts::array_holds_system_drive(int array_number)
{
    if (!system_drive_mapped_)
        map_system_drive();
    for (int i = 0; i < system_drive_array_count_; ++i)
        if (system_drive_arrays_[i] == array_number)
            return true;
    return false;
}

void HostFacts::refresh()
{
    versions_known_ = false;
    system_drive_mapped_ = false;
    system_drive_array_count_ = 0;
}

void HostFacts::look_up_versions()
{
    // The flag is set before the lookups, so a lookup that fails is not retried until refresh.
    versions_known_ = true;
    for (size_t i = 0; i < kDriverFileCount; ++i)
        ZR_ApiGetDriverFileVersion(kDriverFiles[i].File, versions_[i], sizeof versions_[i]);
}

void HostFacts::map_system_drive()
{
    system_drive_mapped_ = true;
    system_drive_array_count_ = 0;
    int found[ZRTL_MAX_VOLUME_EXTENTS];
    int n = ZRTL_MapSystemDriveLetter(found);
    for (int i = 0; i < n && system_drive_array_count_ < kSystemDriveArrays; ++i)
        system_drive_arrays_[system_drive_array_count_++] = found[i];
}
