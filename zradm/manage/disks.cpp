#include "zradm/manage/handlers.h"

int handle_cache_disk(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_smart_poll(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_initialize_disk(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_clear_metadata(const ManageRequest& request)
{
    return handle_not_available(request);
}
