// Fault injection and the packet journal.
#include "sim/sim_client.h"
#include "support/sim_fixture.h"

using namespace simtest;

namespace {

// The default preset's Storage array, as users number it.
constexpr uint16_t kStorageRoute = 2;

// Every test gets a fresh client that already holds a channel, plus the Storage array's ID read
// from the current configuration. Packets can then name that array by ID and route together.
class FaultsJournalTest : public SimMachineTest {
protected:
    // The base SetUp runs first, then the client is built and takes a channel, then the machine is
    // read. If the preset has no array at route 2, ASSERT_NE stops SetUp, so no test sends a
    // packet with storage_id_ left at 0.
    void SetUp() override
    {
        SimMachineTest::SetUp();
        client_.emplace();
        client_->take_channel();
        zrsim::Machine m = zrsim::load_machine();
        const zrsim::Array* storage = zrsim::find_array(m.current, kStorageRoute);
        ASSERT_NE(storage, nullptr);
        storage_id_ = storage->id;
    }
    ConfigClient& client() { return *client_; }
    // Returns the write's completion code, where 0 means the driver took the command. The
    // generation argument is 0: the journal test shows 0 accepted, while 5 is refused as a stale
    // generation.
    uint32_t set_cache(uint32_t value)
    {
        return client().write(manage_packet(ZR_MANAGE_CACHE, storage_id_, kStorageRoute, value, 0));
    }
    // Builds a request rule (kind is left at its default; the channel test sets kind itself). The
    // count defaults to 1, so a rule fires on one matching packet and then disappears from
    // fault_list(). Tests use that to check that a rule was used.
    static zrsim::FaultRule rule(uint32_t function, uint32_t sub, zrsim::FaultAction action,
                                 uint32_t status = 0, uint32_t count = 1)
    {
        zrsim::FaultRule r;
        r.function = function;
        r.sub_function = sub;
        r.action = action;
        r.status = status;
        r.count = count;
        return r;
    }

