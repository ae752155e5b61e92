/*
 * Loads libcrypto at run time and wraps its AES-128 ECB EVP calls, so that connections encrypt and
 * decrypt with one fixed key when the configured mode is 1. qvcrypt_init reads the mode and, for
 * mode 1, loads and binds the library. The context, init, update and final wrappers then call
 * through the bound pointers, and each gives a fixed answer when the mode's low bit is clear.
 * gLifeMutex guards loading, unloading and the count of live contexts. qvcrypt_exit only marks the
 * library for unloading while contexts live, and the cleanup that frees the last one unloads it.
 */
#include "common/qvcrypt.h"

#include <cstdio>
#include <mutex>

#include "common/qvdll.h"
#include "common/sys_deps.h"
#include "src/runtime/qvinfo.h"

// The one key of every connection, both directions.
const unsigned char __gQvCrypt__[QV_CRYPT_KEY_SIZE] = {0xC8, 0x91, 0xCE, 0x3F, 0x2F, 0xFE, 0x36, 0xE0,
                                                         0x0C, 0x33, 0xB7, 0x86, 0x1C, 0x01, 0xB6, 0xDE};

// The mode set by qvcrypt_init: 0 off, 1 libcrypto, 2 refused on this platform. Only its low bit
// decides whether the wrappers act.
int32_t gEncrypt = 0;
// Non-NULL only while libcrypto is loaded with every entry point bound; initOpenssl returns early
// when it is set instead of loading a second time.
void* hCryptoLib = nullptr;

