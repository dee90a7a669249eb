// QUORLAN-7x board access library: state, error record, open and
// identification, indexed registers, memory window, SB interface.
#include "boardlib/brd.h"

#include <cstring>

#include "boardlib/brd_testing.h"
#include "boardlib/regs.h"
#include "platform/platform.h"

// --- Module state ------------------------------------------------------------------
// The one board: all four words 0 while none is open. The board type word is
// the open flag.
static uint16_t board_type = 0;
// Also 0 on an open board whose window is off, which brd_translate tests before it builds a
// pointer.
static uint16_t window_segment = 0;
static uint16_t base_port = 0;
// Can be 0 on an open board too; the SB calls that go through sb_port then refuse with
// BRD_ERR_NOT_ALLOWED.
static uint16_t sb_base = 0;

// The error record: the last code recorded and the sticky flag.
static int16_t last_error = BRD_ERR_NOT_OPEN;
static int16_t error_flag = 0;

// 16 characters long; with the longest message (26, "invalid function parameter") and the
// terminator, brd_error_text writes up to 43 bytes.
static const char ERROR_PREFIX[] = "Q7X-API error>> ";

// Puts back the initial values of the state and of the error record, so one test's errors do not
// reach the next. No port is touched.
void brd_reset_state_for_tests() {
    board_type = 0;
    window_segment = 0;
    base_port = 0;
    sb_base = 0;
    last_error = BRD_ERR_NOT_OPEN;
    error_flag = 0;
}

// Leaves the error record alone, so brd_open and brd_close can still record their result after the
// state is gone.
static void clear_board_state() {
    board_type = 0;
    window_segment = 0;
    base_port = 0;
    sb_base = 0;
}

// Derived from base_port at each call, so base_port must be set before the first port access and
// must not be cleared before the last.
static uint16_t index_port() {
    return static_cast<uint16_t>(base_port + BRD_INDEX_PORT);
}
static uint16_t data_port() {
    return static_cast<uint16_t>(base_port + BRD_DATA_PORT);
}

// --- Error record ---------------------------------------------------------------------

int16_t brd_set_error(int16_t code) {
    // Success is recorded too and replaces an earlier error code; only the sticky flag then still
    // tells that something failed. The code is handed back so that callers can record and return
    // in one statement.
    last_error = code;
    if (code < 0) error_flag = 1;
    return code;
}

int16_t brd_last_error() {
    return last_error;
}

int16_t brd_error_flag() {
    return error_flag;
}

// The last code stays as it is: after a failure and this call, the flag reads 0 while
// brd_last_error still gives the failure.
void brd_clear_error_flag() {
    error_flag = 0;
}

static const char* error_code_text(int16_t code) {
    switch (code) {
        case BRD_OK:
            return "OK";
        case BRD_ERR_PARAM:
            return "invalid function parameter";
        case BRD_ERR_WINDOW_OFF:
            return "SMP I/F is OFF";
        case BRD_ERR_HARDWARE:
            return "hardware error";
        case BRD_ERR_NOT_OPEN:
            return "API is not open";
        case BRD_ERR_NOT_FOUND:
            return "QUORLAN-7x not found";
        case BRD_ERR_NOT_ALLOWED:
            return "function is not allowed";
        case BRD_ERR_ADDRESS:
            return "invalid SB address area";
        default:
            return nullptr;
    }
}

// The caller owns the buffer and its size is not checked. A null buffer gives BRD_OK whatever the
// code; an unknown code still gets a complete text, along with BRD_ERR_PARAM. The error record is
// not touched, so asking for a text does not change the last error.
int16_t brd_error_text(int16_t code, char* text) {
    if (text == nullptr) return BRD_OK;
    std::strcpy(text, ERROR_PREFIX);
    const char* t = error_code_text(code);
    if (t == nullptr) {
        std::strcat(text, "invalid error code");
        return BRD_ERR_PARAM;
    }
    std::strcat(text, t);
    return BRD_OK;
}

int16_t brd_last_error_text(char* text) {
    return brd_error_text(last_error, text);
}

// --- Board state -----------------------------------------------------------------------

uint16_t brd_base_port() {
    return base_port;
}
// The plain getters check nothing and record nothing: with no board open they return 0, and the
// last error stays.
uint16_t brd_window_segment() {
    return window_segment;
}
uint16_t brd_board_type() {
    return board_type;
}
uint16_t brd_sb_base_raw() {
    return sb_base;
}

