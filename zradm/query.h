// zradm -M -q / -qa: the versions block and the controller, disk, SEP and
// array listings of the configuration snapshot.
#pragma once

#include "zradm/host_facts.h"
#include "zradm/manage_request.h"

// Prints the listings the request selects; 1, or 0 when it selects nothing.
// facts are asked only for what the listings show.
int handle_query(const ManageRequest& request, HostFacts& facts);

// The same with facts looked up afresh, for a run that asks once.
int handle_query(const ManageRequest& request);
