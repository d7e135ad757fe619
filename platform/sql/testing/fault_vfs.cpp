/*
 * Provides a test VFS that forwards every call to the default VFS found at install time. Writes,
 * truncates and syncs on any file opened through it also advance one shared step counter. When the
 * counter reaches the number set by failAt, that one call returns an I/O error instead of reaching
 * the disk, while the steps before and after it go through. State lives in file-scope globals, so
 * one counter spans every connection and file using this VFS, database and journal alike.
 */
#include "platform/sql/testing/fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace sql::testing {
namespace {

// The 1-based step that fails, where 0 means none. gSteps counts every counted call, and gFired
// stays true from the failing step until the next failAt.
std::atomic<int> gFailAt{0};
std::atomic<int> gSteps{0};
std::atomic<bool> gFired{false};
sqlite3_vfs gVfs;
sqlite3_vfs* gReal = nullptr;
sqlite3_io_methods gMethods;

// SQLite allocates szOsFile bytes per open file. This header comes first, so SQLite sees a plain
// sqlite3_file at the start, and the real VFS's file object sits right after it in the same
// allocation.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

// Each counted call increments first. With failAt(3), calls 1 and 2 pass, call 3 fails, and calls
// 4 onward pass again; reads, locks and size queries never count.
bool shouldFail() {
  int step = ++gSteps;
  int at = gFailAt.load();
  if (at > 0 && step == at) {
    gFired = true;
    return true;
  }
  return false;
}

int xClose(sqlite3_file* f) {
  sqlite3_file* real = realOf(f);
  // A real file whose open failed has no methods, so there is nothing to close.
  int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
  return rc;
}
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return realOf(f)->pMethods->xRead(realOf(f), buf, n, off);
}
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  if (shouldFail()) return SQLITE_IOERR_WRITE;
  return realOf(f)->pMethods->xWrite(realOf(f), buf, n, off);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (shouldFail()) return SQLITE_IOERR_TRUNCATE;
  return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int xSync(sqlite3_file* f, int flags) {
  if (shouldFail()) return SQLITE_IOERR_FSYNC;
  return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int xLock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); }
int xUnlock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
  return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int xSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  // ff + 1 is the first byte past the header, the space the szOsFile sum reserved for the real
  // file; zeroing it leaves pMethods null in case the real open fails early.
  auto* ff = reinterpret_cast<FaultFile*>(file);
  ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
  std::memset(ff->real, 0, static_cast<size_t>(gReal->szOsFile));
  // Opening itself is never counted. If the real open leaves its methods null, the wrapper's stay
  // null too, which tells SQLite not to call xClose on this file.
  int rc = gReal->xOpen(gReal, name, ff->real, flags, outFlags);
  // Version 1 methods only: no WAL shared memory, no memory mapping.
  ff->base.pMethods = ff->real->pMethods != nullptr ? &gMethods : nullptr;
  return rc;
}
// The remaining VFS calls touch no file object, so they pass through unchanged and uncounted.
int xDelete(sqlite3_vfs*, const char* name, int syncDir) { return gReal->xDelete(gReal, name, syncDir); }
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return gReal->xAccess(gReal, name, flags, out); }
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return gReal->xFullPathname(gReal, name, n, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) { return gReal->xDlOpen(gReal, name); }
void xDlError(sqlite3_vfs*, int n, char* msg) { gReal->xDlError(gReal, n, msg); }
void (*xDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return gReal->xDlSym(gReal, h, sym); }
void xDlClose(sqlite3_vfs*, void* h) { gReal->xDlClose(gReal, h); }
int xRandomness(sqlite3_vfs*, int n, char* out) { return gReal->xRandomness(gReal, n, out); }
int xSleep(sqlite3_vfs*, int us) { return gReal->xSleep(gReal, us); }
int xCurrentTime(sqlite3_vfs*, double* out) { return gReal->xCurrentTime(gReal, out); }
int xGetLastError(sqlite3_vfs*, int n, char* out) { return gReal->xGetLastError(gReal, n, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return gReal->xCurrentTimeInt64(gReal, out); }

}  // namespace

void FaultVfs::install() {
  static std::once_flag once;
  // call_once stops repeated install calls from different tests from rebuilding the tables or
  // registering again while connections use them.
  std::call_once(once, [] {
    gReal = sqlite3_vfs_find(nullptr);
    std::memset(&gMethods, 0, sizeof(gMethods));
    gMethods.iVersion = 1;
    gMethods.xClose = xClose;
    gMethods.xRead = xRead;
    gMethods.xWrite = xWrite;
    gMethods.xTruncate = xTruncate;
    gMethods.xSync = xSync;
    gMethods.xFileSize = xFileSize;
    gMethods.xLock = xLock;
    gMethods.xUnlock = xUnlock;
    gMethods.xCheckReservedLock = xCheckReservedLock;
    gMethods.xFileControl = xFileControl;
    gMethods.xSectorSize = xSectorSize;
    gMethods.xDeviceCharacteristics = xDeviceCharacteristics;
    std::memset(&gVfs, 0, sizeof(gVfs));
    // Version 2 covers everything up to xCurrentTimeInt64; the later system-call hooks stay zero.
    gVfs.iVersion = 2;
    // This is the size xOpen splits into the header and the real file at ff + 1.
    gVfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + gReal->szOsFile;
    gVfs.mxPathname = gReal->mxPathname;
    gVfs.zName = kName;
    gVfs.xOpen = xOpen;
    gVfs.xDelete = xDelete;
    gVfs.xAccess = xAccess;
    gVfs.xFullPathname = xFullPathname;
    gVfs.xDlOpen = xDlOpen;
    gVfs.xDlError = xDlError;
    gVfs.xDlSym = xDlSym;
    gVfs.xDlClose = xDlClose;
    gVfs.xRandomness = xRandomness;
    gVfs.xSleep = xSleep;
    gVfs.xCurrentTime = xCurrentTime;
    gVfs.xGetLastError = xGetLastError;
    gVfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    // Registered with makeDflt 0, so only connections that name this VFS use it.
    sqlite3_vfs_register(&gVfs, 0);
  });
}

void FaultVfs::failAt(int n) {
  // The counter and the flag are cleared before the new target is set, so counting toward the new
  // target starts from zero.
  gSteps = 0;
  gFired = false;
  gFailAt = n;
}

int FaultVfs::steps() { return gSteps; }

// Equal to failAt(0): counting restarts and no step fails.
void FaultVfs::reset() { failAt(0); }

bool FaultVfs::fired() { return gFired; }

}  // namespace sql::testing
