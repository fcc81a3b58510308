// What the library's public C headers ask of the compiler: entry points
// visible outside the library that carries them, C linkage, and layout checks
// that hold for C and C++ readers of the same record.
#pragma once

// A shared build of the library (zrapi) defines ZR_SHARED for itself and its
// users, and ZR_BUILDING_SHARED while it is compiled; a static build (zradm)
// defines neither.
#if defined(_WIN32) && defined(ZR_SHARED)
#if defined(ZR_BUILDING_SHARED)
#define ZR_API __declspec(dllexport)
#else
#define ZR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZR_API __attribute__((visibility("default")))
#else
#define ZR_API
#endif

#ifdef __cplusplus
#define ZR_EXTERN_C_BEGIN extern "C" {
#define ZR_EXTERN_C_END }
#define ZR_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZR_EXTERN_C_BEGIN
#define ZR_EXTERN_C_END
#define ZR_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

// Pins a record's size and a field's offset, so that 32-bit and 64-bit
// builds, and C and C++ callers, agree on every byte.
#define ZR_PIN_SIZE(type, size)                                                                    \
    ZR_STATIC_ASSERT(sizeof(type) == (size), #type " is " #size " bytes")
#define ZR_PIN_OFFSET(type, field, offset)                                                         \
    ZR_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " is at " #offset)