namespace {

constexpr const char* kSrc = "common/qvcrypt";
constexpr const char* kCryptoLib = "libcrypto.so";
// The unversioned name comes only with the development package.
constexpr const char* kSystemNames[] = {"libcrypto.so", "libcrypto.so.3"};

using CtxNewFn = QvCipherCtx* (*)();
using CtxFreeFn = void (*)(QvCipherCtx*);
using CtxResetFn = int (*)(QvCipherCtx*);
using InitExFn = int (*)(QvCipherCtx*, const void* cipher, void* engine, const unsigned char* key,
                         const unsigned char* iv);
using UpdateFn = int (*)(QvCipherCtx*, unsigned char* out, int* outLength, const unsigned char* in, int inLength);
using FinalFn = int (*)(QvCipherCtx*, unsigned char* out, int* outLength);
using CipherFn = const void* (*)();

// The bound entry points; all NULL unless libcrypto is loaded.
struct CryptoApi {
  CtxNewFn ctxNew;
  CtxFreeFn ctxFree;
  CtxResetFn ctxReset;
  InitExFn decryptInit;
  UpdateFn decryptUpdate;
  FinalFn decryptFinal;
  InitExFn encryptInit;
  UpdateFn encryptUpdate;
  FinalFn encryptFinal;
  CipherFn aes128Ecb;
};

CryptoApi api{};
const void* pCipher = nullptr;

// Contexts made and not yet given back. libcrypto stays loaded while one
// lives: an exit meanwhile only marks the library for unloading, and the
// last cleanup unloads it.
std::mutex gLifeMutex;
int64_t gLiveContexts = 0;
bool gUnloadPending = false;

bool on() { return (gEncrypt & 1) != 0; }

template <class Fn>
bool bind(HMODULE lib, Fn* slot, const char* name, const char* oldName = nullptr) {
  void* p = GetProcAddress(lib, name);
  // The fallback name is tried only when the first is missing, as EVP_CIPHER_CTX_cleanup stands in
  // for EVP_CIPHER_CTX_reset.
  if (p == nullptr && oldName != nullptr) p = GetProcAddress(lib, oldName);
  *slot = reinterpret_cast<Fn>(p);
  return p != nullptr;
}

// Binds every entry point; false (and nothing bound) when one is missing.
bool bindAll(HMODULE lib) {
  // Binding goes into a local first, so api stays all-NULL when any name is missing; the && chain
  // stops at the first name that fails.
  CryptoApi a{};
  const bool ok = bind(lib, &a.ctxNew, "EVP_CIPHER_CTX_new") && bind(lib, &a.ctxFree, "EVP_CIPHER_CTX_free") &&
                  bind(lib, &a.ctxReset, "EVP_CIPHER_CTX_reset", "EVP_CIPHER_CTX_cleanup") &&
                  bind(lib, &a.decryptInit, "EVP_DecryptInit_ex") &&
                  bind(lib, &a.decryptUpdate, "EVP_DecryptUpdate") &&
                  bind(lib, &a.decryptFinal, "EVP_DecryptFinal_ex") &&
                  bind(lib, &a.encryptInit, "EVP_EncryptInit_ex") &&
                  bind(lib, &a.encryptUpdate, "EVP_EncryptUpdate") &&
                  bind(lib, &a.encryptFinal, "EVP_EncryptFinal_ex") && bind(lib, &a.aes128Ecb, "EVP_aes_128_ecb");
  if (!ok) return false;
  // The cipher object is fetched once here and handed to every later init.
  const void* cipher = a.aes128Ecb();
  if (cipher == nullptr) return false;
  api = a;
  pCipher = cipher;
  return true;
}

int32_t initOpenssl(TmHandle tm) {
  TM_TRACE(tm, 128, kSrc, "qvcrypt_init_openssl() called\n");
  std::lock_guard<std::mutex> lock(gLifeMutex);
  gUnloadPending = false;  // a new start keeps a library that an exit left for its contexts
  if (hCryptoLib != nullptr) {
    // Already loaded and bound by an earlier start.
    TM_TRACE(tm, 128, kSrc, "qvcrypt_init_openssl() return: Status=%d \n", 1);
    return 1;
  }
  HMODULE lib = nullptr;
  char path[512];
  // The install's bin folder is tried before the system names; a path too long for the buffer
  // leaves lib NULL, and the loop takes over.
  if (QvAppendBinPath(kCryptoLib, path, sizeof path) != 0) {
    TM_TRACE(tm, 16, kSrc,
             "qvcrypt_init_openssl(): Check for crypto lib in install binary folder. Library Path:<%s> \n", path);
    lib = LoadLibrary(path);
  }
  for (const char* name : kSystemNames) {
    if (lib != nullptr) break;
    TM_TRACE(tm, 16, kSrc, "qvcrypt_init_openssl(): Check for crypto lib in system path. File:<%s> \n", name);
    lib = LoadLibrary(name);
  }
  // A library that lacks any entry point is closed again, so it counts as not found.
  if (lib != nullptr && !bindAll(lib)) {
    FreeLibrary(lib);
    lib = nullptr;
  }
  if (lib == nullptr) {
    TM_TRACE(tm, 8, kSrc, "qvcrypt_init_openssl(): Unable to load %s \n", kCryptoLib);
    return 0;
  }
  hCryptoLib = lib;
  TM_TRACE(tm, 128, kSrc, "qvcrypt_init_openssl() return: Status=%d \n", 1);
  return 1;
}

// Unbinds and closes libcrypto; under gLifeMutex, with no context alive.
void unload() {
  gUnloadPending = false;
  if (hCryptoLib == nullptr) return;
  // The pointers are cleared before FreeLibrary, so every wrapper then fails its NULL checks
  // rather than calling into the closed library.
  api = CryptoApi{};
  pCipher = nullptr;
  FreeLibrary(hCryptoLib);
  hCryptoLib = nullptr;
}

int32_t exitOpenssl(TmHandle tm) {
  TM_TRACE(tm, 128, kSrc, "qvcrypt_exit_openssl() called\n");
  {
    std::lock_guard<std::mutex> lock(gLifeMutex);
    if (gLiveContexts > 0 && hCryptoLib != nullptr) {
      // Connections still hold contexts: they are freed by libcrypto when
      // the connections close, and the library goes with the last one.
      TM_TRACE(tm, 16, kSrc, "qvcrypt_exit_openssl(): %ld cipher contexts still open, unloading deferred\n",
               static_cast<long>(gLiveContexts));
      gUnloadPending = true;
    } else {
      unload();
    }
  }
  TM_TRACE(tm, 128, kSrc, "qvcrypt_exit_openssl() return: Status = %d\n", 1);
  return 1;
}

int32_t initEx(InitExFn fn, QvCipherCtx* ctx) {
  // With encryption off, init reports success and leaves ctx untouched; libcrypto's 1 maps to 1,
  // and any other result maps to 0.
  if (!on()) return 1;
  if (fn == nullptr || ctx == nullptr || pCipher == nullptr) return 0;
  return fn(ctx, pCipher, nullptr, __gQvCrypt__, nullptr) == 1 ? 1 : 0;
}

int32_t update(UpdateFn fn, QvCipherCtx* ctx, unsigned char* out, int32_t* outLength, const unsigned char* in,
               int32_t inLength) {
  // Unlike init, update and final answer 0 when encryption is off, so such a call reads as a
  // failure.
  if (!on()) return 0;
  if (fn == nullptr || ctx == nullptr || out == nullptr || outLength == nullptr || inLength < 0 ||
      (in == nullptr && inLength != 0))
    return 0;
  int n = 0;
  const int r = fn(ctx, out, &n, in, inLength);
  *outLength = n;
  return r == 1 ? 1 : 0;
}

int32_t final(FinalFn fn, QvCipherCtx* ctx, unsigned char* out, int32_t* outLength) {
  if (!on()) return 0;
  if (fn == nullptr || ctx == nullptr || out == nullptr || outLength == nullptr) return 0;
  int n = 0;
  const int r = fn(ctx, out, &n);
  *outLength = n;
  return r == 1 ? 1 : 0;
}

}  // namespace

