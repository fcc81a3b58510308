// zradm -M array settings end to end: cache, name, background scan, task
// priority and recovery; each refusal with its text, the driver's refusals,
// what reached the driver and the change in the next listing.
//
// The default machine: array 1 a RAID1 (cache RW), array 2 a RAID5 (cache
// R, scan on), array 3 a RAID0 (cache RW, 64 KiB cache tags) of disks 8
// and 9. The showcase machine runs a CREATE task on array 8.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "e2e/manage_rows.h"
#include "e2e/manage_setup.h"
#include "protocol/zr_wire.h"

namespace {

using namespace e2e;

// Lists zradm -M array-setting rows in five families and runs each one as a parameterised test
// through run_row, which comes from ManageRowTest. Each row gives the arguments, the expected
// output and exit status. Where set, it also gives the driver requests that must be sent, setup to
// run before zradm, the machine to use and the listing text to find afterwards. kArray3Row is
// array 3's listing line up to its cache column, and cache and scan rows append the text they
// expect there.
const std::string kArray3Row =
    " 3    RAID0          2 No  NORMAL    614.4GB NO   0xea92d38fc728f94d NOT_ACTIVE        ...  "
    "     ...  ";
// The refusal once make_foreign(3) has run, with a space kept before its newline. Every foreign
// row here expects exit 0, and ScanForeign shows that the next array is still changed.
const std::string kForeign3 = "array 3 - this option is not supported on third party arrays \n";

std::vector<ManageRow> cache_cases()
{
    // These refusals end the command in different ways. An unknown array exits 1 even with array 3
    // after it, and a driver refusal exits 1 with the expected traffic stopping at the injected
    // status. The array busy with CREATE on the showcase machine is only skipped: the exit is 0
    // and array 1 still gets cache=0x00000000 for nc.
    std::vector<ManageRow> v = {
        row("CacheNoArrays", {"-M", "-ca", "r"}, "no array specified\n", 1),
        row("CacheNotFoundEnds", {"-M", "-ca", "r", "-a", "7", "3"}, "can't find array 7\n", 1),
        row("CacheBesideATask", {"-M", "-ca", "nc", "-a", "8", "1"},
            "can't set cache while CREATE task is active\n", 0)
            .sends("7:31912 array=1 cache=0x00000000\n")
            .on("showcase"),
        row("CacheForeign", {"-M", "-ca", "r", "-a", "3"}, kForeign3, 0).given([] {
            make_foreign(3);
        }),
        row("CacheRefusedEnds", {"-M", "-ca", "r", "-a", "3", "1"},
            "error setting cache attributes\n", 1)
            .sends("7:31912 injected status=9\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_CACHE, 9); }),
    };
    // Each tuple holds the word given to -ca, the cache value zradm must send for it and the
    // two-column text the listing then shows. For example, r sends 0x80000000 and array 3's line
    // must end " R 64KB", with the single letter right-aligned.
    for (const auto& [word, sent, shown] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"nc", "0x00000000", "NC"},
             {"r", "0x80000000", " R"},
             {"w", "0x40000000", " W"},
             {"rw", "0xc0000000", "RW"}}) {
        v.push_back(row("Cache_" + word, {"-M", "-ca", word, "-a", "3"}, "", 0)
                        .sends("7:31912 array=3 cache=" + sent + "\n")
                        .lists({"", kArray3Row + shown + " 64KB"}));
    }
    return v;
}

