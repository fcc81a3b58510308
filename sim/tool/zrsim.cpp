// zrsim: the administrator's tool for the simulated machine.
#include <algorithm>
#include <array>
#include <charconv>
#include <stdio_ext.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zrsim/files.h"
#include "zrsim/machine.h"
#include "zrsim/os.h"
#include "zrsim/services.h"
#include "zrsim/stats.h"
#include "zrsim/wire.h"

namespace {

// Exit statuses of the tool: 0 when the command ran, 1 when it or the writing of its output
// failed, 2 when the command line was wrong. finish_output keeps 2 even when the output also
// failed, so a usage error stays visible to scripts.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Printed by `help`, `--help` and `-h`. Each command named here has a branch in run; a new command
// needs both the text and the dispatch.
constexpr const char* kUsage =
    "usage: zrsim COMMAND [ARGS]\n"
    "\n"
    "  reset [--preset NAME]               start a fresh machine (default preset: default)\n"
    "  presets                             list the presets\n"
    "  show                                describe the machine\n"
    "  journal [on|off|clear]              switch the packet journal, or print it\n"
    "  inject FN[:SUB] (--status S | --fail | --eof) [--count N]\n"
    "                                      make the next N matching requests fail; FN and\n"
    "                                      SUB are numbers or 'any' (every one)\n"
    "  inject channel [--count N]          make the next N channel hand-outs fail\n"
    "  inject scsi-inquiry [--count N]     make the next N port inquiries fail\n"
    "  inject task (--fail | --stop) [--count N]\n"
    "                                      make the next N background tasks the driver\n"
    "                                      starts fail or stop half-way\n"
    "  inject list | inject clear          show or drop the pending faults\n"
    "  disk fail|remove|insert ROUTE       change a disk (also: disk ROUTE fail|remove|insert)\n"
    "  disk ROUTE smart CHANGE             change a disk's health data; CHANGE is one of\n"
    "                                        temperature C | reallocated N | pending N\n"
    "                                        attribute ID [current=V] [worst=W] [threshold=T] "
    "[raw=R]\n"
    "                                        self-test STATUS [lba=L] [test=N]\n"
    "                                        log-error [lba=L] [command=C] | clear-errors\n"
    "                                        spare P | used P | media-errors N | warning MASK\n"
    "                                      (STATUS: a number or passed, aborted, interrupted,\n"
    "                                      fatal, failed, electrical-failure, servo-failure,\n"
    "                                      read-failure, handling-damage, in-progress)\n"
    "  rescan                              bring back the arrays taken out for removal\n"
    "  log                                 the driver's event log and its trace state\n"
    "  events [clear]                      the system event log the driver writes to, or\n"
    "                                      empty it\n"
    "  clock [show|freeze|run|virtual|advance SECONDS|rate R]\n"
    "                                      read or steer the simulated clock\n"
    "  layout [disable|enable CODE]        list the layouts the driver creates, or refuse\n"
    "                                      (disable) or allow (enable) creating one\n"
    "  task [rate SECONDS]                 show the background tasks, or set the simulated\n"
    "                                      seconds a task takes per percent\n"
    "  computer-name [NAME]                show or set the computer's name\n"
    "  service                             list the services\n"
    "  service install NAME EXE [--display TEXT] [--start auto|demand]\n"
    "                                      install a stopped service\n"
    "  service NAME remove|start|stop|running|stopped|pending N\n"
    "                                      change a service (start and stop go through\n"
    "                                      their pending state; running and stopped are at once)\n"
    "  io ARRAY read|write SIZE [--request SIZE] [--random]\n"
    "                                      host I/O on an array, in requests of 64K unless\n"
    "                                      told, one after another unless --random; SIZE is\n"
    "                                      sectors, or a number with K, M, G or T\n"
    "  stats                               the driver's statistics counters\n"
    "  driver-version FILE VERSION         write a driver file with this product version\n"
    "  driver-remove FILE                  remove a driver file\n"
    "  help                                this text\n"
    "\n"
    "The machine lives in $ZRSIM_DIR (default ${XDG_STATE_HOME:-~/.local/state}/zrsim).\n";

// Thrown only through usage() and caught by main, which prints the message with a short usage hint
// and exits with kExitUsage. It does not derive from std::exception, so main's std::exception
// handler can never catch it in its place.
struct UsageError {
    std::string message;
};

// Being [[noreturn]] lets callers such as value_of and run end on a usage() call without a return
// statement after it.
[[noreturn]] void usage(const std::string& message)
{
    throw UsageError{message};
}

// The whole text must be one number of type T. std::from_chars takes no leading '+' or blanks and,
// for unsigned T, no '-'. A value that does not fit T comes back as result_out_of_range and is
// refused too: "70000" for a uint16_t route is a usage error, not a wrapped 4464.
template <class T>
T parse_number(std::string_view text, const char* what)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text is refused through the end check, so "12abc" fails even though from_chars
    // reads the 12.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        usage(std::string("bad ") + what + " '" + std::string(text) + "'");
    }
    return value;
}

// A function or sub-function a fault rule matches: a number, or the word
// `any` for every one. The number that stands for `any` inside the rule is
// no value a user can give.
uint32_t parse_match(std::string_view text, const char* what)
{
    if (text == "any")
        return zrsim::kAny;
    const auto value = parse_number<uint32_t>(text, what);
    // A number equal to kAny would silently mean every function, so it is refused, and the message
    // names kAny - 1 as the largest number that can be given.
    if (value == zrsim::kAny) {
        usage(std::string(what) + " " + std::string(text) + " is out of range (the largest is " +
              std::to_string(zrsim::kAny - 1) + "; 'any' matches every one)");
    }
    return value;
}

// The whole text must be one floating-point number in the general format, such as 0.5 or 2e-1. No
// range is checked here; callers pass the value straight on to the clock or task code.
double parse_rate(const std::string& text)
{
    double value = 0;
    // This is the double overload of from_chars, so the integer-only parse_number cannot be reused
    // here.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        usage("bad rate '" + text + "'");
    return value;
}

// Decimal gigabytes with one decimal place: bytes are sectors times ZR_SECTOR_SIZE, divided by
// 10^9. The conversion to double comes before the multiplication, so a large sector count cannot
// overflow uint64_t.
std::string gigabytes(uint64_t sectors)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(sectors) * ZR_SECTOR_SIZE / 1e9);
    return buf;
}

// The NVMe bit wins over every SATA/SAS bit. Among the generations, Gen4 is tested before Gen5 and
// Gen2, and Gen3 is what shows when none of those bits is set. The lane width is left out when no
// width bit is set.
std::string port_text(uint32_t port)
{
    if (port & ZR_PORT_NVME) {
        const char* gen = (port & ZR_PORT_NVME_GEN4)   ? "Gen4"
                          : (port & ZR_PORT_NVME_GEN5) ? "Gen5"
                          : (port & ZR_PORT_NVME_GEN2) ? "Gen2"
                                                       : "Gen3";
        const char* width = (port & ZR_PORT_NVME_X2)   ? " x2"
                            : (port & ZR_PORT_NVME_X4) ? " x4"
                            : (port & ZR_PORT_NVME_X8) ? " x8"
                                                       : "";
        return std::string("NVMe ") + gen + width;
    }
    // Non-NVMe ports take the first type bit that matches, in the order SAS, SSD, NCQ, SATA, with
    // "-" when none is set. The speed is then the fastest speed bit present, so a port with only
    // the SATA and 3G bits prints "SATA 3G".
    std::string text = (port & ZR_PORT_SAS)    ? "SAS"
                       : (port & ZR_PORT_SSD)  ? "SATA/SSD"
                       : (port & ZR_PORT_NCQ)  ? "SATA/NCQ"
                       : (port & ZR_PORT_SATA) ? "SATA"
                                               : "-";
    if (port & ZR_PORT_SPEED_6G) {
        text += " 6G";
    } else if (port & ZR_PORT_SPEED_3G) {
        text += " 3G";
    } else if (port & ZR_PORT_SPEED_1_5G) {
        text += " 1.5G";
    }
    return text;
}