int32_t qvcrypt_init(TmHandle tm) {
  TM_TRACE(tm, 128, kSrc, "qvcrypt_init() called \n");
  // The mode is read from configuration again on every call, replacing the previous value.
  gEncrypt = qv_getInfo(QV_INFO_ENCRYPTIONPACKAGE, 0, nullptr, 0, tm);
  TM_TRACE(tm, 64, kSrc, "qvcrypt_init(): Mode=%d \n", gEncrypt);
  int32_t status = 1;
  // The unsigned cast sends negative modes down this branch too: -1 becomes 4294967295.
  if (static_cast<uint32_t>(gEncrypt) > 2) {
    TM_TRACE(tm, 8, kSrc, "qvcrypt_init() Error - Invalid encryption mode %d\n", gEncrypt);
    status = 0;
  } else if (gEncrypt == 2) {
    TM_TRACE(tm, 8, kSrc, "qvcrypt_init() Error - Window ecnryption not supported on non-windows platforms\n");
    status = 0;
  } else if (gEncrypt == 1) {
    status = initOpenssl(tm);
  }
  TM_TRACE(tm, 128, kSrc, "qvcrypt_init() return: Status = %d\n", status);
  return status;
}

int32_t qvcrypt_exit(TmHandle tm) {
  TM_TRACE(tm, 128, kSrc, "qvcrypt_exit() called");
  // Each bit is tested on its own, so mode 2 reaches the Windows exit, which here only traces.
  if ((gEncrypt & 2) != 0) qvcrypt_exit_windows(tm);
  if ((gEncrypt & 1) != 0) exitOpenssl(tm);
  TM_TRACE(tm, 128, kSrc, "qvcrypt_exit() return: Status = %d\n", 1);
  return 1;
}

int32_t qvcrypt_getmode() { return gEncrypt; }

int32_t qvcrypt_init_windows(TmHandle tm) {
  TM_TRACE(tm, 128, kSrc, "qvcrypt_init_windows() called\n");
  TM_TRACE(tm, 128, kSrc, "qvcrypt_init_windows() return: Status=%d \n", 1);
  return 1;
}

