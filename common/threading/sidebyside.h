#pragma once
// MakeSideBySide: aCount objects made at the same time, each on a thread of its own, for a pool
// whose workers each build their own costly state (a database connection and its prepared
// statements) and need nothing of one another while they do. The result holds them in index
// order, as a loop would have made them. When any making raises, every thread is still waited
// for, what was made is freed, and the exception of the lowest index passes on.
#include <cstddef>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace vm {

template <class T, class TMake>
std::vector<std::unique_ptr<T>> MakeSideBySide(std::size_t aCount, TMake aMake) {
  std::vector<std::unique_ptr<T>> items(aCount);
  std::vector<std::exception_ptr> errors(aCount);
  {
    std::vector<std::thread> threads;
    threads.reserve(aCount);
    for (std::size_t i = 0; i < aCount; ++i) {
      auto make = [&items, &errors, &aMake, i] {
        try {
          items[i] = aMake(i);
        } catch (...) {
          errors[i] = std::current_exception();
        }
      };
      try {
        threads.emplace_back(make);
      } catch (const std::system_error&) {
        make();  // no thread to be had: made here, in turn
      }
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (std::size_t i = 0; i < aCount; ++i) {
    if (errors[i]) {
      items.clear();
      std::rethrow_exception(errors[i]);
    }
  }
  return items;
}

}  // namespace vm
