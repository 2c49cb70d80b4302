// The CNG hash functions the player uses: algorithm providers for SHA-1,
// SHA-256 and MD5 and the one-call hash, over OpenSSL's digests.
#pragma once

#include "platform/base/types.h"

typedef LONG NTSTATUS;
typedef UCHAR* PUCHAR;

#ifndef STATUS_SUCCESS
#define STATUS_SUCCESS (static_cast<NTSTATUS>(0x00000000L))
#endif
#ifndef STATUS_INVALID_PARAMETER
#define STATUS_INVALID_PARAMETER (static_cast<NTSTATUS>(0xC000000DL))
#endif
#ifndef STATUS_NOT_FOUND
#define STATUS_NOT_FOUND (static_cast<NTSTATUS>(0xC0000225L))
#endif
#ifndef STATUS_INVALID_HANDLE
#define STATUS_INVALID_HANDLE (static_cast<NTSTATUS>(0xC0000008L))
#endif
#ifndef BCRYPT_SUCCESS
#define BCRYPT_SUCCESS(status) ((status) >= 0)
#endif

typedef PVOID BCRYPT_ALG_HANDLE;

#define BCRYPT_SHA1_ALGORITHM L"SHA1"
#define BCRYPT_SHA256_ALGORITHM L"SHA256"
#define BCRYPT_MD5_ALGORITHM L"MD5"
#define BCRYPT_HASH_LENGTH L"HashDigestLength"

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                                     ULONG flags);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
// DWORD properties only (BCRYPT_HASH_LENGTH).
NTSTATUS BCryptGetProperty(BCRYPT_ALG_HANDLE object, LPCWSTR property, PUCHAR output, ULONG outputSize,
                           ULONG* result, ULONG flags);
// Hashes the input in one call; the output must be exactly the digest's size.
// A secret (HMAC) is not supported.
NTSTATUS BCryptHash(BCRYPT_ALG_HANDLE algorithm, PUCHAR secret, ULONG secretSize, PUCHAR input, ULONG inputSize,
                    PUCHAR output, ULONG outputSize);
