#include "zradm/manage/handlers.h"

int handle_prepare_to_remove(const ManageRequest& request)
{
    return handle_not_available(request);
}

int handle_secure_erase(const ManageRequest& request)
{
    return handle_not_available(request);
}
