/* Definitions shared by every public header. */
#ifndef VELMORA_DEFS_H
#define VELMORA_DEFS_H

/* Interface functions never let a C++ exception escape; C++ callers see that
 * in the declaration, C callers see nothing. */
#ifdef __cplusplus
#define VELMORA_NOEXCEPT noexcept
#else
#define VELMORA_NOEXCEPT
#endif

/* Every function and variable of the interface is declared with VELMORA_API:
 * the library is built with hidden visibility, so exactly what the public
 * headers declare leaves the shared object, and no internal name becomes an
 * accidental part of its interface. */
#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_API __attribute__((visibility("default")))
#else
#define VELMORA_API
#endif

/* Every public header puts its declarations between these two, for the C
 * linkage C++ callers need. */
#ifdef __cplusplus
#define VELMORA_BEGIN_DECLS extern "C" {
#define VELMORA_END_DECLS }
#else
#define VELMORA_BEGIN_DECLS
#define VELMORA_END_DECLS
#endif

#endif
