// The simulated RAID driver's configuration as plain data: what one core
// knows about its controllers, disks, arrays and enclosure processors, plus
// the machine-wide state that only the simulation has (driver presence, the
// journal switch, fault rules, the clock, OS drive numbers).
//
// Units follow the wire format: capacities, offsets and sizes are counts of
// 512-byte sectors. Texts are kept as byte strings and cut to their record
// width when encoded; trailing NULs are never stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/zr_winio.h"
#include "protocol/zr_wire.h"
#include "zrsim/health.h"
#include "zrsim/stats.h"

namespace zrsim {

// A fault rule field that matches any value.
constexpr uint32_t kAny = 0xFFFFFFFFu;

// Sectors kept free at the end of every disk for the driver's metadata; no
// element ever reaches into them.
constexpr uint64_t kReservedSectors = 2048;

// OS drive number of an array that presents no drive.
constexpr int kNoDrive = -1;

// Layouts the driver can create; every other layout code is refused.
inline constexpr uint32_t kCreatableLayouts[] = {
    ZR_LD_TYPE_PARITY,      ZR_LD_TYPE_STRIPE_MIRROR, ZR_LD_TYPE_VOLUME,
    ZR_LD_TYPE_DUAL_PARITY, ZR_LD_TYPE_RAIDABLE,      ZR_LD_TYPE_RAIDTIER,
};

// Simulated seconds a background task takes per percent unless the machine
// is told otherwise: a create's initialisation runs for 200 s.
constexpr double kDefaultTaskSecondsPerPercent = 2.0;

struct Controller {
    // Header ID; the record's SerialNumber field carries the same value.
    uint64_t id = 0;
    uint16_t device_route = 0;
    uint16_t core_route = 0;
    uint32_t device_word = 0;
    std::string name;        // 16
    std::string bios_build;  // 32
    uint64_t max_array_size = 0;
    uint32_t number_of_ports = 0;
    uint16_t pci_vendor_id = 0;
    uint16_t pci_device_id = 0;
    uint32_t number = 0;
    uint16_t pci_sub_vendor_id = 0;
    uint16_t pci_sub_device_id = 0;
    uint64_t wwid = 0;  // the record's own "ID" at byte 120
    uint16_t orig_pci_vendor_id = 0;
    uint16_t orig_pci_device_id = 0;
    uint32_t pci_location = 0;  // bus << 16 | slot << 8 | function
};

// One error setting of a disk; both values 0: none.
struct ErrorSetting {
    uint32_t value = 0;
    uint32_t second = 0;
};
constexpr size_t kErrorKinds = 3;
// Simulation only: a disk's LED as the identify commands left it: off,
// blinking to identify the disk, or showing extended pattern n as
// kLedPattern + n. kLedNames are their names in the state file and in
// `zrsim show`.
constexpr uint8_t kLedOff = 0;
constexpr uint8_t kLedIdentify = 1;
constexpr uint8_t kLedPattern = 2;
constexpr uint8_t kLedPatternCount = 11;
inline constexpr std::pair<uint8_t, const char*> kLedNames[] = {
    {kLedOff, "off"},
    {kLedIdentify, "identify"},
    {kLedPattern + 0, "pattern0"},
    {kLedPattern + 1, "pattern1"},
    {kLedPattern + 2, "pattern2"},
    {kLedPattern + 3, "pattern3"},
    {kLedPattern + 4, "pattern4"},
    {kLedPattern + 5, "pattern5"},
    {kLedPattern + 6, "pattern6"},
    {kLedPattern + 7, "pattern7"},
    {kLedPattern + 8, "pattern8"},
    {kLedPattern + 9, "pattern9"},
    {kLedPattern + 10, "pattern10"},
};
static_assert(std::size(kLedNames) == kLedPattern + kLedPatternCount);

struct Disk {
    uint64_t id = 0;
    uint16_t device_route = 0;
    uint16_t core_route = 0;
    uint32_t device_word = 0;
    uint32_t device_word2 = 0;
    uint64_t capacity = 0;
    uint32_t type = ZR_PD_TYPE_DISK;
    uint32_t state = ZR_PD_STATE_ONLINE;
    uint32_t global_spare = 0;  // ZR_PD_GLOBAL_SPARE marks a global spare
    uint32_t features = 0;
    uint32_t port_type = 0;
    std::string firmware;    // 8
    std::string model;       // 40
    std::string serial;      // 20
    std::string vendor;      // 8
    uint8_t controller = 0;  // encoded as the digit '0' + n
    uint8_t channel = 0;     // encoded as the digit '0' + n
    // Simulation only: pulled out of its bay. A removed disk is not reported
    // and presents no OS drive, but keeps its place so it can be inserted.
    bool removed = false;
    // Simulation only: how often the driver initialised the disk (each
    // gives its metadata a new stamp), and whether its metadata was cleared
    // since.
    uint32_t initialisations = 0;
    bool metadata_cleared = false;
    // Simulation only: the error words of the last error injection, and the
    // error settings of kinds 0, 1 and 2. What they mean is the driver's
    // test tooling's business; the simulation keeps and reports them.
    std::array<uint32_t, 3> injected_error{};
    std::array<ErrorSetting, kErrorKinds> error_settings{};
    uint8_t led = kLedOff;
    // Simulation only: its health data; none reports its kind's defaults.
    std::optional<DiskHealth> health;
};

// One member extent of an array, as the 64-byte element entry carries it.
struct Element {
    uint64_t id = 0;  // the disk's ID
    uint16_t device_route = 0;
    uint16_t core_route = 0;
    uint32_t device_word = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t data_offset = 0;
    uint64_t data_size = 0;
    uint32_t error_flags = 0;  // ZR_LE_FAILED, ZR_LE_OFFLINE, ZR_LE_FAILED_NP
};

// A parent or dedicated-spare reference (16 bytes on the wire).
struct DeviceRef {
    uint64_t id = 0;
    uint16_t device_route = 0;
    uint16_t core_route = 0;
    uint32_t word = 0;
};

struct Array {
    uint32_t state = ZR_LD_STATE_NORMAL;
    uint32_t type = ZR_LD_TYPE_STRIPE_MIRROR;
    uint32_t task_type = ZR_TASK_NONE;
    uint32_t task_state = ZR_TASK_STATE_NONE;
    uint64_t id = 0;
    uint16_t device_route = 0;
    uint16_t core_route = 0;
    uint64_t capacity = 0;
    uint64_t protect_start = 0;
    uint32_t generation = 0;  // low word of the generation of its last change
    uint32_t first_count = 0;
    uint32_t second_count = 0;
    uint32_t protect_size = 0;
    uint32_t cache = 0;
    uint32_t progress = 0;  // thousandths of a percent
    uint32_t attributes = 0;
    uint32_t distributed_spare_count = 0;
    uint32_t preferred_element = 0;
    uint32_t task_priority = 0;
    std::string device_name;  // 32
    uint32_t reference_count = 0;
    uint64_t copy_from_id = 0;
    uint64_t copy_to_id = 0;
    uint64_t element_id_override1 = 0;  // record byte 252
    uint64_t element_id_override2 = 0;  // record byte 260
    uint32_t cache_tag_size = 0;
    std::vector<Element> elements;  // first_count rows of second_count
    std::vector<DeviceRef> parents;
    std::vector<DeviceRef> spares;  // dedicated spares
    // Simulation only: the OS physical drive number it presents, or kNoDrive.
    int os_drive = kNoDrive;
    // Simulation only: a task the clock drives runs from task_start_ms to
    // task_end_ms (simulated time); its progress is derived from the clock
    // when read. An end of 0 marks a task that stands still at `progress`.
    int64_t task_start_ms = 0;
    int64_t task_end_ms = 0;
    // Simulation only: how that task ends: 0 when it completes, or
    // ZR_TASK_STATE_FAILED / ZR_TASK_STATE_STOPPED when an injected task
    // fault makes it fail or stop half-way.
    uint32_t task_outcome = 0;
    // Simulation only: when a paused clock task was paused; resuming moves
    // its start and end on by the time it stood still.
    int64_t task_paused_ms = 0;
    // Simulation only: how far (thousandths of a percent) the statistics
    // counters hold the disk I/O of that task.
    uint32_t task_io_counted = 0;
    // While a transform runs, the layout the array becomes (at most one). The
    // driver reports it as a second record with the same DeviceRoute right
    // after the array's own.
    std::vector<Array> destination;
};

// An array's records: its own layout and, during a transform, its destination.
template <class A, class F>
void for_each_layout(A& array, F&& f)
{
    f(array);
    for (auto& d : array.destination)
        f(d);
}

struct Sep {
    uint64_t id = 0;
    uint16_t device_route = 0;
    uint16_t core_route = 0;
    uint32_t device_word = 0;
    std::string vendor;    // 8
    std::string product;   // 16
    std::string revision;  // 4
    std::string serial;    // 8
};

// One configuration in the order its reply lists the records.
struct Config {
    std::vector<Controller> controllers;
    std::vector<Disk> disks;
    std::vector<Array> arrays;
    std::vector<Sep> seps;
};

enum class FaultKind : uint8_t {
    Packet,       // a request, matched by function and sub-function
    Channel,      // mailbox reads at offset 0
    ScsiInquiry,  // IOCTL_SCSI_GET_INQUIRY_DATA on any port
    Task,         // the next background tasks the driver starts
};

enum class FaultAction : uint8_t {
    Status,  // refused with `status`
    Fail,    // the transfer completes with a generic error
    Eof,     // the transfer completes with end of file
    Stop,    // a task: stopped half-way (Fail: failed half-way)
};

struct FaultRule {
    FaultKind kind = FaultKind::Packet;
    uint32_t function = kAny;
    uint32_t sub_function = kAny;
    FaultAction action = FaultAction::Fail;
    uint32_t status = 0;
    uint32_t count = 1;  // matches left; a rule that reaches 0 is dropped
};

// The latest time the simulated clock shows: the last millisecond of the
// year 9999 (UTC). Clock changes that would pass it are refused, so the
// clock's arithmetic never overflows and its time always prints.
constexpr int64_t kLatestClockMs = 253402300799999;

// Run: real time scaled by `rate`. Frozen: standing still; sleeps are real.
// Virtual: standing still except that every sleep of a process using the
// machine moves it on by the time slept, and that sleep returns at once.
enum class ClockMode : uint8_t { Run, Frozen, Virtual };

// Simulated time: real time scaled by `rate` from an anchor, or standing
// still. Times are milliseconds since the Unix epoch.
struct Clock {
    ClockMode mode = ClockMode::Run;
    double rate = 1.0;
    int64_t anchor_sim_ms = 0;
    int64_t anchor_real_ms = 0;
};

// A piece of a volume on an OS drive: an array the driver presents, or a
// disk the OS sees as it is. The drive number is looked up when asked, so a
// volume follows its arrays; a volume whose array or disk is gone is gone.
struct VolumeExtent {
    bool on_disk = false;  // route names a disk rather than an array
    uint16_t route = 0;
    uint64_t start = 0;   // sectors from the start of the drive
    uint64_t length = 0;  // sectors; 0 runs to the end of the drive
};

struct Volume {
    char letter = 0;  // 'A'-'Z'
    uint32_t drive_type = ZR_DRIVE_FIXED;
    std::vector<VolumeExtent> extents;  // in the volume's order; none on a CD-ROM
};

// A service of the service control manager. A start or stop stays pending
// for `pending_queries` status queries before it settles.
struct Service {
    std::string name;
    std::string display_name;
    std::string executable;
    uint32_t start_type = ZR_SERVICE_DEMAND_START;
    uint32_t state = ZR_SERVICE_STOPPED;
    uint32_t pending_queries = 1;
    uint32_t pending_left = 0;
};

// A driver file in C:\Windows\System32\drivers, written as a PE image whose
// version resource carries this product version.
struct DriverFile {
    std::string name;
    std::string product_version;
};

// One entry of the driver's event log, and one record of its debug trace
// (trace records use message numbers 1 to 9 and the same shape).
constexpr size_t kEventParams = 8;
struct EventEntry {
    uint32_t sequence = 0;
    uint16_t number = 0;
    uint8_t flags = 0;
    std::array<uint32_t, kEventParams> params{};
};
// Flags byte of an entry: posted by an application rather than by the
// driver itself; and, in a reply only, entries before this one were dropped
// from the ring before the reader got to them.
constexpr uint8_t kEventPosted = 0x02;
constexpr uint8_t kEventsLostBefore = 0x01;
// A driver keeps a bounded log: when it is full the oldest entry goes.
// Sequence numbers count up from 1 and are never used twice. The newest
// `unflushed` entries are not yet written to the driver's log area: a
// shutdown writes them, a toss drops them.
constexpr size_t kEventLogCapacity = 1024;
struct EventLog {
    std::vector<EventEntry> entries;  // oldest first
    uint32_t next_sequence = 1;
    uint32_t unflushed = 0;
};
// The debug trace: off at level 0; while on, the driver writes a record on
// entering (2) and leaving (7) every command it runs. Records wait until a
// trace read takes them, oldest first; a full buffer drops the oldest.
constexpr size_t kTraceCapacity = 256;
struct TraceLog {
    uint32_t level = 0;
    std::vector<EventEntry> records;
    uint32_t written = 0;  // records written since the machine was made
    uint32_t lost = 0;     // records dropped from a full buffer
};
// The operating system's event log as the error-log control fills it;
// bounded like the driver's, oldest dropped.
constexpr size_t kSystemEventCapacity = 1024;
struct SystemEvent {
    int64_t time_ms = 0;  // simulated time
    uint32_t code = 0;    // severity in the top two bits, message number below
    std::array<uint32_t, kEventParams> params{};
};

struct Machine {
    bool driver_present = true;
    uint64_t generation = 1;
    Config current;
    Config previous;
    // Arrays a prepare-to-remove took out of the configuration, with their
    // disks, until a rescan brings them back (controllers and SEPs unused).
    Config taken_out;
    bool journal_enabled = false;
    std::vector<FaultRule> faults;
    Clock clock;
    std::string computer_name = "ZRSIM-PC";
    std::vector<Volume> volumes;
    std::vector<Service> services;
    std::vector<DriverFile> driver_files;
    // The driver's own settings: how fast its background tasks run, and the
    // creatable layouts it has been told to refuse.
    double task_seconds_per_percent = kDefaultTaskSecondsPerPercent;
    std::vector<uint32_t> disabled_layouts;
    // The alarm buzzer, as the last buzzer command left it.
    bool buzzer = false;
    EventLog events;
    TraceLog trace;
    std::vector<SystemEvent> system_events;  // oldest first
    // The driver's statistics counters, as the last stored change left them.
    DriverStats stats;
};

// Logical type name by the type code and the F/S counts ("RAID5", "UNKNOWN").
std::string array_type_name(const Array& array);
const char* array_state_name(uint32_t state);
const char* disk_state_name(uint32_t state);
// "off", "identify", "pattern3"; "unknown" for a value no command sets.
const char* disk_led_name(uint8_t led);

// A list of codes as "7157,7162", and back; false for anything else.
std::string format_code_list(const std::vector<uint32_t>& codes);
bool parse_code_list(std::string_view text, std::vector<uint32_t>& codes);

// True when the array's elements are extents of disks. A RAIDTIER's
// elements are arrays, and an array's ID may equal a disk's: the two are
// numbered apart.
bool elements_are_disks(const Array& array);

// Free space of a disk, derived from the element extents on it in `config`.
struct FreeSpace {
    uint64_t largest = 0;
    uint64_t largest_start = 0;  // the first sector of the largest free extent
    uint64_t total = 0;
};
FreeSpace disk_free_space(const Config& config, const Disk& disk);

// Lookups by route or ID; null when absent.
Disk* find_disk(Config& config, uint16_t device_route);
const Disk* find_disk(const Config& config, uint16_t device_route);
const Disk* find_disk_by_id(const Config& config, uint64_t id);
Array* find_array(Config& config, uint16_t device_route);
Array* find_array_by_id(Config& config, uint64_t id);
const Volume* find_volume(const Machine& machine, char letter);  // any case

// Re-derives each array's state from its members' error flags: a redundant
// array that lost members within its redundancy is CRITICAL, beyond it (or
// any loss on a non-redundant array) OFFLINE, otherwise NORMAL. A RAIDTIER
// array takes the worst state of the arrays it joins. A transform's
// destination layout follows the same rules. Arrays in other states are left
// alone. Returns the routes of arrays that changed.
std::vector<uint16_t> update_array_states(Config& config);

// Background tasks on the clock. start_task begins one on `array` at
// `now_ms` that needs 100 × seconds_per_percent seconds; given the machine,
// at its own pace, and the machine's first task fault rule, if any, is used
// up and makes it fail or stop half-way. settle_tasks brings every
// clock-driven task of `config` to `now_ms`: a running one gets its progress
// from the clock; one past its end is over (task type, state and progress
// 0), a transform leaving the array in its destination layout and a copy
// leaving its target marked as the copy; a doomed task stands still at 50 %
// in its failed or stopped state, a transform back in its source layout.
// Returns true when a task ended; tasks that stand still are left alone.
void start_task(Array& array, uint32_t task_type, int64_t now_ms, double seconds_per_percent);
void start_task(Machine& machine, Array& array, uint32_t task_type, int64_t now_ms);
bool settle_tasks(Config& config, int64_t now_ms);
// True while the clock moves the array's task. task_progress_at is where it
// stands at `now_ms`: at its end (100 %, or 50 % for a doomed task) once
// the clock has passed it.
bool task_on_clock(const Array& array);
uint32_t task_progress_at(const Array& array, int64_t now_ms);
// True while a task is started or paused on `array`: a paused task goes on
// when resumed, so it holds the array as a running one does.
bool task_holds(const Array& array);
// True when some task of `config` moves with the clock.
bool has_clock_tasks(const Config& config);
// Tasks of arrays that lost members, after update_array_states: on an
// OFFLINE array every running or stopped task FAILS; on a CRITICAL one a
// running initialisation (a CREATE task) STOPS, since parity or copies
// cannot be made whole without the lost member; a rebuild that lost a disk
// it writes FAILS. Such a task keeps the type and progress it had and
// stands still; a rebuild gives up its destination. Returns the routes of
// arrays whose task ended so.
std::vector<uint16_t> end_tasks_of_lost_arrays(Config& config);
// Spares taking over lost members, after end_tasks_of_lost_arrays: every
// CRITICAL array without a running or paused task (a check gives way)
// gets, for each lost member, a dedicated spare of its own, else a global
// spare, that is present, online and holds the member's extent; the array
// runs a RESTORE task whose destination layout has those spares in the lost
// members' places, and the spares stop standing by. A rebuild that would not
// fit one configuration reply is not started. Returns the arrays that began
// one.
std::vector<uint16_t> start_rebuilds(Machine& machine, int64_t now_ms);

// Task control on one array, at `now_ms` (its tasks settled to then). A
// paused task stands still until resumed; a stopped one ends where it is;
// a removed one is gone, with what it was building (a rebuild's or a
// transform's destination) and the copy links of the array.
void pause_task(Array& array, int64_t now_ms);
void resume_task(Array& array, int64_t now_ms);
void stop_task(Array& array);
void remove_task(Config& config, Array& array);

// Appends an entry to the driver's event log, dropping the oldest when full.
void log_event(Machine& machine, uint16_t number, std::array<uint32_t, kEventParams> params = {},
               uint8_t flags = 0);
// Writes the events of everything that differs between the stored machine
// `before` and `machine` about to be stored at `now_ms`: arrays made, gone,
// degraded, their tasks started, paused, resumed, ended; disks failed,
// pulled, inserted, past a SMART threshold, made spares, their LEDs; cache
// policies; a new generation. Called once per stored change, so each change
// is logged once.
void log_changes(Machine& machine, const Machine& before, int64_t now_ms);
// Appends a trace record when tracing is on.
void trace_record(Machine& machine, uint16_t number, std::array<uint32_t, kEventParams> params);
// Records an accepted structural change: `before` (the configuration as it
// was before the change) becomes the previous configuration, the generation
// advances by one and the listed arrays get its low word stamped.
void commit_change(Machine& machine, Config before, const std::vector<uint16_t>& changed_arrays);

}  // namespace zrsim
