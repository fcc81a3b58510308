// Administration of the simulated machine: the state directory, presets,
// locked load-modify-save of the machine, the journal, fault rules, disk
// changes and the clock. The `zrsim` tool and the tests use this; the
// library only ever sees the machine through zrsim/os.h.
//
// Every function here takes the state directory's lock for its whole
// load-act-save, so it is safe against other processes using the machine.
// Failures (unknown preset or route, a state file that does not parse, I/O
// errors) throw zrsim::Error with a message fit to show to a user.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zrsim/model.h"

namespace zrsim {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $ZRSIM_DIR, else ${XDG_STATE_HOME:-$HOME/.local/state}/zrsim. Read anew on
// every call, so a test can point each case at its own directory. Throws
// Error when neither variable is set and HOME is unset or no absolute path to
// an existing directory (a relative XDG_STATE_HOME counts as unset).
std::string state_dir();

// "default", "empty", "max", "nodriver", "showcase".
std::vector<std::string> preset_names();
// The machine a preset starts with; throws Error naming the valid presets.
Machine make_preset(const std::string& name);
// Replaces the machine with a fresh preset, forgets every channel and the
// journal, and starts the drives' folders over with the preset's driver files.
void reset(const std::string& preset);

// The machine as it is now (the default preset is created on first use),
// its clock-driven tasks brought to the clock's present.
Machine load_machine();
// Runs `change` on the machine, its tasks brought to the clock's present,
// under the lock; when it returns true the machine is saved durably (a task
// that has ended meanwhile is then stored as ended). Returns what `change`
// returned.
bool with_machine(const std::function<bool(Machine&)>& change);

// Journal of the packets the driver decoded.
enum class JournalDirection : uint8_t { Read, Write };
enum class JournalOutcome : uint8_t {
    Status,  // the transfer completed; `status` holds the driver's verdict
    Fail,    // an injected generic transfer failure
    Eof,     // an injected end of file
};
// Fields the entry has no value for (a mailbox read has no function) hold kAny.
struct JournalEntry {
    uint64_t seq = 0;
    JournalDirection direction = JournalDirection::Read;
    uint32_t channel = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t function = kAny;
    uint32_t sub_function = kAny;
    uint32_t target_core = kAny;
    uint32_t target_device = kAny;
    JournalOutcome outcome = JournalOutcome::Status;
    uint32_t status = 0;
    std::string detail;
};
// "17 W ch=3 off=1536 len=1024 fn=7 sub=31912 target=0:1 status=1", with "-"
// for absent values, "fail"/"eof" as status for injected failures and
// " # detail" appended when there is detail.
std::string format_journal_entry(const JournalEntry& entry);
bool parse_journal_line(const std::string& line, JournalEntry& entry);

void journal_enable(bool on);
void journal_clear();
std::vector<JournalEntry> journal_entries();
std::vector<std::string> journal_lines();
// The journal's lines one at a time, read a piece at a time however long the
// journal is; the lock is not held while `line` runs.
void journal_each_line(const std::function<void(std::string_view)>& line);

// Fault rules, kept in the machine and used up as they match.
void fault_add(const FaultRule& rule);
std::vector<FaultRule> fault_list();
void fault_clear();
// "7:31912 status=38 count=2", "channel fail count=1", "scsi-inquiry count=4".
std::string format_fault(const FaultRule& rule);

// Changes to the hardware, by the disk's DeviceRoute. They mark the disk's
// elements (fail: ZR_LE_FAILED, remove: ZR_LE_OFFLINE), re-derive array
// states and count as a structural change. insert brings a removed disk back
// and clears its elements' offline flag; a failed member stays failed.
enum class DiskChange : uint8_t { Fail, Remove, Insert };
void disk_change(DiskChange change, uint16_t device_route);
// The same on a machine in memory; returns an error text, empty on success.
std::string apply_disk_change(Machine& machine, DiskChange change, uint16_t device_route);

// Changes to a disk's health data, by its DeviceRoute. Each applies to the
// disk kinds that report it (an attribute to ATA disks, spare to NVMe ones)
// and is refused, naming the kind, on others. Afterwards an ONLINE disk
// whose health fails is in the SMART-error state, and a SMART-error disk
// whose health no longer fails is ONLINE; that move is a configuration change.
enum class SmartChangeKind : uint8_t {
    Temperature,  // value: °C, 0 to 127
    Reallocated,  // value: sectors, attribute 5's raw value
    Pending,      // value: sectors, attribute 197's raw value
    Attribute,    // attribute_id and the fields given
    SelfTest,     // value: status byte; lba, test
    LogError,     // lba, command
    ClearErrors,  // the error log and its count
    Spare,        // value: percent available (NVMe)
    Used,         // value: percent of life used (NVMe, up to 255)
    MediaErrors,  // value: count (NVMe)
    Warning,      // value: critical warning bits (NVMe)
};
struct SmartChange {
    explicit SmartChange(SmartChangeKind k, uint64_t v = 0) : kind(k), value(v) {}