// Needs room for 12 bytes, the longest name being "QUORLAN-71Z" with its terminator. When no board
// is open the buffer is left untouched.
int16_t brd_board_name(char* name) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    const char* model;
    switch (board_type) {
        case BRD_TYPE_71:
            model = "QUORLAN-71";
            break;
        case BRD_TYPE_71Z:
            model = "QUORLAN-71Z";
            break;
        case BRD_TYPE_71M:
            model = "QUORLAN-71M";
            break;
        default:
            // brd_open rejects a type that type_ports does not know, and that list holds the same
            // three types, so an opened board does not get this name.
            model = "QUORLAN-7X";
            break;
    }
    std::strcpy(name, model);
    return brd_set_error(BRD_OK);
}

// Succeeds with no board open as well. Only the library's state is cleared: the board's registers
// keep their window and SB selections, and the next brd_open reads them back.
int16_t brd_close() {
    clear_board_state();
    return brd_set_error(BRD_OK);
}

// --- Open and identification ------------------------------------------------------------

// The allowed base ports of a board type word; null for an unknown type.
static const uint16_t* type_ports(uint16_t type, int16_t* count) {
    switch (type) {
        case BRD_TYPE_71:
            *count = BRD_PORTS_71_COUNT;
            return BRD_PORTS_71;
        case BRD_TYPE_71Z:
            *count = BRD_PORTS_71Z_COUNT;
            return BRD_PORTS_71Z;
        case BRD_TYPE_71M:
            *count = BRD_PORTS_71M_COUNT;
            return BRD_PORTS_71M;
        default:
            *count = 0;
            return nullptr;
    }
}

// Writes index to the index port and reads it back; true when it echoes.
static bool index_echoes(uint8_t index) {
    plat_outb(index_port(), index);
    return plat_inb(index_port()) == index;
}

// The probe of brd_open once the base port is set: learns the type, checks
// the port against it, reads the window and SB select codes into the state.
// Returns 0, or the failure's code (-11, -1 or -5).
static int16_t probe_board(uint16_t port) {
    // index_echoes is used here instead of brd_select_reg, which would refuse because board_type
    // is still 0, and which would record an error before the probe has its final result.
    if (!index_echoes(static_cast<uint8_t>(BRD_REG_ID))) return BRD_ERR_NOT_FOUND;
    // The ID byte becomes the high half of the type word: 0x12 would give 0x1200. From here on the
    // state is partly filled, and brd_open clears it if a later step fails.
    board_type = static_cast<uint16_t>(plat_inb(data_port()) << 8);
    int16_t count;
    const uint16_t* ports = type_ports(board_type, &count);
    if (ports == nullptr) return BRD_ERR_NOT_FOUND;

    bool allowed = false;
    for (int16_t i = 0; i < count; ++i)
        if (ports[i] == port) allowed = true;
    // The port can be checked only once the type is known, since each type has its own list. A
    // board that answers at a port outside its list is thus a parameter error, not "not found".
    if (!allowed) return BRD_ERR_PARAM;

    if (!index_echoes(static_cast<uint8_t>(BRD_REG_WINDOW_SEL))) return BRD_ERR_HARDWARE;
    const uint8_t window_code = plat_inb(data_port());
    // The code comes from hardware and indexes the table, so it must be below the table's count
    // before the lookup.
    if (window_code >= BRD_WINDOW_CODES) return BRD_ERR_HARDWARE;
    window_segment = BRD_WINDOW_SEGMENTS[window_code];

    if (board_type != BRD_TYPE_71M) {
        sb_base = BRD_SB_BASES[0];  // a record only: these types are not asked
        return BRD_OK;
    }
    // Only this type reports its SB selection in a register; the code read is an index into
    // BRD_SB_BASES_71M, checked like the window code.
    if (!index_echoes(static_cast<uint8_t>(BRD_REG_SB_SEL))) return BRD_ERR_HARDWARE;
    const uint8_t sb_code = plat_inb(data_port());
    if (sb_code >= BRD_SB_CODES) return BRD_ERR_HARDWARE;
    sb_base = BRD_SB_BASES_71M[sb_code];
    return BRD_OK;
}

int16_t brd_open(uint16_t port) {
    // Done before the port is even checked, so a failed open also drops a board that was open
    // before.
    clear_board_state();
    if (port % BRD_PORT_ALIGN != 0 || port < BRD_PORT_MIN || port > BRD_PORT_MAX)
        return brd_set_error(BRD_ERR_PARAM);  // no port touched

    base_port = port;
    // Saved before the probe moves the index, so that the port can be left as found on success and
    // on failure.
    const uint8_t saved_index = plat_inb(index_port());
    int16_t result = probe_board(port);
    if (result == BRD_OK) {
        // Restoring the index is the last test: a probe that went well still fails with
        // BRD_ERR_HARDWARE if the old index does not echo.
        if (index_echoes(saved_index)) return brd_set_error(BRD_OK);
        result = BRD_ERR_HARDWARE;
    }
    // Leave the index port as found, without checking it again.
    plat_outb(index_port(), saved_index);
    // Must follow the write above: index_port() needs base_port, and with the state cleared the
    // write would go to the bare offset BRD_INDEX_PORT.
    clear_board_state();
    return brd_set_error(result);
}

