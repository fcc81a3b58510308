// Write commands, generations, status queries and per-channel state.
#include "sim/sim_client.h"
#include "support/sim_fixture.h"

using namespace simtest;

namespace {

// The default preset's arrays, as users number them.
constexpr uint16_t kSystemRoute = 1;
constexpr uint16_t kStorageRoute = 2;

class CommandsTest : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        // client_ is an optional so the client is built here, after the base SetUp. A plain member
        // would be constructed before SetUp runs.
        client_.emplace();
        ASSERT_TRUE(client_->ok());
        client_->take_channel();
        // This baseline generation is what the tests compare and derive stale values from.
        generation_ = reply_generation(client_->config());
        zrsim::Machine m = zrsim::load_machine();
        const zrsim::Array* storage = zrsim::find_array(m.current, kStorageRoute);
        ASSERT_NE(storage, nullptr);
        // The name check guards the assumption that route 2 is Storage in the loaded preset.
        ASSERT_EQ(storage->device_name, "Storage");
        storage_ = *storage;
    }
    ConfigClient& client() { return *client_; }
    // Walks the reply's logical-device records and returns a copy of the one whose u16 at offset
    // 52 equals route. short_disks must match the reply kind, or walk steps over disk records with
    // the wrong length.
    Bytes array_record(const Bytes& reply, uint16_t route, bool short_disks = false)
    {
        for (const Record& r : of_tag(walk(reply, short_disks), ZR_TAG_LOGICAL_DEVICE)) {
            if (u16(reply, r.offset + 52) == route)
                return Bytes(reply.begin() + r.offset, reply.begin() + r.offset + r.length);
        }
        ADD_FAILURE() << "no array " << route;
        // A 512-byte zero record lets the calling test keep running and report its own mismatches
        // after the failure is logged.
        return Bytes(512, 0);
    }

    std::optional<ConfigClient> client_;
    uint64_t generation_ = 0;
    zrsim::Array storage_;
};

TEST_F(CommandsTest, StatusQueryAnswersSuccessWhenNothingWasRefused)
{
    const auto r = client().read(ZR_CFG_READ_STATUS);
    EXPECT_EQ(r.read_completion, 0u);
    EXPECT_EQ(u32(r.reply, kFunction), ZR_STS_SUCCESS);
    EXPECT_EQ(reply_generation(r.reply), generation_);
}

// The stale value has to be nonzero, because a zero generation is accepted (see the next test).
// The default preset's generation has a nonzero high word, so generation_ - 1 is never zero.
TEST_F(CommandsTest, StaleGenerationIsRefusedAndExplainedBy38)
{
    // The refused write must not change the stored generation or the Storage cache word, which
    // sits at record offset 128.
    const uint32_t completion = client().write(
        manage_packet(ZR_MANAGE_CACHE, storage_.id, kStorageRoute, 0, generation_ - 1));
    EXPECT_NE(completion, 0u) << "a refused write fails as a transfer";
    EXPECT_EQ(client().status_query(), ZR_STS_INVALID_GENERATION_NUMBER);
    EXPECT_EQ(zrsim::load_machine().generation, generation_);
    // The assertion reads from a fresh config reply, so it checks what the simulator encodes as
    // well as what it stores.
    EXPECT_EQ(u32(array_record(client().config(), kStorageRoute), 128), storage_.cache);
}

TEST_F(CommandsTest, WritesWithCurrentOrZeroGenerationAreAccepted)
{
    // Both writes count as changes, so the generation rises by exactly 2. This holds even though
    // the second write carries generation 0 rather than generation_ + 1.
    EXPECT_EQ(client().write(manage_packet(ZR_MANAGE_CACHE, storage_.id, kStorageRoute, 0x40000000,
                                           generation_)),
              0u);
    EXPECT_EQ(client().write(manage_packet(ZR_MANAGE_CACHE, storage_.id, kStorageRoute, 0, 0)), 0u);
    EXPECT_EQ(zrsim::load_machine().generation, generation_ + 2);
}

TEST_F(CommandsTest, ReadsAreNeverRefusedForTheirGeneration)
{
    // The request is built by hand so it can carry a generation that matches nothing. It is sent
    // at the channel's mailbox, channel * 512, and the reply is read back from the same place.
    Bytes request(ZR_READ_REQUEST_SIZE, 0);
    put32(request, kFunction, ZR_FN_READ);
    put32(request, kChannelId, client().channel());
    put32(request, kGeneration, 12345);
    put32(request, kSubFunction, ZR_CFG_READ_CONFIG);
    // 512ull makes the offset 64-bit before the multiply.
    ASSERT_EQ(client().transfer(true, request, client().channel() * 512ull), 0u);
    Bytes reply(ZR_CONFIG_REPLY_SIZE, 0);
    ASSERT_EQ(client().transfer(false, reply, client().channel() * 512ull), 0u);
    EXPECT_EQ(u32(reply, kFunction), ZR_STS_SUCCESS);
}