// Shows the simulated time for this clock at the current real time, in whole UTC seconds (the
// milliseconds are dropped by the division), followed by the clock's mode. For a running clock,
// the rate is added in %g form, so 1 prints as "1" and 0.25 as "0.25".
std::string clock_text(const zrsim::Clock& clock)
{
    const int64_t now = zrsim::clock_now_ms(clock, zrsim::real_time_ms());
    const std::time_t seconds = static_cast<std::time_t>(now / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    char buf[96];
    switch (clock.mode) {
    case zrsim::ClockMode::Frozen: std::snprintf(buf, sizeof buf, "%s UTC, frozen", when); break;
    case zrsim::ClockMode::Virtual: std::snprintf(buf, sizeof buf, "%s UTC, virtual", when); break;
    case zrsim::ClockMode::Run:
        std::snprintf(buf, sizeof buf, "%s UTC, running at rate %g", when, clock.rate);
        break;
    }
    return buf;
}

// A code paired with its printed name. The tables built from it are read in both directions: by
// word_of for printing and by value_of for parsing.
struct Word {
    uint32_t value;
    const char* text;
};

constexpr Word kServiceStates[] = {
    {ZR_SERVICE_STOPPED, "stopped"},
    {ZR_SERVICE_START_PENDING, "start-pending"},
    {ZR_SERVICE_STOP_PENDING, "stop-pending"},
    {ZR_SERVICE_RUNNING, "running"},
};

constexpr Word kStartTypes[] = {
    {ZR_SERVICE_AUTO_START, "auto"},
    {ZR_SERVICE_DEMAND_START, "demand"},
};

constexpr Word kDriveTypes[] = {
    {ZR_DRIVE_FIXED, "fixed"},
    {ZR_DRIVE_CDROM, "CD-ROM"},
    {ZR_DRIVE_REMOVABLE, "removable"},
};

// A linear scan that returns the first entry with this code. A code missing from the table prints
// as "unknown" rather than failing, so new states still show.
template <size_t N>
const char* word_of(const Word (&words)[N], uint32_t value)
{
    for (const Word& w : words) {
        if (w.value == value)
            return w.text;
    }
    return "unknown";
}

// Matches the whole word exactly and with case. Any other word is a usage error that names `what`,
// so the function never returns an unset value.
template <size_t N>
uint32_t value_of(const Word (&words)[N], const std::string& text, const char* what)
{
    for (const Word& w : words) {
        if (text == w.text)
            return w.value;
    }
    usage(std::string("bad ") + what + " '" + text + "'");
}

// The OS drives a volume sits on now, as the OS view reports them.
std::string volume_drives(char letter)
{
    // Builds the device path for the drive letter, for example \\.\D: for 'D'. The result is
    // "absent" when the device cannot be opened, "-" when the extents query fails, and otherwise
    // the comma-separated disk numbers, which is empty when the volume reports no extents.
    const std::string name = std::string("\\\\.\\") + letter + ":";
    uint32_t error = 0;
    zrsim::os::Handle* volume = zrsim::os::open_device(name.c_str(), &error);
    if (!volume)
        return "absent";
    uint8_t out[ZR_VOLUME_EXTENTS_BUFFER] = {};
    uint32_t returned = 0;
    const uint32_t rc = zrsim::os::device_control(volume, ZR_IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS,
                                                  nullptr, 0, out, sizeof out, &returned);
    // The handle is closed before the reply is decoded; everything needed afterwards is in the
    // local buffer.
    zrsim::os::close_device(volume);
    if (rc != 0)
        return "-";
    // Reads a little-endian 32-bit word at byte offset `at` in the reply. The first and last bytes
    // are widened to uint32_t, so the shift by 24 is done unsigned.
    auto u32 = [&out](size_t at) {
        return uint32_t{out[at]} | out[at + 1] << 8 | out[at + 2] << 16 |
               uint32_t{out[at + 3]} << 24;
    };
    std::vector<uint16_t> disks;
    // The extent count is read from the reply. Extent i's disk number sits at
    // ZR_VOLUME_EXTENTS_FIRST plus i times ZR_DISK_EXTENT_SIZE plus ZR_DISK_EXTENT_DISK, and it is
    // cut to 16 bits.
    for (uint32_t i = 0; i < u32(ZR_VOLUME_EXTENTS_COUNT); ++i) {
        disks.push_back(static_cast<uint16_t>(
            u32(ZR_VOLUME_EXTENTS_FIRST + ZR_DISK_EXTENT_SIZE * i + ZR_DISK_EXTENT_DISK)));
    }
    std::string text;
    for (uint16_t d : disks)
        text += (text.empty() ? "" : ",") + std::to_string(d);
    return text;
}

// Maps a task code to the name printed by show and task; any code not listed prints as "UNKNOWN".
const char* task_name(uint32_t task)
{
    switch (task) {
    case ZR_TASK_NONE: return "-";
    case ZR_TASK_TRANSFORM: return "TRANSFORM";
    case ZR_TASK_CREATE: return "CREATE";
    case ZR_TASK_CHECK: return "CHECK";
    case ZR_TASK_COPY: return "COPY";
    case ZR_TASK_RESTORE: return "RESTORE";
    case ZR_TASK_CHECK_BITMAP: return "CHECK_BITMAP";
    case ZR_TASK_FLUSH_BITMAP: return "FLUSH_BITMAP";
    case ZR_TASK_ZERO: return "ZERO";
    case ZR_TASK_SECURE_ERASE: return "SECURE_ERASE";
    case ZR_TASK_TIER_MOVE: return "TIER_MOVE";
    default: return "UNKNOWN";
    }
}

// Maps a task state code to its printed name; any code not listed prints as "UNKNOWN".
const char* task_state_name(uint32_t state)
{
    switch (state) {
    case ZR_TASK_STATE_STARTED: return "STARTED";
    case ZR_TASK_STATE_PAUSED: return "PAUSED";
    case ZR_TASK_STATE_SHUTDOWN: return "SHUTDOWN";
    case ZR_TASK_STATE_FAILED: return "FAILED";
    case ZR_TASK_STATE_STOPPED: return "STOPPED";
    case ZR_TASK_STATE_COMPLETED: return "COMPLETED";
    case ZR_TASK_STATE_NOT_COMPLETED: return "NOT_COMPLETED";
    case ZR_TASK_STATE_REMOVED: return "REMOVED";
    case ZR_TASK_STATE_IDLE: return "IDLE";
    default: return "UNKNOWN";
    }
}

// "TRANSFORM 42.345% STARTED", or "-" without a task.
std::string task_text(const zrsim::Array& a)
{
    if (a.task_type == ZR_TASK_NONE)
        return "-";
    char text[64];
    // progress counts thousandths of a percent, so 42345 divided by 1000.0 prints as 42.345.
    std::snprintf(text, sizeof text, "%s %.3f%% %s", task_name(a.task_type), a.progress / 1000.0,
                  task_state_name(a.task_state));
    return text;
}

// Joins the routes with commas in the order given, keeping duplicates; an empty list prints as "-"
// so that table columns never stay blank.
std::string route_list(const std::vector<uint16_t>& routes)
{
    std::string text;
    for (uint16_t r : routes)
        text += (text.empty() ? "" : ",") + std::to_string(r);
    return text.empty() ? "-" : text;
}

// "injected 0x00000001,0x00000000,0x00000000; kind 1 value 0x00000005
// second 0x00000007", or "" for a disk without error injection or settings.
std::string disk_errors_text(const zrsim::Disk& d)
{
    std::string text;
    char part[96];
    // The injected triple is shown only when at least one of its three words is non-zero.
    if (d.injected_error != std::array<uint32_t, 3>{}) {
        std::snprintf(part, sizeof part, "injected 0x%08x,0x%08x,0x%08x", d.injected_error[0],
                      d.injected_error[1], d.injected_error[2]);
        text = part;
    }
    // An error kind counts as set when its value or its second word is non-zero. The parts are
    // joined with "; ", and the index into error_settings is printed as the kind number.
    for (size_t kind = 0; kind < zrsim::kErrorKinds; ++kind) {
        const zrsim::ErrorSetting& s = d.error_settings[kind];
        if (s.value == 0 && s.second == 0)
            continue;
        std::snprintf(part, sizeof part, "kind %zu value 0x%08x second 0x%08x", kind, s.value,
                      s.second);
        text += (text.empty() ? "" : "; ") + std::string(part);
    }
    return text;
}

// One line per disk: temperature, whether its health fails, the errors it
// logged and its last self-test.
void show_health(const zrsim::Config& c)
{
    // The heading's column widths must match the row format below, or the columns drift apart.
    std::printf("\nDisk health\n");
    std::printf("  %-5s %-6s %-34s %-7s %s\n", "Route", "Temp", "SMART", "Errors", "Self-test");
    for (const zrsim::Disk& d : c.disks) {
        // The core's own disk record has no health data to show, so it gets no row.
        if (d.type == ZR_PD_TYPE_CORE)
            continue;
        const zrsim::DiskHealth h = zrsim::disk_health(d);
        const std::optional<int> t = zrsim::temperature_c(d, h);
        const std::string temperature = t ? std::to_string(*t) + " C" : "-";
        std::string smart = "ok";
        // The error count is the larger of the counter and the number of entries kept, so the
        // column stays correct when either one runs ahead of the other.
        std::string errors = std::to_string(std::max<uint64_t>(h.error_count, h.errors.size()));
        // Only the newest self-test, the last entry, is shown; "-" when the disk has none.
        std::string self_test =
            h.self_tests.empty() ? "-" : zrsim::self_test_status_name(h.self_tests.back().status);
        char text[48];
        // The disk kind picks the sources. For NVMe, the critical warning byte and the media error
        // count replace the defaults. SAS disks show "-" for errors. Every other kind reports the
        // first attribute crossed_attribute returns, where 0 means none.
        switch (zrsim::disk_kind(d)) {
        case zrsim::DiskKind::Nvme:
            if (h.nvme.critical_warning != 0) {
                std::snprintf(text, sizeof text, "critical warning 0x%02x",
                              h.nvme.critical_warning);
                smart = text;
            }
            errors = std::to_string(h.nvme.media_errors);
            break;
        case zrsim::DiskKind::Sas: errors = "-"; break;
        default:
            if (const uint8_t id = zrsim::crossed_attribute(h); id != 0)
                smart = "threshold crossed on attribute " + std::to_string(id);
            break;
        }
        std::printf("  %-5u %-6s %-34s %-7s %s\n", d.device_route, temperature.c_str(),
                    smart.c_str(), errors.c_str(), self_test.c_str());
    }
}

// Megabytes as the driver's report counts them: 1953 sectors each.
constexpr uint64_t kSectorsPerMegabyte = 1953;

// Megabytes are the sector count divided by 1953 with integer division: 3905 sectors print as 2 MB
// and 1952 sectors as 0 MB.
std::string traffic_text(uint32_t requests, uint64_t sectors)
{
    return std::to_string(requests) + " requests, " +
           std::to_string(sectors / kSectorsPerMegabyte) + " MB";
}

int show()
{
    // Everything below is printed from this one loaded snapshot. The volume column is the
    // exception: volume_drives asks the OS view separately for each volume.
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::Config& c = m.current;
    std::printf("Machine:     %s\n", zrsim::state_dir().c_str());
    std::printf("Driver:      %s\n", m.driver_present ? "present" : "absent");
    std::printf("Buzzer:      %s\n", m.buzzer ? "on" : "off");
    std::printf("Generation:  %" PRIu64 " (0x%" PRIx64 ")\n", m.generation, m.generation);
    std::printf("Computer:    %s\n", m.computer_name.c_str());
    std::printf("Journal:     %s\n", m.journal_enabled ? "on" : "off");
    std::printf("Clock:       %s\n", clock_text(m.clock).c_str());
    std::printf("Statistics:  host %s, disks %s\n",
                traffic_text(m.stats.bus_requests, m.stats.host_sectors).c_str(),
                traffic_text(m.stats.core_requests, m.stats.disk_sectors).c_str());

    std::printf("\nControllers (%zu)\n", c.controllers.size());
    std::printf("  %-3s %-16s %-9s %-8s %-5s %s\n", "#", "Name", "PCI", "Location", "Ports",
                "Serial");
    for (const zrsim::Controller& x : c.controllers) {
        char pci[16];
        char location[16];
        std::snprintf(pci, sizeof pci, "%04x:%04x", x.pci_vendor_id, x.pci_device_id);
        // pci_location packs three fields into bits 16-23, 8-15 and 0-7. For example, 0x00030102
        // prints as "03:01.2".
        std::snprintf(location, sizeof location, "%02x:%02x.%x", (x.pci_location >> 16) & 0xFF,
                      (x.pci_location >> 8) & 0xFF, x.pci_location & 0xFF);
        std::printf("  %-3u %-16s %-9s %-8s %-5u 0x%016" PRIx64 "\n", x.number, x.name.c_str(), pci,
                    location, x.number_of_ports, x.id);
    }

    std::printf("\nDisks (%zu)\n", c.disks.size());
    std::printf("  %-5s %-26s %-20s %10s  %-8s %-15s %10s  %s\n", "Route", "Model", "Serial",
                "Capacity", "State", "Port", "Free", "Role");
    // For each disk, every array is scanned to build its role. An array is listed once even when
    // the disk sits in more than one of its layouts, because `member` is set per top-level array.
    for (const zrsim::Disk& d : c.disks) {
        std::vector<uint16_t> member_of;
        std::vector<uint16_t> spare_of;
        for (const zrsim::Array& array : c.arrays) {
            bool member = false;
            zrsim::for_each_layout(array, [&](const zrsim::Array& a) {
                for (const zrsim::Element& e : a.elements)
                    member = member || (zrsim::elements_are_disks(a) && e.id == d.id);
            });
            if (member)
                member_of.push_back(array.device_route);
            for (const zrsim::DeviceRef& s : array.spares) {
                if (s.id == d.id)
                    spare_of.push_back(array.device_route);
            }
        }
        // Later assignments win, so the precedence is: core record, then global spare, then spare
        // of, then member of, then free. A disk that is both a member and a spare shows "spare
        // of". The LED state is appended to whichever role wins.
        std::string role = "free";
        if (!member_of.empty())
            role = "member of " + route_list(member_of);
        if (!spare_of.empty())
            role = "spare of " + route_list(spare_of);
        if (d.global_spare == ZR_PD_GLOBAL_SPARE)
            role = "global spare";
        if (d.type == ZR_PD_TYPE_CORE)
            role = "the core's own record";
        if (d.led != zrsim::kLedOff)
            role += std::string(", LED ") + zrsim::disk_led_name(d.led);
        // A removed disk shows "removed" whatever its stored state is.
        const char* state = d.removed ? "removed" : zrsim::disk_state_name(d.state);
        std::printf("  %-5u %-26s %-20s %10s  %-8s %-15s %10s  %s\n", d.device_route,
                    d.model.c_str(), d.serial.c_str(), gigabytes(d.capacity).c_str(), state,
                    port_text(d.port_type).c_str(),
                    gigabytes(zrsim::disk_free_space(c, d).total).c_str(), role.c_str());
    }

    show_health(c);
    // The heading is printed once, before the first disk that has anything to report. When no disk
    // has injected errors or settings, the whole section is left out.
    bool errors_heading = false;
    for (const zrsim::Disk& d : c.disks) {
        const std::string errors = disk_errors_text(d);
        if (errors.empty())
            continue;
        if (!errors_heading)
            std::printf("\nDisk errors\n");
        errors_heading = true;
        std::printf("  %-5u %s\n", d.device_route, errors.c_str());
    }

    std::printf("\nArrays (%zu)\n", c.arrays.size());
    std::printf("  %-5s %-7s %-8s %10s  %-14s %-8s %-26s %-5s %s\n", "Route", "Type", "State",
                "Size", "Members", "Spares", "Task", "Drive", "Name");
    for (const zrsim::Array& array : c.arrays) {
        // A transform's destination shows on a line of its own, marked "->".
        std::string route = std::to_string(array.device_route);
        zrsim::for_each_layout(array, [&](const zrsim::Array& a) {
            std::vector<uint16_t> members;
            std::vector<uint16_t> spares;
            for (const zrsim::Element& e : a.elements)
                members.push_back(e.device_route);
            for (const zrsim::DeviceRef& s : a.spares)
                spares.push_back(s.device_route);
            // A tier's elements are arrays.
            const std::string member_text =
                (a.type == ZR_LD_TYPE_RAIDTIER ? "arrays " : "") + route_list(members);
            // A negative os_drive means the array has no OS disk number.
            const std::string drive = a.os_drive >= 0 ? std::to_string(a.os_drive) : "-";
            std::printf("  %-5s %-7s %-8s %10s  %-14s %-8s %-26s %-5s %s\n", route.c_str(),
                        zrsim::array_type_name(a).c_str(), zrsim::array_state_name(a.state),
                        gigabytes(a.capacity).c_str(), member_text.c_str(),
                        route_list(spares).c_str(), task_text(a).c_str(), drive.c_str(),
                        a.device_name.c_str());
            route = "->";
        });
    }

    // Arrays waiting for a rescan are summarized under the array table only when there are any;
    // they are not counted in the "Arrays (n)" header, which counts c.arrays.
    if (!m.taken_out.arrays.empty()) {
        std::vector<uint16_t> arrays;
        std::vector<uint16_t> disks;
        for (const zrsim::Array& a : m.taken_out.arrays)
            arrays.push_back(a.device_route);
        for (const zrsim::Disk& d : m.taken_out.disks)
            disks.push_back(d.device_route);
        std::printf("  taken out for removal until a rescan: arrays %s on disks %s\n",
                    route_list(arrays).c_str(), route_list(disks).c_str());
    }

    std::printf("\nSEPs (%zu)\n", c.seps.size());
    for (const zrsim::Sep& s : c.seps) {
        std::printf("  %-5u %-8s %-16s %-4s %s\n", s.device_route, s.vendor.c_str(),
                    s.product.c_str(), s.revision.c_str(), s.serial.c_str());
    }

    std::printf("\nVolumes (%zu)\n", m.volumes.size());
    std::printf("  %-6s %-9s %-10s %s\n", "Letter", "Type", "OS drives", "On");
    for (const zrsim::Volume& v : m.volumes) {
        std::string on;
        // Each extent names its array or disk and its starting sector. A length of 0 means the
        // extent runs to the end, for example "array 3 from sector 2048 to the end".
        for (const zrsim::VolumeExtent& x : v.extents) {
            on += (on.empty() ? "" : ", ") + std::string(x.on_disk ? "disk " : "array ") +
                  std::to_string(x.route) + " from sector " + std::to_string(x.start) +
                  (x.length != 0 ? ", " + std::to_string(x.length) + " sectors"
                                 : std::string(" to the end"));
        }
        std::printf("  %c:     %-9s %-10s %s\n", v.letter, word_of(kDriveTypes, v.drive_type),
                    volume_drives(v.letter).c_str(), on.empty() ? "-" : on.c_str());
    }

    std::printf("\nServices (%zu)\n", m.services.size());
    for (const zrsim::Service& s : m.services) {
        std::printf("  %-16s %-13s start=%-6s pending=%u  %s (%s)\n", s.name.c_str(),
                    word_of(kServiceStates, s.state), word_of(kStartTypes, s.start_type),
                    s.pending_queries, s.executable.c_str(), s.display_name.c_str());
    }

    std::printf("\nDriver files (%zu) in %s\\drivers\n", m.driver_files.size(),
                zrsim::kSystemDirectory);
    for (const zrsim::DriverFile& f : m.driver_files) {
        std::printf("  %-16s %s\n", f.name.c_str(), f.product_version.c_str());
    }

    // With faults pending, the "Faults:" line stays empty and one formatted rule follows per line.
    std::printf("\nFaults:      %s\n", m.faults.empty() ? "none" : "");
    for (const zrsim::FaultRule& f : m.faults)
        std::printf("  %s\n", zrsim::format_fault(f).c_str());
    return kExitOk;
}

// --preset may be given more than once, and the last one wins. Any other word, or --preset without
// a name, is a usage error. Without the option, the preset "default" is used.
int cmd_reset(const std::vector<std::string>& args)
{
    std::string preset = "default";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--preset" && i + 1 < args.size()) {
            preset = args[++i];
        } else {
            usage("reset takes only --preset NAME");
        }
    }
    zrsim::reset(preset);
    std::printf("machine reset to preset %s\n", preset.c_str());
    return kExitOk;
}