// Reads the serial register, then the ID register, and stores both bytes only after the old index
// is selected again, so on failure the caller's array is unchanged.
int16_t brd_read_id(uint8_t id[2]) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    const uint8_t saved_index = plat_inb(index_port());
    int16_t rc = brd_select_reg(BRD_REG_SERIAL);
    if (rc != BRD_OK) return brd_set_error(rc);
    const uint8_t serial = plat_inb(data_port());
    rc = brd_select_reg(BRD_REG_ID);
    if (rc != BRD_OK) return brd_set_error(rc);
    const uint8_t board_id = plat_inb(data_port());
    rc = brd_select_reg(saved_index);
    if (rc != BRD_OK) return brd_set_error(rc);
    id[0] = serial;
    id[1] = board_id;
    return brd_set_error(BRD_OK);
}

// Lists the ports of the open board's type; 0 means no board or i outside the list. Like the other
// choice functions it leaves the error record alone.
uint16_t brd_port_choice(int16_t i) {
    int16_t count;
    const uint16_t* ports = type_ports(board_type, &count);
    if (ports == nullptr || i < 0 || i >= count) return 0;
    return ports[i];
}

// Unlike brd_port_choice, this and the SB lists below do not depend on the open board.
uint16_t brd_window_choice(int16_t i) {
    return (i >= 0 && i < BRD_WINDOW_CODES) ? BRD_WINDOW_SEGMENTS[i] : 0;
}

uint16_t brd_sb_choice_m(int16_t i) {
    return (i >= 0 && i < BRD_SB_CODES) ? BRD_SB_BASES_71M[i] : 0;
}

uint16_t brd_sb_choice(int16_t i) {
    return (i >= 0 && i < BRD_SB_BASES_COUNT) ? BRD_SB_BASES[i] : 0;
}

// --- Indexed registers, status and zeroing -----------------------------------------------

int16_t brd_select_reg(uint16_t index) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    plat_outb(index_port(), static_cast<uint8_t>(index));
    // Widened to 16 bits for the comparison: the port holds only the low byte, so an index above
    // 0xFF, such as 0x110, echoes as 0x10 and gives BRD_ERR_HARDWARE.
    const uint16_t echo = plat_inb(index_port());
    return brd_set_error(echo == index ? BRD_OK : BRD_ERR_HARDWARE);
}

// Saves the index, selects the register, writes and reads back, then selects the old index. BRD_OK
// therefore means that the byte was verified and the index restored.
int16_t brd_write_reg(uint16_t index, uint16_t value) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    const uint8_t saved_index = plat_inb(index_port());
    int16_t rc = brd_select_reg(index);
    if (rc != BRD_OK) return brd_set_error(rc);
    // Only the low byte is written and compared: 0x1234 writes 0x34 and expects 0x34 back.
    const uint8_t byte = static_cast<uint8_t>(value);
    plat_outb(data_port(), byte);
    if (plat_inb(data_port()) != byte) return brd_set_error(BRD_ERR_HARDWARE);
    rc = brd_select_reg(saved_index);
    return brd_set_error(rc);
}

// The save-select-restore read of one indexed register. On success stores
// the byte and returns 0; otherwise returns the code, both recorded.
static int16_t read_indexed(uint16_t index, uint8_t* byte) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    const uint8_t saved_index = plat_inb(index_port());
    int16_t rc = brd_select_reg(index);
    if (rc != BRD_OK) return brd_set_error(rc);
    const uint8_t value = plat_inb(data_port());
    rc = brd_select_reg(saved_index);
    if (rc != BRD_OK) return brd_set_error(rc);
    *byte = value;
    return brd_set_error(BRD_OK);
}

// On BRD_READ_FAILED the reason is in the error record, put there by read_indexed.
uint16_t brd_read_reg(uint16_t index) {
    uint8_t byte;
    if (read_indexed(index, &byte) != BRD_OK) return BRD_READ_FAILED;
    return byte;
}