std::vector<ManageRow> name_cases()
{
    // Unlike -ca, an unknown array does not end a rename: array 3 after array 7 is still renamed
    // and the command exits 0.
    return {
        row("NameNoArrays", {"-M", "-n", "Vault"}, "no array specified\n", 1),
        // The name goes with its length in bytes, not characters.
        row("NameInUtf8", {"-M", "-n", "Z\xc3\xbcrich", "-a", "3"}, "", 0)
            .sends("7:31916 array=3 name=\"Z\\xc3\\xbcrich\"\n")
            .lists({"", "64KB    No" + std::string(15, ' ') + "Z\xc3\xbcrich\n"}),
        row("NameAfterNotFound", {"-M", "-n", "Vault", "-a", "7", "3"}, "can't find array 7\n", 0)
            .sends("7:31916 array=3 name=\"Vault\"\n")
            .lists({"", "64KB    No                Vault\n"}),
        row("NameForeign", {"-M", "-n", "Vault", "-a", "3"}, kForeign3, 0).given([] {
            make_foreign(3);
        }),
        row("NameDuringATask", {"-M", "-n", "Vault", "-a", "8"},
            "can't change array name while CREATE task is active\n", 0)
            .on("showcase"),
        // A refused array does not stop the next, but the command fails.
        row("NameRefusedGoesOn", {"-M", "-n", "Vault", "-a", "3", "1"},
            "could not set array 3 name\n", 1)
            .sends("7:31916 injected status=9\n7:31916 array=1 name=\"Vault\"\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_DEVICE_NAME, 9); }),
    };
}

std::vector<ManageRow> scan_cases()
{
    // The on and off requests differ only in the 0x00000400 bit (0x04000400 against 0x04000000),
    // and the last listing column turns Yes or No. Foreign and refused arrays are passed over for
    // the next one, and only the driver's refusal sets exit 1.
    return {
        row("ScanWithDisks", {"-M", "-sa", "on", "-a", "3", "-d", "8"},
            "error - disks can not be specified in the --scan-array command\n", 1),
        row("ScanNoArrays", {"-M", "-sa", "on"}, "no array specified\n", 1),
        row("ScanOn", {"-M", "-sa", "on", "-a", "7", "3"},
            "can't find array 7\narray 3 scan enabled\n", 0)
            .sends("7:31915 array=3 attributes=0x04000400\n")
            .lists({"", kArray3Row + "RW 64KB    Yes"}),
        row("ScanOff", {"-M", "-sa", "off", "-a", "2"}, "array 2 scan disabled\n", 0)
            .sends("7:31915 array=2 attributes=0x04000000\n")
            .lists({"", "0xf505b67cb1079e22 NOT_ACTIVE        ...       ...   R 256KB   No "}),
        row("ScanForeign", {"-M", "-sa", "on", "-a", "3", "1"},
            kForeign3 + "array 1 scan enabled\n", 0)
            .sends("7:31915 array=1 attributes=0x04000400\n")
            .given([] { make_foreign(3); }),
        row("ScanRefusedGoesOn", {"-M", "-sa", "on", "-a", "3", "1"},
            "array 3 scan option could not be changed\narray 1 scan enabled\n", 1)
            .sends("7:31915 injected status=9\n7:31915 array=1 attributes=0x04000400\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ATTRIBUTES, 9); }),
    };
}

std::vector<ManageRow> priority_cases()
{
    // Listing arguments for the Priority row, which must show array 8's CREATE task and its new
    // priority.
    const std::vector<std::string> detail = {"-M", "-q", "-a", "8", "-v"};
    // Without -a this prints nothing and exits 0, and an array without a task is only skipped. On
    // the showcase machine, -p 7 reaches the driver as priority=40 for array 8 and is listed back
    // as 7.
    return {
        row("PriorityWithoutArrays", {"-M", "-p", "5"}, "", 0),
        row("PriorityWithoutTask", {"-M", "-p", "5", "-a", "2"},
            "can't set priority on array 2, a task is not active\n", 0),
        // An idle foreign array is refused for having no task first.
        row("PriorityForeignWithoutTask", {"-M", "-p", "5", "-a", "3"},
            "can't set priority on array 3, a task is not active\n", 0)
            .given([] { make_foreign(3); }),
        row("Priority", {"-M", "-p", "7", "-a", "6", "8"},
            "can't set priority on array 6, a task is not active\n", 0)
            .sends("7:31914 array=8 priority=40\n")
            .lists({"", "Task: ........... CREATE\n        Priority: ....... 7\n"})
            .listed_by(detail)
            .on("showcase"),
        row("PriorityRefused", {"-M", "-p", "7", "-a", "8"}, "set priority failure array 8\n", 1)
            .sends("7:31914 injected status=9\n")
            .given([] { refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY, 9); })
            .on("showcase"),
    };
}

std::vector<ManageRow> recover_cases()
{
    // Disk 8 is one of array 3's two RAID0 disks, so failing it before zradm runs leaves array 3
    // OFFLINE, as RecoverRefused's listing shows.
    const auto fail_disk_8 = [] { run_zrsim_before({"disk", "fail", "8"}); };
    return {
        row("RecoverNoArrays", {"-M", "-rcv"}, "no array specified\n", 1),
        row("RecoverOnline", {"-M", "-rcv", "-a", "7", "2"},
            "can't find array 7\narray 2 is not off-line, can't attempt recover\n", 0),
        row("Recover", {"-M", "-rcv", "-a", "3"}, "", 0)
            .sends("7:31910 array=3; back=1\n")
            .lists({"", " 3    RAID0          2 No  NORMAL "})
            .given(fail_disk_8),
        row("RecoverForeign", {"-M", "-rcv", "-a", "3"}, kForeign3, 0).given([fail_disk_8] {
            // The expected output for this off-line foreign array is the foreign refusal, with
            // exit 0.
            fail_disk_8();
            make_foreign(3);
        }),
        row("RecoverRefused", {"-M", "-rcv", "-a", "3"}, "recover failure array 3\n", 1)
            .sends("7:31910 injected status=9\n")
            .lists({"", " 3    RAID0          2 No  OFFLINE "})
            .given([fail_disk_8] {
                // The disk fails first, so array 3 is off-line when the driver refuses with status
                // 9. The listing still reads OFFLINE.
                fail_disk_8();
                refuse_next(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_RECOVER, 9);
            }),
    };
}

std::vector<ManageRow> cases()
{
    // Gathers every row of the five families in order. Row names must be unique across the whole
    // table, since row_name names the tests.
    std::vector<ManageRow> v;
    for (auto family : {cache_cases, name_cases, scan_cases, priority_cases, recover_cases})
        for (ManageRow& c : family())
            v.push_back(std::move(c));
    return v;
}

class ZradmManageArraySettings : public ManageRowTest {};

TEST_P(ZradmManageArraySettings, Runs)
{
    run_row();
}

// Tests are named Table/ZradmManageArraySettings.Runs/<row name>.
INSTANTIATE_TEST_SUITE_P(Table, ZradmManageArraySettings, ::testing::ValuesIn(cases()), row_name);

}  // namespace