int cmd_journal(const std::vector<std::string>& args)
{
    // No argument prints the journal; one argument switches it on or off or clears it; more is
    // refused before anything changes.
    if (args.size() > 1)
        usage("journal takes at most one argument");
    if (args.empty()) {
        // Each line is a string_view that need not end in a null character, so it is written with
        // its length through fwrite rather than printf.
        zrsim::journal_each_line([](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        });
    } else if (args[0] == "on" || args[0] == "off") {
        zrsim::journal_enable(args[0] == "on");
        std::printf("journal %s\n", args[0].c_str());
    } else if (args[0] == "clear") {
        zrsim::journal_clear();
        std::printf("journal cleared\n");
    } else {
        usage("journal takes on, off or clear");
    }
    return kExitOk;
}

int cmd_inject(const std::vector<std::string>& args)
{
    if (args.empty())
        usage("inject needs a target");
    // list and clear must stand alone; any extra word is a usage error rather than being ignored.
    if (args[0] == "list") {
        if (args.size() != 1)
            usage("inject list takes no arguments");
        const auto faults = zrsim::fault_list();
        if (faults.empty())
            std::printf("no faults pending\n");
        for (const zrsim::FaultRule& f : faults)
            std::printf("%s\n", zrsim::format_fault(f).c_str());
        return kExitOk;
    }
    if (args[0] == "clear") {
        if (args.size() != 1)
            usage("inject clear takes no arguments");
        zrsim::fault_clear();
        std::printf("faults cleared\n");
        return kExitOk;
    }
    zrsim::FaultRule rule;
    bool have_action = false;
    // channel and scsi-inquiry rules have a single fixed action, so have_action starts true and
    // only --count is accepted after them. task still needs --fail or --stop.
    if (args[0] == "channel") {
        rule.kind = zrsim::FaultKind::Channel;
        have_action = true;
    } else if (args[0] == "scsi-inquiry") {
        rule.kind = zrsim::FaultKind::ScsiInquiry;
        have_action = true;
    } else if (args[0] == "task") {
        rule.kind = zrsim::FaultKind::Task;
    } else {
        // Anything else is FN[:SUB]. Without a colon, substr(0, npos) takes the whole word and
        // sub_function keeps its default. "3:any" gives function 3 with every sub-function, while
        // "3:" or ":5" fails on the empty part.
        const std::string_view target = args[0];
        const size_t colon = target.find(':');
        rule.function = parse_match(target.substr(0, colon), "function");
        if (colon != std::string::npos)
            rule.sub_function = parse_match(target.substr(colon + 1), "sub-function");
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool packet = rule.kind == zrsim::FaultKind::Packet;
        const bool task = rule.kind == zrsim::FaultKind::Task;
        // --count may be repeated, and the last one wins; 0 is refused.
        if (a == "--count" && i + 1 < args.size()) {
            rule.count = parse_number<uint32_t>(args[++i], "count");
            if (rule.count == 0)
                usage("--count must be at least 1");
        } else if (packet && !have_action && a == "--status" && i + 1 < args.size()) {
            rule.action = zrsim::FaultAction::Status;
            rule.status = parse_number<uint32_t>(args[++i], "status");
            have_action = true;
        } else if (packet && !have_action && (a == "--fail" || a == "--eof")) {
            rule.action = a == "--fail" ? zrsim::FaultAction::Fail : zrsim::FaultAction::Eof;
            have_action = true;
        } else if (task && !have_action && (a == "--fail" || a == "--stop")) {
            rule.action = a == "--fail" ? zrsim::FaultAction::Fail : zrsim::FaultAction::Stop;
            have_action = true;
        } else {
            usage("unexpected '" + a + "' for inject");
        }
    }
    // The rule is stored only when the whole command line parsed, so a usage error adds no fault.
    if (!have_action) {
        usage(rule.kind == zrsim::FaultKind::Task
                  ? "inject task needs --fail or --stop"
                  : "inject FN[:SUB] needs --status S, --fail or --eof");
    }
    zrsim::fault_add(rule);
    std::printf("fault added: %s\n", zrsim::format_fault(rule).c_str());
    return kExitOk;
}

