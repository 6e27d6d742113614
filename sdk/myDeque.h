// A small double-ended queue of fixed-size elements: 16 slots from one pool
// allocated at initialisation, so nothing is allocated per element. The
// functions are plain C, unmangled, as the SDK exports them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { MYDEQUE_CAPACITY = 16 };

typedef struct myDeque {
    unsigned char *pool;                   // MYDEQUE_CAPACITY elements
    std::size_t elementSize;
    std::uint16_t usedMask;                // which slots hold an element
    unsigned char order[MYDEQUE_CAPACITY]; // slot of each element, front first
    int count;
} myDeque;

void myDequeInit(myDeque *deque, std::size_t elementSize);
void myDequeFree(myDeque *deque);
// Copies the element's bytes in; false when all 16 slots are in use.
[[nodiscard]] bool myDequePushBack(myDeque *deque, const void *element);
// Copies the element out (when out is not null) and removes it.
[[nodiscard]] bool myDequePopFront(myDeque *deque, void *out);
[[nodiscard]] bool myDequePopBack(myDeque *deque, void *out);
[[nodiscard]] bool myDequeRemoveElementAt(myDeque *deque, int index);
void myDequeClear(myDeque *deque);
// Element index counted from the front; past the end is an assertion failure.
void *myDequeElementAt(myDeque *deque, int index);
int myDequeCount(const myDeque *deque);
}
