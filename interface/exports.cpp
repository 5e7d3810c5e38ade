// The exported C functions. Each one hands its work to the C++ side and
// returns a code; nothing thrown inside gets past them.
#include "interface/exports.h"

#include <cstdio>

#include "interface/clipboard_transfer.h"
#include "interface/work_files.h"
#include "platform/platform.h"

extern "C" {

int NSEQ_CALL ADD_N(int st_num) {
  try {
    return nseq::runOverWorkFiles(nseq::Operation::add, st_num);
  } catch (...) {
    return nseq::noMemory;
  }
}

int NSEQ_CALL DEL_N(void) {
  try {
    return nseq::runOverWorkFiles(nseq::Operation::del, 0);
  } catch (...) {
    return nseq::noMemory;
  }
}

int NSEQ_CALL RM(const char *path) {
  if (!path)
    return 0;
  try {
    std::remove(nseq::platform::hostPath(path).c_str());
  } catch (...) {
  }
  return 0;
}

int NSEQ_CALL cbtobuff(void) {
  try {
    return nseq::saveClipboardText();
  } catch (...) {
    return nseq::noMemory;
  }
}

} // extern "C"
