/*
 * Serves the query command: handle_query refuses a request that names nothing, otherwise prints
 * the versions block and the controller, disk, SEP and array listings, in that order, from the
 * request's snapshot. Two lookups keep per-process caches: the driver file versions and the arrays
 * holding the system drive are each fetched on first use and reused by later calls.
 */
#include "zradm/query.h"

#include <cstring>

#include "api/zr_api.h"
#include "zradm/cli_print.h"
#include "zradm/query_internal.h"
#include "zradm/version.h"

namespace {

constexpr int kSystemDriveArrays = 24;

struct DriverFile {
    const char* file;
    const char* label;
};

constexpr DriverFile kVersionedFiles[] = {
    {"zrraid.sys", "zrraid:   %s\n"},
    {"zrbottom.sys", "zrbottom: %s\n"},
};

// The driver files' versions are looked up once per process.
void print_versions()
{
    static char versions[sizeof kVersionedFiles / sizeof kVersionedFiles[0]][ZR_PRODUCT_VERSION_SIZE];
    static bool looked_up = false;
    // Later calls reprint the strings stored by the first.
    if (!looked_up) {
        looked_up = true;
        for (size_t i = 0; i < sizeof kVersionedFiles / sizeof kVersionedFiles[0]; ++i)
            ZR_ApiGetDriverFileVersion(kVersionedFiles[i].file, versions[i], sizeof versions[i]);
    }
    cli_print("<VERSIONS>\n\n");
    cli_print("zradm:    %s\n", ZR_BUILD_VERSION);
    for (size_t i = 0; i < sizeof kVersionedFiles / sizeof kVersionedFiles[0]; ++i)
        if (std::strcmp(versions[i], "Unknown") != 0)
            cli_print(kVersionedFiles[i].label, versions[i]);
}

}  // namespace

bool array_holds_system_drive(int array_number)
{
    static bool mapped = false;
    static int arrays[kSystemDriveArrays];
    static int count = 0;
    // The drive map is read once; at most kSystemDriveArrays array numbers are kept and any
    // further ones are dropped.
    if (!mapped) {
        mapped = true;
        int found[ZRTL_MAX_VOLUME_EXTENTS];
        int n = ZRTL_MapSystemDriveLetter(found);
        for (int i = 0; i < n && count < kSystemDriveArrays; ++i)
            arrays[count++] = found[i];
    }
    for (int i = 0; i < count; ++i)
        if (arrays[i] == array_number)
            return true;
    return false;
}

const ZR_DiskInfo* disk_by_id(const ZR_ConfigInfo& config, uint64_t id)
{
    // Both the snapshot's count and ZR_MAX_DISKS bound the scan; null when no disk has the ID.
    for (int i = 0; i < config.DiskCount && i < ZR_MAX_DISKS; ++i)
        if (config.Disks[i].ID == id)
            return &config.Disks[i];
    return nullptr;
}

int handle_query(const ManageRequest& request)
{
    // Selecting nothing prints a hint and returns 0 before the versions block.
    if (request.Arrays.empty() && request.Controllers.empty() && request.Disks.empty()) {
        cli_print("no controllers, arrays, or disks supplied try -qa instead\n");
        return 0;
    }
    const ZR_ConfigInfo& config = *request.Config;
    print_versions();
    if (!request.Controllers.empty())
        print_controller_list(config, request);
    if (!request.Disks.empty())
        print_disk_list(config, request);
    // The SEP list needs no selection and follows whenever the snapshot has a SEP.
    if (config.SepCount > 0)
        print_sep_list(config);
    if (!request.Arrays.empty())
        print_array_list(config, request);
    return 1;
}