    // Held in an optional so the client is constructed inside SetUp, after the base fixture's
    // setup, instead of when the fixture object is built.
    std::optional<ConfigClient> client_;
    uint64_t storage_id_ = 0;
};

// Each row gives the write's completion code and what the status query reports afterwards. Only
// the Status action surfaces the rule's status (device busy) through the query. Fail and Eof leave
// the query reporting success.
TEST_F(FaultsJournalTest, CommandFaultsDecideTheWriteAndKeepTheMachine)
{
    struct Case {
        zrsim::FaultAction action;
        uint32_t completion;
        uint32_t status_after;
    };
    const Case cases[] = {
        {zrsim::FaultAction::Status, ZR_WIN_ERROR_GEN_FAILURE, ZR_STS_DEVICE_IS_BUSY},
        {zrsim::FaultAction::Fail, ZR_WIN_ERROR_IO_DEVICE, ZR_STS_SUCCESS},
        {zrsim::FaultAction::Eof, ZR_WIN_ERROR_HANDLE_EOF, ZR_STS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        // The machine is reset and the channel taken again, so each row starts from the same
        // default machine and the same generation baseline.
        zrsim::reset("default");
        client().take_channel();
        const uint64_t generation = zrsim::load_machine().generation;
        add_fault(rule(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_CACHE, c.action, ZR_STS_DEVICE_IS_BUSY));
        EXPECT_EQ(set_cache(0), c.completion);
        EXPECT_EQ(client().status_query(), c.status_after);
        // The generation is unchanged, so the faulted cache command never reached the
        // configuration even though the write completed with an error.
        EXPECT_EQ(zrsim::load_machine().generation, generation)
            << "a faulted command is not applied";
        EXPECT_TRUE(zrsim::fault_list().empty());
        // The same command now succeeds: the count-1 rule was removed after its single match.
        EXPECT_EQ(set_cache(0), 0u) << "the rule is used up";
    }
}

// The cache command passes because the first rule names a different sub-function and the second
// names a different function. The shutdown rule's kAny sub-function matches the value 7 in
// command_packet, and firing it shrinks the list from 2 to 1.
TEST_F(FaultsJournalTest, RulesOnlyMatchTheirFunctionAndSubFunction)
{
    add_fault(rule(ZR_FN_MANAGE_ARRAY, ZR_MANAGE_PRIORITY, zrsim::FaultAction::Fail));
    add_fault(rule(ZR_FN_SHUTDOWN, zrsim::kAny, zrsim::FaultAction::Fail));
    EXPECT_EQ(set_cache(0), 0u);
    EXPECT_EQ(zrsim::fault_list().size(), 2u);
    EXPECT_EQ(client().write(command_packet(ZR_FN_SHUTDOWN, 7, 0)), ZR_WIN_ERROR_IO_DEVICE);
    EXPECT_EQ(zrsim::fault_list().size(), 1u);
}

// With count 2, the first match only lowers the count to 1 and leaves the rule in place. The
// second match removes the rule, and the third identical write completes with 0.
TEST_F(FaultsJournalTest, CountsGoDownOneMatchAtATime)
{
    add_fault(rule(ZR_FN_MANAGE_ARRAY, zrsim::kAny, zrsim::FaultAction::Eof, 0, 2));
    EXPECT_EQ(set_cache(0), ZR_WIN_ERROR_HANDLE_EOF);
    ASSERT_EQ(zrsim::fault_list().size(), 1u);
    EXPECT_EQ(zrsim::fault_list()[0].count, 1u);
    EXPECT_EQ(set_cache(0), ZR_WIN_ERROR_HANDLE_EOF);
    EXPECT_TRUE(zrsim::fault_list().empty());
    EXPECT_EQ(set_cache(0), 0u);
}

// Two rules are set: a specific rule on the config reply read, and a wildcard rule with count 5.
// The specific rule fires on the reply read and is removed. The wildcard rule, now at index 0,
// still has count 5, so it fired on neither the request write, the reply read nor the status
// query.
TEST_F(FaultsJournalTest, ReadFaultsHitTheReplyReadAndSpareTheStatusQuery)
{
    add_fault(
        rule(ZR_FN_READ, ZR_CFG_READ_CONFIG, zrsim::FaultAction::Status, ZR_STS_INJECTED_ERROR));
    add_fault(rule(zrsim::kAny, zrsim::kAny, zrsim::FaultAction::Status, ZR_STS_IO_ERROR, 5));
    const auto r = client().read(ZR_CFG_READ_CONFIG);
    EXPECT_EQ(r.write_completion, 0u) << "the request itself is taken";
    EXPECT_EQ(r.read_completion, ZR_WIN_ERROR_GEN_FAILURE);
    // After the read, the status query reports the status that the consumed Status rule carried.
    EXPECT_EQ(client().status_query(), ZR_STS_INJECTED_ERROR)
        << "wildcard rules leave the status query alone";
    EXPECT_EQ(zrsim::fault_list().at(0).count, 5u);

    // The fault list is cleared. The status reply read can still be faulted when a rule names its
    // sub-function explicitly.
    zrsim::fault_clear();
    add_fault(rule(ZR_FN_READ, ZR_CFG_READ_STATUS, zrsim::FaultAction::Fail));
    EXPECT_EQ(client().read(ZR_CFG_READ_STATUS).read_completion, ZR_WIN_ERROR_IO_DEVICE)
        << "named explicitly";
}

// A Channel rule counts channel hand-outs, not requests. A read of ZR_CHANNEL_READ_LENGTH bytes at
// offset 0 fails for the rule's two uses. The third read succeeds and returns a channel number of
// at least 1 in the first word.
TEST_F(FaultsJournalTest, ChannelRuleFailsTheNextHandOuts)
{
    zrsim::FaultRule channel;
    channel.kind = zrsim::FaultKind::Channel;
    channel.count = 2;
    add_fault(channel);
    Bytes mailbox(ZR_CHANNEL_READ_LENGTH, 0);
    EXPECT_EQ(client().transfer(false, mailbox, 0), ZR_WIN_ERROR_IO_DEVICE);
    EXPECT_EQ(client().transfer(false, mailbox, 0), ZR_WIN_ERROR_IO_DEVICE);
    EXPECT_EQ(client().transfer(false, mailbox, 0), 0u);
    EXPECT_GE(u32(mailbox, 0), 1u);
    EXPECT_EQ(set_cache(0), 0u) << "a channel rule never touches requests";
}

// A fresh client is used so the journal's first entry is its channel hand-out, a read at offset 0.
// The five entries after it are the accepted cache write, the config request and reply, the
// stale-generation write, and the shutdown cut short by the injected Eof.
TEST_F(FaultsJournalTest, JournalRecordsEveryDecodedTransfer)
{
    enable_journal();
    ConfigClient fresh;
    const uint32_t ch = fresh.take_channel();
    ASSERT_EQ(fresh.write(manage_packet(ZR_MANAGE_CACHE, storage_id_, kStorageRoute, 0, 0)), 0u);
    fresh.read(ZR_CFG_READ_CONFIG);
    ASSERT_NE(fresh.write(manage_packet(ZR_MANAGE_CACHE, storage_id_, kStorageRoute, 0, 5)), 0u);
    add_fault(rule(ZR_FN_SHUTDOWN, zrsim::kAny, zrsim::FaultAction::Eof));
    fresh.write(command_packet(ZR_FN_SHUTDOWN, 0, 0));

    const std::string c = std::to_string(ch);
    // Every later transfer is at the channel's mailbox, channel × 512. For channel 3, each line
    // after the first shows off=1536.
    const std::string off = std::to_string(ch * 512);
    const std::vector<std::string> expected = {
        "1 R ch=" + c + " off=0 len=1024 fn=- sub=- target=- status=1",
        "2 W ch=" + c + " off=" + off +
            " len=1024 fn=7 sub=31912 target=0:2 status=1 # array=2 cache=0x00000000",
        "3 W ch=" + c + " off=" + off + " len=8192 fn=1 sub=4096 target=0:0 status=1",
        "4 R ch=" + c + " off=" + off + " len=65536 fn=1 sub=4096 target=- status=1",
        "5 W ch=" + c + " off=" + off +
            " len=1024 fn=7 sub=31912 target=0:2 status=38 # stale generation 5",
        "6 W ch=" + c + " off=" + off + " len=1024 fn=30 sub=0 target=0:0 status=eof # injected",
    };
    EXPECT_EQ(journal_lines(), expected);

    // journal() returns the same entries as structured records in the same order, so index 1 is
    // the cache write and index 5 is the injected Eof.
    const auto entries = journal();
    ASSERT_EQ(entries.size(), expected.size());
    EXPECT_EQ(entries[1].function, ZR_FN_MANAGE_ARRAY);
    EXPECT_EQ(entries[1].target_device, kStorageRoute);
    EXPECT_EQ(entries[4].status, ZR_STS_INVALID_GENERATION_NUMBER);
    EXPECT_EQ(entries[5].outcome, zrsim::JournalOutcome::Eof);
}

// With the journal off, nothing is recorded. After enabling, each write adds one entry.
// journal_clear empties the journal and restarts the sequence numbers at 1.
TEST_F(FaultsJournalTest, JournalIsSilentWhenOffAndRestartsWhenCleared)
{
    set_cache(0);
    EXPECT_TRUE(journal_lines().empty());
    enable_journal();
    set_cache(0);
    set_cache(0);
    ASSERT_EQ(journal().size(), 2u);
    zrsim::journal_clear();
    set_cache(0);
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].seq, 1u);
}

