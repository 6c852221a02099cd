#pragma once
// The log viewer's pipe client: turns a log record into its wire form and makes one
// connect-write-read-close exchange with the viewer's pipe.
//
// The pipe transport itself is a seam (TLogPipeTransport): no transport is installed in the
// programs of this system, so SendMessage finds the pipe never available and answers empty. The
// command pipe layer provides a transport once it exists.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/debug/logging/pipes/types.h"
#include "common/utils/exceptions.h"

namespace vm {

// How a pipe client reaches a pipe.
class TLogPipeTransport {
 public:
  virtual ~TLogPipeTransport() = default;
  // Waits up to aTimeoutMs for an instance of the pipe aPipePath to be free.
  virtual bool WaitForPipe(const std::string& aPipePath, uint32_t aTimeoutMs) = 0;
  // Connects (waiting at most aTimeoutMs for a free instance), writes aRequest[0, aRequestSize),
  // reads one answer of at most aAnswer.size() bytes into aAnswer and closes. Returns false on
  // failure; aBytesRead is the count of bytes read.
  virtual bool Transact(const std::string& aPipePath, const uint8_t* aRequest, size_t aRequestSize,
                        logpipe::WireRecord& aAnswer, size_t& aBytesRead, uint32_t aTimeoutMs) = 0;
};

// Installs the process's log pipe transport (nullptr: none, the state of every shipped program).
void SetLogPipeTransport(std::shared_ptr<TLogPipeTransport> aTransport);

class TPipeClient : public TObjectEx {
  VM_CLASS(TPipeClient, Exception)

  static constexpr uint32_t kWaitForPipeMs = 1000;
  static constexpr uint32_t kTransactTimeoutMs = 500;

  // The pipe path "\\<server>\pipe\<pipe>", with "." for an empty server.
  TPipeClient(std::string_view aServer, std::string_view aPipe);

  const std::string& PipeName() const { return fPipeName; }

  // Sends aMessage and answers the viewer's text; empty when the viewer cannot be reached.
  std::u16string SendMessage(const TNamedPipeObject& aMessage);

 private:
  std::string fPipeName;
};

}  // namespace vm
