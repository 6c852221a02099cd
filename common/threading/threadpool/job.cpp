/*
 * Gives the hooks around Execute empty bodies, so a job overrides only those it needs.
 */
#include "common/threading/threadpool/job.h"

namespace vm {

void TPoolJob::AfterExecute(uint32_t) {}
void TPoolJob::BeforeExecute(uint32_t) {}

}  // namespace vm