// Bits outside BRD_STATUS_MASK are dropped here, while status_bit tests the unmasked byte.
uint16_t brd_status() {
    uint8_t byte;
    if (read_indexed(BRD_REG_STATUS, &byte) != BRD_OK) return BRD_READ_FAILED;
    return byte & BRD_STATUS_MASK;
}

// One bit of the status register: 1 or 0, or the failure's code.
static int16_t status_bit(uint8_t bit) {
    uint8_t byte;
    const int16_t rc = read_indexed(BRD_REG_STATUS, &byte);
    if (rc != BRD_OK) return rc;
    return (byte & bit) ? 1 : 0;
}

int16_t brd_sb_error() {
    return status_bit(BRD_STATUS_SB_ERROR);
}
int16_t brd_status_bit0() {
    return status_bit(BRD_STATUS_BIT0);
}
int16_t brd_status_bit6() {
    return status_bit(BRD_STATUS_BIT6);
}

// Writes 0 to register index without read-back, then selects the index the
// port held before; returns 0, -5 or -10, recorded.
static int16_t zero_reg(uint16_t index) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    const uint8_t saved_index = plat_inb(index_port());
    plat_outb(index_port(), static_cast<uint8_t>(index));
    plat_outb(data_port(), 0);
    // This selection is the only step checked; its result says nothing about whether the zero
    // arrived.
    return brd_set_error(brd_select_reg(saved_index));
}

int16_t brd_zero_reg10() {
    return zero_reg(BRD_REG_STATUS);
}
int16_t brd_zero_reg20() {
    return zero_reg(BRD_REG_ZERO20);
}
int16_t brd_zero_reg30() {
    return zero_reg(BRD_REG_ZERO30);
}

// --- Memory window ---------------------------------------------------------------------------

int16_t brd_check_word_address(uint32_t word_address) {
    // Takes a word address and records nothing; callers record the result. With no board open it
    // falls to the default and gives BRD_ERR_PARAM, which is why they test board_type first.
    switch (board_type) {
        case BRD_TYPE_71:
            // This type has two valid areas; addresses between BRD_AREA_71_LOW_LAST and
            // BRD_AREA_71_HIGH_FIRST are refused.
            if (word_address <= BRD_AREA_71_LOW_LAST) return BRD_OK;
            if (word_address >= BRD_AREA_71_HIGH_FIRST && word_address <= BRD_AREA_71_HIGH_LAST)
                return BRD_OK;
            return BRD_ERR_ADDRESS;
        case BRD_TYPE_71Z:
        case BRD_TYPE_71M:
            return word_address <= BRD_AREA_71ZM_LAST ? BRD_OK : BRD_ERR_ADDRESS;
        default:
            return BRD_ERR_PARAM;
    }
}

int16_t brd_check_address(uint32_t byte_address) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    // The shift drops the byte's position within its word, so all bytes of one word get the same
    // answer.
    return brd_set_error(brd_check_word_address(byte_address >> BRD_WORD_SHIFT));
}

int16_t brd_set_window(uint16_t segment) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    // The register takes the segment's position in the table, not the segment itself; -1 stands
    // for not found and also ends the search at the first match.
    int16_t code = -1;
    for (int16_t c = 0; c < BRD_WINDOW_CODES && code < 0; ++c)
        if (BRD_WINDOW_SEGMENTS[c] == segment) code = c;
    if (code < 0) return brd_set_error(BRD_ERR_PARAM);
    const int16_t rc = brd_write_reg(BRD_REG_WINDOW_SEL, static_cast<uint16_t>(code));
    if (rc != BRD_OK) return brd_set_error(rc);
    // Changed only after the write was verified, so a failed write leaves the recorded segment as
    // it was.
    window_segment = segment;
    return brd_set_error(BRD_OK);
}

int16_t brd_window_off() {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    const int16_t rc = brd_write_reg(BRD_REG_WINDOW_SEL, 0);
    if (rc != BRD_OK) return brd_set_error(rc);
    // With segment 0 recorded, brd_translate and brd_map_pointer answer BRD_ERR_WINDOW_OFF until
    // brd_set_window selects a segment.
    window_segment = 0;
    return brd_set_error(BRD_OK);
}

// Splits a byte address into a page and a far pointer into the window, without touching a port.
// Either output may be null.
int16_t brd_translate(uint32_t byte_address, uint16_t* page, FarPtr* pointer) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    // Outputs are zeroed before the remaining checks, so a bad address or a window that is off
    // yields page 0 and pointer 0:0 rather than stale values.
    if (page != nullptr) *page = 0;
    if (pointer != nullptr) *pointer = FarPtr{0, 0};
    const int16_t rc = brd_check_word_address(byte_address >> BRD_WORD_SHIFT);
    if (rc != BRD_OK) return brd_set_error(rc);
    // Tested after the address, so a bad address is reported as such even while the window is off.
    if (window_segment == 0) return brd_set_error(BRD_ERR_WINDOW_OFF);
    if (page != nullptr) *page = static_cast<uint16_t>(byte_address >> BRD_PAGE_SHIFT);
    if (pointer != nullptr)
        *pointer = FarPtr{window_segment, static_cast<uint16_t>(byte_address & BRD_OFFSET_MASK)};
    return brd_set_error(BRD_OK);
}

