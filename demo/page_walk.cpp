// The page-wise walk through the window.
#include "demo/page_walk.h"

#include "boardlib/brd.h"
#include "demo/state.h"

int16_t map_chunk(int64_t w, int64_t remaining, int64_t* chunk) {
    *chunk = 0;
    const int64_t byte_address = w * demo.bytes_per_word;
    int16_t rc = BRD_ERR_ADDRESS;
    // Tested before the cast, which would cut a larger address to 32 bits and map the wrong place.
    if (w >= 0 && byte_address <= static_cast<int64_t>(UINT32_MAX))
        rc = brd_map_pointer(static_cast<uint32_t>(byte_address), &demo.window_cursor);
    if (rc != BRD_OK) {
        demo.window_cursor = FarPtr{0, 0};
        return rc;
    }
    // With w 10 words before its page's end and 25 remaining, the chunk is 10; fill_output_buffers
    // then maps again for the other 15.
    const int64_t left = DEMO_WORDS_PER_PAGE - w % DEMO_WORDS_PER_PAGE;
    *chunk = remaining < left ? remaining : left;
    if (*chunk < 0) *chunk = 0;
    return BRD_OK;
}
