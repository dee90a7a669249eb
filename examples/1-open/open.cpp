// Opens the QUORLAN-7x board at 0x350 and prints its model name and serial
// byte as the demo does, or the library's text of what went wrong.
//
// Linked with libq7sim it runs on the simulated PC's default board; linked
// with libq7isa (example 4) on the board in this PC's ISA slot.
#include <q7/brd.h>

#include <cstdio>

int main() {
    uint8_t id[2] = {0, 0};
    char name[16] = "";
    if (brd_open(0x350) != BRD_OK || brd_read_id(id) != BRD_OK || brd_board_name(name) != BRD_OK) {
        char text[BRD_ERROR_TEXT_MAX];
        brd_last_error_text(text);
        std::printf("error: %s\n", text);
        brd_close();
        return 1;
    }
    std::printf(" %s, s/n: #%x\n", name, static_cast<unsigned>(id[0]));
    brd_close();
    return 0;
}