// ---- disk health ----

// A number in decimal or, with 0x, in hexadecimal.
template <class T>
T parse_value(std::string_view text, const char* what)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        T value{};
        const auto [end, ec] =
            std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        if (ec != std::errc() || end != text.data() + text.size())
            usage(std::string("bad ") + what + " '" + std::string(text) + "'");
        return value;
    }
    return parse_number<T>(text, what);
}

// The KEY=VALUE options after a health change's own arguments.
struct SmartOptions {
    const std::vector<std::string>& args;
    size_t first;
    const char* change;

    template <class T>
    void take(const char* key, std::optional<T>& field) const
    {
        const std::string prefix = std::string(key) + "=";
        for (size_t i = first; i < args.size(); ++i) {
            if (args[i].starts_with(prefix))
                field = parse_value<T>(std::string_view(args[i]).substr(prefix.size()), key);
        }
    }
    // Every word from `first` on must contain '=' and name a key from the list, or the command
    // fails. It runs before take, so a stray or misspelt key is refused instead of being skipped.
    // An empty list refuses every option.
    void only(std::initializer_list<std::string_view> keys) const
    {
        for (size_t i = first; i < args.size(); ++i) {
            const std::string_view key = std::string_view(args[i]).substr(0, args[i].find('='));
            if (args[i].find('=') == std::string::npos ||
                std::ranges::find(keys, key) == keys.end())
                usage("unexpected '" + args[i] + "' for smart " + change);
        }
    }
};