int16_t brd_map_pointer(uint32_t byte_address, FarPtr* pointer) {
    uint16_t page;
    const int16_t rc = brd_translate(byte_address, &page, pointer);
    if (rc != BRD_OK) return brd_set_error(rc);
    // The window shows one page at a time: a pointer from an earlier call reaches the new page's
    // memory once this write selects another page. The page register has its own port, so the
    // index port is not disturbed.
    plat_outw(static_cast<uint16_t>(base_port + BRD_PAGE_REG), page);
    return brd_set_error(BRD_OK);
}

// --- SB interface ------------------------------------------------------------------------------

int16_t brd_get_sb_base() {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    // Returned without recording success, so the last error stays.
    return static_cast<int16_t>(sb_base);
}

// On a 71M the base is turned into its table code and written to the board; on the other types it
// is only checked against the list and remembered for sb_port.
int16_t brd_set_sb_base(uint16_t base) {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    if (board_type == BRD_TYPE_71M) {
        int16_t code = -1;
        for (int16_t c = 0; c < BRD_SB_CODES && code < 0; ++c)
            if (BRD_SB_BASES_71M[c] == base) code = c;
        if (code < 0) return brd_set_error(BRD_ERR_PARAM);
        const int16_t rc = brd_write_reg(BRD_REG_SB_SEL, static_cast<uint16_t>(code));
        if (rc != BRD_OK) return brd_set_error(rc);
    } else {
        bool allowed = false;
        for (int16_t i = 0; i < BRD_SB_BASES_COUNT; ++i)
            if (BRD_SB_BASES[i] == base) allowed = true;
        if (!allowed) return brd_set_error(BRD_ERR_PARAM);
    }
    // Reached only when the base is allowed and, on a 71M, the board has taken its code.
    sb_base = base;
    return brd_set_error(BRD_OK);
}

// Callers test sb_base first; with a base of 0 this would yield the bare offset as a port.
static uint16_t sb_port(uint16_t offset) {
    return static_cast<uint16_t>(sb_base + offset);
}

int16_t brd_sb_zero_818() {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    if (sb_base == 0) return brd_set_error(BRD_ERR_NOT_ALLOWED);
    plat_outb(sb_port(BRD_SB_PORT_818), 0);
    return brd_set_error(BRD_OK);
}

int16_t brd_sb_zero_801() {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    if (board_type == BRD_TYPE_71M) {
        // The board drops its SB base; no SB base need be selected first.
        const int16_t rc = brd_write_reg(BRD_REG_SB_SEL, 0);
        if (rc != BRD_OK) return brd_set_error(rc);
        // Keeps the record in step with the board: later SB calls get BRD_ERR_NOT_ALLOWED until
        // brd_set_sb_base selects a base again. On the other types the base survives this call.
        sb_base = 0;
        return brd_set_error(BRD_OK);
    }
    if (sb_base == 0) return brd_set_error(BRD_ERR_NOT_ALLOWED);
    plat_outb(sb_port(BRD_SB_PORT_801), 0);
    return brd_set_error(BRD_OK);
}

int16_t brd_sb_zero_800() {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    if (sb_base == 0) return brd_set_error(BRD_ERR_NOT_ALLOWED);
    // A 71M gets no port write here, yet the call still succeeds, provided a base is selected.
    if (board_type != BRD_TYPE_71M) plat_outb(sb_port(BRD_SB_PORT_800), 0);
    return brd_set_error(BRD_OK);
}

int16_t brd_sb_read_bit0() {
    if (board_type == 0) return brd_set_error(BRD_ERR_NOT_OPEN);
    if (sb_base == 0) return brd_set_error(BRD_ERR_NOT_ALLOWED);
    // No port is read on a 71M: the bit is reported as 0, and recording that 0 sets the last error
    // to BRD_OK.
    if (board_type == BRD_TYPE_71M) return brd_set_error(0);
    // The bit itself is not a result code: the last error stays.
    return (plat_inb(sb_port(BRD_SB_PORT_800)) & BRD_SB_BIT0) ? 1 : 0;
}
