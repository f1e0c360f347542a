// Bytes for the terminal, appended to a fixed buffer the owner provides: the
// codec allocates nothing while it runs.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace pc::codec {

class TextOut {
public:
    TextOut(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void Clear() { size_ = 0; }
    void Truncate(std::size_t size) {
        if (size < size_) size_ = size;
    }
    void Put(const char* s, std::size_t n) {
        if (n > capacity_ - size_) return;  // the owner sizes the buffer for its worst case
        std::memcpy(data_ + size_, s, n);
        size_ += n;
    }
    void Put(std::string_view s) { Put(s.data(), s.size()); }
    // n <= 4 bytes of a 4-byte array (a glyph's UTF-8): one fixed-size copy.
    void PutShort(const char (&s)[4], std::size_t n) {
        if (capacity_ - size_ < 4) return Put(s, n);
        std::memcpy(data_ + size_, s, 4);
        size_ += n;
    }
    void PutNumber(unsigned n) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0) Put(&digits[--count], 1);
    }
    std::string_view View() const { return {data_, size_}; }

private:
    char* data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

}  // namespace pc::codec