// What `disk ROUTE smart WORD ...` asks for: the change, how many
// arguments follow the word before its options.
struct SmartWord {
    const char* word;
    zrsim::SmartChangeKind kind;
    size_t arguments;
};

constexpr SmartWord kSmartWords[] = {
    {"temperature", zrsim::SmartChangeKind::Temperature, 1},
    {"reallocated", zrsim::SmartChangeKind::Reallocated, 1},
    {"pending", zrsim::SmartChangeKind::Pending, 1},
    {"attribute", zrsim::SmartChangeKind::Attribute, 1},
    {"self-test", zrsim::SmartChangeKind::SelfTest, 1},
    {"log-error", zrsim::SmartChangeKind::LogError, 0},
    {"clear-errors", zrsim::SmartChangeKind::ClearErrors, 0},
    {"spare", zrsim::SmartChangeKind::Spare, 1},
    {"used", zrsim::SmartChangeKind::Used, 1},
    {"media-errors", zrsim::SmartChangeKind::MediaErrors, 1},
    {"warning", zrsim::SmartChangeKind::Warning, 1},
};

// The first word picks the change. The size check makes sure args[1] exists whenever the word
// takes a value. Options start right after that value: for "attribute 5 raw=0x10 worst=90", the ID
// is 5, raw is 16 and worst is 90, while current and threshold stay unset.
zrsim::SmartChange parse_smart_change(const std::vector<std::string>& args)
{
    if (args.empty())
        usage("disk ROUTE smart needs a change");
    const auto found =
        std::ranges::find_if(kSmartWords, [&](const SmartWord& w) { return args[0] == w.word; });
    if (found == std::end(kSmartWords))
        usage("unknown smart change '" + args[0] + "'");
    if (args.size() < 1 + found->arguments)
        usage(std::string("smart ") + found->word + " needs a value");
    zrsim::SmartChange change{found->kind};
    const SmartOptions options{args, 1 + found->arguments, found->word};
    using K = zrsim::SmartChangeKind;
    switch (found->kind) {
    case K::Attribute:
        change.attribute_id = parse_value<uint8_t>(args[1], "attribute ID");
        options.only({"current", "worst", "threshold", "raw"});
        options.take("current", change.current);
        options.take("worst", change.worst);
        options.take("threshold", change.threshold);
        options.take("raw", change.raw);
        break;
    case K::SelfTest: {
        uint8_t status = 0;
        // A self-test status may be one of the names parse_self_test_status knows, such as
        // read-failure; otherwise it is read as a number, decimal or 0x hex.
        if (!zrsim::parse_self_test_status(args[1], status))
            status = parse_value<uint8_t>(args[1], "self-test status");
        change.value = status;
        options.only({"lba", "test"});
        options.take("lba", change.lba);
        options.take("test", change.test);
        break;
    }
    case K::LogError:
        options.only({"lba", "command"});
        options.take("lba", change.lba);
        options.take("command", change.command);
        break;
    // The remaining words take no options. Those with a value read it as a 64-bit decimal or hex
    // number; clear-errors reads nothing, and any extra word after it is refused.
    default:
        options.only({});
        if (found->arguments != 0)
            change.value = parse_value<uint64_t>(args[1], found->word);
        break;
    }
    return change;
}

