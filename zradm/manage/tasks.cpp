#include "zradm/manage/handlers.h"

int handle_task(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_unlink(const ManageRequest& request)
{
    return handle_not_available(request);
}
