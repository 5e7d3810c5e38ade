/* The in-process clipboard that stands in for the system clipboard where
 * there is none (the Linux build). Hosts and tests place and read its text
 * here; ADD_N, DEL_N and cbtobuff use it as they would the real one. */
#ifndef NSEQ_CLIPBOARD_STANDIN_H
#define NSEQ_CLIPBOARD_STANDIN_H

#include "exports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes text (the bytes before its NUL) the clipboard's only content;
 * NULL empties the clipboard. Returns 0, or 3 when memory runs out (the
 * clipboard is then empty). */
NSEQ_API int nseq_clipboard_put(const char *text);

/* The clipboard's text, or NULL when it holds none. Valid until the
 * clipboard next changes. */
NSEQ_API const char *nseq_clipboard_text(void);

#ifdef __cplusplus
}
#endif

#endif