// The format/parse round trip must keep two things intact. The detail contains " # " itself, so
// the parser must take it whole. The target device 383 is above 255, so its full value must come
// back.
TEST_F(FaultsJournalTest, JournalLinesParseBackToTheirEntries)
{
    zrsim::JournalEntry e;
    e.seq = 42;
    e.direction = zrsim::JournalDirection::Write;
    e.channel = 255;
    e.offset = 255 * 512;
    e.length = 8192;
    e.function = 7;
    e.sub_function = 31916;
    e.target_core = 0;
    e.target_device = 383;
    e.status = 10;
    e.detail = "no such array # really";
    zrsim::JournalEntry back;
    ASSERT_TRUE(zrsim::parse_journal_line(zrsim::format_journal_entry(e), back));
    EXPECT_EQ(zrsim::format_journal_entry(back), zrsim::format_journal_entry(e));
    EXPECT_EQ(back.detail, e.detail);
    EXPECT_EQ(back.target_device, 383u);

    // Each line is rejected for one thing: an empty line, a sequence that is not a number, a
    // status word that is not recognised, and a direction other than R or W.
    for (const char* bad : {"", "x R ch=1 off=0 len=1 fn=- sub=- target=- status=1",
                            "1 R ch=1 off=0 len=1 fn=- sub=- target=- status=maybe",
                            "1 X ch=1 off=0 len=1 fn=- sub=- target=- status=1"}) {
        EXPECT_FALSE(zrsim::parse_journal_line(bad, back)) << bad;
    }
}

}  // namespace
