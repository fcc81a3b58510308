// The driver's event log (read 4098, post 39, toss 18), its debug trace
// (controls 19-22, reads 4110 and 4111), the events its changes write, and
// the error-log control into the system event log (`zrsim events`).
#include <array>
#include <string>
#include <vector>

#include "sim/create_client.h"
#include "sim/lifecycle_fixture.h"
#include "sim/state_file.h"
#include "zrsim/machine.h"
#include "zrsim/wire.h"

using namespace simtest;

namespace {

// Event reply: entry present 8, next sequence 12; the entry at 512: number
// 512, flags 515, its sequence 516, parameters 520.
constexpr size_t kHasEntry = 8;
constexpr size_t kNextSequence = 12;
constexpr size_t kEntry = 512;

// The defaulted equality compares every field, so an all-zero Event is what a read with nothing
// waiting must decode to.
struct Event {
    uint32_t sequence;
    uint16_t number;
    uint8_t flags;
    std::array<uint32_t, 8> params;
    bool operator==(const Event&) const = default;
};

Event entry_at(const Bytes& b, size_t at)
{
    // Reads the number at at, the flags byte at at+3 and the sequence at at+4; the byte at at+2 is
    // not read.
    Event e{u32(b, at + 4), u16(b, at), b.at(at + 3), {}};
    for (size_t i = 0; i < 8; ++i)
        e.params[i] = u32(b, at + 8 + 4 * i);
    return e;
}

std::ostream& operator<<(std::ostream& os, const Event& e)
{
    // Flags are printed as an int so gtest failure messages do not show the byte as a character.
    os << "#" << e.sequence << " " << e.number << " [" << int{e.flags} << "]";
    for (const uint32_t p : e.params)
        os << " " << p;
    return os;
}

Bytes post_packet(uint32_t number, std::array<uint32_t, 8> params)
{
    // The event number travels as the command's second argument; the word at 16 is set to 1 and
    // the eight parameters go from offset 36.
    Bytes p = command_packet(ZR_FN_POST_MESSAGE, number, 0);
    put32(p, 16, 1);
    for (size_t i = 0; i < 8; ++i)
        put32(p, 36 + 4 * i, params[i]);
    return p;
}

class EventsTest : public LifecycleTest {
protected:
    // Starting from the empty preset, the log holds only what each test itself causes.
    EventsTest() { preset_ = "empty"; }

