// The service control manager of the OS view.
#include <fstream>

#include "support/sim_fixture.h"
#include "zrsim/os.h"
#include "zrsim/services.h"

namespace {

class ServicesTest : public SimMachineTest {
protected:
    struct Status {
        uint32_t error;
        uint32_t state;
        uint32_t wait_hint;
        bool operator==(const Status&) const = default;
    };
    static Status query(const char* name = "ZR_Service")
    {
        Status s{0, 0, 0};
        s.error = zrsim::os::service_query(name, &s.state, &s.wait_hint);
        return s;
    }
    static constexpr uint32_t kHint = zrsim::kServiceWaitHintMs;
};

TEST_F(ServicesTest, PresetsHaveTheSuitesService)
{
    const struct {
        const char* preset;
        uint32_t open;
        uint32_t state;
    } cases[] = {
        {"default", 0, ZR_SERVICE_RUNNING},
        {"showcase", 0, ZR_SERVICE_RUNNING},
        {"empty", 0, ZR_SERVICE_STOPPED},
        {"max", 0, ZR_SERVICE_STOPPED},
        {"nodriver", ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        use_preset(c.preset);
        EXPECT_EQ(zrsim::os::service_open("ZR_Service"), c.open);
        if (c.open == 0) {
            EXPECT_EQ(query(), (Status{0, c.state, 0}));
        }
    }
    use_preset("default");
    EXPECT_EQ(zrsim::os::service_open("zr_service"), 0u) << "names compare without regard to case";
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::Service* s = zrsim::find_service(m, "ZR_Service");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->start_type, ZR_SERVICE_AUTO_START);
}

TEST_F(ServicesTest, StopAndStartPassThroughTheirPendingStates)
{
    EXPECT_EQ(zrsim::os::service_stop("ZR_Service"), 0u);
    EXPECT_EQ(query(), (Status{0, ZR_SERVICE_STOP_PENDING, kHint}));
    EXPECT_EQ(query(), (Status{0, ZR_SERVICE_STOPPED, 0}));
    EXPECT_EQ(zrsim::os::service_stop("ZR_Service"), ZR_WIN_ERROR_SERVICE_NOT_ACTIVE);

    zrsim::service_set_pending("ZR_Service", 3);
    EXPECT_EQ(zrsim::os::service_start("ZR_Service"), 0u);
    EXPECT_EQ(zrsim::os::service_start("ZR_Service"), ZR_WIN_ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_EQ(zrsim::os::service_stop("ZR_Service"), ZR_WIN_ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(query(), (Status{0, ZR_SERVICE_START_PENDING, kHint})) << i;
    EXPECT_EQ(query(), (Status{0, ZR_SERVICE_RUNNING, 0}));
    EXPECT_EQ(zrsim::os::service_start("ZR_Service"), ZR_WIN_ERROR_SERVICE_ALREADY_RUNNING);

    zrsim::service_set_pending("ZR_Service", 0);
    EXPECT_EQ(zrsim::os::service_stop("ZR_Service"), 0u);
    EXPECT_EQ(query(), (Status{0, ZR_SERVICE_STOPPED, 0})) << "no pending queries: settled at once";
}

TEST_F(ServicesTest, CreateDeleteAndStartType)
{
    EXPECT_EQ(zrsim::os::service_create("ZR_SERVICE", "x", "C:\\x.exe", ZR_SERVICE_AUTO_START),
              ZR_WIN_ERROR_SERVICE_EXISTS);
    EXPECT_EQ(zrsim::os::service_create("Other", nullptr, "C:\\other.exe", ZR_SERVICE_DEMAND_START),
              0u);
    EXPECT_EQ(query("Other"), (Status{0, ZR_SERVICE_STOPPED, 0}));
    const zrsim::Machine m = zrsim::load_machine();
    const zrsim::Service* other = zrsim::find_service(m, "Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->display_name, "Other");
    EXPECT_EQ(other->executable, "C:\\other.exe");

    EXPECT_EQ(zrsim::os::service_set_start_type("Other", ZR_SERVICE_AUTO_START), 0u);
    EXPECT_EQ(zrsim::load_machine().services.back().start_type, ZR_SERVICE_AUTO_START);
    EXPECT_EQ(zrsim::os::service_set_start_type("Other", 77), ZR_WIN_ERROR_INVALID_PARAMETER);

    EXPECT_EQ(zrsim::os::service_delete("Other"), 0u);
    EXPECT_EQ(zrsim::os::service_delete("Other"), ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    for (const char* bad : {"", "a/b", "a\\b"}) {
        EXPECT_EQ(zrsim::os::service_create(bad, "", "x.exe", ZR_SERVICE_AUTO_START),
                  ZR_WIN_ERROR_INVALID_PARAMETER);
    }
}

TEST_F(ServicesTest, UnknownServicesAndMissingArguments)
{
    const char* ghost = "Ghost";
    EXPECT_EQ(zrsim::os::service_open(ghost), ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(query(ghost).error, ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(zrsim::os::service_start(ghost), ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(zrsim::os::service_stop(ghost), ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(zrsim::os::service_set_start_type(ghost, ZR_SERVICE_AUTO_START),
              ZR_WIN_ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(zrsim::os::service_open(nullptr), ZR_WIN_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(zrsim::os::service_query("ZR_Service", nullptr, nullptr),
              ZR_WIN_ERROR_INVALID_PARAMETER);
}

TEST_F(ServicesTest, OnlyChangesAreSaved)
{
    // The lock file's first 8 bytes count the saves of the machine.
    const auto saves = [this] {
        std::ifstream lock(state_dir() + "/lock", std::ios::binary);
        uint64_t count = 0;
        lock.read(reinterpret_cast<char*>(&count), sizeof count);
        return count;
    };
    const uint64_t before = saves();
    query();
    EXPECT_EQ(zrsim::os::service_open("ZR_Service"), 0u);
    EXPECT_EQ(zrsim::os::service_start("ZR_Service"), ZR_WIN_ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_EQ(saves(), before);
    EXPECT_EQ(zrsim::os::service_stop("ZR_Service"), 0u);
    EXPECT_EQ(saves(), before + 1);
    query();
    EXPECT_EQ(saves(), before + 2) << "a pending state counts its queries";
}

TEST_F(ServicesTest, AdministrationOfServices)
{
    zrsim::service_set_state("ZR_Service", ZR_SERVICE_STOP_PENDING);
    const zrsim::Machine m = zrsim::load_machine();
    EXPECT_EQ(m.services.at(0).state, ZR_SERVICE_STOP_PENDING);
    EXPECT_EQ(m.services.at(0).pending_left, 1u);
    EXPECT_THROW(zrsim::service_set_state("Ghost", ZR_SERVICE_RUNNING), zrsim::Error);
    EXPECT_THROW(zrsim::service_install(m.services.at(0)), zrsim::Error);
    zrsim::service_remove("ZR_Service");
    EXPECT_TRUE(zrsim::load_machine().services.empty());
    EXPECT_THROW(zrsim::service_remove("ZR_Service"), zrsim::Error);
}

}  // namespace
