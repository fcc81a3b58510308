// The manage command handlers: each carries out the one command the manage
// parse recorded, checking every listed array or disk against the snapshot
// and printing why an item is refused. Each returns 1 (success) or 0.
#pragma once

#include "zradm/manage_request.h"

// Runs the recorded command: the manage table when none was recorded.
int run_manage_command(const ManageRequest& request);

// Spares.
int handle_add_spare(const ManageRequest& request);
int handle_remove_spare(const ManageRequest& request);
int handle_remove_all_spares(const ManageRequest& request);
int handle_add_global_spare(const ManageRequest& request);
int handle_remove_global_spare(const ManageRequest& request);

// Array settings.
int handle_cache_array(const ManageRequest& request);
int handle_hide(const ManageRequest& request);
int handle_unhide(const ManageRequest& request);
int handle_name(const ManageRequest& request);
int handle_scan_array(const ManageRequest& request);
int handle_priority(const ManageRequest& request);
int handle_recover(const ManageRequest& request);

// Consistency checks.
int handle_check_start(const ManageRequest& request);
int handle_check_end(const ManageRequest& request);
int handle_check_bitmap_start(const ManageRequest& request);
int handle_check_bitmap_end(const ManageRequest& request);

// Tasks.
int handle_task(const ManageRequest& request);
int handle_unlink(const ManageRequest& request);

// Disks.
int handle_cache_disk(const ManageRequest& request);
int handle_smart_poll(const ManageRequest& request);
int handle_initialize_disk(const ManageRequest& request);
int handle_clear_metadata(const ManageRequest& request);
int handle_blink(const ManageRequest& request);

// Removal and erase.
int handle_prepare_to_remove(const ManageRequest& request);
int handle_secure_erase(const ManageRequest& request);

// Controller and system commands.
int handle_rescan(const ManageRequest& request);
int handle_buzz_on(const ManageRequest& request);
int handle_buzz_off(const ManageRequest& request);
int handle_get_stats(const ManageRequest& request);
int handle_set_wwid(const ManageRequest& request);
int handle_get_event(const ManageRequest& request);

// Commands whose actions come with later work: they say so and succeed.
int handle_not_available(const ManageRequest& request);
