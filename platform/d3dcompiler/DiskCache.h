// Compiled shaders kept on disk between runs, so that a program compiling
// the same shaders at every start (a video presenter's scalers) does not
// start the compiler worker for them again: the cost of a compile here is a
// process and glslang's start-up, far more than the Windows compiler's.
//
// The entries live in $XDG_CACHE_HOME/qmv/shaders (~/.cache without it), a
// folder only its owner may enter, one file per request, readable and
// writable by the owner only. An entry is the whole request it answers (the
// compiler's identity, the source, its name, the defines, entry point,
// profile and flags) and the answer, with a checksum; it serves a request
// only when all of that is equal byte for byte and the code is a well-formed
// blob. Anything else found there (damaged, cut short, written by another
// user, for another request or another compiler) is ignored and the request
// compiled again. Only successful compiles are kept.
#pragma once

#include <string>

#include "platform/d3dcompiler/WorkerProtocol.h"

namespace qmv::platform::shader {

// What makes two workers compile alike: the program's file (device, inode,
// size, last change) and the format of its answers. Empty when the worker
// cannot be found, and nothing is kept on disk for it.
std::string CompilerIdentity(const std::string& workerPath);

// The folder the entries go to; empty when there is no home or cache folder.
std::string ShaderDiskCacheFolder();

// `key` is the compiler identity followed by the encoded request.
bool FindCompiledOnDisk(const std::string& key, WorkerResponse* response);
void KeepCompiledOnDisk(const std::string& key, const WorkerResponse& response);

// An entry file's bytes: "QHC1", the key and the encoded answer (each a
// little-endian 32-bit length and the bytes), then the FNV-1a checksum of
// all before it. Decoding also refuses a failed answer or code that is not
// a well-formed blob.
std::string EncodeCacheEntry(const std::string& key, const WorkerResponse& response);
bool DecodeCacheEntry(const std::string& bytes, std::string* key, WorkerResponse* response);

// The file that holds (or would hold) the entry of `key`; empty without a
// cache folder.
std::string ShaderDiskCacheFile(const std::string& key);

// Tests only: forget the answers held in memory, as a new process starts.
void ForgetCompiledInMemory();

}  // namespace qmv::platform::shader
