#pragma once
// TPoolJob: a unit of work for a thread pool (common/threading/threadpool.h). The pool owns a job
// from the moment it is added; a finished job goes back to the pool's dispatcher, whose FreeJob
// hands it to the garbage collector by default.
#include <cstdint>

#include "common/utils/exceptions.h"

namespace vm {

class TPoolJob : public TObjectEx {
  VM_CLASS(TPoolJob, Exception)

  // Always runs after Execute, also when BeforeExecute or Execute raised.
  virtual void AfterExecute(uint32_t aWorkerId);
  // Runs on the worker just before Execute; pools with per-worker data pick the slot here.
  virtual void BeforeExecute(uint32_t aWorkerId);
  // The work, on worker aWorkerId (the worker's index in its pool).
  virtual void Execute(uint32_t aWorkerId) = 0;
};

}  // namespace vm