    SmartChangeKind kind = SmartChangeKind::Temperature;
    uint64_t value = 0;
    uint8_t attribute_id = 0;
    std::optional<uint8_t> current;
    std::optional<uint8_t> worst;
    std::optional<uint8_t> threshold;
    std::optional<uint64_t> raw;
    std::optional<uint64_t> lba;
    std::optional<uint8_t> command;
    std::optional<uint8_t> test;
};
void smart_change(uint16_t device_route, const SmartChange& change);
// The same on a machine in memory; returns an error text, empty on success.
std::string apply_smart_change(Machine& machine, uint16_t device_route, const SmartChange& change);

// Brings the arrays a prepare-to-remove took out of the configuration, and
// their disks, back into it, as a rescan does (a structural change when
// there were any). Returns their routes.
std::vector<uint16_t> rescan_taken_out();

// Host I/O on an array of the current configuration (run_io in stats.h),
// stored as a change; throws Error with the driver's reason when it cannot
// be done, and nothing is stored then.
void array_io(const IoRun& run);

// Simulated clock.
int64_t real_time_ms();
int64_t clock_now_ms(const Clock& clock, int64_t real_ms);
int64_t clock_now_ms();  // of the stored machine, now
void clock_freeze();
void clock_run();
void clock_virtual();
void clock_advance(int64_t seconds);
void clock_set_rate(double rate);
// Longest real sleep one call takes, whatever it was asked for.
constexpr int64_t kMaxRealSleepMs = 10000;
// A process's sleep on the machine's clock: virtual time moves on by the
// time asked for and the call returns at once; frozen time sleeps for real;
// running time sleeps for the time asked divided by the rate.
void clock_sleep(uint32_t milliseconds);

// Brings the machine's clock-driven tasks to its clock's present (see
// settle_tasks in model.h), their disk I/O until then counted in the
// statistics first (fold_task_io in stats.h); true when a task ended.
bool settle_tasks(Machine& machine);

// Empties the system event log.
void system_events_clear();

// The driver's background task speed: simulated seconds per percent, from
// 0 (tasks end at once) to 1000000. Tasks already running keep their pace.
void task_set_seconds_per_percent(double seconds);

// Switches a creatable layout (kCreatableLayouts) off or on: the driver
// refuses creates and create-information queries of a disabled layout.
void layout_set_enabled(uint32_t layout, bool enabled);

// The computer's name: 1 to 15 letters, digits and hyphens.
void set_computer_name(const std::string& name);

// Services, by name (zrsim/services.h has the service control manager's
// own requests). A state set here is settled at once, or pending for the
// service's number of status queries.
void service_install(const Service& service);
void service_remove(const std::string& name);
void service_set_state(const std::string& name, uint32_t state);
void service_set_pending(const std::string& name, uint32_t queries);

// Driver files in the system directory: set (adding the file when it is
// new) the product version it carries, or remove it.
void driver_file_set_version(const std::string& name, const std::string& version);
void driver_file_remove(const std::string& name);

}  // namespace zrsim
