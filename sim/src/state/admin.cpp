/*
 * Administrative operations on the stored simulated machine: presets, the journal, fault rules,
 * disk events, the clock, driver settings, the computer name, services and driver files. Most
 * changes go through with_machine, which loads the machine, settles its tasks, runs the change,
 * and logs and saves only if the change returns true. An exception thrown inside a change
 * propagates before the save, so nothing is stored. Simulated time comes from an anchor pair and a
 * rate, and every mode or rate change re-anchors first so that the time already passed is kept.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <thread>

#include "os/drive_folders.h"
#include "state/store.h"
#include "zrsim/files.h"
#include "zrsim/machine.h"
#include "zrsim/services.h"

namespace zrsim {

using detail::Session;

// The machine is saved before transients are cleared and the drive folders installed.
void reset(const std::string& preset)
{
    const Machine machine = make_preset(preset);
    Session session(state_dir());
    session.save(machine);
    session.clear_transients();
    detail::install_drive_folders(session.dir(), machine);
}

// Tasks are settled on the returned copy only; nothing is saved.
Machine load_machine()
{
    Session session(state_dir());
    Machine machine = *session.machine_or_throw();
    settle_tasks(machine);
    return machine;
}

// A change that returns false leaves the store untouched. Otherwise the differences from the
// stored machine are logged at the current simulated time, and then the machine is saved.
bool with_machine(const std::function<bool(Machine&)>& change)
{
    Session session(state_dir());
    const std::shared_ptr<const Machine> stored = session.machine_or_throw();
    Machine machine = *stored;
    settle_tasks(machine);
    const bool changed = change(machine);
    if (changed) {
        log_changes(machine, *stored, clock_now_ms(machine.clock, real_time_ms()));
        session.save(machine);
    }
    return changed;
}

// ---- journal ----

namespace {

// kAny is written as "-", the form parse_u32_or_dash reads back.
std::string value_or_dash(uint32_t v)
{
    return v == kAny ? "-" : std::to_string(v);
}

// The whole view must be a number. An empty view, a sign, trailing text or overflow all fail.
bool parse_u64(std::string_view s, uint64_t& out)
{
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Numbers must be below kAny, so a digit string can never stand for the value that "-" means.
bool parse_u32_or_dash(std::string_view s, uint32_t& out)
{
    if (s == "-") {
        out = kAny;
        return true;
    }
    uint64_t v = 0;
    if (!parse_u64(s, v) || v >= kAny)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// Produces nine space-separated words and an optional detail, for example "7 W ch=0 off=0 len=512
// fn=3 sub=- target=- status=0 # note". The detail is appended raw, not quoted.
std::string format_journal_entry(const JournalEntry& e)
{
    std::string line = std::to_string(e.seq);
    line += e.direction == JournalDirection::Write ? " W" : " R";
    line += " ch=" + std::to_string(e.channel);
    line += " off=" + std::to_string(e.offset);
    line += " len=" + std::to_string(e.length);
    line += " fn=" + value_or_dash(e.function);
    line += " sub=" + value_or_dash(e.sub_function);
    line += " target=";
    line += e.target_core == kAny
                ? "-"
                : std::to_string(e.target_core) + ":" + std::to_string(e.target_device);
    line += " status=";
    switch (e.outcome) {
    case JournalOutcome::Status: line += std::to_string(e.status); break;
    case JournalOutcome::Fail: line += "fail"; break;
    case JournalOutcome::Eof: line += "eof"; break;
    }
    if (!e.detail.empty())
        line += " # " + e.detail;
    return line;
}

// Reverses format_journal_entry. The detail is split off at the first " # ", and the rest is split
// at single spaces. A doubled space makes an empty word, so the word count no longer equals 9 and
// the line is rejected. Words must appear in the fixed order with their key= prefixes.
bool parse_journal_line(const std::string& text, JournalEntry& out)
{
    JournalEntry e;
    std::string_view line = text;
    if (const size_t hash = line.find(" # "); hash != std::string_view::npos) {
        e.detail = std::string(line.substr(hash + 3));
        line = line.substr(0, hash);
    }
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const size_t sp = line.find(' ');
        words.push_back(line.substr(0, sp));
        line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    }
    if (words.size() != 9 || !parse_u64(words[0], e.seq))
        return false;
    if (words[1] != "R" && words[1] != "W")
        return false;
    e.direction = words[1] == "W" ? JournalDirection::Write : JournalDirection::Read;
    // Returns an empty view when the key or '=' does not match, and the number parsers then reject
    // it.
    auto field = [&](size_t i, std::string_view key) -> std::string_view {
        const std::string_view w = words[i];
        if (w.size() <= key.size() || w.substr(0, key.size()) != key || w[key.size()] != '=')
            return {};
        return w.substr(key.size() + 1);
    };
    uint64_t channel = 0;
    uint64_t length = 0;
    // Channel and length must fit below kAny before they are narrowed to 32 bits.
    if (!parse_u64(field(2, "ch"), channel) || channel >= kAny ||
        !parse_u64(field(3, "off"), e.offset) || !parse_u64(field(4, "len"), length) ||
        length >= kAny || !parse_u32_or_dash(field(5, "fn"), e.function) ||
        !parse_u32_or_dash(field(6, "sub"), e.sub_function)) {
        return false;
    }
    e.channel = static_cast<uint32_t>(channel);
    e.length = static_cast<uint32_t>(length);
    const std::string_view target = field(7, "target");
    // "-" leaves both target fields at their defaults. Otherwise the field is core:device, and
    // each part is a number or a dash.
    if (target != "-") {
        const size_t colon = target.find(':');
        if (colon == std::string_view::npos ||
            !parse_u32_or_dash(target.substr(0, colon), e.target_core) ||
            !parse_u32_or_dash(target.substr(colon + 1), e.target_device)) {
            return false;
        }
    }
    const std::string_view status = field(8, "status");
    if (status == "fail") {
        e.outcome = JournalOutcome::Fail;
    } else if (status == "eof") {
        e.outcome = JournalOutcome::Eof;
    } else if (!parse_u32_or_dash(status, e.status) || e.status == kAny) {
        return false;
    }
    out = std::move(e);
    return true;
}

void journal_enable(bool on)
{
    with_machine([on](Machine& m) {
        // An unchanged setting returns false, so nothing is saved or logged.
        if (m.journal_enabled == on)
            return false;
        m.journal_enabled = on;
        return true;
    });
}

// Clears the journal directly, without loading or saving the machine.
void journal_clear()
{
    Session session(state_dir());
    session.clear_journal();
}

void journal_each_line(const std::function<void(std::string_view)>& line)
{
    detail::stream_journal(state_dir(), line);
}

std::vector<std::string> journal_lines()
{
    std::vector<std::string> lines;
    journal_each_line([&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// Lines that do not parse are dropped.
std::vector<JournalEntry> journal_entries()
{
    std::vector<JournalEntry> entries;
    for (const std::string& line : journal_lines()) {
        JournalEntry e;
        if (parse_journal_line(line, e))
            entries.push_back(std::move(e));
    }
    return entries;
}

// ---- faults ----

void fault_add(const FaultRule& rule)
{
    // Checked before the machine is opened, so a bad rule never reaches with_machine.
    if (rule.count == 0)
        throw Error("a fault rule needs a count of at least 1");
    with_machine([&rule](Machine& m) {
        m.faults.push_back(rule);
        return true;
    });
}

std::vector<FaultRule> fault_list()
{
    return load_machine().faults;
}

// Saves only when there was something to clear.
void fault_clear()
{
    with_machine([](Machine& m) {
        if (m.faults.empty())
            return false;
        m.faults.clear();
        return true;
    });
}

// For example, a Packet rule with function 5, sub-function 2, action Fail and count 3 gives "5:2
// fail count=3". A function of kAny prints "any". The action is shown only for Packet and Task
// rules.
std::string format_fault(const FaultRule& f)
{
    std::string text;
    switch (f.kind) {
    case FaultKind::Packet:
        text = f.function == kAny ? "any" : std::to_string(f.function);
        if (f.sub_function != kAny)
            text += ":" + std::to_string(f.sub_function);
        break;
    case FaultKind::Channel: text = "channel"; break;
    case FaultKind::ScsiInquiry: text = "scsi-inquiry"; break;
    case FaultKind::Task: text = "task"; break;
    }
    if (f.kind == FaultKind::Packet || f.kind == FaultKind::Task) {
        switch (f.action) {
        case FaultAction::Status: text += " status=" + std::to_string(f.status); break;
        case FaultAction::Fail: text += " fail"; break;
        case FaultAction::Eof: text += " eof"; break;
        case FaultAction::Stop: text += " stop"; break;
        }
    }
    return text + " count=" + std::to_string(f.count);
}

// ---- disks ----

std::string apply_disk_change(Machine& machine, DiskChange change, uint16_t route)
{
    Disk* disk = find_disk(machine.current, route);
    if (!disk)
        return "no disk with route " + std::to_string(route);
    if (change == DiskChange::Insert && !disk->removed)
        return "disk " + std::to_string(route) + " is not removed";
    if (change != DiskChange::Insert && disk->removed)
        return "disk " + std::to_string(route) + " is removed";
    if (change == DiskChange::Fail && disk->state == ZR_PD_STATE_OFFLINE) {
        return "disk " + std::to_string(route) + " has already failed";
    }

    Config before = machine.current;
    const uint64_t id = disk->id;
    switch (change) {
    case DiskChange::Fail: disk->state = ZR_PD_STATE_OFFLINE; break;
    case DiskChange::Remove: disk->removed = true; break;
    case DiskChange::Insert: disk->removed = false; break;
    }
    std::vector<uint16_t> touched;
    for (Array& array : machine.current.arrays) {
        if (!elements_are_disks(array))
            continue;
        bool member = false;
        // Elements are matched by disk id across every layout of the array. Insert clears only
        // ZR_LE_OFFLINE, so a FAILED flag stays set.
        for_each_layout(array, [&](Array& a) {
            for (Element& e : a.elements) {
                if (e.id != id)
                    continue;
                member = true;
                switch (change) {
                case DiskChange::Fail: e.error_flags |= ZR_LE_FAILED; break;
                case DiskChange::Remove: e.error_flags |= ZR_LE_OFFLINE; break;
                case DiskChange::Insert: e.error_flags &= ~ZR_LE_OFFLINE; break;
                }
            }
        });
        if (member)
            touched.push_back(array.device_route);
    }
    // A tier whose member changed state has changed too, and so has an
    // array whose task could not go on or whose spare took over.
    std::vector<uint16_t> followed = update_array_states(machine.current);
    std::ranges::copy(end_tasks_of_lost_arrays(machine.current), std::back_inserter(followed));
    std::ranges::copy(start_rebuilds(machine, clock_now_ms(machine.clock, real_time_ms())),
                      std::back_inserter(followed));
    // Routes changed as a follow-on are merged into touched without duplicates.
    for (const uint16_t route : followed) {
        if (std::ranges::find(touched, route) == touched.end())
            touched.push_back(route);
    }
    commit_change(machine, std::move(before), touched);
    return {};
}

// The error is captured inside the change, which returns false so nothing is saved, and is thrown
// after with_machine returns.
void disk_change(DiskChange change, uint16_t route)
{
    std::string error;
    with_machine([&](Machine& m) {
        error = apply_disk_change(m, change, route);
        return error.empty();
    });
    if (!error.empty())
        throw Error(error);
}

void system_events_clear()
{
    with_machine([](Machine& m) {
        m.system_events.clear();
        return true;
    });
}

// ---- clock ----

int64_t real_time_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Frozen and Virtual modes return the sim anchor. Run mode adds the elapsed real time times the
// rate. For example, anchors of 1000 (sim) and 500 (real), real time 2500 and rate 2 give 1000 +
// 2000 × 2 = 5000. Results below 0 are clamped to 0.
int64_t clock_now_ms(const Clock& clock, int64_t real_ms)
{
    if (clock.mode != ClockMode::Run)
        return clock.anchor_sim_ms;
    // In doubles, then bounded: a fast clock left running for long stops at
    // the latest time instead of overflowing.
    const double now =
        static_cast<double>(clock.anchor_sim_ms) +
        (static_cast<double>(real_ms) - static_cast<double>(clock.anchor_real_ms)) * clock.rate;
    return static_cast<int64_t>(
        std::llround(std::clamp(now, 0.0, static_cast<double>(kLatestClockMs))));
}

int64_t clock_now_ms()
{
    const Machine m = load_machine();
    return clock_now_ms(m.clock, real_time_ms());
}

namespace {

// Re-anchors the clock at this instant so a change applies from now on.
void reanchor(Clock& clock)
{
    // The simulated time must be computed with the old anchors before the real anchor is replaced.
    const int64_t real = real_time_ms();
    clock.anchor_sim_ms = clock_now_ms(clock, real);
    clock.anchor_real_ms = real;
}

}  // namespace

void clock_set_mode(ClockMode mode)
{
    with_machine([mode](Machine& m) {
        // Re-anchoring under the old mode keeps the time that ran in Run mode before the switch.
        reanchor(m.clock);
        m.clock.mode = mode;
        return true;
    });
}

void clock_freeze()
{
    clock_set_mode(ClockMode::Frozen);
}

void clock_run()
{
    clock_set_mode(ClockMode::Run);
}

void clock_virtual()
{
    clock_set_mode(ClockMode::Virtual);
}

void clock_advance(int64_t seconds)
{
    if (seconds < 0)
        throw Error("the clock only moves forward");
    // The overflow checks throw inside the change, so the re-anchored clock is not saved either.
    with_machine([seconds](Machine& m) {
        reanchor(m.clock);
        int64_t ms = 0;
        int64_t later = 0;
        if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms) ||
            __builtin_add_overflow(m.clock.anchor_sim_ms, ms, &later) || later > kLatestClockMs) {
            throw Error("the clock cannot advance " + std::to_string(seconds) +
                        " s: it would pass the end of the year 9999");
        }
        m.clock.anchor_sim_ms = later;
        return true;
    });
}

void clock_set_rate(double rate)
{
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    if (!(rate >= 0 && rate <= 1e6))
        throw Error("clock rate must be between 0 and 1000000");
    with_machine([rate](Machine& m) {
        reanchor(m.clock);
        m.clock.rate = rate;
        return true;
    });
}

// Reads the machine without settling tasks; with no machine, it returns at once. In Virtual mode,
// only the sim anchor moves forward, with the mode rechecked on the freshly loaded machine. Frozen
// mode sleeps the real milliseconds. Run mode divides by the rate: 1000 ms at rate 4 sleeps 250
// ms, and rate 0 sleeps the cap. Every real sleep is bounded by kMaxRealSleepMs.
void clock_sleep(uint32_t milliseconds)
{
    const auto machine = detail::peek_machine(state_dir());
    if (!machine)
        return;
    const Clock& clock = machine->clock;
    double real_ms = milliseconds;
    switch (clock.mode) {
    case ClockMode::Virtual:
        with_machine([milliseconds](Machine& m) {
            if (m.clock.mode != ClockMode::Virtual)
                return false;
            m.clock.anchor_sim_ms =
                std::min(m.clock.anchor_sim_ms + int64_t{milliseconds}, kLatestClockMs);
            return true;
        });
        return;
    case ClockMode::Frozen: break;
    case ClockMode::Run:
        real_ms = clock.rate > 0 ? milliseconds / clock.rate : kMaxRealSleepMs;
        break;
    }
    const auto bounded = static_cast<int64_t>(std::min<double>(real_ms, kMaxRealSleepMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(bounded));
}

// ---- the driver's settings ----

void task_set_seconds_per_percent(double seconds)
{
    // Rejects NaN the same way clock_set_rate does.
    if (!(seconds >= 0 && seconds <= 1e6))
        throw Error("seconds per percent must be between 0 and 1000000");
    with_machine([seconds](Machine& m) {
        m.task_seconds_per_percent = seconds;
        return true;
    });
}

void layout_set_enabled(uint32_t layout, bool enabled)
{
    // Only layouts in kCreatableLayouts can be switched on or off.
    if (std::ranges::find(kCreatableLayouts, layout) == std::end(kCreatableLayouts)) {
        throw Error("layout " + std::to_string(layout) + " is not one the driver creates");
    }
    with_machine([layout, enabled](Machine& m) {
        const auto it = std::ranges::find(m.disabled_layouts, layout);
        // Returns false when the layout is already in the requested state. The disabled list is
        // kept sorted.
        if (enabled == (it == m.disabled_layouts.end()))
            return false;
        if (enabled) {
            m.disabled_layouts.erase(it);
        } else {
            m.disabled_layouts.push_back(layout);
            std::ranges::sort(m.disabled_layouts);
        }
        return true;
    });
}

// ---- the computer, services and driver files ----

namespace {

// A NetBIOS name: 1 to 15 letters, digits and hyphens.
bool valid_computer_name(const std::string& name)
{
    // "PC-01" passes. An empty name, a 16-character name, or any name with a dot or a space fails.
    return !name.empty() && name.size() <= 15 && std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

std::string service_error(uint32_t error, const std::string& name)
{
    switch (error) {
    case ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST: return "no service named '" + name + "'";
    case ZR_WIN_ERROR_SERVICE_EXISTS: return "a service named '" + name + "' exists";
    default: return "service '" + name + "' refused (Windows error " + std::to_string(error) + ")";
    }
}

// A missing service throws inside the change, so nothing is saved.
void change_service(const std::string& name, const std::function<void(Service&)>& change)
{
    with_machine([&](Machine& m) {
        Service* s = find_service(m, name);
        if (!s)
            throw Error(service_error(ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST, name));
        change(*s);
        return true;
    });
}

bool is_pending_state(uint32_t state)
{
    return state == ZR_SERVICE_START_PENDING || state == ZR_SERVICE_STOP_PENDING;
}

}  // namespace

void set_computer_name(const std::string& name)
{
    if (!valid_computer_name(name))
        throw Error("a computer name has 1 to 15 letters, digits and hyphens");
    with_machine([&name](Machine& m) {
        m.computer_name = name;
        return true;
    });
}

void service_install(const Service& service)
{
    with_machine([&service](Machine& m) {
        // Any failure from service_create becomes an Error and aborts the save.
        const uint32_t error = service_create(m, service);
        if (error != ZR_WIN_ERROR_SUCCESS)
            throw Error(service_error(error, service.name));
        return true;
    });
}

void service_remove(const std::string& name)
{
    with_machine([&name](Machine& m) {
        const uint32_t error = service_delete(m, name);
        if (error != ZR_WIN_ERROR_SUCCESS)
            throw Error(service_error(error, name));
        return true;
    });
}

// Only states from ZR_SERVICE_STOPPED to ZR_SERVICE_RUNNING are accepted.
void service_set_state(const std::string& name, uint32_t state)
{
    if (state < ZR_SERVICE_STOPPED || state > ZR_SERVICE_RUNNING)
        throw Error("unknown service state");
    change_service(name, [state](Service& s) {
        s.state = state;
        // A pending state starts counting down from the configured number of queries; any other
        // state clears the count.
        s.pending_left = is_pending_state(state) ? s.pending_queries : 0;
    });
}

void service_set_pending(const std::string& name, uint32_t queries)
{
    change_service(name, [queries](Service& s) { s.pending_queries = queries; });
}

namespace {

// A name as a message can show it: control bytes as \xHH.
std::string shown_name(const std::string& name)
{
    // Bytes below 0x20 and 0x7F become \xHH. Unlike append_quoted, bytes 0x80 and above are kept
    // as they are.
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
    }
    return shown;
}

void check_file_name(const std::string& name)
{
    if (!valid_file_name(name)) {
        throw Error("'" + shown_name(name) +
                    "' is not a plain file name (no folder, no \"..\", no control characters)");
    }
}

// Changes the machine's driver files. The drive folders are opened first, so
// a link in them refuses the change before it is saved; the files follow the
// saved machine (a process killed in between leaves the next one to finish).
void change_driver_files(const std::function<void(Machine&)>& change)
{
    // Unlike with_machine, this always saves. An exception from the change comes before the
    // folders are opened or anything is saved.
    Session session(state_dir());
    Machine machine = *session.machine_or_throw();
    settle_tasks(machine);
    change(machine);
    detail::DriveFolders folders(session.dir(), machine);
    session.save(machine);
    folders.update(machine);
}

}  // namespace

void driver_file_set_version(const std::string& name, const std::string& version)
{
    check_file_name(name);
    if (version.empty() || version.size() > 64)
        throw Error("a product version has 1 to 64 characters");
    change_driver_files([&](Machine& m) {
        // A version can be set only on a machine that has a volume with the system drive letter.
        if (!find_volume(m, kSystemDrive))
            throw Error("the machine has no system drive");
        auto it = std::ranges::find(m.driver_files, name, &DriverFile::name);
        // A new name is appended with an empty version, which is then set below.
        if (it == m.driver_files.end())
            it = m.driver_files.insert(it, DriverFile{name, {}});
        it->product_version = version;
    });
}

void driver_file_remove(const std::string& name)
{
    check_file_name(name);
    change_driver_files([&name](Machine& m) {
        // Removing a name that is not listed throws, so nothing is saved or touched on disk.
        const auto it = std::ranges::find(m.driver_files, name, &DriverFile::name);
        if (it == m.driver_files.end())
            throw Error("no driver file named '" + name + "'");
        m.driver_files.erase(it);
    });
}

}  // namespace zrsim
