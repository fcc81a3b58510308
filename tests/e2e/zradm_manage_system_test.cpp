// zradm -M for the whole core and one controller end to end: rescan, the
// alarm buzzer and the controller's WWID. Each row checks the exact output,
// the exit status, the command packet that reached the driver (or that none
// did) and what the machine shows afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/zr_api.h"
#include "e2e/harness.h"
#include "support/device_paths.h"
#include "support/sim_fixture.h"
#include "zrsim/machine.h"

namespace {

// The function codes of the commands under test. Runs keeps only the journal's write entries whose
// code equals a case's `function`, so each case picks its command by one of these.
constexpr uint32_t kRescan = 16;
constexpr uint32_t kBuzzerOn = 45;
constexpr uint32_t kBuzzerOff = 46;
constexpr uint32_t kWwid = 47;
// A driver's refusal of a command that was sent.
constexpr uint32_t kRefused = 7;

// Where the change shows: the next `zradm -M -qa` or `zrsim show`.
enum class Shown { QueryAll, SimShow };

// One table row, filled in by position in cases(), so the order of the fields is the order of each
// initialiser. Trailing fields with defaults may be left off; only RescanRefused sets `absent`.
struct SystemCase {
    std::string name;
    std::vector<std::string> args;
    std::string expected;  // the output after the two leading empty lines
    int exit_status = 0;
    std::string preset = "default";
    std::function<void()> setup;
    uint32_t function = 0;  // the command's function code
    // Compared with a one-element vector, so a non-empty value means exactly one write with
    // `function` was sent, with this detail.
    std::string sent;       // its journal detail; empty: the function never reached the driver
    Shown shown = Shown::QueryAll;
    std::string listed;   // a piece of the listing afterwards; empty: not looked at
    bool absent = false;  // the piece must not be there
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const SystemCase& c, std::ostream* os)
{
    *os << c.name;
}

// Used three ways: as zradm's argument, in the expected journal detail and in the expected
// listing, so the value must reach the driver unchanged.
const std::string kWwidArgs = "0x5000009871234748";
// The WWID still listed after each WWID case that fails or is refused on the default machine.
const std::string kDefaultWwid = "0x5000c5bce88e6f7c";
const std::string kDefaultSerial = "0xa555a3360f4d69a6";

// Array 3 of the default preset ("Scratch") leaves the configuration as a
// prepare to remove takes it out, until a rescan brings it back.
void take_out_array_3()
{
    // The path list for array 3 alone, handed over with a count of 1. If the ASSERT fails, it ends
    // only this helper; the test goes on from its setup call.
    const std::vector<ZR_DevicePath> arrays = testpaths::paths({3});
    ASSERT_EQ(ZR_ApiOfflineLogicalDevice(&testpaths::kCore, 1, arrays.data(), 0, 1),
              ZR_STS_SUCCESS);
}

void buzzer_on()
{
    // Turns the buzzer on in the simulated machine directly, not through zradm, so the Off cases
    // start from on.
    zrsim::with_machine([](zrsim::Machine& m) {
        m.buzzer = true;
        return true;
    });
}

void refuse_next(uint32_t function)
{
    // A fault rule for `function` that answers with status kRefused instead of doing the command.
    zrsim::FaultRule rule;
    rule.function = function;
    rule.action = zrsim::FaultAction::Status;
    rule.status = kRefused;
    zrsim::fault_add(rule);
}

std::vector<SystemCase> cases()
{
    // Array 3's row in `-qa`. It must come back after a rescan, still be there when nothing was
    // out, and stay missing after a refused rescan (`absent`).
    const std::string scratch = " 3    RAID0          2 No  NORMAL    614.4GB ";
    std::vector<SystemCase> v = {
        {"RescanBringsBackATakenOutArray",
         {"-M", "-rsc"},
         "",
         0,
         "default",
         take_out_array_3,
         kRescan,
         "arrays back=3",
         Shown::QueryAll,
         scratch},
        {"RescanWithNothingOut",
         {"-M", "--rescan"},
         "",
         0,
         "default",
         nullptr,
         kRescan,
         "arrays back=-",
         Shown::QueryAll,
         scratch},
        {"RescanRefused",
         {"-M", "-rsc"},
         "rescan failure\n",
         1,
         "default",
         [] {
             // The array is taken out before the refusal is set up, so the refused rescan must
             // leave it out and the Scratch row must be missing from the listing.
             take_out_array_3();
             refuse_next(kRescan);
         },
         kRescan,
         "injected",
         Shown::QueryAll,
         scratch,
         true},
        {"BuzzerOn",
         {"-M", "-bon"},
         "",
         0,
         "default",
         nullptr,
         kBuzzerOn,
         "buzzer=on",
         Shown::SimShow,
         "Buzzer:      on\n"},
        {"BuzzerOff",
         {"-M", "--buzzoff"},
         "",
         0,
         "default",
         buzzer_on,
         kBuzzerOff,
         "buzzer=off",
         Shown::SimShow,
         "Buzzer:      off\n"},
        {"BuzzerOnRefused",
         {"-M", "-bon"},
         "Buzz failure\n",
         1,
         "default",
         [] { refuse_next(kBuzzerOn); },
         kBuzzerOn,
         "injected",
         Shown::SimShow,
         "Buzzer:      off\n"},
        {"BuzzerOffRefused",
         {"-M", "-boff"},
         "Buzz failure\n",
         1,
         "default",
         [] {
             // The buzzer is on before the refusal, so a refused Off must still show it on.
             buzzer_on();
             refuse_next(kBuzzerOff);
         },
         kBuzzerOff,
         "injected",
         Shown::SimShow,
         "Buzzer:      on\n"},
        {"WwidSet",
         {"-M", "-ww", kWwidArgs, "-ct", "0"},
         "",
         0,
         "default",
         nullptr,
         kWwid,
         "controller=" + kDefaultSerial + " wwid=" + kWwidArgs,
         Shown::QueryAll,
         " 00     ZR RAID     16   0x1f0a 0x7905   0x1f0a    0x0001    03 00 01  " + kWwidArgs},
        {"WwidOfTheThirdController",
         {"-M", "--set-wwid", kWwidArgs, "--controller", "2"},
         "",
         0,
         "max",
         nullptr,
         kWwid,
         "controller=0x5b30e96654037f82 wwid=" + kWwidArgs,
         Shown::QueryAll,
         " 02     ZR RAID     38   0x1f0a 0x7905   0x1f0a    0x0001    05 00 01  " + kWwidArgs},
        {"WwidTwoControllers",
         {"-M", "-ww", kWwidArgs, "-ct", "0", "1"},
         "bad number of controllers supplied\n",
         1,
         "max",
         nullptr,
         kWwid,
         "",
         Shown::QueryAll,
         " 00     ZR RAID     38   0x1f0a 0x7905   0x1f0a    0x0001    03 00 01  "
         "0x5000c5e702f0c9fe"},
        {"WwidEveryControllerOfFour",
         {"-M", "-ww", kWwidArgs, "-ct", "*"},
         "bad number of controllers supplied\n",
         1,
         "max",
         nullptr,
         kWwid,
         "",
         Shown::QueryAll,
         ""},
        {"WwidNoController",
         {"-M", "-ww", kWwidArgs},
         "bad number of controllers supplied\n",
         1,
         "default",
         nullptr,
         kWwid,
         "",
         Shown::QueryAll,
         kDefaultWwid},
        {"WwidControllerNotThere",
         {"-M", "-ww", kWwidArgs, "-ct", "1"},
         "controller 1 not found\n",
         1,
         "default",
         nullptr,
         kWwid,
         "",
         Shown::QueryAll,
         kDefaultWwid},
        {"WwidRefused",
         {"-M", "-ww", kWwidArgs, "-ct", "0"},
         "set WWID failure\n",
         1,
         "default",
         [] { refuse_next(kWwid); },
         kWwid,
         "injected",
         Shown::QueryAll,
         kDefaultWwid},
    };
    // The one controller of the default machine is every controller there.
    SystemCase every = v[7];
    // A copy of WwidSet, the eighth row, which keeps its output, journal detail and listing and
    // changes only name and arguments. So "*" on a one-controller machine must act exactly like
    // "-ct 0". This depends on WwidSet staying at index 7.
    every.name = "WwidEveryControllerOfOne";
    every.args = {"-M", "-ww", kWwidArgs, "-ct", "*"};
    v.push_back(every);
    return v;
}

// SimMachineTest provides the preset, journal and zrsim helpers; WithParamInterface hands each row
// to Runs.
class ZradmManageSystem : public SimMachineTest,
                          public ::testing::WithParamInterface<SystemCase> {};

TEST_P(ZradmManageSystem, Runs)
{
    const SystemCase& c = GetParam();
    // zradm is run for real, so without root the case is skipped rather than failed.
    if (!e2e::running_as_root())
        GTEST_SKIP() << "zradm must run as root";
    // The preset is only reloaded when the case needs a different one from the fixture's current
    // one.
    if (c.preset != preset_)
        use_preset(c.preset);
    if (c.setup)
        c.setup();
    // The journal is turned on after setup and before zradm runs, so the entries checked below are
    // those recorded from here on.
    enable_journal();
    const e2e::RunResult r = e2e::run_zradm(c.args);

    // Every run's output starts with two empty lines, and `expected` holds only what follows. For
    // a failure it is the message, such as "rescan failure\n".
    EXPECT_EQ(r.out, "\n\n" + c.expected);
    EXPECT_EQ(r.exit_status, c.exit_status);
    // Failures are expected on stdout too; stderr must stay empty in every case.
    EXPECT_EQ(r.err, "");

    // Gathers the detail of each write with this case's function code. Reads and other codes are
    // ignored.
    std::vector<std::string> sent;
    for (const auto& e : journal())
        if (e.direction == zrsim::JournalDirection::Write && e.function == c.function)
            sent.push_back(e.detail);
    // An empty `sent` means zradm refused before sending. For example, WwidNoController must not
    // write kWwid at all.
    if (c.sent.empty())
        EXPECT_TRUE(sent.empty()) << "function " << c.function << " reached the driver";
    else
        EXPECT_EQ(sent, std::vector<std::string>{c.sent});

    // Only WwidEveryControllerOfFour has an empty `listed`, so no second run is made for it.
    if (c.listed.empty())
        return;
    // A second run, after the one under test, shows whether the change took hold. The buzzer only
    // shows in `zrsim show`.
    const std::string listing = c.shown == Shown::QueryAll ? e2e::run_zradm({"-M", "-qa"}).out
                                                           : e2e::run_zrsim({"show"}).out;
    // `find` gives npos exactly when the piece is missing, so this passes when the piece is found
    // and `absent` is false, or when it is missing and `absent` is true.
    EXPECT_EQ(listing.find(c.listed) == std::string::npos, c.absent) << listing;
}

// Each case's name becomes the test's name, so names must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ZradmManageSystem, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SystemCase>& info) {
                             return info.param.name;
                         });

}  // namespace
