/* nseq: renumbers or strips the sequence numbers of an NC part program
 * taken from the clipboard, leaving every block that a GOTO names as it is.
 *
 * Order of calls for a host:
 *   1. cbtobuff()          optional: saves the user's clipboard text
 *   2. put the part program on the clipboard as text
 *   3. ADD_N(first) or DEL_N()   the result file is complete on return 0
 *   4. read the result file "c:\NTreat_tmp"
 *   5. RM("c:\\NTreat_tmp")      when the result file is to go
 * One call at a time (the work files and the clipboard are shared). A
 * call on a large program shares its work out among threads of its own,
 * which have all ended when it returns.
 */
#ifndef NSEQ_EXPORTS_H
#define NSEQ_EXPORTS_H

#if defined(_WIN32)
#define NSEQ_CALL __cdecl
#define NSEQ_API /* exported by ordinal through nseq.def */
#elif defined(NSEQ_BUILDING_LIBRARY)
#define NSEQ_CALL
#define NSEQ_API __attribute__((visibility("default")))
#else
#define NSEQ_CALL
#define NSEQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Renumbers the clipboard's part program into the result file, from
 * st_num on. Returns 0 on success; 1 "foclip error" (the clip file could
 * not be made or read; the clipboard keeps the program), 2 "foNT error"
 * (the result file could not be opened), 3 out of memory, 4 the result
 * file could not be fully written (it is removed). Ordinal 1. */
NSEQ_API int NSEQ_CALL ADD_N(int st_num);

/* Strips sequence numbers; results as ADD_N. Ordinal 2. */
NSEQ_API int NSEQ_CALL DEL_N(void);

/* Deletes the file at path (NULL: nothing). Always returns 0. Ordinal 3. */
NSEQ_API int NSEQ_CALL RM(const char *path);

/* Saves the clipboard's text and empties the clipboard; the end of the
 * next ADD_N or DEL_N puts it back. Returns 0, or 3 when memory runs out
 * (the clipboard and an earlier saved text stay as they were). Ordinal 4. */
NSEQ_API int NSEQ_CALL cbtobuff(void);

#ifdef __cplusplus
}
#endif

#endif
