// The simulated driver's configuration channel: channel hand-out at offset 0,
// read requests answered on the next read of their mailbox, write commands
// decided at once. What each function and sub-function does is a row in one
// of the two tables below, so new requests are new rows.
#include "driver/config_channel.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "bytes.h"
#include "driver/array_request.h"
#include "driver/create.h"
#include "driver/disk_commands.h"
#include "driver/disk_io.h"
#include "driver/lifecycle.h"
#include "driver/manage.h"
#include "driver/stats_record.h"
#include "protocol/zr_winio.h"
#include "protocol/zr_wire.h"
#include "quoted_text.h"
#include "state/store.h"
#include "state/unreachable.h"
#include "zrsim/wire.h"

namespace zrsim::detail {

namespace {

// Packet header, as the driver reads requests and writes replies.
constexpr size_t kPktFunction = 0;
constexpr size_t kPktChannel = 4;
constexpr size_t kPktGeneration = 8;
constexpr size_t kPktRevisionMajor = 24;
constexpr size_t kPktRevisionMinor = 28;
constexpr size_t kPktSubFunction = 32;
constexpr size_t kPktArgument0 = 36;
constexpr size_t kPktArgument1 = 40;
constexpr size_t kPktTargetDevice = 44;
constexpr size_t kPktTargetCore = 46;
constexpr size_t kPktReplyGenerationLow = 52;
constexpr size_t kPktReplyGenerationHigh = 56;
// A create-information reply carries the largest size in place of the
// revision words.
constexpr size_t kPktLargestSizeMiB = 24;
constexpr size_t kPktTransformLargestMiB = 32;
// Manage-array payload.
constexpr size_t kPktValue = 56;
constexpr size_t kPktData = 60;
constexpr size_t kDeviceNameWidth = 32;

struct Request {
    explicit Request(const uint8_t* data, size_t size) : bytes(data, size) {}
    uint32_t function() const { return bytes.u32(kPktFunction); }
    uint32_t sub_function() const { return bytes.u32(kPktSubFunction); }
    uint64_t generation() const { return bytes.u64(kPktGeneration); }
    uint64_t argument_id() const
    {
        return bytes.u32(kPktArgument0) | uint64_t{bytes.u32(kPktArgument1)} << 32;
    }
    ByteReader bytes;
};

std::vector<uint8_t> status_reply(uint32_t status, uint64_t generation)
{
    std::vector<uint8_t> reply(ZR_PACKET_HEADER_SIZE, 0);
    ByteWriter w(reply.data(), reply.size());
    w.u32(kPktFunction, status);
    w.u32(kPktRevisionMajor, ZR_REVISION_MAJOR);
    w.u32(kPktRevisionMinor, ZR_REVISION_MINOR);
    w.u32(kPktReplyGenerationLow, static_cast<uint32_t>(generation));
    w.u32(kPktReplyGenerationHigh, static_cast<uint32_t>(generation >> 32));
    return reply;
}

int64_t now_ms(const Machine& machine)
{
    return clock_now_ms(machine.clock, real_time_ms());
}

// ---- read sub-functions: the reply a pending read request gets ----

struct ReadContext {
    const Machine& machine;
    const ChannelSlot& slot;
    const Request& request;
};

// A reply, or the status a refused read leaves for the status query.
struct ReadAnswer {
    std::vector<uint8_t> reply;
    uint32_t refused = 0;
    std::string detail;
    bool raw = false;                // data from byte 0: no channel number stamped in it
    bool takes_staged_page = false;  // the channel's staged page is used up, answered or not
    std::optional<Machine> store = std::nullopt;  // the machine as the read leaves it
};

// Running tasks report the progress the clock has brought them to; the
// stored machine keeps only their start and end.
ReadAnswer read_config(const ReadContext& c)
{
    const bool previous = c.request.bytes.u32(kPktArgument0) != 0;
    const Config& stored = previous ? c.machine.previous : c.machine.current;
    if (!has_clock_tasks(stored))
        return {encode_config_reply(stored, c.machine.generation, previous), 0, {}};
    Config now = stored;
    settle_tasks(now, now_ms(c.machine));
    return {encode_config_reply(now, c.machine.generation, previous), 0, {}};
}

// A query meets the tasks as the clock has them now, as a configuration
// read shows them: a task the clock has ended holds its array no more,
// whether or not a change stored it as ended yet. Nothing is stored.
Machine tasks_as_now(const Machine& machine)
{
    Machine now = machine;
    const int64_t ms = now_ms(now);
    settle_tasks(now.current, ms);
    settle_tasks(now.previous, ms);
    return now;
}

ReadAnswer read_status(const ReadContext& c)
{
    return {status_reply(c.slot.last_refused != 0 ? c.slot.last_refused : ZR_STS_SUCCESS,
                         c.machine.generation),
            0,
            {}};
}

ReadAnswer read_create_info(const ReadContext& c)
{
    const Machine now = tasks_as_now(c.machine);
    ArrayRequest request;
    Verdict verdict;
    if (!decode_array_request(c.request.bytes, kCreateInfoQuery, request)) {
        verdict = {ZR_STS_INVALID_BUFFER, "member lists outside the request"};
    } else {
        verdict = check_array_request(now, request);
    }
    std::string detail = describe_array_request(request, kCreateInfoQuery);
    if (!verdict.ok())
        return {{}, verdict.status, detail + "; " + verdict.reason};
    std::vector<uint8_t> reply = status_reply(ZR_STS_SUCCESS, c.machine.generation);
    ByteWriter w(reply.data(), reply.size());
    w.u32(kPktSubFunction, ZR_CFG_READ_CREATE_INFO);
    const uint64_t largest = largest_size_mib(now.current, request);
    w.u64(kPktLargestSizeMiB, largest);
    return {std::move(reply), 0, detail + "; largest_mib=" + std::to_string(largest)};
}

// The largest target size in MiB answers at 32, where a request carries its
// sub-function.
ReadAnswer read_transform_info(const ReadContext& c)
{
    const TransformInfo info = transform_info(tasks_as_now(c.machine), c.request.bytes);
    if (!info.verdict.ok())
        return {{}, info.verdict.status, info.detail + "; " + info.verdict.reason};
    std::vector<uint8_t> reply = status_reply(ZR_STS_SUCCESS, c.machine.generation);
    ByteWriter(reply.data(), reply.size()).u64(kPktTransformLargestMiB, info.largest_mib);
    return {std::move(reply), 0, info.detail + "; largest_mib=" + std::to_string(info.largest_mib)};
}

template <uint32_t Kind>
ReadAnswer read_error_settings(const ReadContext& c)
{
    std::vector<uint8_t> reply = status_reply(ZR_STS_SUCCESS, c.machine.generation);
    ByteWriter(reply.data(), reply.size()).u32(kPktSubFunction, c.request.sub_function());
    append_error_settings(c.machine.current, Kind, reply);
    return {std::move(reply), 0, "kind=" + std::to_string(Kind)};
}

ReadAnswer raw_answer(RawReply r)
{
    return {std::move(r.bytes), r.refused, std::move(r.detail), true};
}

ReadAnswer read_disk_metadata(const ReadContext& c)
{
    return raw_answer(read_metadata(c.machine.current, c.request.bytes));
}

template <bool Write>
ReadAnswer read_pass_through(const ReadContext& c)
{
    return raw_answer(pass_through(c.machine.current, c.request.bytes, Write));
}

// The page a data-returning disk command staged on this channel, once.
ReadAnswer read_staged_disk_page(const ReadContext& c)
{
    StagedPageAnswer page = answer_staged_page(c.machine, c.slot.staged);
    ReadAnswer answer;
    answer.detail = std::move(page.detail);
    answer.takes_staged_page = true;
    if (page.status != ZR_STS_SUCCESS) {
        answer.refused = page.status;
        return answer;
    }
    answer.reply = std::move(page.page);
    answer.raw = true;
    return answer;
}

// Event reply: whether an entry comes, the sequence to ask for next, and
// the entry itself.
constexpr size_t kEventHasEntry = 8;
constexpr size_t kEventNextSequence = 12;
constexpr size_t kEventEntry = 512;
constexpr size_t kEventReplySize = 1024;
// An entry's layout, from where it starts: in an event reply and as a
// whole trace record.
constexpr size_t kEntryNumber = 0;
constexpr size_t kEntryFlags = 3;
constexpr size_t kEntrySequence = 4;
constexpr size_t kEntryParams = 8;
constexpr size_t kTraceRecordSize = 256;
constexpr size_t kTraceStateSize = 20;

void write_entry(ByteWriter& w, size_t at, const EventEntry& e, uint8_t flags)
{
    w.u16(at + kEntryNumber, e.number);
    w.u8(at + kEntryFlags, flags);
    w.u32(at + kEntrySequence, e.sequence);
    for (size_t i = 0; i < kEventParams; ++i)
        w.u32(at + kEntryParams + 4 * i, e.params[i]);
}

// The first kept entry at or after the sequence asked for. One asked for
// that is no longer kept is answered with the oldest kept entry, its flags
// saying entries were lost before it. With none, the reader is told to ask
// for the same sequence again; one past the log's next sequence (a stale
// number from an earlier machine) is told the next.
ReadAnswer read_event_message(const ReadContext& c)
{
    const EventLog& log = c.machine.events;
    const uint32_t asked = c.request.bytes.u32(kPktArgument0);
    std::vector<uint8_t> reply = status_reply(ZR_STS_SUCCESS, c.machine.generation);
    reply.resize(kEventReplySize, 0);
    ByteWriter w(reply.data(), reply.size());
    w.u32(kPktSubFunction, ZR_CFG_READ_EVENT_MESSAGE);
    const auto it = std::ranges::find_if(
        log.entries, [asked](const EventEntry& e) { return e.sequence >= asked; });
    if (it == log.entries.end()) {
        const uint32_t next = std::min(asked, log.next_sequence);
        w.u32(kEventNextSequence, next);
        return {std::move(reply), 0, "asked=" + std::to_string(asked) + " none"};
    }
    const bool lost = asked != 0 && it == log.entries.begin() && asked < it->sequence;
    w.u32(kEventHasEntry, 1);
    w.u32(kEventNextSequence, it->sequence + 1);
    write_entry(w, kEventEntry, *it,
                static_cast<uint8_t>(it->flags | (lost ? kEventsLostBefore : 0)));
    return {std::move(reply), 0,
            "asked=" + std::to_string(asked) + " sequence=" + std::to_string(it->sequence) +
                " number=" + std::to_string(it->number)};
}

ReadAnswer read_trace_state(const ReadContext& c)
{
    const TraceLog& t = c.machine.trace;
    ReadAnswer answer;
    answer.reply.assign(kTraceStateSize, 0);
    ByteWriter w(answer.reply.data(), answer.reply.size());
    w.u32(0, t.level);
    w.u32(4, static_cast<uint32_t>(t.records.size()));
    w.u32(8, t.written);
    w.u32(12, t.lost);
    w.u32(16, static_cast<uint32_t>(kTraceCapacity));
    answer.raw = true;
    answer.detail = "level=" + std::to_string(t.level);
    return answer;
}

// Hands out the oldest waiting record, which leaves the buffer; all zero
// (message number 0) when none waits.
ReadAnswer read_trace_item(const ReadContext& c)
{
    ReadAnswer answer;
    answer.reply.assign(kTraceRecordSize, 0);
    answer.raw = true;
    if (c.machine.trace.records.empty()) {
        answer.detail = "none";
        return answer;
    }
    Machine changed = c.machine;
    std::vector<EventEntry>& records = changed.trace.records;
    ByteWriter w(answer.reply.data(), answer.reply.size());
    write_entry(w, 0, records.front(), records.front().flags);
    answer.detail = "record=" + std::to_string(records.front().sequence) +
                    " number=" + std::to_string(records.front().number);
    records.erase(records.begin());
    answer.store = std::move(changed);
    return answer;
}

// The statistics record as the counters stand now, the work of running
// tasks included.
ReadAnswer read_stats(const ReadContext& c)
{
    const DriverStats stats = stats_at(c.machine, now_ms(c.machine));
    ReadAnswer answer;
    answer.reply = stats_record(c.machine, stats);
    answer.raw = true;
    answer.detail = "bus_requests=" + std::to_string(stats.bus_requests) +
                    " core_requests=" + std::to_string(stats.core_requests);
    return answer;
}

// The same record; then the run counters start again, a change the machine
// stores (the tasks' work until now counted first, so none of it comes
// back after the reset).
ReadAnswer read_stats_reset(const ReadContext& c)
{
    ReadAnswer answer = read_stats(c);
    Machine changed = c.machine;
    fold_task_io(changed, now_ms(changed));
    reset_run_counters(changed.stats);
    answer.store = std::move(changed);
    answer.detail += "; reset";
    return answer;
}

struct ReadRow {
    uint32_t sub_function;
    ReadAnswer (*answer)(const ReadContext&);
};

constexpr ReadRow kReads[] = {
    {ZR_CFG_READ_CONFIG, read_config},
    {ZR_CFG_READ_TRANSFORM_INFO, read_transform_info},
    {ZR_CFG_READ_CREATE_INFO, read_create_info},
    {ZR_CFG_READ_STATUS, read_status},
    {ZR_CFG_READ_ERROR_SETTINGS, read_error_settings<0>},
    {ZR_CFG_READ_ERROR_SETTINGS_1, read_error_settings<1>},
    {ZR_CFG_READ_ERROR_SETTINGS_2, read_error_settings<2>},
    {ZR_CFG_READ_DISK_METADATA, read_disk_metadata},
    {ZR_CFG_READ_PASS_THROUGH, read_pass_through<false>},
    {ZR_CFG_WRITE_PASS_THROUGH, read_pass_through<true>},
    {ZR_CFG_READ_DISK_DATA, read_staged_disk_page},
    {ZR_CFG_READ_EVENT_MESSAGE, read_event_message},
    {ZR_CFG_READ_TRACE_STATE, read_trace_state},
    {ZR_CFG_READ_TRACE_ITEM, read_trace_item},
    {ZR_CFG_READ_STATS, read_stats},
    {ZR_CFG_READ_STATS_RESET, read_stats_reset},
};

// ---- write functions: a verdict, and the change it makes ----

// What a command leaves on the channel it came on for a later read.
struct Staging {
    bool replaces = false;  // the channel's staged page gives way to `page`
    std::optional<StagedPage> page;
};

struct CommandContext {
    Machine& machine;
    const Request& request;
    int64_t now_ms = 0;
    bool structural = false;  // the configuration changed: generation moves on
    bool saved_only = false;  // only the OS view or the driver's own state changed
    std::vector<uint16_t> changed_arrays;
    std::string detail;
    Staging staging;
};

using CommandHandler = uint32_t (*)(CommandContext&);

// Manage-array commands name their array by ID in Argument0/1. Each setter
// says what it set, for the journal.
template <std::string (*Apply)(Array&, const Request&)>
uint32_t manage_array(CommandContext& c)
{
    Array* a = find_array_by_id(c.machine.current, c.request.argument_id());
    if (!a)
        return ZR_STS_LOGICAL_DEVICE_NOT_FOUND;
    c.detail = "array=" + std::to_string(a->device_route) + " " + Apply(*a, c.request);
    c.structural = true;
    c.changed_arrays.push_back(a->device_route);
    return ZR_STS_SUCCESS;
}

std::string hex_word(uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string set_cache(Array& a, const Request& r)
{
    a.cache = r.bytes.u32(kPktValue);
    return "cache=" + hex_word(a.cache);
}
std::string set_preferred(Array& a, const Request& r)
{
    a.preferred_element = r.bytes.u32(kPktValue);
    return "element=" + std::to_string(a.preferred_element);
}
std::string set_priority(Array& a, const Request& r)
{
    a.task_priority = r.bytes.u32(kPktValue);
    return "priority=" + std::to_string(a.task_priority);
}
// A word with a mask in its upper half changes only the masked bits of the
// lower half (hide, unhide and the scan switch each touch their own bit);
// a word without one replaces the attributes.
std::string set_attributes(Array& a, const Request& r)
{
    const uint32_t word = r.bytes.u32(kPktValue);
    const uint32_t mask = word >> 16;
    a.attributes = mask ? (a.attributes & ~mask) | (word & mask) : word;
    return "attributes=" + hex_word(word);
}
std::string set_device_name(Array& a, const Request& r)
{
    std::string name;
    for (size_t i = 0; i < kDeviceNameWidth; ++i)
        name += static_cast<char>(r.bytes.u8(kPktData + i));
    name.erase(name.find_last_not_of('\0') + 1);
    a.device_name = name;
    std::string text = "name=";
    append_quoted(text, name);
    return text;
}

// Create: the word at 32, where other commands carry a sub-function, is the
// layout, so one row takes every create.
uint32_t create(CommandContext& c)
{
    ArrayRequest request;
    if (!decode_array_request(c.request.bytes, kCreateCommand, request)) {
        c.detail =
            describe_array_request(request, kCreateCommand) + "; member lists outside the packet";
        return ZR_STS_INVALID_BUFFER;
    }
    c.detail = describe_array_request(request, kCreateCommand);
    const Verdict verdict = create_array(c.machine, request, c.now_ms, c.changed_arrays);
    if (!verdict.ok()) {
        c.detail += "; " + verdict.reason;
        return verdict.status;
    }
    c.structural = true;
    return ZR_STS_SUCCESS;
}

// The array lifecycle commands, the spare and recovery commands and the
// core-wide commands decide on the machine themselves.
template <LifecycleCommand Run>
uint32_t lifecycle(CommandContext& c)
{
    Applied applied;
    const Verdict verdict = Run(c.machine, c.request.bytes, c.now_ms, applied);
    c.detail = std::move(applied.detail);
    if (!verdict.ok()) {
        c.detail += "; " + verdict.reason;
        return verdict.status;
    }
    c.structural = applied.reach == Applied::Reach::Configuration;
    c.saved_only =
        applied.reach == Applied::Reach::OsView || applied.reach == Applied::Reach::Setting;
    c.changed_arrays = std::move(applied.changed);
    return ZR_STS_SUCCESS;
}

// Disk commands change the disks' own state, never the configuration's
// shape: the machine is saved and the generation stays.
template <DiskCommand Run>
uint32_t disk_command(CommandContext& c)
{
    DiskCommandOutcome outcome = Run(c.machine, c.request.bytes);
    c.detail = std::move(outcome.detail);
    c.staging = {outcome.stages, outcome.page};
    if (!outcome.verdict.ok()) {
        c.detail += "; " + outcome.verdict.reason;
        return outcome.verdict.status;
    }
    c.saved_only = outcome.changed;
    return ZR_STS_SUCCESS;
}

// Shutdown tells the driver to flush: its log entries are written out; the
// configuration stays as it is.
uint32_t shutdown(CommandContext& c)
{
    c.machine.events.unflushed = 0;
    c.saved_only = true;
    return ZR_STS_SUCCESS;
}

// An application's entry: the message number where other commands carry a
// sub-function, the eight parameters after it.
constexpr size_t kPktMessageParams = 36;

uint32_t post_message(CommandContext& c)
{
    const uint32_t number = c.request.sub_function();
    c.detail = "number=" + std::to_string(number);
    if (number > 0xFFFF) {
        c.detail += "; message numbers have 16 bits";
        return ZR_STS_INVALID_BUFFER;
    }
    std::array<uint32_t, kEventParams> params{};
    for (size_t i = 0; i < kEventParams; ++i)
        params[i] = c.request.bytes.u32(kPktMessageParams + 4 * i);
    log_event(c.machine, static_cast<uint16_t>(number), params, kEventPosted);
    c.saved_only = true;
    return ZR_STS_SUCCESS;
}

// Drops the entries not yet written to the log area; their sequence
// numbers stay used.
uint32_t toss_unflushed(CommandContext& c)
{
    EventLog& log = c.machine.events;
    c.detail = "tossed=" + std::to_string(log.unflushed);
    log.entries.resize(log.entries.size() - log.unflushed);
    log.unflushed = 0;
    c.saved_only = true;
    return ZR_STS_SUCCESS;
}

// Trace controls set the trace level: off, 1, 2 or 3. Switching off leaves
// a suspended record, switching back on a restarted one.
constexpr uint8_t kTraceSuspended = 8;
constexpr uint8_t kTraceRestarted = 9;

template <uint32_t Level>
uint32_t trace_control(CommandContext& c)
{
    TraceLog& trace = c.machine.trace;
    c.detail = "level=" + std::to_string(Level);
    const bool resumes = Level != 0 && trace.level == 0 && trace.written != 0;
    if (Level == 0)
        trace_record(c.machine, kTraceSuspended, {});
    trace.level = Level;
    if (resumes)
        trace_record(c.machine, kTraceRestarted, {});
    c.saved_only = true;
    return ZR_STS_SUCCESS;
}

constexpr uint16_t kTraceEnter = 2;
constexpr uint16_t kTraceLeave = 7;

struct CommandRow {
    uint32_t function;
    uint32_t sub_function;  // kAny: every sub-function of the function
    CommandHandler handler;
};

constexpr CommandRow kCommands[] = {
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_CACHE, manage_array<set_cache>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PREFER_ELEMENT, manage_array<set_preferred>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY, manage_array<set_priority>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ATTRIBUTES, manage_array<set_attributes>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_DEVICE_NAME, manage_array<set_device_name>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ADD_DEDICATED_SPARE, lifecycle<add_dedicated_spares>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_REMOVE_DEDICATED_SPARE, lifecycle<remove_dedicated_spares>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_ADD_GLOBAL_SPARE, lifecycle<add_global_spares>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_REMOVE_GLOBAL_SPARE, lifecycle<remove_global_spares>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_REMOVE_ALL_SPARES, lifecycle<remove_all_spares>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_RECOVER, lifecycle<recover_array>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_CHECK, lifecycle<check_array>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_CHECK_BITMAP, lifecycle<check_bitmap>},
    {ZR_FN_MANAGE_ARRAY, ZR_MANAGE_SECURE_ERASE, lifecycle<secure_erase>},
    {ZR_FN_TASK_CONTROL, ZR_TASK_CONTROL_PAUSE, lifecycle<pause_tasks>},
    {ZR_FN_TASK_CONTROL, ZR_TASK_CONTROL_RESUME, lifecycle<resume_tasks>},
    {ZR_FN_TASK_CONTROL, ZR_TASK_CONTROL_REMOVE, lifecycle<remove_tasks>},
    {ZR_FN_CREATE, kAny, create},
    {ZR_FN_SHUTDOWN, kAny, shutdown},
    {ZR_FN_POST_MESSAGE, kAny, post_message},
    {ZR_FN_FLUSH_LOGS, kAny, toss_unflushed},
    {ZR_FN_TRACE_OFF, kAny, trace_control<0>},
    {ZR_FN_TRACE_ON, kAny, trace_control<1>},
    {ZR_FN_TRACE_2, kAny, trace_control<2>},
    {ZR_FN_TRACE_3, kAny, trace_control<3>},
    {ZR_FN_DELETE, kAny, lifecycle<delete_arrays>},
    {ZR_FN_INIT_DISKS, kAny, lifecycle<initialise_disks>},
    {ZR_FN_TRANSFORM, kAny, lifecycle<transform_array>},
    {ZR_FN_SPLIT, kAny, lifecycle<split_array>},
    {ZR_FN_COPY, kAny, lifecycle<copy_array>},
    {ZR_FN_PREPARE_REMOVE, kAny, lifecycle<take_out_arrays>},
    {ZR_FN_DRIVE_LETTER, kAny, lifecycle<set_drive_letter>},
    {ZR_FN_RESCAN, kAny, lifecycle<rescan>},
    {ZR_FN_BUZZER_ON, kAny, lifecycle<buzzer_on>},
    {ZR_FN_BUZZER_OFF, kAny, lifecycle<buzzer_off>},
    {ZR_FN_COMMIT_PREVIOUS, kAny, lifecycle<commit_previous>},
    {ZR_FN_INJECT_ERROR, kAny, lifecycle<inject_error>},
    {ZR_FN_SET_ERROR, kAny, lifecycle<set_error<0>>},
    {ZR_FN_SET_ERROR_1, kAny, lifecycle<set_error<1>>},
    {ZR_FN_SET_ERROR_2, kAny, lifecycle<set_error<2>>},
    {ZR_FN_WWID, kAny, lifecycle<set_controller_wwid>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_WRITE_BACK_ON, disk_command<write_back_on>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_WRITE_BACK_OFF, disk_command<write_back_off>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_READ_AHEAD_ON, disk_command<read_ahead_on>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_READ_AHEAD_OFF, disk_command<read_ahead_off>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_SMART_POLL_ON, disk_command<smart_poll_on>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_SMART_POLL_OFF, disk_command<smart_poll_off>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_IDENTIFY, disk_command<identify>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_IDENTIFY_OFF, disk_command<identify_off>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 0, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 1, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 2, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 3, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 4, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 5, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 6, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 7, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 8, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 9, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_LED_PATTERN + 10, disk_command<led_pattern>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_SMART_STATUS, disk_command<stage_disk_page>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_SUMMARY_ERROR_LOG, disk_command<stage_disk_page>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_SELF_TEST_LOG, disk_command<stage_disk_page>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_COMPREHENSIVE_ERROR_LOG, disk_command<stage_disk_page>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_EXT_COMPREHENSIVE_ERROR_LOG, disk_command<stage_disk_page>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_EXT_SELF_TEST_LOG, disk_command<stage_disk_page>},
    {ZR_FN_DISK_COMMAND, ZR_PD_CMD_SMART_ATTRIBUTES, disk_command<stage_disk_page>},
};

CommandHandler find_command(uint32_t function, uint32_t sub_function)
{
    const CommandRow* wildcard = nullptr;
    for (const CommandRow& row : kCommands) {
        if (row.function != function)
            continue;
        if (row.sub_function == sub_function)
            return row.handler;
        if (row.sub_function == kAny)
            wildcard = &row;
    }
    return wildcard ? wildcard->handler : nullptr;
}

// ---- faults ----

// The status query answers for refusals, so only a rule that names it can
// make it fail.
bool fault_matches(const FaultRule& f, uint32_t function, uint32_t sub_function)
{
    if (f.kind != FaultKind::Packet)
        return false;
    if (f.function != kAny && f.function != function)
        return false;
    if (f.sub_function == kAny)
        return !(function == ZR_FN_READ && sub_function == ZR_CFG_READ_STATUS);
    return f.sub_function == sub_function;
}

// Uses up one match of the first rule `matches` accepts and saves the
// machine; returns the rule as it was, or null when none matched.
template <class Match>
std::optional<FaultRule> take_fault(Session& session, const Machine& machine, Match matches)
{
    for (size_t i = 0; i < machine.faults.size(); ++i) {
        if (!matches(machine.faults[i]))
            continue;
        Machine changed = machine;
        const FaultRule rule = changed.faults[i];
        if (--changed.faults[i].count == 0)
            changed.faults.erase(changed.faults.begin() + static_cast<long>(i));
        session.save(changed);
        return rule;
    }
    return std::nullopt;
}

uint32_t fault_completion(FaultAction action)
{
    switch (action) {
    case FaultAction::Status: return ZR_WIN_ERROR_GEN_FAILURE;
    case FaultAction::Fail:
    case FaultAction::Stop: return ZR_WIN_ERROR_IO_DEVICE;
    case FaultAction::Eof: return ZR_WIN_ERROR_HANDLE_EOF;
    }
    return ZR_WIN_ERROR_IO_DEVICE;
}

// A driver that answers success has taken the request: the transfer
// completes, and nothing else happens.
bool accepts(const FaultRule& f)
{
    return f.action == FaultAction::Status && f.status == ZR_STS_SUCCESS;
}

void record_fault(JournalEntry& e, const FaultRule& f)
{
    e.outcome = f.action == FaultAction::Fail  ? JournalOutcome::Fail
                : f.action == FaultAction::Eof ? JournalOutcome::Eof
                                               : JournalOutcome::Status;
    e.status = f.status;
    e.detail = "injected";
}

// ---- the three kinds of transfer ----

class Transfer {
public:
    Transfer(Session& session, const Machine& machine, uint8_t* buffer, uint32_t length)
        : session_(session),
          machine_(machine),
          buffer_(buffer),
          length_(length)
    {
    }