int cmd_disk_smart(uint16_t route, const std::vector<std::string>& args)
{
    // The change is fully parsed before smart_change is called, so bad input leaves the disk
    // untouched. The machine is then reloaded to report the disk's resulting state, or "gone" when
    // the route is no longer found.
    zrsim::smart_change(route, parse_smart_change(args));
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::Disk* disk = zrsim::find_disk(m.current, route);
    std::string text;
    for (const std::string& a : args)
        text += " " + a;
    std::printf("disk %u: smart%s (%s)\n", route, text.c_str(),
                disk ? zrsim::disk_state_name(disk->state) : "gone");
    return kExitOk;
}

// `disk ACTION ROUTE`, `disk ROUTE ACTION` or `disk ROUTE smart ...`.
int cmd_disk(const std::vector<std::string>& args)
{
    static constexpr std::pair<const char*, zrsim::DiskChange> kActions[] = {
        {"fail", zrsim::DiskChange::Fail},
        {"remove", zrsim::DiskChange::Remove},
        {"insert", zrsim::DiskChange::Insert},
    };
    const auto action_of = [](const std::string& word) {
        return std::ranges::find_if(kActions, [&](const auto& a) { return word == a.first; });
    };
    // The smart form is taken only when the second word is "smart" and the first is not an action
    // word. For "disk fail smart", the action path is taken instead, and it fails with "bad disk
    // route 'smart'".
    if (args.size() >= 2 && args[1] == "smart" && action_of(args[0]) == std::end(kActions)) {
        return cmd_disk_smart(parse_number<uint16_t>(args[0], "disk route"),
                              std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args.size() != 2)
        usage("disk needs fail|remove|insert and a route");
    // The order of the two words is free: if the first word is not an action, it is the route.
    // "disk 7 fail" and "disk fail 7" do the same thing. With "disk fail remove", the second word
    // is parsed as a route and fails.
    const bool route_first = action_of(args[0]) == std::end(kActions);
    const auto action = action_of(args[route_first ? 1 : 0]);
    if (action == std::end(kActions))
        usage("disk takes fail, remove or insert");
    const auto route = parse_number<uint16_t>(args[route_first ? 0 : 1], "disk route");
    zrsim::disk_change(action->second, route);
    std::printf("disk %u: %s\n", route,
                action->second == zrsim::DiskChange::Fail     ? "failed"
                : action->second == zrsim::DiskChange::Remove ? "removed"
                                                              : "inserted");
    return kExitOk;
}

int cmd_rescan(const std::vector<std::string>& args)
{
    if (!args.empty())
        usage("rescan takes no arguments");
    const std::vector<uint16_t> back = zrsim::rescan_taken_out();
    if (back.empty())
        std::printf("no arrays taken out\n");
    for (uint16_t route : back)
        std::printf("array %u: back\n", route);
    return kExitOk;
}

int cmd_clock(const std::vector<std::string>& args)
{
    const std::string what = args.empty() ? "show" : args[0];
    // advance and rate need exactly one value; the other words take none. "clock advance" and
    // "clock freeze x" are both usage errors.
    const size_t want = what == "advance" || what == "rate" ? 2 : 1;
    if (args.size() > want || (want == 2 && args.size() != 2))
        usage("clock " + what + ": wrong arguments");
    if (what == "freeze") {
        zrsim::clock_freeze();
    } else if (what == "virtual") {
        zrsim::clock_virtual();
    } else if (what == "run") {
        zrsim::clock_run();
    } else if (what == "advance") {
        // The seconds are read as a signed 64-bit number, so "-30" is accepted here and handed to
        // clock_advance.
        zrsim::clock_advance(parse_number<int64_t>(args[1], "number of seconds"));
    } else if (what == "rate") {
        zrsim::clock_set_rate(parse_rate(args[1]));
    } else if (what != "show") {
        usage("clock takes show, freeze, run, virtual, advance SECONDS or rate R");
    }
    // The clock is reloaded after the change, so it shows the state that was actually saved.
    std::printf("clock: %s\n", clock_text(zrsim::load_machine().clock).c_str());
    return kExitOk;
}

// Only the names printed by `layout` come from here; codes missing from the table print as
// "unknown".
constexpr Word kLayoutNames[] = {
    {ZR_LD_TYPE_PARITY, "parity (RAID5, RAID50)"},
    {ZR_LD_TYPE_STRIPE_MIRROR, "stripe and mirror (RAID0, RAID1, RAID1N, RAID10, RAID10N)"},
    {ZR_LD_TYPE_VOLUME, "volume"},
    {ZR_LD_TYPE_DUAL_PARITY, "dual parity (RAID6, RAID60)"},
    {ZR_LD_TYPE_RAIDABLE, "RAIDABLE"},
    {ZR_LD_TYPE_RAIDTIER, "RAIDTIER"},
};

int cmd_layout(const std::vector<std::string>& args)
{
    if (!args.empty()) {
        // The code is only checked to be a number; which codes mean anything is left to
        // layout_set_enabled.
        if (args.size() != 2 || (args[0] != "disable" && args[0] != "enable"))
            usage("layout takes disable or enable and a code");
        zrsim::layout_set_enabled(parse_number<uint32_t>(args[1], "layout code"),
                                  args[0] == "enable");
    }
    const zrsim::Machine m = zrsim::load_machine();
    // Only the codes in kCreatableLayouts are listed, each marked by whether it appears in the
    // saved disabled list.
    for (const uint32_t code : zrsim::kCreatableLayouts) {
        const bool disabled =
            std::ranges::find(m.disabled_layouts, code) != m.disabled_layouts.end();
        std::printf("%u %-8s %s\n", code, disabled ? "disabled" : "enabled",
                    word_of(kLayoutNames, code));
    }
    return kExitOk;
}

// A task moves with the clock, stands still as a picture of a moment, or
// ended where its array's failure stopped it.
std::string task_pace(const zrsim::Array& a, int64_t now)
{
    // Failed, stopped and paused states are reported before the end time is looked at. A
    // task_end_ms of 0 means no end is scheduled.
    if (a.task_state == ZR_TASK_STATE_FAILED)
        return "failed";
    if (a.task_state == ZR_TASK_STATE_STOPPED)
        return "stopped";
    if (a.task_state == ZR_TASK_STATE_PAUSED)
        return "paused";
    if (a.task_end_ms == 0)
        return "stands still";
    // A task an injected fault dooms fails or stops where it ends.
    const char* end = a.task_outcome == ZR_TASK_STATE_FAILED    ? "fails"
                      : a.task_outcome == ZR_TASK_STATE_STOPPED ? "stops"
                                                                : "ends";
    // The remaining milliseconds are rounded up to whole seconds: 1500 ms left gives (1500 + 999)
    // / 1000 = 2 s, and exactly 1000 ms gives 1 s.
    return std::string(end) + " in " + std::to_string((a.task_end_ms - now + 999) / 1000) + " s";
}

int cmd_task(const std::vector<std::string>& args)
{
    if (!args.empty()) {
        if (args.size() != 2 || args[0] != "rate")
            usage("task takes rate and a number of seconds per percent");
        // The new rate is set before the machine is loaded, so the list below already shows it.
        zrsim::task_set_seconds_per_percent(parse_rate(args[1]));
    }
    const zrsim::Machine m = zrsim::load_machine();
    const int64_t now = zrsim::clock_now_ms(m.clock, zrsim::real_time_ms());
    std::printf("seconds per percent: %g\n", m.task_seconds_per_percent);
    // Every layout is visited, including a transform's destination, and only those running a task
    // are printed.
    for (const zrsim::Array& array : m.current.arrays) {
        zrsim::for_each_layout(array, [&](const zrsim::Array& a) {
            if (a.task_type == ZR_TASK_NONE)
                return;
            std::printf("array %u: %s %.3f%% %s\n", a.device_route, task_name(a.task_type),
                        a.progress / 1000.0, task_pace(a, now).c_str());
        });
    }
    return kExitOk;
}

int cmd_computer_name(const std::vector<std::string>& args)
{
    if (args.size() > 1)
        usage("computer-name takes at most a name");
    // The name is passed on as given, with no check here; the line printed afterwards comes from a
    // fresh load.
    if (args.size() == 1)
        zrsim::set_computer_name(args[0]);
    std::printf("computer name: %s\n", zrsim::load_machine().computer_name.c_str());
    return kExitOk;
}

// Every parameter slot is printed, zeros included, each with a leading space, so the result can be
// appended straight after the message number.
std::string parameters_text(const std::array<uint32_t, zrsim::kEventParams>& params)
{
    std::string text;
    for (const uint32_t p : params)
        text += " " + std::to_string(p);
    return text;
}

int cmd_log(const std::vector<std::string>& args)
{
    if (!args.empty())
        usage("log takes no arguments");
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::EventLog& log = m.events;
    std::printf("event log: next sequence %u, %u not yet flushed\n", log.next_sequence,
                log.unflushed);
    for (const zrsim::EventEntry& e : log.entries) {
        // The sequence is padded to five digits and the flags are printed as two hex digits.
        std::printf("%05u [%02x] %u:%s\n", e.sequence, e.flags, e.number,
                    parameters_text(e.params).c_str());
    }
    const zrsim::TraceLog& t = m.trace;
    // A trace level of 0 means tracing is off; the records still waiting are counted either way.
    if (t.level == 0) {
        std::printf("trace: off, %zu records waiting\n", t.records.size());
    } else {
        std::printf("trace: level %u, %zu records waiting\n", t.level, t.records.size());
    }
    return kExitOk;
}

// Severity is the event code's top two bits, the message number its low word.
constexpr const char* kSeverities[] = {"success", "info", "warning", "error"};

int cmd_events(const std::vector<std::string>& args)
{
    // "clear" must be the only argument; any other argument list is refused before the log is
    // read.
    if (args.size() == 1 && args[0] == "clear") {
        zrsim::system_events_clear();
        std::printf("system event log cleared\n");
        return kExitOk;
    }
    if (!args.empty())
        usage("events takes nothing or 'clear'");
    const zrsim::Machine m = zrsim::load_machine();
    if (m.system_events.empty())
        std::printf("no system events\n");
    for (const zrsim::SystemEvent& e : m.system_events) {
        const std::time_t seconds = static_cast<std::time_t>(e.time_ms / 1000);
        std::tm tm{};
        gmtime_r(&seconds, &tm);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        // For a 32-bit code such as 0xC0000010, the top two bits 3 select "error" and the low 16
        // bits give message 16.
        std::printf("%s UTC ZR %-7s %u:%s\n", when, kSeverities[e.code >> 30], e.code & 0xFFFFu,
                    parameters_text(e.params).c_str());
    }
    return kExitOk;
}

int service_install(const std::vector<std::string>& args)
{
    // args[0] is "install", args[1] the service name and args[2] the executable. The start type
    // defaults to demand and the display name stays empty unless --display is given. Repeated
    // options take their last value.
    if (args.size() < 3)
        usage("service install needs a name and an executable");
    zrsim::Service service;
    service.name = args[1];
    service.executable = args[2];
    service.start_type = ZR_SERVICE_DEMAND_START;
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--display" && i + 1 < args.size()) {
            service.display_name = args[++i];
        } else if (args[i] == "--start" && i + 1 < args.size()) {
            service.start_type = value_of(kStartTypes, args[++i], "start type");
        } else {
            usage("unexpected '" + args[i] + "' for service install");
        }
    }
    zrsim::service_install(service);
    std::printf("service %s installed\n", service.name.c_str());
    return kExitOk;
}

