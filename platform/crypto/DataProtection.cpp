/*
 * Encrypts a caller's bytes with AES-256-GCM under a key kept in the user's configuration folder,
 * and decrypts them again. Both calls check their arguments, get the crypto library, read the
 * master key from disk and derive the blob's key from it and the entropy, then run one GCM pass
 * with the blob's header as authenticated data. Only protecting may create the master key;
 * unprotecting needs the one that made the blob. Results go out in LocalAlloc memory the caller
 * frees.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/privatefolder.h"
#include "platform/base/utf.h"
#include "platform/crypto/dpapi.h"
#include "platform/crypto/libcrypto.h"
#include "platform/process/globalmem.h"

namespace qmv::platform {

namespace {

using crypto::LibCrypto;

// Blob layout, little-endian, fixed since its first version:
//   "QMVP", DWORD version 1, the master key's 16-byte id, a 12-byte nonce,
//   DWORD flags given to CryptProtectData, DWORD length of the UTF-8
//   description, the description, the ciphertext (as long as the data), the
//   16-byte GCM tag. Every byte before the ciphertext is authenticated too.
constexpr char kBlobMagic[4] = {'Q', 'M', 'V', 'P'};
constexpr DWORD kBlobVersion = 1;
constexpr size_t kKeyIdSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// 4 + 4 + 16 + 12 + 4 + 4 = 44 bytes, so the key id sits at offset 8, the nonce at 24, the flags
// at 36, the description's length at 40 and the description at 44.
constexpr size_t kFixedHeader = 4 + 4 + kKeyIdSize + kNonceSize + 4 + 4;

// Master key file: "QMVMKEY1", the key's 16-byte id, the 32-byte key.
constexpr char kKeyMagic[8] = {'Q', 'M', 'V', 'M', 'K', 'E', 'Y', '1'};
constexpr size_t kKeySize = 32;
// 8 + 16 + 32 = 56 bytes; a file of any other size is refused.
constexpr size_t kKeyFileSize = sizeof(kKeyMagic) + kKeyIdSize + kKeySize;

// Bytes that held a secret are wiped before their memory is given back.
struct SecretBytes {
  // Sized once and not grown afterwards, since a reallocation would leave an unwiped copy behind.
  std::vector<unsigned char> bytes;
  explicit SecretBytes(size_t size) : bytes(size) {}
  ~SecretBytes() {
    // The library's cleanse is used because a compiler may drop a plain memset on memory about to
    // be freed.
    if (const LibCrypto* c = crypto::Library(); c && !bytes.empty()) c->cleanse(bytes.data(), bytes.size());
  }
  unsigned char* data() { return bytes.data(); }
  size_t size() const { return bytes.size(); }
};

// The id is no secret: it stands in clear in each blob to tell which key made it. Only the key
// itself is wiped.
struct MasterKey {
  unsigned char id[kKeyIdSize];
  SecretBytes key{kKeySize};
};

std::string ConfigRoot() {
  // An empty variable counts as unset, here and for HOME below.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return home + "/.config";
}

std::string KeyFolder() { return ConfigRoot() + "/qmv-suite/protect"; }

// The key file's contents, or the error that refuses it: ERROR_FILE_NOT_FOUND
// when there is none yet.
DWORD ReadMasterKey(const std::string& path, MasterKey& out) {
  const int fd = OpenPrivateFile(path, O_RDONLY);
  // Only ENOENT means there is no key yet. Other failures must stay distinct from it, or the
  // caller would go on to make a new key while one exists.
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : static_cast<DWORD>(NTE_BAD_KEY_STATE);
  struct stat info;
  // One byte more than a valid file, so a file that grows after fstat reads as 57 bytes and fails
  // the size test below.
  SecretBytes contents(kKeyFileSize + 1);
  ssize_t got = -1;
  // Checked on the open descriptor, so the answer holds for the very file being read. Any group or
  // other permission refuses it: mode 0600 passes, 0640 does not.
  if (fstat(fd, &info) == 0 && (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(kKeyFileSize)) {
    size_t total = 0;
    while (total < contents.size()) {
      const ssize_t n = read(fd, contents.data() + total, contents.size() - total);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    got = static_cast<ssize_t>(total);
  }
  close(fd);
  if (got != static_cast<ssize_t>(kKeyFileSize) || std::memcmp(contents.data(), kKeyMagic, sizeof kKeyMagic) != 0)
    return static_cast<DWORD>(NTE_BAD_KEY_STATE);
  // Reached only after the size and magic checks, so a refused file leaves the caller's key
  // untouched.
  std::memcpy(out.id, contents.data() + sizeof kKeyMagic, kKeyIdSize);
  std::memcpy(out.key.data(), contents.data() + sizeof kKeyMagic + kKeyIdSize, kKeySize);
  return ERROR_SUCCESS;
}

// A write may take only part of the data, so this goes on from where the last one stopped. A write
// of zero bytes counts as failure, as retrying it could loop forever.
bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the key when the user has none: written whole under a name of this
// process, then linked to its place, so two processes starting at once end up
// with the one key whichever linked first.
DWORD CreateMasterKey(const LibCrypto& c, const std::string& folder, const std::string& path, MasterKey& out) {
  SecretBytes contents(kKeyFileSize);
  std::memcpy(contents.data(), kKeyMagic, sizeof kKeyMagic);
  // One draw of 48 bytes fills the id and the key, which lie next to each other behind the magic.
  if (c.randBytes(contents.data() + sizeof kKeyMagic, static_cast<int>(kKeyIdSize + kKeySize)) != 1)
    return static_cast<DWORD>(NTE_BAD_KEY_STATE);
  unsigned char suffix[8];
  if (c.randBytes(suffix, sizeof suffix) != 1) return static_cast<DWORD>(NTE_BAD_KEY_STATE);
  std::string temporary = folder + "/.masterkey-" + std::to_string(getpid()) + "-";
  // The low four bits of each random byte pick one hex digit, so 0xA7 gives "7" and the suffix is
  // eight digits long.
  for (unsigned char b : suffix) temporary += "0123456789abcdef"[b & 15];
  // O_EXCL makes the open fail if the name is already there, so the key is never written into an
  // existing file.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return static_cast<DWORD>(NTE_BAD_KEY_STATE);
  // The umask may have cleared bits of the mode given to open, so it is set again exactly. The
  // fsync comes before the link so that the final name never stands for contents not yet flushed.
  bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, contents.data(), contents.size()) && fsync(fd) == 0;
  // close stands first in the expression so that it runs even when writing failed.
  written = close(fd) == 0 && written;
  // Unlike rename, link fails when the target exists, so a key already in use is never replaced.
  const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
  // errno has to be read here, before the unlink below can change it.
  const bool taken = written && !linked && errno == EEXIST;
  // Removes only the temporary name; a linked file lives on under its final path.
  unlink(temporary.c_str());
  if (!linked && !taken) return static_cast<DWORD>(NTE_BAD_KEY_STATE);
  // Ours or the one another process linked first: read what is there now.
  return ReadMasterKey(path, out);
}

DWORD LoadMasterKey(const LibCrypto& c, bool create, MasterKey& out) {
  const std::string folder = KeyFolder();
  const std::string path = DataProtectionKeyPath();
  if (create) {
    // The parents are made as the user's own; only the key's folder must be private.
    const std::string root = ConfigRoot();
    // mkdir makes one level at a time, so the order runs from the root down. The results are
    // ignored because the folders usually exist already.
    mkdir(root.c_str(), 0700);
    mkdir((root + "/qmv-suite").c_str(), 0700);
    if (!MakePrivateFolder(folder)) return static_cast<DWORD>(NTE_BAD_KEY_STATE);
  } else if (!IsPrivateFolder(folder)) {
    return static_cast<DWORD>(NTE_BAD_KEY_STATE);
  }
  const DWORD read = ReadMasterKey(path, out);
  // A damaged or refused key file is an error even when creating: a fresh key in its place could
  // not open the blobs made under the old one.
  if (read != ERROR_FILE_NOT_FOUND) return read;
  // When opening a blob a new key would be of no use, so a missing one is reported as a bad key.
  if (!create) return static_cast<DWORD>(NTE_BAD_KEY_STATE);
  return CreateMasterKey(c, folder, path, out);
}

// The blob's own key: the master key mixed with the caller's entropy, so a
// blob opens only with both.
void BlobKey(const LibCrypto& c, const MasterKey& master, const DATA_BLOB* entropy, SecretBytes& key) {
  // sizeof counts the terminating zero, so the label takes 22 bytes and the entropy starts right
  // after it. No entropy and an empty entropy blob give the same key.
  static const char kLabel[] = "QMV data protection 1";
  SecretBytes input(sizeof kLabel + (entropy ? entropy->cbData : 0));
  std::memcpy(input.data(), kLabel, sizeof kLabel);
  if (entropy && entropy->cbData) std::memcpy(input.data() + sizeof kLabel, entropy->pbData, entropy->cbData);
  unsigned int length = 0;
  // HMAC-SHA-256 yields 32 bytes, exactly the size of an AES-256 key, so `key` must have been made
  // with kKeySize.
  c.hmac(c.sha256(), master.key.bytes.data(), static_cast<int>(kKeySize), input.data(), input.size(), key.data(),
         &length);
}

void PutDword(std::vector<unsigned char>& out, DWORD value) {
  // Lowest byte first whatever the machine's order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

DWORD GetDword(const unsigned char* p) {
  // Built from single bytes, so p needs no alignment. The casts come before the shifts because a
  // byte of 0x80 or more shifted by 24 would not fit a signed int.
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

// Returns false so that a caller can set the last error and leave in one statement.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// A null pointer is allowed only together with a size of zero.
bool BlobValid(const DATA_BLOB* blob) { return blob && (blob->cbData == 0 || blob->pbData); }

// The checks both calls share; ERROR_SUCCESS when the call may go on.
DWORD CheckCall(const DATA_BLOB* in, const DATA_BLOB* entropy, PVOID reserved, const CRYPTPROTECT_PROMPTSTRUCT* prompt,
                DWORD flags, DWORD allowed, DWORD unsupported, const DATA_BLOB* out) {
  if (!BlobValid(in) || !out || reserved || (entropy && !BlobValid(entropy))) return ERROR_INVALID_PARAMETER;
  // Tested before unknown bits, so a known flag this layer does not offer gives
  // ERROR_NOT_SUPPORTED even when mixed with invalid ones.
  if (flags & unsupported) return ERROR_NOT_SUPPORTED;
  if (flags & ~(allowed | unsupported)) return ERROR_INVALID_PARAMETER;
  if (prompt) {
    if (prompt->cbSize != sizeof(CRYPTPROTECT_PROMPTSTRUCT)) return ERROR_INVALID_PARAMETER;
    // A prompt structure that asks for neither prompt passes. One that does is refused, with an
    // error that depends on whether the caller also forbade any UI.
    if (prompt->dwPromptFlags & (CRYPTPROTECT_PROMPT_ON_PROTECT | CRYPTPROTECT_PROMPT_ON_UNPROTECT))
      return (flags & CRYPTPROTECT_UI_FORBIDDEN) ? ERROR_PASSWORD_RESTRICTION : ERROR_NOT_SUPPORTED;
  }
  return ERROR_SUCCESS;
}

bool Hand(const unsigned char* data, size_t size, DATA_BLOB* out) {
  // An empty result still gets a one-byte block, so success gives a pointer to free even when
  // cbData is 0.
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size ? size : 1));
  if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (size) std::memcpy(block, data, size);
  out->pbData = block;
  out->cbData = static_cast<DWORD>(size);
  return true;
}

// One AES-256-GCM pass; `tag` is written when sealing and checked when opening.
bool RunGcm(const LibCrypto& c, bool seal, SecretBytes& key, const unsigned char* nonce, const unsigned char* aad,
            size_t aadSize, const unsigned char* in, size_t size, unsigned char* out, unsigned char* tag) {
  EVP_CIPHER_CTX* ctx = c.cipherNew();
  if (!ctx) return false;
  int n = 0;
  // The cipher is chosen first without key or nonce, because the nonce length must be set before
  // the nonce is given. The update with a null output feeds in the authenticated header and
  // produces no data.
  bool ok = (seal ? c.encryptInit : c.decryptInit)(ctx, c.aes256gcm(), nullptr, nullptr, nullptr) == 1 &&
            c.cipherCtrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            (seal ? c.encryptInit : c.decryptInit)(ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
            (seal ? c.encryptUpdate : c.decryptUpdate)(ctx, nullptr, &n, aad, static_cast<int>(aadSize)) == 1;
  // Large inputs go through in pieces an int can count.
  size_t done = 0;
  while (ok && done < size) {
    // Pieces of at most 1 GiB: an input of 2.5 GiB goes through as 1, 1 and 0.5 GiB.
    const int piece = static_cast<int>(std::min<size_t>(size - done, 1 << 30));
    ok = (seal ? c.encryptUpdate : c.decryptUpdate)(ctx, out + done, &n, in + done, piece) == 1 && n == piece;
    done += static_cast<size_t>(piece);
  }
  // The expected tag must be in place before the final call, which does the comparing. When
  // sealing, the tag exists only after that call.
  if (ok && !seal) ok = c.cipherCtrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1;
  unsigned char rest[16];
  // GCM holds no data back, so the final call must add no bytes. When opening, `out` is unverified
  // until this succeeds, and callers must discard it if the pass fails.
  ok = ok && (seal ? c.encryptFinal : c.decryptFinal)(ctx, rest, &n) == 1 && n == 0;
  if (ok && seal) ok = c.cipherCtrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  // Failures above only clear `ok` instead of returning, so the context is freed on each path.
  c.cipherFree(ctx);
  return ok;
}

}  // namespace

// With XDG_CONFIG_HOME set to /x this is /x/qmv-suite/protect/masterkey.
std::string DataProtectionKeyPath() { return KeyFolder() + "/masterkey"; }

}  // namespace qmv::platform

using namespace qmv::platform;

BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                      CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut) {
  // Cleared before the checks, so a failing call leaves an empty blob rather than a stale pointer.
  if (pDataOut) *pDataOut = DATA_BLOB{0, nullptr};
  const DWORD check = CheckCall(pDataIn, pOptionalEntropy, pvReserved, pPromptStruct, dwFlags,
                                CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_NO_RECOVERY,
                                CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_AUDIT | CRYPTPROTECT_CRED_SYNC, pDataOut);
  if (check != ERROR_SUCCESS) return Fail(check);
  const crypto::LibCrypto* c = crypto::Library();
  if (!c) return Fail(static_cast<DWORD>(NTE_PROVIDER_DLL_FAIL));
  MasterKey master;
  if (const DWORD loaded = LoadMasterKey(*c, true, master); loaded != ERROR_SUCCESS) return Fail(loaded);

  const std::string description = szDataDescr ? WideToUtf8(szDataDescr) : std::string();
  std::vector<unsigned char> blob(kBlobMagic, kBlobMagic + sizeof kBlobMagic);
  PutDword(blob, kBlobVersion);
  blob.insert(blob.end(), master.id, master.id + kKeyIdSize);
  unsigned char nonce[kNonceSize];
  // A fresh nonce for each blob is essential: the same master key and entropy give the same blob
  // key, and GCM breaks down when a nonce repeats under one key.
  if (c->randBytes(nonce, sizeof nonce) != 1) return Fail(static_cast<DWORD>(NTE_PROVIDER_DLL_FAIL));
  blob.insert(blob.end(), nonce, nonce + kNonceSize);
  // Stored and authenticated, though CryptUnprotectData steps over it without using the value.
  PutDword(blob, dwFlags);
  PutDword(blob, static_cast<DWORD>(description.size()));
  blob.insert(blob.end(), description.begin(), description.end());
  // Everything so far is the authenticated header; a three-byte description makes it 47 bytes.
  const size_t header = blob.size();
  const size_t size = pDataIn->cbData;
  if (size > 0xFFFFFFFFu - header - kTagSize) return Fail(ERROR_INVALID_PARAMETER);
  // Grown to full size before the pass, since RunGcm gets pointers into this buffer for header,
  // ciphertext and tag.
  blob.resize(header + size + kTagSize);

  SecretBytes key(kKeySize);
  BlobKey(*c, master, pOptionalEntropy, key);
  if (!RunGcm(*c, true, key, nonce, blob.data(), header, pDataIn->pbData, size, blob.data() + header,
              blob.data() + header + size))
    return Fail(static_cast<DWORD>(NTE_PROVIDER_DLL_FAIL));
  return Hand(blob.data(), blob.size(), pDataOut);
}

BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                        CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut) {
  if (pDataOut) *pDataOut = DATA_BLOB{0, nullptr};
  if (ppszDataDescr) *ppszDataDescr = nullptr;
  const DWORD check =
      CheckCall(pDataIn, pOptionalEntropy, pvReserved, pPromptStruct, dwFlags,
                CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_VERIFY_PROTECTION, CRYPTPROTECT_LOCAL_MACHINE, pDataOut);
  if (check != ERROR_SUCCESS) return Fail(check);

  const unsigned char* blob = pDataIn->pbData;
  const size_t blobSize = pDataIn->cbData;
  // The size test comes first: with at least 60 bytes the fixed fields can be read and the
  // subtraction below cannot wrap.
  if (blobSize < kFixedHeader + kTagSize || std::memcmp(blob, kBlobMagic, sizeof kBlobMagic) != 0 ||
      GetDword(blob + 4) != kBlobVersion)
    return Fail(ERROR_INVALID_DATA);
  const unsigned char* keyId = blob + 8;
  const unsigned char* nonce = keyId + kKeyIdSize;
  const DWORD descriptionSize = GetDword(nonce + kNonceSize + 4);
  // Compared with the bytes left rather than added to the header. A 100-byte blob has room for at
  // most 40 bytes of description.
  if (descriptionSize > blobSize - kFixedHeader - kTagSize) return Fail(ERROR_INVALID_DATA);
  const size_t header = kFixedHeader + descriptionSize;
  const size_t size = blobSize - header - kTagSize;

  const crypto::LibCrypto* c = crypto::Library();
  if (!c) return Fail(static_cast<DWORD>(NTE_PROVIDER_DLL_FAIL));
  MasterKey master;
  if (const DWORD loaded = LoadMasterKey(*c, false, master); loaded != ERROR_SUCCESS) return Fail(loaded);
  // Made under another key (another user's, or one this user no longer has).
  if (std::memcmp(master.id, keyId, kKeyIdSize) != 0) return Fail(static_cast<DWORD>(NTE_BAD_KEY_STATE));

  SecretBytes key(kKeySize);
  BlobKey(*c, master, pOptionalEntropy, key);
  // At least one byte, so an empty plaintext still has a real buffer behind it.
  SecretBytes plain(size ? size : 1);
  unsigned char tag[kTagSize];
  // A copy, because RunGcm takes a writable tag pointer and the caller's blob is only read.
  std::memcpy(tag, blob + header + size, kTagSize);
  // Wrong entropy gives another key and so fails here just like an altered byte; the two cannot be
  // told apart.
  if (!RunGcm(*c, false, key, nonce, blob, header, blob + header, size, plain.data(), tag))
    return Fail(ERROR_INVALID_DATA);

  // Converted only now that the tag has vouched for the header. A blob made without a description
  // gives an empty string, not null.
  if (ppszDataDescr) {
    const std::wstring description =
        Utf8ToWide(std::string_view(reinterpret_cast<const char*>(blob + kFixedHeader), descriptionSize));
    auto* text = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (description.size() + 1) * sizeof(WCHAR)));
    if (!text) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(text, description.c_str(), (description.size() + 1) * sizeof(WCHAR));
    *ppszDataDescr = text;
  }
  // The description is already allocated by now, so it is taken back if the data cannot be handed
  // over.
  if (!Hand(plain.data(), size, pDataOut)) {
    if (ppszDataDescr) {
      LocalFree(*ppszDataDescr);
      *ppszDataDescr = nullptr;
    }
    return false;
  }
  return true;
}