    uint32_t mailbox_read(JournalEntry& e)
    {
        e.direction = JournalDirection::Read;
        if (auto f = take_fault(session_, machine_,
                                [](const FaultRule& r) { return r.kind == FaultKind::Channel; })) {
            record_fault(e, *f);
            return fault_completion(f->action);
        }
        const uint32_t channel = session_.next_channel();
        uint8_t word[4];
        ByteWriter(word, sizeof word).u32(0, channel);
        for (uint32_t i = 0; i < length_; ++i)
            buffer_[i] = i < sizeof word ? word[i] : 0;
        e.channel = channel;
        e.status = ZR_STS_SUCCESS;
        return ZR_WIN_ERROR_SUCCESS;
    }

    uint32_t request_write(uint32_t channel, JournalEntry& e)
    {
        const Request request(buffer_, length_);
        e.direction = JournalDirection::Write;
        e.function = request.function();
        e.sub_function = request.sub_function();
        e.target_core = request.bytes.u16(kPktTargetCore);
        e.target_device = request.bytes.u16(kPktTargetDevice);
        // Read whole: a refusal rewrites the slot, and a read request pending
        // on the channel must survive it.
        ChannelSlot slot = session_.read_slot(channel, true);
        if (request.function() == ZR_FN_READ) {
            slot.pending = true;
            slot.request.assign(buffer_, buffer_ + std::min(length_, kMaxPendingRequest));
            session_.write_slot(channel, slot);
            e.status = ZR_STS_SUCCESS;
            return ZR_WIN_ERROR_SUCCESS;
        }
        if (auto f = take_fault(session_, machine_, [&](const FaultRule& r) {
                return fault_matches(r, request.function(), request.sub_function());
            })) {
            record_fault(e, *f);
            if (accepts(*f))
                return ZR_WIN_ERROR_SUCCESS;
            if (f->action == FaultAction::Status)
                refuse(channel, slot, f->status);
            return fault_completion(f->action);
        }
        Staging staging;
        const uint32_t status = command(request, e.detail, staging);
        e.status = status;
        if (staging.replaces) {
            slot.staged = staging.page;
            if (status == ZR_STS_SUCCESS)
                session_.write_slot(channel, slot);
        }
        if (status != ZR_STS_SUCCESS) {
            refuse(channel, slot, status);
            return ZR_WIN_ERROR_GEN_FAILURE;
        }
        return ZR_WIN_ERROR_SUCCESS;
    }

