#include "zradm/manage/handlers.h"

int handle_get_event(const ManageRequest& request)
{
    return handle_not_available(request);
}
