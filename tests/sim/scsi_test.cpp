// The SCSI side of the OS view: port inquiry data and the physical drives.
#include "sim/sim_client.h"
#include "support/sim_fixture.h"

using namespace simtest;

namespace {

class ScsiTest : public SimMachineTest {
protected:
    struct InquiryRecord {
        uint8_t path;
        uint8_t target;
        std::string vendor_product;  // 24 characters from INQUIRY byte 8
    };

    // Walks a port's SCSI_ADAPTER_BUS_INFO reply the way a port scan does.
    static std::vector<InquiryRecord> walk_port(const Bytes& data)
    {
        std::vector<InquiryRecord> records;
        const uint8_t buses = data.at(0);
        for (uint8_t b = 0; b < buses; ++b) {
            uint32_t at = u32(data, 4 + 8 * b + 4);
            while (at != 0 && at < data.size()) {
                records.push_back({data.at(at), data.at(at + 1), text(data, at + 12 + 8, 24)});
                at = u32(data, at + 8);
            }
        }
        return records;
    }

    static std::optional<Bytes> port_inquiry(int port, uint32_t* error = nullptr)
    {
        Device dev("\\\\.\\Scsi" + std::to_string(port) + ":");
        if (!dev.ok())
            return std::nullopt;
        Bytes out(ZR_SCSI_INQUIRY_DATA_BUFFER, 0);
        uint32_t returned = 0;
        const uint32_t rc =
            zrsim::os::device_control(dev.handle(), ZR_IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0,
                                      out.data(), static_cast<uint32_t>(out.size()), &returned);
        if (error)
            *error = rc;
        if (rc != 0)
            return Bytes();
        EXPECT_LE(returned, out.size());
        return out;
    }

    static std::vector<int> ports_with_config_device()
    {
        std::vector<int> found;
        for (int port = 16; port >= 0; --port) {
            const auto data = port_inquiry(port);
            if (!data)
                continue;
            for (const InquiryRecord& r : walk_port(*data)) {
                if (r.vendor_product.substr(0, 21) == ZR_CONFIG_INQUIRY_TEXT)
                    found.push_back(port);
            }
        }
        return found;
    }

