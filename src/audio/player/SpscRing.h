#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace qz4 {

// Fixed-size ring between exactly one producer thread and one consumer thread.
// Neither side ever blocks or allocates after construction, so the audio callback
// may be either end.
template <typename T>
class CSpscRing {
 public:
  // `capacity` is rounded up to a power of two.
  explicit CSpscRing(std::size_t capacity) {
    std::size_t size = 1;
    while (size < capacity) size <<= 1;
    m_mask = size - 1;
    m_items = std::make_unique<T[]>(size);
  }
  CSpscRing(const CSpscRing&) = delete;
  CSpscRing& operator=(const CSpscRing&) = delete;

  std::size_t Capacity() const { return m_mask + 1; }

  // Producer side.
  std::size_t Free() const {
    return Capacity() - (m_tail.load(std::memory_order_relaxed) - m_head.load(std::memory_order_acquire));
  }
  // Copies as many of `count` items as fit; returns how many.
  std::size_t Push(const T* items, std::size_t count) {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t space = Capacity() - (tail - m_head.load(std::memory_order_acquire));
    const std::size_t n = count < space ? count : space;
    for (std::size_t i = 0; i < n; ++i) m_items[(tail + i) & m_mask] = items[i];
    m_tail.store(tail + n, std::memory_order_release);
    return n;
  }
  bool Push(const T& item) { return Push(&item, 1) == 1; }

  // Consumer side.
  std::size_t Available() const {
    return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_relaxed);
  }
  // Moves up to `count` items out; returns how many.
  std::size_t Pop(T* items, std::size_t count) {
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t ready = m_tail.load(std::memory_order_acquire) - head;
    const std::size_t n = count < ready ? count : ready;
    for (std::size_t i = 0; i < n; ++i) items[i] = m_items[(head + i) & m_mask];
    m_head.store(head + n, std::memory_order_release);
    return n;
  }
  bool Pop(T& item) { return Pop(&item, 1) == 1; }

 private:
  std::unique_ptr<T[]> m_items;
  std::size_t m_mask = 0;
  alignas(64) std::atomic<std::size_t> m_head{0};  // next item to read
  alignas(64) std::atomic<std::size_t> m_tail{0};  // next slot to write
};

}  // namespace qz4
