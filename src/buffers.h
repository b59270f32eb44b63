// Memory of the run from std::malloc, which says with errno why it is not
// there: each array owned once, and lent as spans to the code that reads,
// scans and lists in it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>

// Frees what std::malloc gave.
struct freememory {
    void operator()(void* p) const { std::free(p); }
};

// An array of `n` elements from std::malloc, freed when its owner ends;
// none until `hold` is called.
template <typename T>
class heldarray {
public:
    // Allocates `n` elements, in place of any held; returns false, with errno
    // set by the allocation, where the memory is not there.
    bool hold(size_t n)
    {
        p.reset(static_cast<T*>(std::malloc(n * sizeof(T))));
        size = p ? n : 0;
        return p != nullptr;
    }

    T* get() const { return p.get(); }

    // The elements, lent: empty while none are held.
    std::span<T> span() const { return {p.get(), size}; }

private:
    std::unique_ptr<T[], freememory> p;
    size_t size = 0;
};
