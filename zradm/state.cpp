/*
 * Keeps the run's state and its configuration snapshot in function-local statics, so each is built
 * on first call and shared by every caller afterwards. zradm_read_config fills the snapshot from
 * whichever core zradm_current_core selects, and zradm_read_config_for_command wraps that read in
 * the platform's transfer-error tracking so a failure leaves one reason line on the error output.
 */
#include "zradm/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/zr_api.h"
#include "platform/zr_platform.h"
#include "zradm/cli_print.h"

ZradmState& zradm_state()
{
    // CurrentCore starts at 0, but with CoreCount 0 zradm_current_core still returns null until
    // cores are recorded.
    static ZradmState state{{}, 0, {}, 0, 0};
    return state;
}

void zradm_copy_arguments(int argc, char** argv)
{
    ZradmState& s = zradm_state();
    // A negative argc counts as zero; slots past n are set to null.
    int n = argc < 0 ? 0 : argc;
    if (n > ZRADM_ARGUMENT_SLOTS)
        n = ZRADM_ARGUMENT_SLOTS;
    for (int i = 0; i < ZRADM_ARGUMENT_SLOTS; ++i)
        s.Arguments[i] = i < n ? argv[i] : nullptr;
    s.ArgumentCount = n;
}

ZR_ConfigInfo* zradm_config()
{
    static ZR_ConfigInfo* config =
        static_cast<ZR_ConfigInfo*>(std::calloc(1, sizeof(ZR_ConfigInfo)));
    if (!config)
        std::abort();
    return config;
}

const ZR_CoreInstance* zradm_current_core()
{
    const ZradmState& s = zradm_state();
    if (s.CurrentCore == ZRADM_NO_CORE || s.CurrentCore >= s.CoreCount)
        return nullptr;
    return &s.Cores[s.CurrentCore];
}

int zradm_read_config(bool os_names)
{
    ZR_ConfigInfo* config = zradm_config();
    const ZR_CoreInstance* core = zradm_current_core();
    if (!core) {
        std::memset(config, 0, sizeof *config);
        return 0;
    }
    if (ZR_ApiParseCoreConfig(core, config, 0, os_names ? 1 : 0) != 1)
        return 0;
    return 1;
}

void zradm_read_config_for_command()
{
    // Clearing first makes the error read afterwards belong to this read alone.
    ZRTL_ClearTransferError();
    const bool read = zradm_read_config() == 1;
    const uint32_t error = ZRTL_LastTransferError();
    if (read && error == ZR_WIN_ERROR_SUCCESS)
        return;
    char fallback[96];
    std::snprintf(fallback, sizeof fallback,
                  "cannot read the controller's configuration (error %u)",
                  static_cast<unsigned>(error));
    // With no transfer error the message carries no code; otherwise the code is included.
    zradm_report_unreachable(
        error == ZR_WIN_ERROR_SUCCESS ? "cannot read the controller's configuration" : fallback);
}

void zradm_report_unreachable(const char* fallback)
{
    char reason[512];
    if (ZRPF_DeviceUnavailableReason(reason, sizeof reason) > 0)
        cli_print_error("%s", reason);
    else if (fallback)
        cli_print_error("%s", fallback);
}
