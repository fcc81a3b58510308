// The public header as a C front end reads it, and where the library's
// messages go.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "api/zr_api.h"
#include "cli_capture.h"
#include "transport/zrtl.h"

extern "C" {
size_t public_api_c_entry_count(void);
int public_api_c_entries_resolved(void);
size_t public_api_c_snapshot_size(void);
size_t public_api_c_sep_table_offset(void);
const char* public_api_c_status_name(uint32_t status);
void public_api_c_collect_messages(void);
const char* public_api_c_messages(void);
size_t public_api_c_pass_through_length_offset(void);
size_t public_api_c_pass_through_completion_offset(void);
}

namespace {

// Leaves the default sink behind whatever a test set.
class MessageSink : public ::testing::Test {
protected:
    void TearDown() override { ZRTL_SetMessageSink(nullptr, nullptr); }
};

const char kDumpHeading[] = "\n\n***** ZRTL_Alloc() allocations\n";

}  // namespace

TEST(PublicApi, CReadsTheSameRecordsAndCallsEveryEntry)
{
    EXPECT_EQ(public_api_c_snapshot_size(), sizeof(ZR_ConfigInfo));
    EXPECT_EQ(public_api_c_sep_table_offset(), offsetof(ZR_ConfigInfo, Seps));
    EXPECT_GT(public_api_c_entry_count(), 0u);
    EXPECT_TRUE(public_api_c_entries_resolved());
    EXPECT_STREQ(public_api_c_status_name(ZR_STS_BUFFER_TOO_SMALL), "ZR_STS_BUFFER_TOO_SMALL");
}

// A SCSI descriptor's length is its 26th word and an NVMe completion lands
// in words 10 to 13, counting the kind as word 0, for C callers as for C++.
TEST(PublicApi, CLaysOutThePassThroughDescriptorByWords)
{
    EXPECT_EQ(public_api_c_pass_through_length_offset(), 25u * 4);
    EXPECT_EQ(public_api_c_pass_through_completion_offset(), 10u * 4);
    EXPECT_EQ(offsetof(ZR_PassThroughDescriptor, Nvme.Command[9]), 10u * 4);
    EXPECT_EQ(sizeof(ZR_PassThroughDescriptor), 104u);
}

TEST_F(MessageSink, ByDefaultMessagesGoToStandardOutput)
{
    testing::internal::CaptureStdout();
    ZRTL_Dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(kDumpHeading, 0), 0u);
}

TEST_F(MessageSink, ASinkSetFromCReceivesWholeMessagesAndNothingIsPrinted)
{
    void* block = ZRTL_AllocFunc(24, "MessageSinkTest");
    ASSERT_NE(block, nullptr);
    public_api_c_collect_messages();
    testing::internal::CaptureStdout();
    ZRTL_Dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string messages = public_api_c_messages();
    EXPECT_EQ(messages.rfind(kDumpHeading, 0), 0u);
    EXPECT_NE(messages.find(":24 from MessageSinkTest\n"), std::string::npos);
    ZRTL_Free(block);
}

TEST_F(MessageSink, ANullSinkRestoresStandardOutput)
{
    public_api_c_collect_messages();
    ZRTL_SetMessageSink(nullptr, nullptr);
    testing::internal::CaptureStdout();
    ZRTL_Dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(kDumpHeading, 0), 0u);
    EXPECT_STREQ(public_api_c_messages(), "");
}

// zradm's sink prints through cli_print, so library messages and the tool's
// own texts reach the same outputs in the order they were written.
TEST_F(MessageSink, ZradmsPrinterKeepsTheOrderOfLibraryAndToolTexts)
{
    Capture capture;
    ZRTL_SetMessageSink(cli_message_sink, nullptr);
    cli_print("before\n");
    ZRTL_Dump();
    cli_print("after\n");
    const std::string text = capture.text();
    EXPECT_EQ(text.rfind(std::string("before\n") + kDumpHeading, 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 6), "after\n");
}

// Whatever the text, a library message ends its line, so one printed in the
// middle of a listing never runs into the row after it.
TEST_F(MessageSink, EveryMessageEndsItsLine)
{
    std::string received;
    ZRTL_SetMessageSink(
        [](void* context, const char* text) {
            static_cast<std::string*>(context)->append(text).append("|");
        },
        &received);
    const std::string long_text(600, 'x');
    ZRTL_Message("Error on IOCTL_SCSI_GET_INQUIRY_DATA\n %d", 0);
    ZRTL_Message("Invalid Handle\n");
    ZRTL_Message("%s", long_text.c_str());
    ZRTL_Message("%s", "");
    EXPECT_EQ(received, "Error on IOCTL_SCSI_GET_INQUIRY_DATA\n 0\n|Invalid Handle\n|" +
                            std::string(510, 'x') + "\n|");
}
