// check for the page, over the tool's checker, while the in-memory job
// does add and del only: the tool's standard output, findings and exit
// status for the same bytes and options.
#ifndef NSEQ_WEB_CHECK_BRIDGE_H
#define NSEQ_WEB_CHECK_BRIDGE_H

#include <string_view>

#include "interface/run/job.h"

namespace nseq {
namespace web {

// Throws std::bad_alloc.
JobResult runCheck(const JobOptions &options, std::string_view input,
                   std::string_view name);

} // namespace web
} // namespace nseq

#endif
