/* The page's C API over the tool's in-memory job. Every text is bytes with
   a size (NUL bytes allowed); nothing is a C string. A result is owned by
   the caller until nseq_web_free(); the pointers it hands out live as long
   as it does. No function throws. */
#ifndef NSEQ_WEB_NSEQ_WEB_H
#define NSEQ_WEB_NSEQ_WEB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nseq_web_result nseq_web_result;

/* op: 0 add, 1 del, 2 check. options: pairs "name\0value\0" (the tool's
   long option names without dashes; a flag's value "", "true" or "false").
   Returns null only when memory runs out; a bad option is a result with
   exit status 2 and an error text. */
nseq_web_result *nseq_web_run(int op, const char *options, size_t optionsSize,
                              const char *input, size_t inputSize,
                              const char *name, size_t nameSize);

int nseq_web_exit(const nseq_web_result *result);
const char *nseq_web_output(const nseq_web_result *result);
size_t nseq_web_output_size(const nseq_web_result *result);
const char *nseq_web_error(const nseq_web_result *result);
size_t nseq_web_error_size(const nseq_web_result *result);

size_t nseq_web_findings(const nseq_web_result *result);
/* The finding's line (1-based) as a double: exact below 2^53. */
double nseq_web_finding_line(const nseq_web_result *result, size_t index);
int nseq_web_finding_warning(const nseq_web_result *result, size_t index);
/* field 0: the jump as written, 1: the message. */
const char *nseq_web_finding_text(const nseq_web_result *result, size_t index,
                                  int field);
size_t nseq_web_finding_text_size(const nseq_web_result *result, size_t index,
                                  int field);

/* which 0: blocks numbered, 1: kept, 2: refused. */
double nseq_web_summary(const nseq_web_result *result, int which);
size_t nseq_web_kept_numbers(const nseq_web_result *result);
const char *nseq_web_kept_number(const nseq_web_result *result, size_t index);
size_t nseq_web_kept_number_size(const nseq_web_result *result, size_t index);

void nseq_web_free(nseq_web_result *result);

#ifdef __cplusplus
}
#endif

#endif
