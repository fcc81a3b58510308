/*
 * Maps the manage command recorded in a request to its handler through a table of command and
 * handler pairs, searched in order on each call. A command with no row prints the manage table and
 * returns 1. The commands routed to handle_not_available get a notice and 0.
 */
#include "zradm/cli_print.h"
#include "zradm/manage/handlers.h"
#include "zradm/option_tables.h"
#include "zradm/query.h"

namespace {

// One table row: the command code a request must carry and the handler that then gets the whole
// request and returns 1 or 0.
struct ManageHandlerRow {
    int32_t Command;  // ManageId
    int (*Handle)(const ManageRequest& request);
};

// Forwards to handle_query so that the query command can sit in the table like every other
// handler.
int handle_query_request(const ManageRequest& request)
{
    return handle_query(request);
}

// Searched top to bottom, so the first row whose Command matches wins and a second row for the
// same code would never run. Three commands share handle_not_available.
constexpr ManageHandlerRow kHandlers[] = {
    {M_QUERY, handle_query_request},
    {M_ADD_SPARE, handle_add_spare},
    {M_REMOVE_SPARE, handle_remove_spare},
    {M_REMOVE_ALL_SPARES, handle_remove_all_spares},
    {M_ADD_GLOBAL_SPARE, handle_add_global_spare},
    {M_REMOVE_GLOBAL_SPARE, handle_remove_global_spare},
    {M_CACHE_ARRAY, handle_cache_array},
    {M_HIDE, handle_hide},
    {M_UNHIDE, handle_unhide},
    {M_NAME, handle_name},
    {M_SCAN_ARRAY, handle_scan_array},
    {M_PRIORITY, handle_priority},
    {M_RECOVER_ARRAY, handle_recover},
    {M_CHECK_START, handle_check_start},
    {M_CHECK_END, handle_check_end},
    {M_CHECK_BITMAP_START, handle_check_bitmap_start},
    {M_CHECK_BITMAP_END, handle_check_bitmap_end},
    {M_TASK, handle_task},
    {M_UNLINK, handle_unlink},
    {M_CACHE_DISK, handle_cache_disk},
    {M_SMART_POLL, handle_smart_poll},
    {M_INITIALIZE_DISK, handle_initialize_disk},
    {M_CLEAR_METADATA, handle_clear_metadata},
    {M_BLINK, handle_blink},
    {M_PREPARE_TO_REMOVE, handle_prepare_to_remove},
    {M_SECURE_ERASE, handle_secure_erase},
    {M_RESCAN, handle_rescan},
    {M_BUZZ_ON, handle_buzz_on},
    {M_BUZZ_OFF, handle_buzz_off},
    {M_GET_STATS, handle_get_stats},
    {M_SET_WWID, handle_set_wwid},
    {M_GET_EVENT, handle_get_event},
    {M_SMART_GET, handle_not_available},
    {M_FLASH, handle_not_available},
    {M_FLASH_READ, handle_not_available},
};

}  // namespace

int handle_not_available(const ManageRequest&)
{
    // Returning 0 makes every command routed here report that it was not done.
    cli_print("zradm: this command is not available yet\n");
    return 0;
}

// The result is whatever the matched handler returns.
int run_manage_command(const ManageRequest& request)
{
    for (const ManageHandlerRow& row : kHandlers)
        if (row.Command == request.Command)
            return row.Handle(request);
    // No row matched the recorded command: the table of manage commands is shown and the call
    // still returns 1.
    print_manage_table();
    return 1;
}
