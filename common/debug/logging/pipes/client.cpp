#include "common/debug/logging/pipes/client.h"

#include <algorithm>
#include <mutex>

namespace vm {

namespace {

// Guards gTransport.
std::mutex gTransportLock;
std::shared_ptr<TLogPipeTransport> gTransport;

std::shared_ptr<TLogPipeTransport> CurrentTransport() {
  std::lock_guard guard(gTransportLock);
  return gTransport;
}

}  // namespace

void SetLogPipeTransport(std::shared_ptr<TLogPipeTransport> aTransport) {
  std::lock_guard guard(gTransportLock);
  gTransport = std::move(aTransport);
}

TPipeClient::TPipeClient(std::string_view aServer, std::string_view aPipe)
    : fPipeName("\\\\" + std::string(aServer.empty() ? std::string_view(".") : aServer) + "\\pipe\\" +
                std::string(aPipe)) {}

std::u16string TPipeClient::SendMessage(const TNamedPipeObject& aMessage) {
  auto request = std::make_unique<logpipe::WireRecord>();
  const uint32_t size = logpipe::EncodeRecord(aMessage, *request);
  std::shared_ptr<TLogPipeTransport> transport = CurrentTransport();
  if (!transport || !transport->WaitForPipe(fPipeName, kWaitForPipeMs)) return {};
  auto answer = std::make_unique<logpipe::WireRecord>();
  answer->fill(0);
  size_t bytesRead = 0;
  if (!transport->Transact(fPipeName, request->data(), size, *answer, bytesRead, kTransactTimeoutMs)) return {};
  bytesRead = std::min(bytesRead, answer->size());
  // The count of bytes read goes over the answer's Size field.
  for (size_t i = 0; i < 4; ++i) (*answer)[i] = static_cast<uint8_t>(bytesRead >> (8 * i));
  return logpipe::DecodeAnswerText(*answer, bytesRead);
}

}  // namespace vm
