// zradm: program entry and top-level dispatch.
#include <cstdint>
#include <cstring>

#include "api/zr_api.h"
#include "zradm/cli_print.h"
#include "zradm/commands.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"
#include "zradm/state.h"

namespace {

int run(int argc, char** argv)
{
    // Nothing may reach the console before the administrator check.
    if (!ZRTL_IsElevated()) {
        cli_print("Error: zradm must be run as administrator");
        return 1;
    }
    // The program name counts as an argument.
    if (argc > ZRADM_MAX_ARGUMENTS) {
        cli_print("Error: Maximum number of command arguments to zradm is %d.\n",
                  ZRADM_MAX_ARGUMENTS);
        return 1;
    }
    zradm_copy_arguments(argc, argv);
    ZradmState& state = zradm_state();
    char** args = state.Arguments;

    cli_init();
    cli_print("\n\n");

    // Two words or fewer can name no command with options: general help.
    if (argc <= 2 || std::strcmp(args[1], "-?") == 0 || std::strcmp(args[1], "--help") == 0) {
        print_help_page(kGeneralHelp);
        return 1;
    }

    uint32_t found = 0;
    const uint32_t status =
        ZR_ApiGetCoreInstances(state.Cores, ZRADM_CORE_SLOTS * sizeof(ZR_CoreInstance), &found);
    if (status != ZR_STS_SUCCESS) {
        cli_print("error reading from controller(s)\n");
        zradm_report_unreachable(nullptr);
        return 1;
    }
    state.CoreCount = found;
    if (found == 0) {
        cli_print("%s: no controllers found\n", "main");
        zradm_report_unreachable(nullptr);
        return 1;
    }

    // A failed snapshot read is left to the command, which reads again.
    // Every command reads it anew at its start, so the OS disks of the arrays
    // (a probe of every drive) are looked up there only.
    if (state.CurrentCore != ZRADM_NO_CORE)
        zradm_read_config(false);

    clear_duplicate_flags();
    const CommandEntry* command = find_command(lookup_option(kTopLevelTable, args[1]));

    // Words without a command of their own (--copy) end like an unknown word.
    if (!command || !command->Execute) {
        cli_print("unknown top level command, use  -? for help\n");
        return 1;
    }
    const int result = run_command(*command, argc, args);

    // A log copy that failed to write fails the run.
    cli_close_log();
    if (cli_log_error())
        return 1;
    return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    ZRTL_SetMessageSink(cli_message_sink, nullptr);
    const int status = run(argc, argv);
    // Listings are read by scripts: one that did not arrive whole fails the run.
    if (!cli_close_console()) {
        cli_print_error("cannot write standard output");
        return 1;
    }
    return status;
}