int cmd_service(const std::vector<std::string>& args)
{
    if (args.empty()) {
        for (const zrsim::Service& s : zrsim::load_machine().services) {
            std::printf("%s %s\n", s.name.c_str(), word_of(kServiceStates, s.state));
        }
        return kExitOk;
    }
    if (args[0] == "install")
        return service_install(args);
    const std::string& name = args[0];
    const std::string what = args.size() > 1 ? args[1] : "";
    // pending needs a count, so it takes three words; every other action takes two. "service NAME"
    // alone has an empty action and is a usage error.
    if (args.size() != (what == "pending" ? 3u : 2u))
        usage("service " + name + ": wrong arguments");
    if (what == "remove") {
        zrsim::service_remove(name);
        std::printf("service %s removed\n", name.c_str());
        return kExitOk;
    }
    if (what == "pending") {
        zrsim::service_set_pending(name, parse_number<uint32_t>(args[2], "number of queries"));
    } else if (what == "start" || what == "stop") {
        uint32_t error = 0;
        // start and stop run inside with_machine against the loaded machine. The lambda returns
        // true only when the call reported 0. A non-zero code is then raised as zrsim::Error with
        // the code in the message.
        zrsim::with_machine([&](zrsim::Machine& m) {
            error = what == "start" ? zrsim::service_start(m, name) : zrsim::service_stop(m, name);
            return error == 0;
        });
        if (error != 0)
            throw zrsim::Error("service " + name + ": " + what + " refused (Windows error " +
                               std::to_string(error) + ")");
    } else if (what == "running" || what == "stopped") {
        // "running" and "stopped" are looked up in kServiceStates, so these two words are also the
        // state names printed by show.
        zrsim::service_set_state(name, value_of(kServiceStates, what, "state"));
    } else {
        usage("service takes install, or a name and remove, start, stop, running, stopped or "
              "pending N");
    }
    // The state is read from a fresh load, so it reflects whatever the change left behind.
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::Service* s = zrsim::find_service(m, name);
    std::printf("service %s: %s\n", s->name.c_str(), word_of(kServiceStates, s->state));
    return kExitOk;
}