int32_t qvcrypt_exit_windows(TmHandle tm) {
  TM_TRACE(tm, 128, kSrc, "qvcrypt_exit_windows() called\n");
  TM_TRACE(tm, 128, kSrc, "qvcrypt_exit_windows() return: Status = %d\n", 1);
  return 1;
}

int32_t qvcrypt_CIPHER_CTX_init(QvCipherCtx** ctx) {
  if (!on()) return 1;
  if (ctx == nullptr || api.ctxNew == nullptr || api.ctxReset == nullptr) return 0;
  // An existing context is reset and reused without changing the count; only a newly made one is
  // counted.
  if (*ctx != nullptr) return api.ctxReset(*ctx) == 1 ? 1 : 0;
  std::lock_guard<std::mutex> lock(gLifeMutex);
  // Checked again under the lock, because an unload may have cleared api after the unlocked check.
  if (api.ctxNew == nullptr) return 0;
  *ctx = api.ctxNew();
  if (*ctx == nullptr) return 0;
  ++gLiveContexts;
  return 1;
}

int32_t qvcrypt_EncryptInit_ex(QvCipherCtx* ctx) { return initEx(api.encryptInit, ctx); }
int32_t qvcrypt_DecryptInit_ex(QvCipherCtx* ctx) { return initEx(api.decryptInit, ctx); }

int32_t qvcrypt_EncryptUpdate(QvCipherCtx* ctx, unsigned char* out, int32_t* outLength, const unsigned char* in,
                              int32_t inLength) {
  return update(api.encryptUpdate, ctx, out, outLength, in, inLength);
}

int32_t qvcrypt_DecryptUpdate(QvCipherCtx* ctx, unsigned char* out, int32_t* outLength, const unsigned char* in,
                              int32_t inLength) {
  return update(api.decryptUpdate, ctx, out, outLength, in, inLength);
}

int32_t qvcrypt_EncryptFinal_ex(QvCipherCtx* ctx, unsigned char* out, int32_t* outLength) {
  return final(api.encryptFinal, ctx, out, outLength);
}

int32_t qvcrypt_DecryptFinal_ex(QvCipherCtx* ctx, unsigned char* out, int32_t* outLength) {
  return final(api.decryptFinal, ctx, out, outLength);
}

int32_t qvcrypt_CIPHER_CTX_cleanup(QvCipherCtx** ctx) {
  if (!on()) return 1;
  if (ctx == nullptr) return 0;
  if (*ctx == nullptr) return 1;
  std::lock_guard<std::mutex> lock(gLifeMutex);
  if (api.ctxFree != nullptr) {
    api.ctxFree(*ctx);
    // The count drops only when ctxFree is bound. The cleanup that brings it to zero after an exit
    // marked the library pending is the one that unloads it.
    if (--gLiveContexts == 0 && gUnloadPending) unload();
  }
  *ctx = nullptr;
  return 1;
}

int32_t QvAppendBinPath(const char* fileName, char* out, int32_t size) {
  if (out == nullptr || size <= 0) return 0;
  out[0] = '\0';
  if (fileName == nullptr) return 0;
  char root[QV_PATH_SIZE] = "";
  qv_getInfo(QV_INFO_ROOT, 0, root, sizeof root, -1);
  // Builds root/bin/<platform folder>/fileName. An output cut short by `size` gives an empty
  // string and 0, e.g. a 30-character path with size 10.
  const int n = std::snprintf(out, static_cast<size_t>(size), "%s/bin/%s/%s", root, QvGetPlatformFolderName(), fileName);
  if (n < 0 || n >= size) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

// Leaves gLifeMutex locked until qvcrypt_releaseAfterFork. While it is held, no load, unload or
// change to the context count can be in progress.
void qvcrypt_holdForFork() { gLifeMutex.lock(); }

void qvcrypt_releaseAfterFork() { gLifeMutex.unlock(); }
