// The state file's integrity, from the side of an unlucky administrator: a
// damaged or impossible file is refused with the line it went wrong on, by
// zrsim and by the OS view alike, and nothing rewrites it; saved files carry
// a checksum and files from before it still load.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "sim/state_file.h"
#include "support/sim_fixture.h"
#include "zrsim/os.h"
#include "zrsim/wire.h"

using simtest::without_checksum;

namespace {

class StateIntegrityTest : public SimMachineTest {
protected:
    std::string machine_path() const { return state_dir() + "/machine"; }
    // Reads the whole file in binary mode, so NUL bytes, DEL bytes and carriage returns come back
    // exactly as written; a file that cannot be opened reads as an empty string.
    std::string read_machine() const
    {
        std::ifstream in(machine_path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Truncates and writes the raw bytes, NULs included, so a damaged text reaches the disk
    // unchanged.
    void write_machine(const std::string& text) const
    {
        std::ofstream(machine_path(), std::ios::binary | std::ios::trunc) << text;
    }
    // Quotes the tool's path for the shell and folds stderr into the captured output, so a
    // refusal's message can be searched for in `output`.
    CommandResult zrsim_with_stderr(const std::string& args) const
    {
        return run_command("'" + zrsim_path() + "' " + args + " 2>&1");
    }
};

// The number of the first line holding `needle`.
size_t line_of(const std::string& text, const std::string& needle)
{
    // Counts the newlines before the first match and adds one. A needle that starts with "\n"
    // matches at the end of the line before, so callers add one more. For example, in
    // "a\nb\nc\nd\ndisk" the needle "\ndisk " gives 3 + 1 = 4, the line of "d", and the caller's
    // +1 gives 5.
    const size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Replaces only the first occurrence; a missing `from` is recorded as a test failure.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Writes the ID in lower-case hexadecimal with a "0x" prefix, the form the expected messages and
// record searches use; for example, 0x5000 + 253 gives "0x50fd".
std::string hex(uint64_t id)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(id));
    return buf;
}

// A machine changed in memory, written as a person would write it by hand.
std::string hand_written(const zrsim::Machine& m)
{
    // The checksum line is removed, so the reader judges the changed records themselves. An edited
    // file that still carried its old checksum would be refused for the mismatch first, as the
    // "digit of a value changed" case shows.
    return without_checksum(zrsim::format_machine(m));
}

// The ID is derived from the route, so a disk can later be found by route, as in "disk id=" +
// hex(0x5000 + 253).
zrsim::Disk spare_disk(uint16_t route, bool removed)
{
    zrsim::Disk d;
    d.id = 0x5000 + route;
    d.device_route = route;
    d.capacity = 1000000;
    d.removed = removed;
    return d;
}

struct DamageCase {
    const char* name;
    std::string text;
    std::string error;  // the problem after "does not parse (", with its line
};

// Cases built on `saved` still carry a checksum and show how it ranks against other problems.
// Cases built on `plain` carry none, so the reader reaches its per-line and per-configuration
// checks.
std::vector<DamageCase> damage_cases()
{
    const std::string saved = zrsim::format_machine(zrsim::make_preset("default"));
    const std::string plain = without_checksum(saved);
    // line_of lands on the line before the checksum record; +1 gives the checksum line's own
    // number.
    const size_t checksum_line = line_of(saved, "\nchecksum ") + 1;
    std::vector<DamageCase> cases;
    auto add = [&cases](const char* name, std::string text, size_t line, const std::string& why) {
        cases.push_back({name, std::move(text), "line " + std::to_string(line) + ": " + why});
    };

    // Damage a checksum finds.
    add("a disk's kind word damaged", replaced(saved, "\ndisk ", "\ndiskk "),
        line_of(saved, "\ndisk ") + 1,
        "unknown record kind 'diskk' in a file whose checksum does not match");
    // In a checksummed file an unknown kind is reported on its own line, and the message adds that
    // the checksum does not match, rather than pointing at the checksum line.
    add("a spare's kind word damaged", replaced(saved, "\nspare ", "\nspore "),
        line_of(saved, "\nspare ") + 1,
        "unknown record kind 'spore' in a file whose checksum does not match");
    {
        std::string nuls = saved;
        // Overwrites 40 bytes from the first byte of the first extent line. The first NUL is
        // reported, and on that line's number, even if the 40 bytes run past its newline.
        nuls.replace(nuls.find("\nextent ") + 1, 40, std::string(40, '\0'));
        add("40 NUL bytes over an extent line", nuls, line_of(saved, "\nextent ") + 1,
            "control byte 0x00 in the line");
    }
    // Every line stays well formed, so only the checksum catches the change, and the error points
    // at the checksum line.
    add("a digit of a value changed", replaced(saved, "capacity=7814037168", "capacity=7814037169"),
        checksum_line, "checksum does not match the lines above it");
    // Version 1 is a known version, so the header passes its own check; the checksum covers the
    // header too, and that is what refuses it.
    add("the version turned back to 1", replaced(saved, "zrsim-machine 2", "zrsim-machine 1"),
        checksum_line, "checksum does not match the lines above it");
    // With its kind damaged the line is no longer a checksum record, so the problem is found on
    // the end line after it.
    add("the checksum's own kind word damaged", replaced(saved, "\nchecksum ", "\nchecksun "),
        checksum_line + 1, "no checksum line before the end line");
    // The 26 bytes starting at the newline before the checksum record are taken as that whole
    // line, so the end line moves up to the checksum line's number.
    add("the checksum line lost", replaced(saved, saved.substr(saved.find("\nchecksum "), 26), ""),
        checksum_line, "no checksum line before the end line");
    // The inserted record takes the line right after the checksum, where the end line used to be.
    add("a record after the checksum", replaced(saved, "\nend\n", "\njournal enabled=1\nend\n"),
        checksum_line + 1, "record after the checksum line");
    add("a future format version", replaced(saved, "zrsim-machine 2", "zrsim-machine 3"), 1,
        "unknown format version 3 (this zrsim reads versions 1 to 2)");
    add("a DEL byte inside a text", replaced(plain, "ZR RAID", "ZR\x7fRAID"),
        line_of(plain, "ZR RAID"), "control byte 0x7f in the line");
    add("a kind that is no word", replaced(plain, "\ndisk ", "\nd!sk "),
        line_of(plain, "\ndisk ") + 1, "malformed record kind");
    // Inserted right after the kind word, so it is the first sim_ms on the line. That is the value
    // a reader keeps when a key repeats, as the text test of repeated keys shows.
    add("the clock beyond the year 9999",
        replaced(plain, "clock ", "clock sim_ms=253402300800000 "), line_of(plain, "clock "),
        "clock time out of range");

    // Impossible contents, however well written.
    const zrsim::Machine base = zrsim::make_preset("default");
    // Copies the preset, applies the change to its current configuration and writes it without a
    // checksum.
    const auto changed = [&base](const std::function<void(zrsim::Config&)>& change) {
        zrsim::Machine m = base;
        change(m.current);
        return hand_written(m);
    };
    // Gives the line of disk n in the unchanged text. Edits made in place keep every record on its
    // line, so the number also holds for the changed texts, where a duplicated ID would otherwise
    // make line_of find the wrong disk.
    const auto disk_line = [&](size_t n) {
        return line_of(plain, "disk id=" + hex(base.current.disks[n].id));
    };
    {
        const std::string text =
            changed([](zrsim::Config& c) { c.arrays[1].elements[2].device_route = 99; });
        add("an element names no disk", text,
            line_of(text, "element id=" + hex(base.current.arrays[1].elements[2].id) + " route=99"),
            "element names no disk of its configuration (route 99, ID " +
                hex(base.current.arrays[1].elements[2].id) + ")");
    }
    {
        const std::string text = changed([](zrsim::Config& c) { c.arrays[1].spares[0].id = 0x77; });
        add("a spare names no disk", text, line_of(text, "spare id=0x77"),
            "spare names no disk of its configuration (route 4, ID 0x77)");
    }
    // The repeat is reported on the later disk, with the line of the earlier one.
    add("a disk ID used twice", changed([](zrsim::Config& c) { c.disks[6].id = c.disks[5].id; }),
        disk_line(6),
        "disk ID " + hex(base.current.disks[5].id) + " used twice (also on line " +
            std::to_string(disk_line(5)) + ")");
    // Disk 0 holds route 3 first, so the first repeat reported is disk 1.
    add("all disks on one route", changed([](zrsim::Config& c) {
            for (zrsim::Disk& d : c.disks)
                d.device_route = 3;
        }),
        disk_line(1),
        "disk route 3 used twice (also on line " + std::to_string(disk_line(0)) + ")");
    {
        const std::string text = changed([](zrsim::Config& c) { c.arrays[2].device_route = 1; });
        add("an array route used twice", text,
            line_of(text, "array id=" + hex(base.current.arrays[2].id)),
            "array route 1 used twice (also on line " +
                std::to_string(line_of(text, "array id=" + hex(base.current.arrays[0].id))) + ")");
    }
    {
        // Copies of the max preset's first five arrays get routes 39 to 43 and IDs shifted by
        // 0x1000. The expected failure is therefore the size of the driver's reply, found at index
        // 38, the first added array.
        zrsim::Machine m = zrsim::make_preset("max");
        for (uint16_t n = 0; n < 5; ++n) {
            zrsim::Array extra = m.current.arrays[n];
            extra.device_route = static_cast<uint16_t>(39 + n);
            extra.id += 0x1000;
            m.current.arrays.push_back(extra);
        }
        const std::string text = hand_written(m);
        add("43 arrays", text, line_of(text, "array id=" + hex(m.current.arrays[38].id)),
            "array does not fit the driver's configuration reply (65536 bytes)");
    }
    {
        // Routes 12 to 511 give 500 more disks. The first that does not fit the reply is route
        // 253, whose ID is 0x50fd.
        zrsim::Machine m = zrsim::make_preset("empty");
        for (uint16_t route = 12; route < 512; ++route)
            m.current.disks.push_back(spare_disk(route, false));
        const std::string text = hand_written(m);
        add("512 disks", text, line_of(text, "disk id=" + hex(0x5000 + 253)),
            "disk does not fit the driver's configuration reply (65536 bytes)");
    }
    {
        // Unlike the 512-disk case, the expected failure here is the driver's disk limit, reported
        // at the disk on route 304, not the reply size.
        zrsim::Machine m = zrsim::make_preset("empty");
        for (uint16_t route = 12; route < 400; ++route)
            m.current.disks.push_back(spare_disk(route, true));
        const std::string text = hand_written(m);
        add("400 disks, most of them removed", text, line_of(text, "disk id=" + hex(0x5000 + 304)),
            "more disks than the driver keeps (304)");
    }
    return cases;
}

TEST_F(StateIntegrityTest, DamagedStateIsRefusedWithItsLineAndNothingRewritesIt)
{
    const std::vector<DamageCase> cases = damage_cases();
    // 20 is the number of add calls in damage_cases, so a case that went missing fails here.
    EXPECT_EQ(cases.size(), 20u);
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The stat taken right after writing is the baseline that proves nobody rewrote the file
        // afterwards.
        write_machine(c.text);
        struct stat before {};
        ASSERT_EQ(stat(machine_path().c_str(), &before), 0);

        zrsim::Machine parsed;
        std::string error;
        EXPECT_FALSE(zrsim::parse_machine(c.text, parsed, error));
        EXPECT_EQ(error, c.error);
        // These include commands that change state, so each must refuse before saving anything.
        for (const char* args : {"show", "disk fail 2", "journal on", "clock advance 60"}) {
            const CommandResult r = zrsim_with_stderr(args);
            EXPECT_EQ(r.exit_status, 1) << args;
            EXPECT_NE(r.output.find("does not parse (" + c.error + ")"), std::string::npos)
                << args << ": " << r.output;
        }
        uint32_t os_error = 0;
        // The OS view, too, refuses a state it cannot read: opening the configuration device fails
        // with file-not-found.
        EXPECT_EQ(zrsim::os::open_device("\\\\.\\ZRConfig0", &os_error), nullptr);
        EXPECT_EQ(os_error, ZR_WIN_ERROR_FILE_NOT_FOUND);

        struct stat after {};
        ASSERT_EQ(stat(machine_path().c_str(), &after), 0);
        EXPECT_EQ(read_machine(), c.text);
        // An unchanged inode shows the file was not replaced by a rename; unchanged nanoseconds of
        // the modification time show it was not written in place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

TEST_F(StateIntegrityTest, EveryPresetIsSavedWithAChecksumAndReadsBack)
{
    for (const std::string& name : zrsim::preset_names()) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run_zrsim("reset --preset " + name).exit_status, 0);
        const std::string text = read_machine();
        EXPECT_TRUE(text.starts_with("zrsim-machine 2\n"));
        const size_t checksum = text.rfind("\nchecksum crc32=0x");
        ASSERT_NE(checksum, std::string::npos);
        // The newline that ends the last checksum line, plus one, must sit exactly 4 bytes before
        // the end, so only "end\n" follows it.
        EXPECT_EQ(text.find('\n', checksum + 1) + 1, text.size() - 4);  // then "end\n"
        zrsim::Machine m;
        std::string error;
        ASSERT_TRUE(zrsim::parse_machine(text, m, error)) << error;
        // Both a parse of the text and the tool's own loader must reproduce the saved bytes
        // exactly, checksum included.
        EXPECT_EQ(zrsim::format_machine(m), text);
        EXPECT_EQ(zrsim::format_machine(zrsim::load_machine()), text);
    }
}

TEST_F(StateIntegrityTest, AFileFromBeforeTheChecksumLoadsAndGainsOneOnTheNextSave)
{
    const std::string saved = read_machine();
    // The fixture's saved file, without its checksum and with a comment line after it.
    write_machine(without_checksum(saved) + "# a note\n");
    // Loading it gives the same machine as before; formatting that machine writes the checksum
    // back.
    EXPECT_EQ(zrsim::format_machine(zrsim::load_machine()), saved);
    // Loading alone does not rewrite the file.
    EXPECT_EQ(read_machine(), without_checksum(saved) + "# a note\n");
    ASSERT_EQ(run_zrsim("journal on").exit_status, 0);
    const std::string resaved = read_machine();
    EXPECT_NE(resaved.find("\nchecksum crc32=0x"), std::string::npos);
    // A command that stores state writes a checksum, drops the note, and changes only the journal
    // record.
    EXPECT_EQ(without_checksum(resaved),
              replaced(without_checksum(saved), "journal enabled=0", "journal enabled=1"));
    EXPECT_EQ(zrsim::format_machine(zrsim::load_machine()), resaved);
}

TEST_F(StateIntegrityTest, ClockArithmeticIsCheckedAndARefusedAdvanceKeepsTheState)
{
    // The clock is frozen before the file is captured, so each refused advance can be compared
    // byte for byte against it.
    ASSERT_EQ(run_zrsim("clock freeze").exit_status, 0);
    const std::string before = read_machine();
    // The values run up to the largest signed 64-bit number, and each gets the same year-9999
    // refusal with exit status 1 and no change to the file.
    for (const char* seconds : {"9223372036854775", "9223372036854775807", "253402300800"}) {
        SCOPED_TRACE(seconds);
        const CommandResult r = zrsim_with_stderr(std::string("clock advance ") + seconds);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.output.find("would pass the end of the year 9999"), std::string::npos)
            << r.output;
        EXPECT_EQ(read_machine(), before);
    }
    // One more than the largest signed 64-bit number is refused as bad usage (status 2), not as a
    // clock error.
    EXPECT_EQ(zrsim_with_stderr("clock advance 9223372036854775808").exit_status, 2);
    // After the refusals an ordinary advance still succeeds.
    EXPECT_EQ(run_zrsim("clock advance 3600").exit_status, 0);
}

