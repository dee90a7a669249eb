/* Example 1 in C: opens the QUORLAN-7x board at 0x350 and prints its model
 * name and serial byte as the demo does, or the library's text of what went
 * wrong. The library is C++ inside: the link takes the C++ runtime (the
 * package's targets and pkg-config files say so). */
#include <q7/brd.h>
#include <stdio.h>

int main(void) {
    uint8_t id[2] = {0, 0};
    char name[16] = "";
    if (brd_open(0x350) != BRD_OK || brd_read_id(id) != BRD_OK || brd_board_name(name) != BRD_OK) {
        char text[BRD_ERROR_TEXT_MAX];
        brd_last_error_text(text);
        printf("error: %s\n", text);
        brd_close();
        return 1;
    }
    printf(" %s, s/n: #%x\n", name, (unsigned)id[0]);
    brd_close();
    return 0;
}
