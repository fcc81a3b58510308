// Objects of the configuration live in tracked memory, so a dump of
// outstanding blocks names whoever leaked one.
#pragma once

#include <new>
#include <utility>

#include "transport/zrtl.h"

template <class T, class... Args>
T* ZR_New(const char* tag, Args&&... args)
{
    void* memory = ZRTL_AllocFunc(sizeof(T), tag);
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void ZR_Delete(T* object)
{
    if (object) {
        object->~T();
        ZRTL_Free(object);
    }
}

// An array of trivially constructible values, zeroed.
template <class T>
T* ZR_NewArray(size_t count, const char* tag)
{
    if (count == 0 || count > 0xFFFFFFFFu / sizeof(T))
        return nullptr;
    void* memory = ZRTL_AllocFunc(static_cast<uint32_t>(count * sizeof(T)), tag);
    if (!memory)
        return nullptr;
    T* items = static_cast<T*>(memory);
    for (size_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}
