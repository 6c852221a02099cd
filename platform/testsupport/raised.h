#pragma once
// The message of the exception a call raises, for comparing error texts in one line.
#include <exception>
#include <string>
#include <utility>

namespace vm::testing {

// what() of the std::exception that aCall raises, or "<nothing raised>".
template <class F>
std::string RaisedMessage(F&& aCall) {
  try {
    std::forward<F>(aCall)();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<nothing raised>";
}

}  // namespace vm::testing
