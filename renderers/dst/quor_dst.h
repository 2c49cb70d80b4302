// quor-dst: the DST decoder library of the suite's lossless decoder. DST
// (Direct Stream Transfer, the lossless coding of 1-bit audio used on Super
// Audio CD) frames become plain DSD bytes: channels x 4704 bytes a frame, the
// channels interleaved byte by byte, the earliest sample of each byte in its
// most significant bit. Every frame decodes on its own.
//
// Four plain C exports; none lets an exception or other failure through.
// Failures return -1 with a text in `error` (when it is not null and
// errorSize is not 0), "<message> [stage=<stage>, bit=<position>/<total>,
// sample=<index>/37632]".
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DstDecoderContext DstDecoderContext;

// The version of this interface: 1.
int quor_dst_abi(void);
// A context for 1 to 6 channels; NULL for another count or without memory.
DstDecoderContext* quor_dst_create(unsigned channels);
// Decodes one frame into `out` (at least channels x 4704 bytes); 0 or -1.
int quor_dst_decode(DstDecoderContext* context, const uint8_t* frame, size_t frameBytes, uint8_t* out, size_t outBytes,
                    char* error, size_t errorSize);
// Frees a context; NULL is allowed.
void quor_dst_destroy(DstDecoderContext* context);

#ifdef __cplusplus
}
#endif
