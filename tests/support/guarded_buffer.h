// Runs a bounded text builder into a buffer followed by guard bytes: checks
// its result and that nothing was written past the stated capacity, and
// returns the text it left (up to the NUL, or nothing for capacity 0).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

template <typename Result, typename Build>
std::string BuildGuarded(size_t capacity, Result expected, Build build) {
    std::vector<char> buffer(capacity + 32, '\x5A');
    EXPECT_EQ(build(buffer.data(), capacity), expected);
    for (size_t i = capacity; i < buffer.size(); ++i) {
        if (buffer[i] != '\x5A') {
            ADD_FAILURE() << "byte " << i << " written past capacity " << capacity;
            break;
        }
    }
    return std::string(buffer.data(), strnlen(buffer.data(), capacity));
}
