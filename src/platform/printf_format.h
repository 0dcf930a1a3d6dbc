#pragma once
// The format check of our own printf-style functions.  They format with the C99 printf of
// the C library (%zu, %lld); on Windows the compiler's plain "printf" means the old system
// runtime's forms, which know neither, so the check names the C99 ones there.

#if defined(__MINGW32__)
#define TQ_PRINTF_FORMAT(format_index, first_arg) \
    __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define TQ_PRINTF_FORMAT(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#endif
