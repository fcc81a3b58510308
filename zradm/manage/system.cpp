#include "zradm/manage/handlers.h"

int handle_rescan(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_buzz_on(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_buzz_off(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_set_wwid(const ManageRequest& request)
{
    return handle_not_available(request);
}
