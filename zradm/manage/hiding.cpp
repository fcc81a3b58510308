#include "zradm/manage/handlers.h"

int handle_hide(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_unhide(const ManageRequest& request)
{
    return handle_not_available(request);
}
