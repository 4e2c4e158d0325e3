#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace qz4 {

// An array of n elements, or null when memory runs out: large sample buffers are sized by
// outside files, and running short of memory must give a failed result, not an exception.
template <typename T>
std::unique_ptr<T[]> TryAllocArray(std::size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

}  // namespace qz4
