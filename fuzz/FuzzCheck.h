// What the fuzz targets share: a failed property stops the run with a message
// (libFuzzer then keeps the input that caused it), and a reader that takes
// choices and texts off the fuzzer's bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);                           \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : p_(reinterpret_cast<const char*>(data)), left_(size) {}
    bool empty() const { return left_ == 0; }
    uint8_t byte()
    {
        if (!left_)
            return 0;
        --left_;
        return static_cast<uint8_t>(*p_++);
    }
    bool flag() { return byte() & 1; }
    // A text of up to max bytes, its length taken from the input first.
    std::string text(size_t max = 64)
    {
        size_t n = byte() % (max + 1);
        n = n < left_ ? n : left_;
        std::string s(p_, n);
        p_ += n;
        left_ -= n;
        return s;
    }
    std::string_view rest() const { return {p_, left_}; }

private:
    const char* p_;
    size_t left_;
};
