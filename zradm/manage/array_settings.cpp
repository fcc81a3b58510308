#include "zradm/manage/handlers.h"

int handle_cache_array(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_name(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_scan_array(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_priority(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_recover(const ManageRequest& request)
{
    return handle_not_available(request);
}