    struct Probe {
        uint32_t rc;
        uint8_t scsi_status;
        std::string data;
    };
    // The array identification INQUIRY, laid out as a 64-bit pass-through.
    static Probe probe(Device& drive, uint8_t page = ZR_VPD_ARRAY_PAGE,
                       uint64_t data_offset = ZR_SPT_SIZE)
    {
        Bytes buf(256 + ZR_SPT_SIZE, 0);
        buf[ZR_SPT_LENGTH] = ZR_SPT_SIZE;
        buf[ZR_SPT_CDB_LENGTH] = 6;
        buf[ZR_SPT_DATA_IN] = ZR_SCSI_IOCTL_DATA_IN;
        put32(buf, ZR_SPT_DATA_LENGTH, ZR_VPD_ARRAY_LENGTH);
        put32(buf, ZR_SPT_TIMEOUT, 5);
        put32(buf, ZR_SPT_DATA_OFFSET, static_cast<uint32_t>(data_offset));
        put32(buf, ZR_SPT_DATA_OFFSET + 4, static_cast<uint32_t>(data_offset >> 32));
        const uint8_t cdb[6] = {0x12, 0x01, page, 0, static_cast<uint8_t>(ZR_VPD_ARRAY_LENGTH), 0};
        std::copy(cdb, cdb + 6, buf.begin() + ZR_SPT_CDB);
        uint32_t returned = 0;
        const uint32_t rc =
            zrsim::os::device_control(drive.handle(), ZR_IOCTL_SCSI_PASS_THROUGH, buf.data(),
                                      static_cast<uint32_t>(buf.size()), buf.data(),
                                      static_cast<uint32_t>(buf.size()), &returned);
        Probe p{rc, buf[ZR_SPT_SCSI_STATUS], {}};
        if (rc == 0 && data_offset == ZR_SPT_SIZE)
            p.data = text(buf, ZR_SPT_SIZE, u32(buf, ZR_SPT_DATA_LENGTH));
        return p;
    }
};

TEST_F(ScsiTest, OnlyTheRaidPortCarriesTheConfigurationDevice)
{
    EXPECT_EQ(ports_with_config_device(), std::vector<int>{1});
    const auto records = walk_port(*port_inquiry(1));
    ASSERT_EQ(records.size(), 1u + 3 + 2) << "config device, three arrays, two pass-through disks";
    EXPECT_EQ(records[0].path, 0);
    EXPECT_EQ(records[0].target, 0);
    const auto onboard = walk_port(*port_inquiry(0));
    ASSERT_EQ(onboard.size(), 1u) << "the optical drive";
    for (int port : {2, 3, 16})
        EXPECT_FALSE(port_inquiry(port)) << port;
}

TEST_F(ScsiTest, ArrayDrivesNameTheirArrayOnPageD7)
{
    struct Case {
        int drive;
        bool array;
        uint16_t route;
    };
    const Case cases[] = {{0, true, 1}, {1, true, 2}, {2, true, 3}, {3, false, 6}, {4, false, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        Device drive("\\\\.\\PhysicalDrive" + std::to_string(c.drive));
        ASSERT_TRUE(drive.ok());
        Bytes address(ZR_SCSI_ADDRESS_SIZE, 0);
        uint32_t returned = 0;
        ASSERT_EQ(zrsim::os::device_control(drive.handle(), ZR_IOCTL_SCSI_GET_ADDRESS, nullptr, 0,
                                            address.data(), ZR_SCSI_ADDRESS_SIZE, &returned),
                  0u);
        EXPECT_EQ(u32(address, ZR_SCSI_ADDRESS_LENGTH), ZR_SCSI_ADDRESS_SIZE);
        EXPECT_EQ(address[ZR_SCSI_ADDRESS_PORT], 1);
        const Probe p = probe(drive);
        EXPECT_EQ(p.rc, 0u);
        if (c.array) {
            EXPECT_EQ(p.scsi_status, ZR_SCSI_STATUS_GOOD);
            EXPECT_EQ(p.data, std::string(ZR_ARRAY_VPD_TEXT) + std::to_string(c.route));
        } else {
            EXPECT_EQ(p.scsi_status, ZR_SCSI_STATUS_CHECK_CONDITION);
            EXPECT_EQ(p.data, "");
        }
    }
    uint32_t error = 0;
    EXPECT_EQ(zrsim::os::open_device("\\\\.\\physicaldrive5", &error), nullptr);
    EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(zrsim::os::open_device("\\\\.\\physicaldrive48", &error), nullptr);
}

TEST_F(ScsiTest, DrivesRefuseWhatTheyDoNotKnow)
{
    Device drive("\\\\.\\physicaldrive1");
    EXPECT_EQ(probe(drive, 0x80).scsi_status, ZR_SCSI_STATUS_CHECK_CONDITION) << "another VPD page";
    EXPECT_EQ(probe(drive, ZR_VPD_ARRAY_PAGE, 300).rc, ZR_WIN_ERROR_INVALID_PARAMETER)
        << "data past the buffer";
    Bytes buffer(512, 0);
    EXPECT_EQ(drive.transfer(false, buffer, 0), ZR_WIN_ERROR_INVALID_FUNCTION);
    uint32_t returned = 0;
    EXPECT_EQ(zrsim::os::device_control(drive.handle(), 0x12345678, nullptr, 0, buffer.data(), 512,
                                        &returned),
              ZR_WIN_ERROR_INVALID_FUNCTION);
    ConfigClient config;
    EXPECT_EQ(zrsim::os::device_control(config.handle(), ZR_IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0,
                                        buffer.data(), 512, &returned),
              ZR_WIN_ERROR_INVALID_FUNCTION);
}

TEST_F(ScsiTest, HiddenArraysPresentNoDrive)
{
    constexpr uint16_t kScratchRoute = 3;
    zrsim::Machine m = zrsim::load_machine();
    const zrsim::Array* scratch = zrsim::find_array(m.current, kScratchRoute);
    ASSERT_NE(scratch, nullptr);
    ASSERT_EQ(scratch->device_name, "Scratch");
    ConfigClient client;
    client.take_channel();
    ASSERT_EQ(client.write(manage_packet(ZR_MANAGE_ATTRIBUTES, scratch->id, kScratchRoute,
                                         ZR_LD_ATTR_NO_OS_NAME, 0)),
              0u);
    for (int i = 0; i < 48; ++i) {
        Device drive("\\\\.\\physicaldrive" + std::to_string(i));
        if (drive.ok()) {
            EXPECT_NE(probe(drive).data,
                      std::string(ZR_ARRAY_VPD_TEXT) + std::to_string(kScratchRoute))
                << i;
        }
    }
}

TEST_F(ScsiTest, WithoutTheDriverDisksArePlainDrives)
{
    use_preset("nodriver");
    uint32_t error = 0;
    EXPECT_EQ(zrsim::os::open_device("\\\\.\\ZRConfig0", &error), nullptr);
    EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(ports_with_config_device().empty());
    for (int i = 0; i < 12; ++i) {
        Device drive("\\\\.\\physicaldrive" + std::to_string(i));
        ASSERT_TRUE(drive.ok()) << i;
        EXPECT_EQ(probe(drive).scsi_status, ZR_SCSI_STATUS_CHECK_CONDITION);
    }
    EXPECT_FALSE(Device("\\\\.\\physicaldrive12").ok());
}

TEST_F(ScsiTest, MaxPresetKeepsTheConfigurationDeviceInTheInquiryBuffer)
{
    use_preset("max");
    const auto records = walk_port(*port_inquiry(1));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].vendor_product.substr(0, 21), ZR_CONFIG_INQUIRY_TEXT);
    const size_t arrays = zrsim::load_machine().current.arrays.size();
    ASSERT_LT(arrays, 48u);
    // Arrays are numbered from 1 and drives from 0, so the last array is the
    // drive one below its number.
    Device last_array("\\\\.\\physicaldrive" + std::to_string(arrays - 1));
    EXPECT_EQ(probe(last_array).data, std::string(ZR_ARRAY_VPD_TEXT) + std::to_string(arrays));
    Device last("\\\\.\\physicaldrive47");
    ASSERT_TRUE(last.ok()) << "free disks fill the remaining drive numbers";
    EXPECT_EQ(probe(last).scsi_status, ZR_SCSI_STATUS_CHECK_CONDITION);
}

