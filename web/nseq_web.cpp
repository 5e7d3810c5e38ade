/*
 * Lets a C caller run one job and read its result piece by piece. nseq_web_run wraps the raw
 * buffers in views, runInto decodes the option block and runs the job, and the outcome is stored
 * in a heap object that the other functions only read until nseq_web_free deletes it. Option
 * errors and unexpected exceptions become an exit status and an error text inside that object, so
 * no exception crosses the C boundary.
 */
#include "web/nseq_web.h"

#include <new>
#include <string>
#include <string_view>

#include "interface/run/job.h"

// Holds the whole job by value, so deleting this object also ends every string whose pointer was
// given out.
struct nseq_web_result {
  nseq::JobResult job;
};

namespace {

// The null and range check shared by the finding accessors; a null return means there is no such
// finding.
const nseq::JobFinding *findingAt(const nseq_web_result *result,
                                  std::size_t index) {
  if (!result || index >= result->job.findings.size())
    return nullptr;
  return &result->job.findings[index];
}

// Any field other than 0 selects the message.
const std::string *findingField(const nseq_web_result *result,
                                std::size_t index, int field) {
  const nseq::JobFinding *f = findingAt(result, index);
  if (!f)
    return nullptr;
  return field == 0 ? &f->jump : &f->message;
}

// Reads the next NUL-ended field of the option block; false at its end or
// on a field without its NUL.
bool nextField(std::string_view &block, std::string_view &field) {
  std::size_t nul = block.find('\0');
  if (nul == std::string_view::npos)
    return false;
  // The field is a view into the caller's buffer, not a copy. Two NULs in a row give an empty
  // field, which is how a flag without a value arrives.
  field = block.substr(0, nul);
  block.remove_prefix(nul + 1);
  return true;
}

// The block "step\0" "5\0" takes one turn of the loop, with "step" as the name and "5" as the
// value. Options apply in order, so a repeated number option keeps its last value, and the first
// bad one ends the run before any input is read.
void runInto(nseq_web_result &result, int op, std::string_view block,
             std::string_view input, std::string_view name) {
  nseq::JobOptions options;
  options.op = op == 0   ? nseq::Operation::add
               : op == 1 ? nseq::Operation::del
                         : nseq::Operation::check;
  nseq::JobResult &job = result.job;
  // An op outside the range is refused before the option block is looked at.
  if (op < 0 || op > 2) {
    job.exit = 2;
    job.error = "unknown operation (use add, del or check)";
    return;
  }
  std::string_view optionName, value;
  while (nextField(block, optionName)) {
    if (!nextField(block, value)) {
      job.exit = 2;
      job.error = "option --" + std::string(optionName) + " has no value";
      return;
    }
    // The command line's own options mean nothing to the page.
    if (!nseq::setJobOption(options, optionName, value, job.error)) {
      job.exit = 2;
      return;
    }
  }
  // Has to follow the loop, because it compares options with each other.
  if (!nseq::finishJobOptions(options, job.error)) {
    job.exit = 2;
    return;
  }
  // Replaces the whole job, including its exit status and error text.
  job = nseq::runJob(options, input, name);
}

} // namespace

extern "C" {

nseq_web_result *nseq_web_run(int op, const char *options,
                              std::size_t optionsSize, const char *input,
                              std::size_t inputSize, const char *name,
                              std::size_t nameSize) {
  nseq_web_result *result = new (std::nothrow) nseq_web_result;
  if (!result)
    return nullptr;
  try {
    // A null pointer is paired with size 0 whatever size was passed, so it acts as an empty
    // buffer.
    runInto(*result, op, std::string_view(options, options ? optionsSize : 0),
            std::string_view(input, input ? inputSize : 0),
            std::string_view(name, name ? nameSize : 0));
  } catch (const std::bad_alloc &) {
    // The caller gets null and so has nothing to free; the result must be deleted here.
    delete result;
    return nullptr;
  } catch (...) {
    // Starts from a fresh job, so that nothing half filled is handed out beside the error.
    result->job = nseq::JobResult();
    result->job.exit = 1;
    result->job.error = "internal error";
  }
  return result;
}

int nseq_web_exit(const nseq_web_result *result) {
  // A null result, as after running out of memory, reads as a failure.
  return result ? result->job.exit : 1;
}

const char *nseq_web_output(const nseq_web_result *result) {
  // The size must be read separately, since the bytes may contain NULs. An empty output still
  // gives a non-null pointer.
  return result ? result->job.output.data() : nullptr;
}

std::size_t nseq_web_output_size(const nseq_web_result *result) {
  return result ? result->job.output.size() : 0;
}

const char *nseq_web_error(const nseq_web_result *result) {
  return result ? result->job.error.data() : nullptr;
}

std::size_t nseq_web_error_size(const nseq_web_result *result) {
  return result ? result->job.error.size() : 0;
}

std::size_t nseq_web_findings(const nseq_web_result *result) {
  return result ? result->job.findings.size() : 0;
}

double nseq_web_finding_line(const nseq_web_result *result, std::size_t index) {
  const nseq::JobFinding *f = findingAt(result, index);
  // Lines count from 1, so 0 can only mean that the finding does not exist.
  return f ? static_cast<double>(f->line) : 0;
}

int nseq_web_finding_warning(const nseq_web_result *result, std::size_t index) {
  const nseq::JobFinding *f = findingAt(result, index);
  return f && f->warning ? 1 : 0;
}

const char *nseq_web_finding_text(const nseq_web_result *result,
                                  std::size_t index, int field) {
  const std::string *text = findingField(result, index, field);
  return text ? text->data() : nullptr;
}

std::size_t nseq_web_finding_text_size(const nseq_web_result *result,
                                       std::size_t index, int field) {
  const std::string *text = findingField(result, index, field);
  return text ? text->size() : 0;
}

double nseq_web_summary(const nseq_web_result *result, int which) {
  if (!result)
    return 0;
  const nseq::JobSummary &s = result->job.summary;
  // Any value other than 0 or 1 reads the refused count.
  std::uint64_t value = which == 0   ? s.numbered
                        : which == 1 ? s.kept
                                     : s.refused;
  return static_cast<double>(value);
}

std::size_t nseq_web_kept_numbers(const nseq_web_result *result) {
  return result ? result->job.summary.keptNumbers.size() : 0;
}

const char *nseq_web_kept_number(const nseq_web_result *result,
                                 std::size_t index) {
  // The same test guards the size function below, so a bad index gives null with size 0.
  if (!result || index >= result->job.summary.keptNumbers.size())
    return nullptr;
  return result->job.summary.keptNumbers[index].data();
}

std::size_t nseq_web_kept_number_size(const nseq_web_result *result,
                                      std::size_t index) {
  if (!result || index >= result->job.summary.keptNumbers.size())
    return 0;
  return result->job.summary.keptNumbers[index].size();
}

// Null is allowed, as deleting it does nothing.
void nseq_web_free(nseq_web_result *result) { delete result; }

} // extern "C"
