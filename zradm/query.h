// zradm -M -q / -qa: the versions block and the controller, disk, SEP and
// array listings of the configuration snapshot.
#pragma once

#include "zradm/manage_request.h"

// Prints the listings the request selects; 1, or 0 when it selects nothing.
int handle_query(const ManageRequest& request);
