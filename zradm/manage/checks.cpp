#include "zradm/manage/handlers.h"

int handle_check_start(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_check_end(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_check_bitmap_start(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_check_bitmap_end(const ManageRequest& request)
{
    return handle_not_available(request);
}
