// The module's own allocation functions, for the win32 build: every allocation a module makes
// is a nothrow new (a failure is a null result, never an exception), so these go straight to
// the C runtime. The C++ runtime's nothrow new instead wraps its throwing new in a catch, which
// links in the exception machinery and with it the posix-thread runtime it locks with; that
// runtime takes a thread-local slot each time the DLL is loaded and never gives it back, so a
// host that loaded and unloaded a module a thousand times would run out of slots.
//
// The single-object forms and the array forms live in two files, so that a module defining
// either set itself (a test module that makes its allocations fail, say) takes only the other.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size > 0 ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
