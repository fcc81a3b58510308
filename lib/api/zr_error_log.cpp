// Forwarding one driver event to the system event log. The driver owns the
// event source, so the event goes to it as a device control request on its
// configuration device. This lives with the operations rather than in the
// transport because the event's severity comes from the message table,
// which the transport layer below cannot see.
#include "api/zr_error_log.h"

#include "api/zr_api.h"
#include "platform/zr_platform.h"
#include "transport/zr_bytes.h"
#include "transport/zrtl.h"

namespace {

constexpr char kConfigDevice[] = "\\\\.\\ZRConfig0";
constexpr uint32_t kDone = 1;
constexpr uint32_t kFailed = 3;

// The request, input and output of the control alike.
constexpr uint32_t kRequestSize = 44;
constexpr size_t kRequestCode = 0;
constexpr size_t kRequestCodeAgain = 4;
constexpr size_t kRequestCount = 8;
constexpr size_t kRequestParameters = 12;

// Severity and facility of the event code, by kind (index).
constexpr uint32_t kSeverityOfKind[] = {0,          0x41E00000, 0x41E00000,
                                        0x81E00000, 0xC1E00000, 0xC1E00000};

class OpenDevice {
public:
    OpenDevice()
        : handle_(ZRPF_Open(kConfigDevice, ZRPF_SHARE_NONE, ZRPF_OPEN_EXISTING, ZRPF_FLAG_NONE,
                            &error_))
    {
    }
    ~OpenDevice()
    {
        if (handle_)
            ZRPF_Close(handle_);
    }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    ZRPF_HANDLE handle() const { return handle_; }
    uint32_t error() const { return error_; }

private:
    uint32_t error_ = 0;
    ZRPF_HANDLE handle_;
};

// The event's English text, for the system log of a platform that keeps
// one of its own.
void report_to_platform(const ZR_MessageRows& table, const ZR_MessageRow& row,
                        const uint32_t (&parameters)[ZR_MESSAGE_PARAMETERS])
{
    ZR_MessageEvent event{row.Number, {}, 0};
    for (size_t i = 0; i < ZR_MESSAGE_PARAMETERS; ++i)
        event.Parameters[i] = parameters[i];
    ZR_RenderedMessage rendered;
    ZR_RenderMessageWith(table, event, rendered);
    char text[4 * ZR_MESSAGE_TEXT_MAX + 1];
    ZR_ApiUtf16ToUtf8(rendered.Text, text, sizeof text);
    ZRPF_ReportSystemEvent(row.Kind, row.Number, text);
}

}  // namespace

uint32_t ZR_WriteErrorLogWith(const ZR_MessageRows& table, uint32_t number,
                              const uint32_t (&parameters)[ZR_MESSAGE_PARAMETERS])
{
    ZRTL_LockGuard lock;
    OpenDevice device;
    if (!device.handle()) {
        ZRTL_Message("Error: CreatFile Failed : %u\n", device.error());
        return kFailed;
    }
    const ZR_MessageRow* row = ZR_FindMessageRow(table, number);
    if (!row) {
        ZRTL_Message("Couldn't translate message number %u\n", number);
        return kFailed;
    }
    if (row->Kind < ZR_MSG_KIND_VERBOSE || row->Kind > ZR_MSG_KIND_LOG) {
        ZRTL_Message("Couldn't translate priority %u\n", static_cast<unsigned>(row->Kind));
        return kFailed;
    }
    const uint32_t code = kSeverityOfKind[row->Kind] + (number & 0xFFFF);
    void* request = ZRTL_AllocFunc(kRequestSize, "ZRTL_WriteErrorLog");
    if (!request) {
        ZRTL_Message("Couldn't allocate %u bytes for error mesage.\n", kRequestSize);
        return kFailed;
    }
    ZR_ByteWriter fields(request, kRequestSize);
    fields.put_u32(kRequestCode, code);
    fields.put_u32(kRequestCodeAgain, code);
    fields.put_u32(kRequestCount, ZR_MESSAGE_PARAMETERS);
    for (size_t i = 0; i < ZR_MESSAGE_PARAMETERS; ++i)
        fields.put_u32(kRequestParameters + 4 * i, parameters[i]);
    uint32_t returned = 0;
    const uint32_t error = ZRPF_DeviceControl(device.handle(), ZR_IOCTL_ERROR_LOG, request,
                                              kRequestSize, request, kRequestSize, &returned);
    ZRTL_Free(request);
    if (error != ZR_WIN_ERROR_SUCCESS) {
        ZRTL_Message("Error log:0x%x\n", error);
        return kFailed;
    }
    report_to_platform(table, *row, parameters);
    return kDone;
}

uint32_t ZRTL_WriteErrorLog(uint32_t number, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                            uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8)
{
    const uint32_t parameters[ZR_MESSAGE_PARAMETERS] = {p1, p2, p3, p4, p5, p6, p7, p8};
    return ZR_WriteErrorLogWith(ZR_LibraryMessageRows(), number, parameters);
}
