// zradm -M disk settings end to end: disk cache (-cd), SMART polling (-sp),
// initialising a disk (-id) and clearing its metadata (-cm). The destructive
// two send nothing for a disk that still holds an array's data; every change
// shows in the next listing.
#include <gtest/gtest.h>

#include "e2e/manage_rows.h"
#include "e2e/manage_setup.h"
#include "protocol/zr_wire.h"
#include "zrsim/machine.h"

namespace {

using e2e::ManageRow;

// Lists zradm -M disk rows and runs each one through run_row. disk6 spells disk-command requests
// for disk 6, wiped spells the initialise request that both -id and -cm send, and member_message
// spells the refusal a member disk gets. -cd sends two disk commands per disk, -sp sends one per
// disk and then a single rescan, and -cm sends one initialise and then a rescan. Driver refusals
// are armed with refuse_next on the function numbers below.
constexpr uint32_t kDiskCommand = 29;
// Function of the request both -id and -cm send (the 4:0 in wiped), so refusing it fails either
// one.
constexpr uint32_t kInitialiseDisks = 4;
// Function of the rescan, sub-function 0 as kRescanSent shows.
constexpr uint32_t kRescan = 16;

// Sent once per -sp command even with two disks (SmartOnTwoDisks), after all the disk requests.
const std::string kRescanSent = "16:0 arrays back=-\n";
const std::string kRescanning = "rescanning to activate changes\n";
// Disk 10's refusal. Alone, the command exits 1. With disk 6 before or after it, the command exits
// 0 and disk 6 is still set.
const std::string kNvme = "Changing disk cache settings not supported for NVMe disks\n";
const std::string kForeign6 = "disk 6 - this option is not supported on third party raid disks \n";

// Disk 6 is a free hard disk with read cache on and SMART polling off.
std::string disk6(const std::string& code, const std::string& features)
{
    // The sub-function is the hex code printed in decimal, so 0x4002 becomes 29:16386 and 0x401c
    // becomes 29:16412.
    return "29:" + std::to_string(std::stoul(code, nullptr, 16)) + " code=" + code +
           " disks=6 features=" + features + "\n";
}

std::string wiped(int disk, int mode)
{
    // In these rows mode is 0 for -id and 1 for -cm, and all is 0 throughout.
    return "4:0 all=0 mode=" + std::to_string(mode) + " disks=" + std::to_string(disk) + "\n";
}

std::string member_message(int disk, int array, const std::string& before)
{
    // The text ends with a blank line. Disk 0 of array 2 and disk 8 of array 3 get it here.
    return "Disk " + std::to_string(disk) + " is part of array " + std::to_string(array) +
           ", any mounted files systems must be unmounted and\nthe array deleted before " + before +
           ".\n\n";
}

const std::string kBeforeInit = "this disk can be initialized";
const std::string kBeforeClear = "you can clear metadata on this disk";

void foreign_disk6()
{
    // A third-party type on disk 6 makes zradm print kForeign6 instead of sending a disk 6
    // request.
    e2e::set_disk_type(6, ZR_PD_TYPE_PROMISE);
}

// -cd sends the read setting and then the write setting for each disk. A refused read still lets
// the write through, and a refused write on disk 6 still lets disk 7 be set; both end with exit 1.
std::vector<ManageRow> rows()
{
    using e2e::row;
    // For -sp, a foreign disk ends the command with exit 1 and no rescan, while a refused poll
    // change still rescans and a refused rescan adds "rescan failure". -id and -cm send nothing
    // for a member disk or a disk under legacy system array 1. A disk that failed out of its
    // array, or one in a legacy array other than array 1, is still sent, and the driver answers
    // with status 77. Disk 65535 is rejected as a bad argument.
    return {
        // Disk cache: read, then write, for each disk.
        row("CacheReadWrite", {"-M", "-cd", "rw", "-d", "6"}, "", 0)
            .sends(disk6("0x4002", "0x01000000") + disk6("0x4000", "0x01400000"))
            .lists({"6    Online", " - RW  off "}),
        row("CacheWriteOnly", {"-M", "-cd", "w", "-d", "6"}, "", 0)
            .sends(disk6("0x4003", "0x00000000") + disk6("0x4000", "0x00400000"))
            .lists({"6    Online", " - W   off "}),
        row("CacheNone", {"-M", "-cd", "nc", "-d", "6"}, "", 0)
            .sends(disk6("0x4003", "0x00000000") + disk6("0x4001", "0x00000000"))
            .lists({"6    Online", " - NC  off "}),
        row("CacheNoDisks", {"-M", "-cd", "rw"}, "no disks specfied\n", 1),
        row("CacheNvmeAlone", {"-M", "-cd", "rw", "-d", "10"}, kNvme, 1),
        row("CacheNvmeFirst", {"-M", "-cd", "rw", "-d", "10", "6"}, kNvme, 0)
            .sends(disk6("0x4002", "0x01000000") + disk6("0x4000", "0x01400000")),
        row("CacheNvmeLast", {"-M", "-cd", "rw", "-d", "6", "10"}, kNvme, 0)
            .sends(disk6("0x4002", "0x01000000") + disk6("0x4000", "0x01400000")),
        row("CacheForeign", {"-M", "-cd", "rw", "-d", "6"}, kForeign6, 1).given(foreign_disk6),
        row("CacheReadRefused", {"-M", "-cd", "w", "-d", "6"},
            "error setting read attributes disk 6\n", 1)
            .given([] { e2e::refuse_next(kDiskCommand, ZR_PD_CMD_READ_AHEAD_OFF); })
            .sends("29:16387 injected status=3\n" + disk6("0x4000", "0x01400000"))
            .lists({"6    Online", " - RW  off "}),
        row("CacheWriteRefusedBeforeALaterDisk", {"-M", "-cd", "rw", "-d", "6", "7"},
            "error setting write attributes disk 6\n", 1)
            .given([] { e2e::refuse_next(kDiskCommand, ZR_PD_CMD_WRITE_BACK_ON); })
            .sends(disk6("0x4002", "0x01000000") +
                   "29:16384 injected status=3\n"
                   "29:16386 code=0x4002 disks=7 features=0x01000004\n"
                   "29:16384 code=0x4000 disks=7 features=0x01400004\n")
            .lists({"7    Online", " - RW  on "}),

        // SMART polling, and the rescan that activates it.
        row("SmartOn", {"-M", "-sp", "on", "-d", "6"},
            "SMART polling set on for disk 6\n" + kRescanning, 0)
            .sends(disk6("0x401b", "0x01000004") + kRescanSent)
            .lists({"6    Online", " - R   on "}),
        row("SmartOff", {"-M", "-sp", "off", "-d", "7"},
            "SMART polling set off for disk 7\n" + kRescanning, 0)
            .sends("29:16412 code=0x401c disks=7 features=0x01000000\n" + kRescanSent)
            .lists({"7    Online", " - R   off "}),
        row("SmartOnTwoDisks", {"-M", "-sp", "on", "-d", "6", "7"},
            "SMART polling set on for disk 6\nSMART polling set on for disk 7\n" + kRescanning, 0)
            .sends(disk6("0x401b", "0x01000004") +
                   "29:16411 code=0x401b disks=7 features=0x01000004\n" + kRescanSent),
        row("SmartNoDisks", {"-M", "-sp", "on"}, "no disks specfied\n", 1),
        row("SmartForeignEndsTheCommand", {"-M", "-sp", "off", "-d", "7", "6"},
            "SMART polling set off for disk 7\n" + kForeign6, 1)
            .given(foreign_disk6)
            .sends("29:16412 code=0x401c disks=7 features=0x01000000\n"),
        row("SmartRefused", {"-M", "-sp", "off", "-d", "6"},
            "error setting SMART polling disk 6\n" + kRescanning, 1)
            .given([] { e2e::refuse_next(kDiskCommand, ZR_PD_CMD_SMART_POLL_OFF); })
            .sends("29:16412 injected status=3\n" + kRescanSent),
        row("SmartRescanRefused", {"-M", "-sp", "off", "-d", "6"},
            "SMART polling set off for disk 6\n" + kRescanning + "rescan failure\n", 1)
            .given([] { e2e::refuse_next(kRescan, 0); })
            .sends(disk6("0x401c", "0x01000000") + "16:0 injected status=3\n"),

        // Initialise: a spare loses its role, a member is left alone.
        row("InitializeSpare", {"-M", "-id", "-d", "4"}, "initializing disk 4\n", 0)
            .sends(wiped(4, 0))
            .shows({"  4     ", " free"}),
        row("InitializeNoDisks", {"-M", "-id"}, "no disks specified\n", 1),
        row("InitializeMember", {"-M", "-id", "-d", "0"}, member_message(0, 2, kBeforeInit), 1)
            .shows({"  0     ", " member of 2"}),
        row("InitializeMemberAmongOthers", {"-M", "-id", "-d", "0", "6"},
            member_message(0, 2, kBeforeInit) + "initializing disk 6\n", 0)
            .sends(wiped(6, 0)),
        row("InitializeLegacySystemArray", {"-M", "-id", "-d", "10"},
            "skipping array 1, can't delete a system array\ntry unmounting any file systems or "
            "use BIOS\n",
            1)
            .given([] { e2e::set_array_type(1, ZR_LD_TYPE_LEGACY); }),
        // A legacy array that is not the system's is the driver's to judge.
        row("InitializeLegacyArray", {"-M", "-id", "-d", "8"},
            "initializing disk 8\ninitialize failure disk 8\n", 1)
            .given([] { e2e::set_array_type(3, ZR_LD_TYPE_LEGACY); })
            .sends("4:0 all=0 mode=0 disks=8; disk 8 still carries an array status=77\n"),
        // A member that failed out of its array holds none of its data.
        row("InitializeFailedMember", {"-M", "-id", "-d", "8"},
            "initializing disk 8\ninitialize failure disk 8\n", 1)
            .given([] { zrsim::disk_change(zrsim::DiskChange::Fail, 8); })
            .sends("4:0 all=0 mode=0 disks=8; disk 8 still carries an array status=77\n"),
        row("InitializeTheCoreEntry", {"-M", "-id", "-d", "65535"},
            "disk number, bad argument <65535>\n", 1)
            .on("showcase"),
        row("InitializeRefusedGoesOn", {"-M", "-id", "-d", "6", "7"},
            "initializing disk 6\ninitialize failure disk 6\ninitializing disk 7\n", 1)
            .given([] { e2e::refuse_next(kInitialiseDisks, 0); })
            .sends("4:0 injected status=3\n" + wiped(7, 0)),

        // Clear metadata, and the rescan after it.
        row("ClearMetadataGlobalSpare", {"-M", "-cm", "-d", "5"}, "clearing metadata on disk 5\n",
            0)
            .sends(wiped(5, 1) + kRescanSent)
            .shows({"  5     ", " free"})
            .lists({"5    Online", " - RW  on "}),
        row("ClearMetadataNoDisks", {"-M", "-cm"}, "no disks specified\n", 1),
        row("ClearMetadataMember", {"-M", "-cm", "-d", "8"}, member_message(8, 3, kBeforeClear), 1),
        row("ClearMetadataLegacySystemArray", {"-M", "-cm", "-d", "11"},
            "skipping array 1, can't delete a system array\ntry unmounting any file systems or "
            "use BIOS\n",
            1)
            .given([] { e2e::set_array_type(1, ZR_LD_TYPE_LEGACY); }),
        row("ClearMetadataRefused", {"-M", "-cm", "-d", "6"},
            "clearing metadata on disk 6\nclear metadata failure disk 6\n", 1)
            .given([] { e2e::refuse_next(kInitialiseDisks, 0); })
            .sends("4:0 injected status=3\n"),
        row("ClearMetadataRescanRefused", {"-M", "-cm", "-d", "6"},
            "clearing metadata on disk 6\nrescan failure\n", 1)
            .given([] { e2e::refuse_next(kRescan, 0); })
            .sends(wiped(6, 1) + "16:0 injected status=3\n"),
    };
}

class ZradmManageDisks : public e2e::ManageRowTest {};

TEST_P(ZradmManageDisks, Runs)
{
    run_row();
}

// Tests are named Table/ZradmManageDisks.Runs/<row name>.
INSTANTIATE_TEST_SUITE_P(Table, ZradmManageDisks, ::testing::ValuesIn(rows()), e2e::row_name);

}  // namespace