// The size syntax is checked by parse_io_amount. A refusal is turned into a usage error that lists
// the accepted forms.
uint64_t parse_amount(const std::string& text)
{
    uint64_t sectors = 0;
    if (!zrsim::parse_io_amount(text, sectors))
        usage("bad size '" + text + "' (sectors, or a number with K, M, G or T)");
    return sectors;
}

int cmd_io(const std::vector<std::string>& args)
{
    if (args.size() < 3 || (args[1] != "read" && args[1] != "write"))
        usage("io takes an array, read or write, and a size");
    zrsim::IoRun run;
    run.array_route = parse_number<uint16_t>(args[0], "array route");
    run.write = args[1] == "write";
    run.sectors = parse_amount(args[2]);
    // Options come only after the size. Without --request, the request size keeps whatever IoRun
    // sets.
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--random") {
            run.random = true;
        } else if (args[i] == "--request" && i + 1 < args.size()) {
            run.request_sectors = parse_amount(args[++i]);
        } else {
            usage("io takes only --request SIZE and --random after the size");
        }
    }
    zrsim::array_io(run);
    // The counters are read after the run from the reloaded machine, the same totals that show
    // prints.
    const zrsim::DriverStats s = zrsim::load_machine().stats;
    std::printf("array %u: %s %" PRIu64 " sectors; host %s, disks %s\n", run.array_route,
                run.write ? "wrote" : "read", run.sectors,
                traffic_text(s.bus_requests, s.host_sectors).c_str(),
                traffic_text(s.core_requests, s.disk_sectors).c_str());
    return kExitOk;
}

// The value is in tenths, so 123 prints as "12.3" and 7 as "0.7".
std::string tenths(uint32_t value)
{
    return std::to_string(value / 10) + "." + std::to_string(value % 10);
}

int cmd_stats(const std::vector<std::string>& args)
{
    if (!args.empty())
        usage("stats takes no arguments");
    const zrsim::DriverStats s = zrsim::load_machine().stats;
    std::printf("host:     %u requests, %u sectors read, %u written, %" PRIu64
                " in all; most in flight %u\n",
                s.bus_requests, s.bus_sectors_read, s.bus_sectors_write, s.host_sectors,
                s.bus_active_max);
    std::printf("disks:    %u requests, %u sectors read, %u written, %" PRIu64
                " in all; most in flight %u\n",
                s.core_requests, s.core_sectors_read, s.core_sectors_write, s.disk_sectors,
                s.core_active_max);
    std::printf("cache:    reads %u, hits %u, ghost hits %u; writes %u, hits %u, ghost hits %u; "
                "%u of %u buffers hold data\n",
                s.read_cache_access, s.read_cache_hit, s.read_ghost_hit, s.write_cache_access,
                s.write_cache_hit, s.write_ghost_hit, s.clean_buffers, zrsim::kCacheBuffers);
    std::printf("streams:  %u lookups, %u hits, %u read ahead, %u served from it\n",
                s.stream_lookups, s.stream_hits, s.stream_prefetches, s.stream_data_hit);
    std::printf("writes:   %u whole stripes, %u partial (%u old data reads, %u parity reads), "
                "%u without parity; merged %u, flushes %u\n",
                s.stripe_writes, s.stripe_writes_partial, s.old_data_access, s.parity_read_access,
                s.non_stripe_writes, s.merge_total, s.flush_accessed);
    // worst_latency counts tenths of a millisecond, which tenths() turns into a decimal.
    std::printf("latency:  worst %s ms (array %u, disk %u)\n", tenths(s.worst_latency).c_str(),
                s.worst_latency_route, s.worst_latency_device);
    return kExitOk;
}

int cmd_driver_version(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        usage("driver-version needs a file name and a version");
    // The version text is stored as given, with no check on its form.
    zrsim::driver_file_set_version(args[0], args[1]);
    std::printf("%s: product version %s\n", args[0].c_str(), args[1].c_str());
    return kExitOk;
}

int cmd_driver_remove(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        usage("driver-remove needs a file name");
    zrsim::driver_file_remove(args[0]);
    std::printf("%s removed\n", args[0].c_str());
    return kExitOk;
}

int run(const std::vector<std::string>& argv)
{
    // argv here is the command line without the program name. An empty command line is a usage
    // error, not the help text.
    if (argv.empty())
        usage("no command given");
    const std::string& cmd = argv[0];
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    // The help words print the usage text to standard output and succeed; unknown words end at the
    // final usage() call.
    if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (cmd == "presets") {
        if (!args.empty())
            usage("presets takes no arguments");
        for (const std::string& name : zrsim::preset_names())
            std::printf("%s\n", name.c_str());
        return kExitOk;
    }
    if (cmd == "show") {
        if (!args.empty())
            usage("show takes no arguments");
        return show();
    }
    if (cmd == "reset")
        return cmd_reset(args);
    if (cmd == "journal")
        return cmd_journal(args);
    if (cmd == "inject")
        return cmd_inject(args);
    if (cmd == "disk")
        return cmd_disk(args);
    if (cmd == "rescan")
        return cmd_rescan(args);
    if (cmd == "log")
        return cmd_log(args);
    if (cmd == "events")
        return cmd_events(args);
    if (cmd == "clock")
        return cmd_clock(args);
    if (cmd == "layout")
        return cmd_layout(args);
    if (cmd == "task")
        return cmd_task(args);
    if (cmd == "computer-name")
        return cmd_computer_name(args);
    if (cmd == "service")
        return cmd_service(args);
    if (cmd == "io")
        return cmd_io(args);
    if (cmd == "stats")
        return cmd_stats(args);
    if (cmd == "driver-version")
        return cmd_driver_version(args);
    if (cmd == "driver-remove")
        return cmd_driver_remove(args);
    usage("unknown command '" + cmd + "'");
}

// What a command prints is its answer: output that did not all arrive fails
// the run, even when the command itself succeeded. A write that failed
// earlier shows only in the stream's error flag; a full disk or a closed
// output may show only at the close. A closed output that was never written
// to lost nothing.
int finish_output(int status)
{
    // __fpending counts the bytes still in stdout's buffer that only fclose would write. It must
    // be read before the close.
    const bool pending = __fpending(stdout) != 0;
    const bool failed_before = std::ferror(stdout) != 0;
    const bool closed = std::fclose(stdout) == 0;
    // errno is taken right after fclose, before fprintf can overwrite it.
    const int error = closed ? 0 : errno;
    // Output counts as delivered when no earlier write failed and the close worked. The one other
    // case that keeps the status is an EBADF close with nothing buffered: there, stdout was closed
    // and never held output. For example, "zrsim show > /dev/full" fails at the close with ENOSPC
    // and exits 1.
    if (!failed_before && (closed || (!pending && error == EBADF)))
        return status;
    if (error != 0)
        std::fprintf(stderr, "zrsim: cannot write standard output: %s\n", std::strerror(error));
    else
        std::fprintf(stderr, "zrsim: cannot write standard output\n");
    // A usage error keeps status 2; every other status becomes 1, because the answer did not
    // arrive.
    return status == kExitUsage ? status : kExitFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    // The status starts at failure and is set by whichever path finishes. finish_output then runs
    // on every path that returns normally.
    int status = kExitFailure;
    try {
        status = run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zrsim: %s\nusage: zrsim COMMAND [ARGS] (try 'zrsim help')\n",
                     e.message.c_str());
        status = kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zrsim: %s\n", e.what());
        status = kExitFailure;
    }
    return finish_output(status);
}
