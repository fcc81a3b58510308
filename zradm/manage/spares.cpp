#include "zradm/manage/handlers.h"

int handle_add_spare(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_remove_spare(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_remove_all_spares(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_add_global_spare(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_remove_global_spare(const ManageRequest& request)
{
    return handle_not_available(request);
}