    uint32_t reply_read(uint32_t channel, JournalEntry& e)
    {
        e.direction = JournalDirection::Read;
        ChannelSlot slot = session_.read_slot(channel, true);
        if (!slot.pending) {
            e.status = ZR_STS_NO_CFG_READ_CMD_FOUND;
            deliver(status_reply(e.status, machine_.generation), channel);
            return ZR_WIN_ERROR_SUCCESS;
        }
        slot.pending = false;
        session_.write_slot(channel, slot);
        const Request request(slot.request.data(), slot.request.size());
        e.function = ZR_FN_READ;
        e.sub_function = request.sub_function();
        if (auto f = take_fault(session_, machine_, [&](const FaultRule& r) {
                return fault_matches(r, ZR_FN_READ, e.sub_function);
            })) {
            record_fault(e, *f);
            if (accepts(*f)) {
                deliver(status_reply(ZR_STS_SUCCESS, machine_.generation), channel);
                return ZR_WIN_ERROR_SUCCESS;
            }
            if (f->action == FaultAction::Status)
                refuse(channel, slot, f->status);
            return fault_completion(f->action);
        }
        ReadAnswer answer{status_reply(ZR_STS_BAD_CONFIG_FUNCTION, machine_.generation), 0, {}};
        for (const ReadRow& row : kReads) {
            if (row.sub_function == e.sub_function)
                answer = row.answer(ReadContext{machine_, slot, request});
        }
        e.detail = std::move(answer.detail);
        if (answer.store)
            session_.save(*answer.store);
        if (answer.takes_staged_page) {
            slot.staged.reset();
            session_.write_slot(channel, slot);
        }
        if (answer.refused != 0) {
            e.status = answer.refused;
            refuse(channel, slot, answer.refused);
            return ZR_WIN_ERROR_GEN_FAILURE;
        }
        if (answer.raw) {
            e.status = ZR_STS_SUCCESS;
            deliver_raw(answer.reply);
            return ZR_WIN_ERROR_SUCCESS;
        }
        e.status = ByteReader(answer.reply.data(), answer.reply.size()).u32(kPktFunction);
        deliver(std::move(answer.reply), channel);
        return ZR_WIN_ERROR_SUCCESS;
    }

private:
    uint32_t command(const Request& request, std::string& detail, Staging& staging)
    {
        if (request.generation() != 0 && request.generation() != machine_.generation) {
            detail = "stale generation " + std::to_string(request.generation());
            return ZR_STS_INVALID_GENERATION_NUMBER;
        }
        const CommandHandler handler = find_command(request.function(), request.sub_function());
        if (!handler)
            return ZR_STS_BAD_CONFIG_FUNCTION;
        // Tasks that ended meanwhile are stored as ended with this change,
        // in both the current and the previous configuration, their disk
        // I/O counted first.
        Machine changed = machine_;
        const int64_t now = now_ms(changed);
        fold_task_io(changed, now);
        settle_tasks(changed.current, now);
        settle_tasks(changed.previous, now);
        Config before = changed.current;
        CommandContext context{changed, request, now, false, false, {}, {}, {}};
        const uint32_t status = handler(context);
        detail = context.detail;
        staging = context.staging;
        const bool stores = status == ZR_STS_SUCCESS && (context.structural || context.saved_only);
        if (status == ZR_STS_SUCCESS && context.structural)
            commit_change(changed, std::move(before), context.changed_arrays);
        if (stores) {
            log_changes(changed, machine_, now);
            trace_command(changed, request);
            session_.save(changed);
        } else if (traced(request)) {
            // A refused command changes nothing but the trace.
            Machine traced_only = machine_;
            trace_command(traced_only, request);
            session_.save(traced_only);
        }
        return status;
    }

