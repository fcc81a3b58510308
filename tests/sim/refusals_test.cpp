// How the driver's own refusals reach the caller: a refused command, or a
// refused create-information reply, completes its transfer with the
// platform's general failure code, and the status query tells why.
#include <functional>

#include "sim/create_client.h"
#include "support/sim_fixture.h"

using namespace simtest;

namespace {

constexpr uint16_t kStorageRoute = 2;

class RefusalsTest : public SimMachineTest {
protected:
    void SetUp() override
    {
        SimMachineTest::SetUp();
        client_.emplace();
        ASSERT_TRUE(client_->ok());
        client_->take_channel();
        generation_ = reply_generation(client_->config());
        zrsim::Machine m = zrsim::load_machine();
        storage_id_ = zrsim::find_array(m.current, kStorageRoute)->id;
    }
    ConfigClient& client() { return *client_; }

    std::optional<ConfigClient> client_;
    uint64_t generation_ = 0;
    uint64_t storage_id_ = 0;
};

TEST_F(RefusalsTest, ARefusedCommandCompletesWithTheGeneralFailureCode)
{
    struct Case {
        const char* what;
        uint32_t status;
        std::function<Bytes()> packet;
    };
    const Case cases[] = {
        {"stale generation", ZR_STS_INVALID_GENERATION_NUMBER,
         [&] {
             return manage_packet(ZR_MANAGE_PRIORITY, storage_id_, kStorageRoute, 20,
                                  generation_ - 1);
         }},
        {"unknown array", ZR_STS_LOGICAL_DEVICE_NOT_FOUND,
         [&] {
             return manage_packet(ZR_MANAGE_PRIORITY, storage_id_ ^ 1, kStorageRoute, 20,
                                  generation_);
         }},
        {"unknown function", ZR_STS_BAD_CONFIG_FUNCTION,
         [&] { return command_packet(99, 0, generation_); }},
        {"create of a shape the layout cannot take", ZR_STS_INVALID_DEVICE_LIST,
         [] {
             NewArray parity;
             parity.layout = ZR_LD_TYPE_PARITY;
             parity.elements = {6, 7};
             return create_packet(parity);
         }},
        {"create over a disk of an array", ZR_STS_NO_SPACE_AVAILABLE,
         [] {
             NewArray mirror;
             mirror.elements = {0, 1};
             return create_packet(mirror);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(client().write(c.packet()), ZR_WIN_ERROR_GEN_FAILURE);
        EXPECT_EQ(client().status_query(), c.status);
        EXPECT_EQ(zrsim::load_machine().generation, generation_) << "a refusal changes nothing";
    }
    // The same channel's next accepted command completes with 0.
    EXPECT_EQ(client().write(
                  manage_packet(ZR_MANAGE_PRIORITY, storage_id_, kStorageRoute, 20, generation_)),
              0u);
}

TEST_F(RefusalsTest, ARefusedCreateInformationReplyFailsWithTheGeneralFailureCode)
{
    use_preset("empty");
    ConfigClient fresh;
    ASSERT_NE(fresh.take_channel(), 0u);
    NewArray parity;
    parity.layout = ZR_LD_TYPE_PARITY;
    parity.elements = {6, 7};
    const CreateInfo refused = create_info(fresh, parity);
    EXPECT_EQ(refused.read_completion, ZR_WIN_ERROR_GEN_FAILURE);
    EXPECT_EQ(fresh.status_query(), ZR_STS_INVALID_DEVICE_LIST);

    NewArray mirror;
    mirror.elements = {6, 7};
    const CreateInfo answered = create_info(fresh, mirror);
    EXPECT_EQ(answered.read_completion, 0u);
    EXPECT_EQ(answered.function, ZR_STS_SUCCESS);
}

}  // namespace