TEST_F(StateIntegrityTest, TheFaultWildcardIsAWordNeverANumber)
{
    const struct {
        const char* args;
        int exit_status;
        const char* output;
    } cases[] = {
        {"inject 4294967295 --fail", 2, "function 4294967295 is out of range"},
        {"inject 7:4294967295 --fail", 2, "sub-function 4294967295 is out of range"},
        {"inject 4294967294:0 --eof", 0, "fault added: 4294967294:0 eof count=1"},
        {"inject any --eof", 0, "fault added: any eof count=1"},
        {"inject 7:any --status 38", 0, "fault added: 7 status=38 count=1"},
        {"inject any:4096 --fail", 0, "fault added: any:4096 fail count=1"},
        {"inject 7:31912 --status 38 --count 2", 0, "fault added: 7:31912 status=38 count=2"},
    };
    // 4294967295, the largest 32-bit value, is refused as a function or sub-function, while one
    // less is accepted. The wildcard can be written only as "any", and a wildcard sub-function is
    // left out of the echo, as "7:any" printing "7" shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandResult r = zrsim_with_stderr(c.args);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    }
    const std::vector<zrsim::FaultRule> faults = zrsim::fault_list();
    // Five injections succeeded and the two refused added nothing; the list keeps the order of
    // addition, so the first entry is 4294967294:0.
    ASSERT_EQ(faults.size(), 5u);
    EXPECT_EQ(faults[0].function, 4294967294u);
    EXPECT_EQ(faults[0].sub_function, 0u);
}

}  // namespace
