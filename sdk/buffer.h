// An owned array of elements with its exact size: every growth allocates a
// new array of the new size. Packets travel as PacketBuffer.
#pragma once

namespace vantor {

template <typename T>
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer &other);
    Buffer &operator=(const Buffer &other);
    ~Buffer();

    // Appends n elements (n <= 0 changes nothing).
    void Append(const T *elements, int n);
    // Frees the array; the buffer is empty again.
    void Clear();

    T &operator[](int index);
    const T &operator[](int index) const;
    bool IsEmpty() const { return size_ == 0; }
    int size() const { return size_; }
    T *data() { return data_; }
    const T *data() const { return data_; }

private:
    T *data_ = nullptr;
    int size_ = 0;
};

using PacketBuffer = Buffer<unsigned char>;

} // namespace vantor

#include "buffer-inl.h"