    struct Answer {
        bool has_entry;
        uint32_t next;
        Event entry;
    };
    Answer ask(uint32_t sequence)
    {
        // EXPECT rather than ASSERT here, so a failed read still returns decoded fields to the
        // caller.
        const auto r = client().read(ZR_CFG_READ_EVENT_MESSAGE, sequence, 8192);
        EXPECT_EQ(r.read_completion, 0u);
        EXPECT_EQ(u32(r.reply, kFunction), ZR_STS_SUCCESS);
        return {u32(r.reply, kHasEntry) != 0, u32(r.reply, kNextSequence),
                entry_at(r.reply, kEntry)};
    }
    // Every entry from `from` on, as a follow-mode reader reads them.
    std::vector<Event> read_all(uint32_t from = 1)
    {
        std::vector<Event> events;
        uint32_t sequence = from;
        // Keeps asking for next until a reply has no entry; each step checks next is one past the
        // entry, so gaps left by dropped entries are stepped over, not read twice.
        for (Answer a = ask(sequence); a.has_entry; a = ask(sequence)) {
            events.push_back(a.entry);
            EXPECT_EQ(a.next, a.entry.sequence + 1);
            sequence = a.next;
        }
        return events;
    }
    uint16_t newest_array() const
    {
        // Relies on a create appending its array to the end of the stored configuration.
        return zrsim::load_machine().current.arrays.back().device_route;
    }
    std::array<uint32_t, 8> place_of(uint16_t disk) const
    {
        const zrsim::Machine m = zrsim::load_machine();
        const zrsim::Disk* d = zrsim::find_disk(m.current, disk);
        // The disk's controller and channel fill the first two parameters and the rest stay zero,
        // the shape the disk-failure entry carries.
        return {d->controller, d->channel};
    }
};

TEST_F(EventsTest, ACreateADeleteAndADiskFailureReadBackInOrder)
{
    NewArray initialised;
    initialised.elements = {0, 1};
    ASSERT_EQ(send(create_packet(initialised)), ZR_STS_SUCCESS);
    const uint16_t first = newest_array();
    create_idle_mirror(2, 3, 0x77);
    const uint16_t second = newest_array();
    zrsim::disk_change(zrsim::DiskChange::Fail, 2);
    ASSERT_EQ(send(delete_packet({first})), ZR_STS_SUCCESS);

    const std::array<uint32_t, 8> disk2 = place_of(2);
    // Every change ends with a 1037 entry without parameters; the failure of disk 2 also logs an
    // entry naming the second array, whose mirror holds that disk.
    const std::vector<Event> expected = {
        {1, 1138, 0, {first}}, {2, 1026, 0, {first}},  {3, 1037, 0, {}},    {4, 1138, 0, {second}},
        {5, 1037, 0, {}},      {6, 1015, 0, {second}}, {7, 1013, 0, disk2}, {8, 1037, 0, {}},
        {9, 1014, 0, {first}}, {10, 1037, 0, {}},
    };
    EXPECT_EQ(read_all(), expected);
    // Asking past the end gives no entry and a next equal to the sequence asked, so a follow-mode
    // reader polls the same place.
    const Answer after = ask(11);
    EXPECT_FALSE(after.has_entry);
    EXPECT_EQ(after.next, 11u) << "the reader asks for the same sequence again";
    // Starting at 9 yields only the last two entries, expected[8] and expected[9].
    EXPECT_EQ(read_all(9), std::vector<Event>(expected.begin() + 8, expected.end()));
}

// A task the clock ends is logged once, when the machine next stores a
// change (here the clock's own); reads and later changes do not log it again.
TEST_F(EventsTest, ATaskEndIsLoggedOnce)
{
    NewArray initialised;
    initialised.elements = {0, 1};
    ASSERT_EQ(send(create_packet(initialised)), ZR_STS_SUCCESS);
    const uint16_t route = newest_array();
    // Sequences start at 1 on the empty preset, so the first entry after these is logged + 1.
    const size_t logged = read_all().size();
    zrsim::clock_advance(100000);
    client().config();
    // This read and the config read above must not log the task end a second time.
    read_all();
    ASSERT_EQ(send(command_packet(ZR_FN_BUZZER_ON, 0, 0)), ZR_STS_SUCCESS);
    ASSERT_EQ(send(command_packet(ZR_FN_BUZZER_OFF, 0, 0)), ZR_STS_SUCCESS);
    const std::vector<Event> events = read_all(static_cast<uint32_t>(logged + 1));
    // Only the task end appears; the two buzzer changes add no entries and do not log the task end
    // again.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 1027);
    EXPECT_EQ(events[0].params[0], route);
}

TEST_F(EventsTest, AFullLogDropsItsOldestAndAnswersAnOldSequenceWithTheOldestKept)
{
    // Six past capacity, so the first six entries are dropped and oldest = total - capacity + 1 =
    // 7.
    const uint32_t total = zrsim::kEventLogCapacity + 6;
    zrsim::with_machine([&](zrsim::Machine& m) {
        for (uint32_t i = 1; i <= total; ++i)
            zrsim::log_event(m, 1012, {i});
        return true;
    });
    const uint32_t oldest = total - zrsim::kEventLogCapacity + 1;

    struct Case {
        uint32_t asked;
        bool has_entry;
        uint32_t sequence;  // of the entry, or the next to ask for without one
        uint8_t flags;
    };
    // Asking before the oldest kept gives the oldest flagged kEventsLostBefore; asking 0 gives it
    // unflagged; asking past the newest gives no entry and total + 1, however far past.
    const Case cases[] = {
        {1, true, oldest, zrsim::kEventsLostBefore},
        {oldest - 1, true, oldest, zrsim::kEventsLostBefore},
        {0, true, oldest, 0},
        {oldest, true, oldest, 0},
        {total, true, total, 0},
        {total + 1, false, total + 1, 0},
        {total + 500, false, total + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const Answer a = ask(c.asked);
        ASSERT_EQ(a.has_entry, c.has_entry);
        if (!c.has_entry) {
            EXPECT_EQ(a.next, c.sequence);
            continue;
        }
        EXPECT_EQ(a.entry.sequence, c.sequence);
        EXPECT_EQ(a.entry.params[0], c.sequence) << "the entry logged as number " << c.sequence;
        EXPECT_EQ(a.entry.flags, c.flags);
        EXPECT_EQ(a.next, c.sequence + 1);
    }
}

TEST_F(EventsTest, PostedEntriesAreKeptAndATossDropsOnlyThoseNotFlushed)
{
    ASSERT_EQ(send(post_packet(1128, {2, 50, 0, 0, 0, 0, 0, 0xFFFFFFFF})), ZR_STS_SUCCESS);
    // The shutdown leaves entry 1 counted as flushed, so the later toss keeps it.
    ASSERT_EQ(send(command_packet(ZR_FN_SHUTDOWN, 0, 0)), ZR_STS_SUCCESS);
    ASSERT_EQ(send(post_packet(1129, {2})), ZR_STS_SUCCESS);
    ASSERT_EQ(send(post_packet(1129, {3})), ZR_STS_SUCCESS);
    // The detail names only the most recent post.
    EXPECT_EQ(last_command_detail(), "number=1129");
    ASSERT_EQ(send(command_packet(ZR_FN_FLUSH_LOGS, 0, 0)), ZR_STS_SUCCESS);
    // Entries 2 and 3 are tossed; the next post still takes sequence 4.
    EXPECT_EQ(last_command_detail(), "tossed=2");
    ASSERT_EQ(send(post_packet(1129, {4})), ZR_STS_SUCCESS);
    // 0x10000 does not fit the 16-bit number field.
    EXPECT_EQ(send(post_packet(0x10000, {})), ZR_STS_INVALID_BUFFER);

    const std::vector<Event> expected = {
        {1, 1128, zrsim::kEventPosted, {2, 50, 0, 0, 0, 0, 0, 0xFFFFFFFF}},
        {4, 1129, zrsim::kEventPosted, {4}},
    };
    EXPECT_EQ(read_all(), expected) << "tossed sequences are not used again";
}

TEST_F(EventsTest, TraceRecordsFollowTheCommandsWhileTracingIsOn)
{
    const auto state = [&] {
        const Bytes r = client().read(ZR_CFG_READ_TRACE_STATE, 0, 8192).reply;
        // Only the first two words are relied on by name below: the first follows the level the
        // trace controls set, the second counts records written.
        return std::array<uint32_t, 5>{u32(r, 0), u32(r, 4), u32(r, 8), u32(r, 12), u32(r, 16)};
    };
    const auto item = [&] {
        // Each read takes one record, decoded with the same layout as event entries.
        return entry_at(client().read(ZR_CFG_READ_TRACE_ITEM, 0, 256).reply, 0);
    };
    EXPECT_EQ(state(), (std::array<uint32_t, 5>{0, 0, 0, 0, 256}));
    ASSERT_EQ(send(command_packet(ZR_FN_BUZZER_ON, 0, 0)), ZR_STS_SUCCESS);
    EXPECT_EQ(state()[1], 0u) << "nothing is traced while tracing is off";

    // At level 2 each command gives a record numbered 2, with its own sequence, the function and
    // the manage subcode, then one numbered 7; the refused manage command is traced as well.
    ASSERT_EQ(send(command_packet(ZR_FN_TRACE_2, 0, 0)), ZR_STS_SUCCESS);
    ASSERT_EQ(send(command_packet(ZR_FN_BUZZER_OFF, 0, 0)), ZR_STS_SUCCESS);
    EXPECT_EQ(send(manage_packet(ZR_MANAGE_CACHE, 0xBAD, 9, 0, 0)),
              ZR_STS_LOGICAL_DEVICE_NOT_FOUND);
    EXPECT_EQ(state(), (std::array<uint32_t, 5>{2, 4, 4, 0, 256}));
    const std::vector<Event> expected = {
        {1, 2, 0, {1, ZR_FN_BUZZER_OFF, 0, 0}},
        {2, 7, 0, {}},
        {3, 2, 0, {3, ZR_FN_MANAGE_ARRAY, ZR_MANAGE_CACHE, 0}},
        {4, 7, 0, {}},
    };
    for (const Event& e : expected)
        EXPECT_EQ(item(), e);
    EXPECT_EQ(item(), Event{}) << "no record waits";

    ASSERT_EQ(send(command_packet(ZR_FN_TRACE_OFF, 0, 0)), ZR_STS_SUCCESS);
    ASSERT_EQ(send(command_packet(ZR_FN_TRACE_ON, 0, 0)), ZR_STS_SUCCESS);
    EXPECT_EQ(state()[0], 1u);
    // After tracing is turned off and on at level 1, the next two records carry numbers 8 and 9.
    EXPECT_EQ(item().number, 8);
    EXPECT_EQ(item().number, 9);
}

std::array<uint8_t, 44> error_log_request(uint32_t code, uint32_t again, uint32_t count,
                                          std::array<uint32_t, 8> params)
{
    // Little-endian layout, 44 bytes: code at 0, the again word at 4, count at 8, then eight
    // parameters from 12.
    std::array<uint8_t, 44> b{};
    const auto put = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, code);
    put(4, again);
    put(8, count);
    for (size_t i = 0; i < 8; ++i)
        put(12 + 4 * i, params[i]);
    return b;
}

TEST_F(EventsTest, TheErrorLogControlWritesTheSystemEventLog)
{
    zrsim::with_machine([](zrsim::Machine& m) {
        // With the anchor at zero both entries print at the 1970 epoch time shown below.
        m.clock.anchor_sim_ms = 0;
        return true;
    });
    // Code and again match and count is 8; the same buffer serves as input and output.
    auto request = error_log_request(0xC1E003F5, 0xC1E003F5, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    uint32_t returned = 0;
    ASSERT_EQ(zrsim::os::device_control(client().handle(), ZR_IOCTL_ERROR_LOG, request.data(), 44,
                                        request.data(), 44, &returned),
              0u);
    request = error_log_request(0x41E00464, 0x41E00464, 8, {});
    ASSERT_EQ(zrsim::os::device_control(client().handle(), ZR_IOCTL_ERROR_LOG, request.data(), 44,
                                        request.data(), 44, &returned),
              0u);
    const auto shown = run_zrsim("events");
    EXPECT_EQ(shown.exit_status, 0);
    // Each accepted request becomes one system event line carrying its eight parameters.
    EXPECT_EQ(shown.output, "1970-01-01 00:00:00 UTC ZR error   1013: 1 2 3 4 5 6 7 8\n"
                            "1970-01-01 00:00:00 UTC ZR info    1124: 0 0 0 0 0 0 0 0\n");
    EXPECT_EQ(run_zrsim("events clear").exit_status, 0);
    EXPECT_EQ(run_zrsim("events").output, "no system events\n");
}

TEST_F(EventsTest, AMalformedErrorLogRequestIsRefused)
{
    struct Case {
        const char* name;
        std::array<uint8_t, 44> request;
        uint32_t length;
    };
    // Each case breaks one rule: mismatched codes, a count of 7, or a length of 40 or 45 instead
    // of 44.
    const Case cases[] = {
        {"codes differ", error_log_request(0xC1E003F5, 0xC1E003F6, 8, {}), 44},
        {"count not eight", error_log_request(0xC1E003F5, 0xC1E003F5, 7, {}), 44},
        {"short", error_log_request(0xC1E003F5, 0xC1E003F5, 8, {}), 40},
        {"long", error_log_request(0xC1E003F5, 0xC1E003F5, 8, {}), 45},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in(c.request.begin(), c.request.end());
        // Resizing truncates to 40 or pads one zero byte to 45, so the length passed matches the
        // buffer.
        in.resize(c.length);
        EXPECT_EQ(zrsim::os::device_control(client().handle(), ZR_IOCTL_ERROR_LOG, in.data(),
                                            c.length, in.data(), c.length, nullptr),
                  ZR_WIN_ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(zrsim::os::device_control(client().handle(), ZR_IOCTL_ERROR_LOG, nullptr, 44, nullptr,
                                        44, nullptr),
              ZR_WIN_ERROR_INVALID_PARAMETER);
    // No refused request, the null buffer included, may leave a system event behind.
    EXPECT_TRUE(zrsim::load_machine().system_events.empty());
}

TEST_F(EventsTest, TheToolShowsTheDriversLog)
{
    ASSERT_EQ(send(post_packet(1037, {})), ZR_STS_SUCCESS);
    ASSERT_EQ(send(post_packet(1061, {1, 3})), ZR_STS_SUCCESS);
    const auto shown = run_zrsim("log");
    EXPECT_EQ(shown.exit_status, 0);
    // Posted entries show flag 02 and both count as not yet flushed; tracing is off on the empty
    // preset.
    EXPECT_EQ(shown.output, "event log: next sequence 3, 2 not yet flushed\n"
                            "00001 [02] 1037: 0 0 0 0 0 0 0 0\n"
                            "00002 [02] 1061: 1 3 0 0 0 0 0 0\n"
                            "trace: off, 0 records waiting\n");
}

// ---- the logs in the state file ----

zrsim::Machine machine_with_logs()
{
    zrsim::Machine m = zrsim::make_preset("empty");
    // Five events 1011 to 1015 with parameters {n, 0xFFFFFFFF}, the third flagged 2; erasing the
    // first keeps four with sequences 2 to 5 and next at 6.
    for (uint16_t n = 1; n <= 5; ++n)
        zrsim::log_event(m, static_cast<uint16_t>(1010 + n), {n, 0xFFFFFFFFu}, n == 3 ? 2 : 0);
    // Two unflushed is within the four kept, a limit the parser enforces.
    m.events.unflushed = 2;
    m.events.entries.erase(m.events.entries.begin());
    m.trace.level = 3;
    zrsim::trace_record(m, 2, {1, 45, 0, 0});
    zrsim::trace_record(m, 7, {});
    // Erasing the first trace record leaves only number 7 while written stays 2.
    m.trace.records.erase(m.trace.records.begin());
    m.system_events.push_back({1234, 0x81E00411, {9, 8, 7, 6, 5, 4, 3, 2}});
    return m;
}

TEST(EventStateTest, TheLogsSurviveTheStateFile)
{
    const zrsim::Machine m = machine_with_logs();
    const std::string text = zrsim::format_machine(m);
    zrsim::Machine back;
    std::string error;
    ASSERT_TRUE(zrsim::parse_machine(text, back, error)) << error;
    // Formatting what was parsed must reproduce the text exactly; the checks below pick fields
    // that could be lost silently, like entries[1], which is sequence 3 with flag 2.
    EXPECT_EQ(zrsim::format_machine(back), text);
    ASSERT_EQ(back.events.entries.size(), 4u);
    EXPECT_EQ(back.events.entries[1].flags, 2);
    EXPECT_EQ(back.events.entries[3].params[1], 0xFFFFFFFFu);
    EXPECT_EQ(back.events.next_sequence, 6u);
    EXPECT_EQ(back.events.unflushed, 2u);
    EXPECT_EQ(back.trace.level, 3u);
    EXPECT_EQ(back.trace.written, 2u);
    ASSERT_EQ(back.trace.records.size(), 1u);
    EXPECT_EQ(back.trace.records[0].number, 7);
    ASSERT_EQ(back.system_events.size(), 1u);
    EXPECT_EQ(back.system_events[0].code, 0x81E00411u);
    EXPECT_EQ(back.system_events[0].time_ms, 1234);
}

TEST(EventStateTest, HostileLogLinesAreRefused)
{
    const std::string text = without_checksum(zrsim::format_machine(machine_with_logs()));
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // A missing target fails the EXPECT and leaves the text unchanged, so that case then fails
        // on the parse instead.
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    std::string many_events = text;
    // Puts capacity + 1 extra lines before the first event line, more than the log keeps even
    // without the four real ones.
    many_events.insert(many_events.find("event seq="), [] {
        std::string lines;
        for (size_t i = 0; i <= zrsim::kEventLogCapacity; ++i)
            lines += "event seq=1 number=1\n";
        return lines;
    }());
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Each case edits one field to just past its limit: seq 6 reaches next=6, 65536 and 0x100
    // overflow their widths, 5 unflushed exceeds the 4 kept, seq 3 exceeds trace_written 2, and 3
    // lost exceeds 2 written.
    const Case cases[] = {
        {"sequence at the next", replaced("event seq=5", "event seq=6"), "out of order"},
        {"sequences not growing", replaced("event seq=3", "event seq=2"), "out of order"},
        {"no sequence", replaced("eventlog next=6", "eventlog next=0"), "event sequence 0"},
        {"number past 16 bits", replaced("event seq=5 number=1015", "event seq=5 number=65536"),
         "bad value '65536' for number"},
        {"flags past a byte", replaced("number=1013 flags=0x2", "number=1013 flags=0x100"),
         "bad value '0x100' for flags"},
        {"more unflushed than kept", replaced("unflushed=2", "unflushed=5"), "unflushed"},
        {"trace level 4", replaced("trace_level=3", "trace_level=4"), "trace level"},
        {"trace record 12", replaced("trace seq=2 number=7", "trace seq=2 number=12"),
         "outside 1 to 9"},
        {"trace record not yet written", replaced("trace seq=2", "trace seq=3"), "out of order"},
        {"more lost than written", replaced("trace_written=2", "trace_written=2 trace_lost=3"),
         "more trace records"},
        {"too many events", many_events, "more events than the log keeps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zrsim::Machine m;
        std::string error;
        EXPECT_FALSE(zrsim::parse_machine(c.text, m, error));
        // The error message only has to contain the case's phrase.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
