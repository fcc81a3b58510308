// What the listings show about the host beside the configuration snapshot:
// the versions of the driver's files and the arrays that back the drive of
// the system folder. Each is looked up when first asked for and kept until
// refresh(), so a front end that lives on re-reads them together with the
// snapshot instead of showing the ones of its start.
#pragma once

#include <cstddef>

#include "api/zr_api.h"

// A driver file whose version the versions block shows, under the name of
// its component.
struct DriverFile {
    const char* File;
    const char* Component;
};

inline constexpr DriverFile kDriverFiles[] = {
    {"zrraid.sys", "zrraid"},
    {"zrbottom.sys", "zrbottom"},
};
inline constexpr size_t kDriverFileCount = sizeof kDriverFiles / sizeof kDriverFiles[0];

class HostFacts {
public:
    // The version text of kDriverFiles[file] (file < kDriverFileCount),
    // "Unknown" when it has none.
    const char* driver_file_version(size_t file);

    // Whether the array (DeviceRoute) backs the drive of the system folder.
    bool array_holds_system_drive(int array_number);

    // Forgets what was looked up; the next question looks it up again.
    void refresh();

private:
    // The most arrays the system folder's drive is counted on.
    static constexpr int kSystemDriveArrays = 24;

    void look_up_versions();
    void map_system_drive();

    bool versions_known_ = false;
    char versions_[kDriverFileCount][ZR_PRODUCT_VERSION_SIZE] = {};
    bool system_drive_mapped_ = false;
    int system_drive_arrays_[kSystemDriveArrays] = {};
    int system_drive_array_count_ = 0;
};