    // Trace controls are not traced themselves: the suspended and
    // restarted records stand for them.
    bool traced(const Request& request) const
    {
        const uint32_t f = request.function();
        return machine_.trace.level != 0 && f != ZR_FN_TRACE_ON && f != ZR_FN_TRACE_OFF &&
               f != ZR_FN_TRACE_2 && f != ZR_FN_TRACE_3;
    }

    // Entering: the nesting ID (the record's own number), the routine and
    // file keys (function and sub-function), no line; leaving: no details.
    void trace_command(Machine& m, const Request& request)
    {
        if (!traced(request))
            return;
        trace_record(m, kTraceEnter,
                     {m.trace.written + 1, request.function(), request.sub_function(), 0});
        trace_record(m, kTraceLeave, {});
    }

    void refuse(uint32_t channel, ChannelSlot& slot, uint32_t status)
    {
        slot.last_refused = status;
        session_.write_slot(channel, slot);
    }

    // Copies the reply into the caller's buffer; bytes past the reply stay.
    void deliver(std::vector<uint8_t> reply, uint32_t channel)
    {
        ByteWriter(reply.data(), reply.size()).u32(kPktChannel, channel);
        deliver_raw(reply);
    }
    // Data replies are the caller's bytes from byte 0, as they are.
    void deliver_raw(const std::vector<uint8_t>& reply)
    {
        std::copy_n(reply.begin(), std::min<size_t>(reply.size(), length_), buffer_);
    }