// Each manage sub-function sets one array field from the value word.
TEST_F(CommandsTest, ManageCommandsSetOneFieldAndCountAsAChange)
{
    // field is a byte offset inside the array record, and value is what the sub-function writes
    // there.
    struct Case {
        uint32_t sub_function;
        size_t field;
        uint32_t value;
    };
    const Case cases[] = {
        {ZR_MANAGE_CACHE, 128, ZR_CACHE_WRITE},
        {ZR_MANAGE_PREFER_ELEMENT, 164, 2},
        {ZR_MANAGE_PRIORITY, 168, 90},
        {ZR_MANAGE_ATTRIBUTES, 152, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub_function);
        // The generation is re-read on each pass, because each earlier case has already advanced
        // it by one.
        const Bytes before = array_record(client().config(), kStorageRoute);
        const uint64_t generation = reply_generation(client().config());
        // This guards the test itself: if the field already held the value, a write that did
        // nothing would still pass the field check.
        ASSERT_NE(u32(before, c.field), c.value);

        ASSERT_EQ(client().write(manage_packet(c.sub_function, storage_.id, kStorageRoute, c.value,
                                               generation)),
                  0u);

        const Bytes reply = client().config();
        const Bytes after = array_record(reply, kStorageRoute);
        EXPECT_EQ(u32(after, c.field), c.value);
        EXPECT_EQ(reply_generation(reply), generation + 1);
        // Record offset 96 holds the low 32 bits of the generation in which the array last
        // changed.
        EXPECT_EQ(u32(after, 96), static_cast<uint32_t>(generation + 1))
            << "the changed array is stamped";
        // The previous configuration uses short disk records, so walk and array_record need
        // short_disks = true to step through it correctly.
        EXPECT_EQ(u32(array_record(reply, kSystemRoute), 96),
                  u32(array_record(client().config(true), kSystemRoute, true), 96))
            << "other arrays keep their stamp";
        const Bytes previous = array_record(client().config(true), kStorageRoute, true);
        EXPECT_EQ(u32(previous, c.field), u32(before, c.field))
            << "previous keeps the value before the change";
    }
}

TEST_F(CommandsTest, DeviceNameTakesThirtyTwoBytesFromTheData)
{
    Bytes packet = manage_packet(ZR_MANAGE_DEVICE_NAME, storage_.id, kStorageRoute, 0, generation_);
    const std::string name = "Backup volume 2024";
    // Only the name's bytes are copied over the zeroed data area. The rest of the 32-byte field
    // stays zero and ends the string that text reads back at offset 176.
    std::copy(name.begin(), name.end(), packet.begin() + kData);
    ASSERT_EQ(client().write(packet), 0u);
    EXPECT_EQ(text(array_record(client().config(), kStorageRoute), 176, 32), name);
    zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(zrsim::find_array(m.current, kStorageRoute)->device_name, name);
}

TEST_F(CommandsTest, ManageOfAnUnknownArrayIsRefusedWith10)
{
    // Flipping the low bit gives an ID that differs from Storage's. The test takes it to match no
    // array in the preset.
    EXPECT_NE(client().write(
                  manage_packet(ZR_MANAGE_CACHE, storage_.id ^ 1, kStorageRoute, 0, generation_)),
              0u);
    EXPECT_EQ(client().status_query(), ZR_STS_LOGICAL_DEVICE_NOT_FOUND);
    EXPECT_EQ(zrsim::load_machine().generation, generation_);
}

// A refusal is remembered on the channel; the read request waiting there
// for its reply is not lost with it.
TEST_F(CommandsTest, ARefusedCommandLeavesThePendingReadRequest)
{
    // No channel word is put in this request. It goes through write, and its reply is read back at
    // the client's channel mailbox only after the refused manage write.
    Bytes request(ZR_READ_REQUEST_SIZE, 0);
    put32(request, kFunction, ZR_FN_READ);
    put32(request, kSubFunction, ZR_CFG_READ_CONFIG);
    ASSERT_EQ(client().write(request), 0u);
    EXPECT_NE(client().write(
                  manage_packet(ZR_MANAGE_CACHE, storage_.id ^ 1, kStorageRoute, 0, generation_)),
              0u);
    Bytes reply(ZR_CONFIG_REPLY_SIZE, 0);
    // The uint64_t cast widens the offset before the multiply, as 512ull does elsewhere.
    ASSERT_EQ(client().transfer(false, reply, uint64_t{client().channel()} * ZR_MAILBOX_UNIT), 0u);
    EXPECT_EQ(u32(reply, kFunction), ZR_STS_SUCCESS);
    EXPECT_EQ(reply_generation(reply), generation_);
    // The refusal stays on the channel even after the pending reply has been taken.
    EXPECT_EQ(client().status_query(), ZR_STS_LOGICAL_DEVICE_NOT_FOUND);
}

