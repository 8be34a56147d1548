// libFuzzer's entry; DORVANEL_FUZZ_ENTRY names the function of fuzzentries.h.
#include "fuzzentries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz::DORVANEL_FUZZ_ENTRY(data, size);
}