    Session& session_;
    const Machine& machine_;
    uint8_t* buffer_;
    uint32_t length_;
};

}  // namespace

uint32_t config_transfer(const std::string& dir, bool write, uint8_t* buffer, uint64_t offset,
                         uint32_t length)
{
    if (offset % ZR_MAILBOX_UNIT != 0 || offset / ZR_MAILBOX_UNIT > kChannelCount)
        return ZR_WIN_ERROR_INVALID_PARAMETER;
    Session session(dir);
    std::string error;
    const std::shared_ptr<const Machine> machine = session.machine(&error);
    if (!machine)
        remember_unreachable(error);
    if (!machine || !machine->driver_present)
        return ZR_WIN_ERROR_INVALID_HANDLE;

    uint32_t channel = static_cast<uint32_t>(offset / ZR_MAILBOX_UNIT);
    if (write && channel == 0)
        channel = ByteReader(buffer, length).u32(kPktChannel);
    if (write && (channel == 0 || channel > kChannelCount))
        return ZR_WIN_ERROR_INVALID_PARAMETER;

    JournalEntry entry;
    entry.channel = channel;
    entry.offset = offset;
    entry.length = length;
    Transfer transfer(session, *machine, buffer, length);
    uint32_t completion;
    if (write) {
        completion = transfer.request_write(channel, entry);
    } else if (channel == 0) {
        completion = transfer.mailbox_read(entry);
    } else {
        completion = transfer.reply_read(channel, entry);
    }
    if (machine->journal_enabled)
        session.journal_append(entry);
    return completion;
}

}  // namespace zrsim::detail
