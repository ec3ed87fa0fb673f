/* URL form decoding. */
#ifndef VELMORA_URLDECODE_H
#define VELMORA_URLDECODE_H

#include "velmora/defs.h"

VELMORA_BEGIN_DECLS

/* New text (malloc, one byte longer than str) with '+' turned into a space and
 * every %XX escape into its byte; NULL for a NULL str or when allocation
 * fails. */
VELMORA_API char *qxurldecode(const char *str) VELMORA_NOEXCEPT;

VELMORA_END_DECLS

#endif