TEST_F(ScsiTest, InquiryFaultMakesThePortRefuseThenRecover)
{
    zrsim::FaultRule rule;
    rule.kind = zrsim::FaultKind::ScsiInquiry;
    rule.count = 2;
    add_fault(rule);
    uint32_t error = 0;
    EXPECT_TRUE(port_inquiry(1, &error));
    EXPECT_NE(error, 0u);
    port_inquiry(1, &error);
    EXPECT_NE(error, 0u);
    port_inquiry(1, &error);
    EXPECT_EQ(error, 0u);
}

TEST_F(ScsiTest, UnknownDeviceNamesDoNotOpen)
{
    for (const char* name : {"\\\\.\\ZRConfig1", "\\\\.\\Device2_5", "C:\\file.bin", "\\\\.\\Scsi1",
                             "\\\\.\\Scsi-1:", "\\\\.\\physicaldrive", "\\\\.\\physicaldrive1x",
                             "\\\\.\\physicaldrive-1", "\\\\.\\physicaldrive+1"}) {
        uint32_t error = 0;
        EXPECT_EQ(zrsim::os::open_device(name, &error), nullptr) << name;
        EXPECT_EQ(error, ZR_WIN_ERROR_FILE_NOT_FOUND) << name;
    }
}

}  // namespace
