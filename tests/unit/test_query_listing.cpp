// The listing text over hand-made snapshots: the lines for items that are
// not there, hidden controllers, the name column and the detailed view.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cli_capture.h"
#include "support/sim_fixture.h"
#include "zradm/query.h"

namespace {

// Builds a zeroed snapshot with two controllers, one disk at route 4 with ID 0x44, and two
// one-part RAID1 arrays at routes 1 and 2, named "abc" and "NONE".
std::unique_ptr<ZR_ConfigInfo> snapshot()
{
    auto info = std::make_unique<ZR_ConfigInfo>();
    std::memset(info.get(), 0, sizeof *info);
    info->ControllerCount = 2;
    std::strcpy(info->Controllers[0].Name, "ZR RAID");
    // The tests expect this second controller to be left out of the listing entirely.
    info->Controllers[1].PciVendorID = 0x8590;
    std::strcpy(info->Controllers[1].Name, "hidden");
    info->DiskCount = 1;
    ZR_DiskInfo& d = info->Disks[0];
    std::strcpy(d.Type, "Disk");
    std::strcpy(d.State, "SMART_error");
    // The listing prints this serial as "SER123", without the leading blanks or the trailing
    // underscores.
    std::strcpy(d.SerialNumber, "  SER123___");
    d.DeviceRoute = 4;
    d.ID = 0x44;
    info->ArrayCount = 2;
    const char* names[] = {"abc", "NONE"};
    for (int i = 0; i < 2; ++i) {
        ZR_ArrayPart& a = info->Arrays[i].Parts[0];
        info->Arrays[i].PartCount = 1;
        a.DeviceRoute = i + 1;
        std::strcpy(a.Type, "RAID1");
        std::strcpy(a.State, "NORMAL");
        std::strcpy(a.Cache, "RW");
        std::strcpy(a.TransformType, "NOT_ACTIVE");
        std::strcpy(a.OSName, "NONE");
        // An array named "NONE" is listed as unnamed and shown as "...".
        std::strcpy(a.DeviceName, names[i]);
        a.CacheTagSize = 1;
    }
    return info;
}

class QueryListing : public SimMachineTest {};

TEST_F(QueryListing, ItemsThatAreNotThereGetTheirOwnLines)
{
    auto info = snapshot();
    ManageRequest request;
    request.Config = info.get();
    // Each list mixes present and absent items. Controller 1 is left out silently, controller 5
    // gets "not found", disk 7 gets "invalid", and array 9 gets "is not a valid array".
    request.Controllers = {0, 1, 5};
    request.Disks = {4, 7};
    request.Arrays = {2, 9};
    Capture capture;
    EXPECT_EQ(handle_query(request), 1);
    std::string out = capture.text();

    EXPECT_NE(out.find("\n 00     ZR RAID      0   0x0000 0x0000   N/A     N/A     00 00 00  "
                       "0x0000000000000000 \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    EXPECT_NE(out.find("controller 5 not found\n"), std::string::npos);
    // The state "SMART_error" is shortened to "SmartErr" in the disk row.
    EXPECT_NE(out.find("\n4    SmartErr Disk    "), std::string::npos) << out;
    EXPECT_NE(out.find(" SER123\n"), std::string::npos) << out;
    EXPECT_NE(out.find("disk 7 invalid\n"), std::string::npos);
    EXPECT_NE(out.find("array 9 is not a valid array\n"), std::string::npos);
    // An unnamed array shows 14 blanks and "...".
    EXPECT_NE(out.find(" No                 ...\n"), std::string::npos) << out;
}

TEST_F(QueryListing, NamesAreCentredInTheirColumn)
{
    auto info = snapshot();
    ManageRequest request;
    request.Config = info.get();
    request.Arrays = {1};
    Capture capture;
    handle_query(request);
    std::string out = capture.text();
    // (32 - 3) / 2 = 14 blanks before "abc".
    EXPECT_NE(out.find(" No                 abc\n"), std::string::npos) << out;
}

// The detailed view names what the snapshot does not have: a member disk,
// a dedicated spare and the target of a copy.
TEST_F(QueryListing, DetailedViewOfDevicesThatAreNotThere)
{
    auto info = snapshot();
    ZR_ArrayPart& a = info->Arrays[0].Parts[0];
    a.FirstCount = 2;
    a.SecondCount = 1;
    a.Elements[0].ID = 0x44;
    a.Elements[1].ID = 0x99;
    std::strcpy(a.Elements[1].Error, "GONE");
    a.SpareCount = 2;
    a.Spares[0].ID = 0x98;
    a.Spares[1].ID = 0;
    std::strcpy(a.TransformType, "COPY");
    // The copy source 0x22 matches the other array's part and prints as route 2. The target 0x77
    // matches nothing and prints as -1.
    info->Arrays[1].Parts[0].ID = 0x22;
    a.CopyFromID = 0x22;
    a.CopyToID = 0x77;
    a.TaskPriority = 50;
    // The percentage is printed with two decimals, "12.50%".
    a.TransformPercentComplete = 12.5f;
    ManageRequest request;
    request.Config = info.get();
    request.Verbose = true;
    request.Arrays = {1};
    Capture capture;
    handle_query(request);
    std::string out = capture.text();
    EXPECT_NE(out.find("        Task: ........... COPY 2->-1\n"
                       "        Priority: ....... 6\n"
                       "        Completed: ...... 12.50%\n"),
              std::string::npos)
        << out;
    // A spare whose disk the snapshot does not have shows "??" like a member;
    // an entry that names no disk is missing.
    EXPECT_NE(out.find("    Dedicated Spare:  ?? Missing \n"), std::string::npos) << out;
    EXPECT_NE(out.find("            4       0.0MB    0.0MB SMART_error        \n"
                       "            ??      0.0MB    0.0MB missing     GONE\n"),
              std::string::npos)
        << out;
}

}  // namespace
