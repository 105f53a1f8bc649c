// The global operator new and delete of a test program that watches or fails
// allocations, over malloc and free. Include it in one source file of the
// program, which defines TestAllocate: it answers the block of `size` bytes,
// or null for an allocation that fails (operator new then throws
// std::bad_alloc, its nothrow forms answer null).
#pragma once

#include <cstdlib>
#include <new>

void* TestAllocate(std::size_t size);

void* operator new(std::size_t size) {
  if (void* p = TestAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = TestAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TestAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return TestAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
