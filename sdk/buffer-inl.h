/*
 * Buffer's members keep data_ an array of exactly size_ elements, or null when empty: Append
 * allocates the old plus the new size, copies both parts in and frees the old array, so every
 * append costs a full copy.
 */
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace vantor {

template <typename T>
Buffer<T>::Buffer(const Buffer &other)
{
    Append(other.data_, other.size_);
}

template <typename T>
Buffer<T> &Buffer<T>::operator=(const Buffer &other)
{
    // Without this check, Clear would free other's array before it is copied from.
    if (this != &other) {
        Clear();
        Append(other.data_, other.size_);
    }
    return *this;
}

template <typename T>
Buffer<T>::~Buffer()
{
    delete[] data_;
}

template <typename T>
void Buffer<T>::Append(const T *elements, int n)
{
    if (n <= 0)
        return;
    const int oldSize = size_;
    T *grown = new T[std::size_t(oldSize) + std::size_t(n)];
    std::copy_n(data_, oldSize, grown);
    std::copy_n(elements, n, grown + oldSize);
    delete[] data_;
    data_ = grown;
    size_ = oldSize + n;
}

template <typename T>
void Buffer<T>::Clear()
{
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

template <typename T>
T &Buffer<T>::operator[](int index)
{
    assert(index >= 0 && index < size_);
    return data_[index];
}

template <typename T>
const T &Buffer<T>::operator[](int index) const
{
    assert(index >= 0 && index < size_);
    return data_[index];
}

} // namespace vantor
