// The smallest fuzz target: checks that corpus replay reaches the target with every byte of each file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    volatile uint32_t sum = 0;
    for (size_t i = 0; i < size; i++) {
        sum = sum + data[i];
    }
    if (size == 5 && sum != 'h' + 'e' + 'l' + 'l' + 'o') {
        std::abort();
    }
    return 0;
}
