// zradm: program entry and top-level dispatch, steps 1 to 12.
#include <cstdint>
#include <cstring>

#include "api/zr_api.h"
#include "zradm/cli_print.h"
#include "zradm/commands.h"
#include "zradm/help.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"
#include "zradm/state.h"

int main(int argc, char** argv)
{
    ZRTL_SetMessageSink(cli_message_sink, nullptr);
    // 1. Administrator check; nothing is printed before this message.
    if (!ZRTL_IsElevated()) {
        cli_print("Error: zradm must be run as administrator");
        return 1;
    }
    // 2. Argument count (the program name counts).
    if (argc > ZRADM_MAX_ARGUMENTS) {
        cli_print("Error: Maximum number of command arguments to zradm is %d.\n", ZRADM_MAX_ARGUMENTS);
        return 1;
    }
    // 3. The argument copy.
    zradm_copy_arguments(argc, argv);
    ZradmState& state = zradm_state();
    char** args = state.Arguments;

    // 4. Line buffering, then two empty lines.
    cli_init();
    cli_print("\n\n");

    // 5. General help.
    if (argc <= 2 || std::strcmp(args[1], "-?") == 0 || std::strcmp(args[1], "--help") == 0) {
        print_help_page(kGeneralHelp);
        return 1;
    }

    // 6-8. Core discovery.
    uint32_t found = 0;
    const uint32_t status =
        ZR_ApiGetCoreInstances(state.Cores, ZRADM_CORE_SLOTS * sizeof(ZR_CoreInstance), &found);
    if (status != ZR_STS_SUCCESS) {
        cli_print("error reading from controller(s)\n");
        return 1;
    }
    state.CoreCount = found;
    if (found == 0) {
        cli_print("%s: no controllers found\n", "main");
        return 1;
    }

    // 9. The snapshot; a failure is left to the command, which reads again.
    // Every command reads it anew at its start, so the OS disks of the arrays
    // (a probe of every drive) are looked up there only.
    if (state.CurrentCore != ZRADM_NO_CORE)
        zradm_read_config(false);

    // 10. The command word.
    clear_duplicate_flags();
    const CommandEntry* command = find_command(lookup_option(kTopLevelTable, args[1]));

    // 11. Dispatch; the words without a command of their own (--copy) end
    // like an unknown word.
    if (!command || !command->Execute) {
        cli_print("unknown top level command, use  -? for help\n");
        return 1;
    }
    const int result = run_command(*command, argc, args);

    // 12. Exit status.
    cli_close_log();
    if (cli_log_error())
        return 1;
    return result ? 0 : 1;
}