TEST_F(CommandsTest, ShutdownIsAcceptedWithoutAChange)
{
    // Shutdown is accepted, but it neither advances the generation nor records a refusal.
    EXPECT_EQ(client().write(command_packet(ZR_FN_SHUTDOWN, 0, generation_)), 0u);
    EXPECT_EQ(zrsim::load_machine().generation, generation_);
    EXPECT_EQ(client().status_query(), ZR_STS_SUCCESS);
}

TEST_F(CommandsTest, UnansweredWriteFunctionsAreRefusedWith22AndChangeNothing)
{
    for (uint32_t function : {ZR_FN_PCI_CHECK, ZR_FN_DISK_COMMAND, 99u}) {
        SCOPED_TRACE(function);
        // Generation 0 is accepted on writes, so these refusals come from the function code and
        // not from a stale generation.
        EXPECT_NE(client().write(command_packet(function, 0, 0)), 0u);
        EXPECT_EQ(client().status_query(), ZR_STS_BAD_CONFIG_FUNCTION);
    }
    // 31905 lies between the manage-array sub-functions and names none.
    EXPECT_NE(client().write(manage_packet(31905, storage_.id, kStorageRoute, 0, 0)), 0u);
    EXPECT_EQ(client().status_query(), ZR_STS_BAD_CONFIG_FUNCTION);
    EXPECT_EQ(zrsim::load_machine().generation, generation_);
}

TEST_F(CommandsTest, UnknownReadAndMissingRequestAnswerInTheReply)
{
    // An unknown read sub-function still completes the transfer. The refusal appears only in the
    // reply's status word.
    const auto unknown = client().read(4199);
    EXPECT_EQ(unknown.read_completion, 0u);
    EXPECT_EQ(u32(unknown.reply, kFunction), ZR_STS_BAD_CONFIG_FUNCTION);

    // No new request was sent, so this second read finds nothing pending on the channel.
    Bytes reply(1024, 0);
    EXPECT_EQ(client().transfer(false, reply, client().channel() * 512ull), 0u);
    EXPECT_EQ(u32(reply, kFunction), ZR_STS_NO_CFG_READ_CMD_FOUND) << "the reply was already taken";
}

TEST_F(CommandsTest, RefusalsBelongToTheirChannel)
{
    // The second client takes its own channel, and its status query must not see the first
    // client's refusal.
    ConfigClient other;
    other.take_channel();
    ASSERT_NE(client().write(
                  manage_packet(ZR_MANAGE_CACHE, storage_.id, kStorageRoute, 0, generation_ - 1)),
              0u);
    EXPECT_EQ(other.status_query(), ZR_STS_SUCCESS);
    EXPECT_EQ(client().status_query(), ZR_STS_INVALID_GENERATION_NUMBER);
}

TEST_F(CommandsTest, AChannelWorksOnAnyHandleAndAWriteAtZeroUsesItsChannelWord)
{
    Bytes request(ZR_READ_REQUEST_SIZE, 0);
    put32(request, kFunction, ZR_FN_READ);
    put32(request, kChannelId, client().channel());
    put32(request, kSubFunction, ZR_CFG_READ_CONFIG);
    // Offset 0 here is a write, so the simulator routes the request by the channel word inside it.
    ASSERT_EQ(client().transfer(true, request, 0), 0u);

    // The second handle never takes a channel, yet it can still read the first client's mailbox.
    ConfigClient second;
    Bytes reply(ZR_CONFIG_REPLY_SIZE, 0);
    ASSERT_EQ(second.transfer(false, reply, client().channel() * 512ull), 0u);
    EXPECT_EQ(u32(reply, kFunction), ZR_STS_SUCCESS);
    EXPECT_FALSE(walk(reply, false).empty());
}

TEST_F(CommandsTest, MisplacedTransfersAreRejected)
{
    Bytes buffer(1024, 0);
    // Offsets must be multiples of 512. For example, 100 is not.
    EXPECT_EQ(client().transfer(false, buffer, 100), ZR_WIN_ERROR_INVALID_PARAMETER)
        << "not a mailbox boundary";
    // Channels run from 1 to 255 (see config_reply_test), so offset 256 * 512 names no mailbox.
    EXPECT_EQ(client().transfer(false, buffer, 256 * 512ull), ZR_WIN_ERROR_INVALID_PARAMETER)
        << "no channel 256";
    Bytes no_channel = command_packet(ZR_FN_SHUTDOWN, 0, 0);
    // A write at offset 0 is routed by its channel word. command_packet leaves that word 0, which
    // no channel uses.
    EXPECT_EQ(client().transfer(true, no_channel, 0), ZR_WIN_ERROR_INVALID_PARAMETER)
        << "channel word 0";
}

}  // namespace
