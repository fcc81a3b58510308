#include "zradm/commands.h"

#include <cstring>

#include "zradm/array_requests.h"
#include "zradm/cli_print.h"
#include "zradm/create.h"
#include "zradm/create_request.h"
#include "zradm/follow_request.h"
#include "zradm/manage_request.h"
#include "zradm/option_tables.h"
#include "zradm/query.h"
#include "zradm/state.h"

namespace {

constexpr CommandRow kCommands[] = {
    {TOP_MANAGE, handle_manage, true, true},
    {TOP_CREATE, handle_create, false, true},
    {TOP_DELETE, handle_delete, false, true},
    {TOP_TRANSFORM, handle_transform, false, true},
    {TOP_SPLIT, handle_split, false, true},
    {TOP_FOLLOW, handle_follow, false, true},
    // Create-copy clears the flags itself.
    {TOP_CREATE_COPY, handle_create_copy, false, false},
};

}  // namespace

const CommandRow* find_command(int32_t id)
{
    for (const CommandRow& row : kCommands)
        if (row.Id == id)
            return &row;
    return nullptr;
}

int command_not_available()
{
    cli_print("zradm: this command is not available yet\n");
    return 0;
}

// Help needs no configuration, so the handlers read it only for a real
// command line.
int handle_manage(int count, char** args)
{
    // The manage parse re-reads the configuration; its help needs none.
    if (count >= 2 && !is_help_request(count - 1, args + 1))
        zradm_read_config();
    ManageRequest request;
    bool help = false;
    if (!parse_manage(count, args, *zradm_config(), &request, &help))
        return 0;
    if (help)
        return 1;
    if (request.Command == M_NONE || request.Command == M_TIER_HOT_INFO) {
        print_manage_table();
        return 1;
    }
    if (request.Command == M_QUERY)
        return handle_query(request);
    // The manage actions, SMART and flash come with later work.
    return command_not_available();
}

int handle_create(int count, char** args)
{
    if (!is_help_request(count, args))
        zradm_read_config();
    CreateRequest request;
    bool help = false;
    if (!parse_create(count, args, *zradm_config(), &request, &help))
        return 0;
    if (help)
        return 1;
    return run_create(*zradm_config(), request);
}

int handle_create_copy(int count, char** args)
{
    if (!is_help_request(count, args))
        zradm_read_config();
    CreateRequest request;
    bool help = false;
    if (!parse_create_copy(count, args, *zradm_config(), &request, &help))
        return 0;
    if (help)
        return 1;
    return command_not_available();
}

int handle_delete(int count, char** args)
{
    if (!is_help_request(count, args))
        zradm_read_config();
    DeleteRequest request;
    bool help = false;
    if (!parse_delete(count, args, *zradm_config(), &request, &help))
        return 0;
    if (help)
        return 0;  // the delete help exits with status 1
    return command_not_available();
}

int handle_transform(int count, char** args)
{
    if (!is_help_request(count, args))
        zradm_read_config();
    TransformRequest request;
    bool help = false;
    if (!parse_transform(count, args, *zradm_config(), &request, &help))
        return 0;
    if (help)
        return 0;  // the transform help exits with status 1
    return command_not_available();
}

int handle_split(int count, char** args)
{
    if (!is_help_request(count, args))
        zradm_read_config();
    SplitRequest request;
    bool help = false;
    if (!parse_split(count, args, *zradm_config(), &request, &help))
        return 0;
    if (help)
        return 0;  // the split help exits with status 1
    return command_not_available();
}

int handle_follow(int count, char** args)
{
    FollowRequest request;
    bool help = false;
    if (!parse_follow(count, args, &request, &help))
        return 0;
    if (help)
        return 0;  // the follow help exits with status 1
    return command_not_available();
}
