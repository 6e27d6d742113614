/*
 * Keeps up to 16 fixed-size elements in one pool allocated by myDequeInit, which must run before
 * any other call. usedMask marks the occupied slots and order lists each element's slot from front
 * to back. A push takes the lowest free slot and appends it to order; a removal clears that slot's
 * bit and shifts order down. Elements therefore never move inside the pool, and myDequeFree
 * releases it.
 */
#include "myDeque.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

extern "C" {

void myDequeInit(myDeque *deque, std::size_t elementSize)
{
    deque->pool = static_cast<unsigned char *>(std::calloc(MYDEQUE_CAPACITY, elementSize));
    deque->elementSize = elementSize;
    deque->usedMask = 0;
    deque->count = 0;
}

void myDequeFree(myDeque *deque)
{
    std::free(deque->pool);
    deque->pool = nullptr;
    deque->count = 0;
    deque->usedMask = 0;
}

static unsigned char *slotAt(myDeque *deque, int slot)
{
    return deque->pool + std::size_t(slot) * deque->elementSize;
}

bool myDequePushBack(myDeque *deque, const void *element)
{
    if (deque->count >= MYDEQUE_CAPACITY)
        return false;
    int slot = 0;
    // Finds the lowest free slot, e.g. mask 0b0111 gives slot 3; the count check above guarantees
    // one exists below 16.
    while (deque->usedMask & (1u << slot))
        ++slot;
    deque->usedMask = std::uint16_t(deque->usedMask | (1u << slot));
    std::memcpy(slotAt(deque, slot), element, deque->elementSize);
    deque->order[deque->count++] = static_cast<unsigned char>(slot);
    return true;
}

bool myDequeRemoveElementAt(myDeque *deque, int index)
{
    if (index < 0 || index >= deque->count)
        return false;
    deque->usedMask = std::uint16_t(deque->usedMask & ~(1u << deque->order[index]));
    // Only the slot list shifts, e.g. count 4 and index 1 moves 2 bytes; pool bytes stay put, so
    // pointers to other elements stay valid.
    std::memmove(deque->order + index, deque->order + index + 1, std::size_t(deque->count - index - 1));
    --deque->count;
    return true;
}

bool myDequePopFront(myDeque *deque, void *out)
{
    if (deque->count == 0)
        return false;
    if (out)
        std::memcpy(out, slotAt(deque, deque->order[0]), deque->elementSize);
    return myDequeRemoveElementAt(deque, 0);
}

bool myDequePopBack(myDeque *deque, void *out)
{
    if (deque->count == 0)
        return false;
    if (out)
        std::memcpy(out, slotAt(deque, deque->order[deque->count - 1]), deque->elementSize);
    return myDequeRemoveElementAt(deque, deque->count - 1);
}

void myDequeClear(myDeque *deque)
{
    // Pool contents are left as they are; the next pushes overwrite them.
    deque->usedMask = 0;
    deque->count = 0;
}

void *myDequeElementAt(myDeque *deque, int index)
{
    // An index outside 0..count-1 yields null, which is what callers get when assertions are
    // compiled out.
    void *curElt = (index >= 0 && index < deque->count) ? slotAt(deque, deque->order[index]) : nullptr;
    assert(curElt != __null);
    return curElt;
}

int myDequeCount(const myDeque *deque)
{
    return deque->count;
}
}
