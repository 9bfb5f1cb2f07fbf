/* The record manager's call interface: one C-callable entry point with the record
 * manager's published operation codes, statuses and buffer conventions. Every record
 * file is one SQLite database, or a file of the server store when the record-store
 * setting names a PostgreSQL database (see doc/record-store.md). */
#ifndef DATMOVE_RECMAN_BTRCALL_H
#define DATMOVE_RECMAN_BTRCALL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* operation: operation code plus lock bias (100, 200, 300, 400) where allowed.
 * position_block: 128 bytes owned by the caller, one per open file.
 * data_buffer / data_length: the record or operation buffer; the length is both the
 *   buffer's size on entry and the length returned.
 * key_buffer / key_length: the key (or the path for Open and Create), key_length bytes.
 * key_number: the key (0-based) or the open/unlock/create mode.
 * Returns the status: 0 success, otherwise the record manager's status code; what more
 *   is known of a failure is in recman/failure_reason.h. */
int16_t BTRCALL(uint16_t operation, void* position_block, void* data_buffer, uint32_t* data_length, void* key_buffer,
                uint8_t key_length, int8_t key_number);

#ifdef __cplusplus
}
#endif

#endif
