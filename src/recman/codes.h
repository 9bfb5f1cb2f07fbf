// Operation codes, lock biases and statuses of the record manager's published
// interface, as BTRCALL takes and answers them.
#pragma once

#include <cstdint>

namespace recman {

namespace op {
constexpr int kOpen = 0;
constexpr int kClose = 1;
constexpr int kInsert = 2;
constexpr int kUpdate = 3;
constexpr int kDelete = 4;
constexpr int kGetEqual = 5;
constexpr int kGetNext = 6;
constexpr int kGetPrevious = 7;
constexpr int kGetGreater = 8;
constexpr int kGetGreaterOrEqual = 9;
constexpr int kGetLess = 10;
constexpr int kGetLessOrEqual = 11;
constexpr int kGetFirst = 12;
constexpr int kGetLast = 13;
constexpr int kCreate = 14;
constexpr int kStat = 15;
constexpr int kBeginTransaction = 19;
constexpr int kEndTransaction = 20;
constexpr int kAbortTransaction = 21;
constexpr int kGetPosition = 22;
constexpr int kGetDirect = 23;
constexpr int kStepNext = 24;
constexpr int kStop = 25;
constexpr int kVersion = 26;
constexpr int kUnlock = 27;
constexpr int kReset = 28;
constexpr int kStepFirst = 33;
constexpr int kStepLast = 34;
constexpr int kStepPrevious = 35;
constexpr int kGetNextExtended = 36;
constexpr int kGetPreviousExtended = 37;
// Added to a get operation (5 to 13): moves along the key without returning data.
constexpr int kGetKeyBias = 50;
}  // namespace op

// Lock requests added to a read operation.
namespace bias {
constexpr int kSingleWait = 100;
constexpr int kSingleNoWait = 200;
constexpr int kMultipleWait = 300;
constexpr int kMultipleNoWait = 400;
// No-wait for page locks on writes; accepted and ignored (there are no page locks).
constexpr int kNoWaitWrite = 500;
}  // namespace bias

// Open modes, passed in the key number of Open.
namespace mode {
constexpr int kNormal = 0;
constexpr int kAccelerated = -1;
constexpr int kReadOnly = -2;
constexpr int kVerify = -3;
constexpr int kExclusive = -4;
}  // namespace mode

namespace status {
constexpr int16_t kSuccess = 0;
constexpr int16_t kInvalidOperation = 1;
constexpr int16_t kIoError = 2;
constexpr int16_t kFileNotOpen = 3;
constexpr int16_t kKeyNotFound = 4;
constexpr int16_t kDuplicateKey = 5;
constexpr int16_t kInvalidKeyNumber = 6;
constexpr int16_t kDifferentKeyNumber = 7;
constexpr int16_t kInvalidPositioning = 8;
constexpr int16_t kEndOfFile = 9;
constexpr int16_t kModifiableKeyError = 10;
constexpr int16_t kInvalidFileName = 11;
constexpr int16_t kFileNotFound = 12;
constexpr int16_t kDiskFull = 18;
// The record manager is not running (never answered here: it lives in the process).
constexpr int16_t kManagerInactive = 20;
constexpr int16_t kKeyBufferTooShort = 21;
constexpr int16_t kDataBufferLength = 22;
constexpr int16_t kPageSizeError = 24;
constexpr int16_t kCreateIoError = 25;
constexpr int16_t kNumberOfKeys = 26;
constexpr int16_t kInvalidKeyPosition = 27;
constexpr int16_t kInvalidRecordLength = 28;
constexpr int16_t kInvalidKeyLength = 29;
constexpr int16_t kNotARecordFile = 30;
constexpr int16_t kTransactionActive = 37;
constexpr int16_t kNoTransaction = 39;
constexpr int16_t kInvalidRecordAddress = 43;
constexpr int16_t kInconsistentKeyFlags = 45;
constexpr int16_t kAccessDenied = 46;
constexpr int16_t kInvalidCollatingSequence = 48;
constexpr int16_t kFileExists = 59;
constexpr int16_t kRejectCountReached = 60;
constexpr int16_t kIncorrectDescriptor = 62;
constexpr int16_t kDeadlock = 78;
constexpr int16_t kConflict = 80;
constexpr int16_t kRecordInUse = 84;
constexpr int16_t kFileInUse = 85;
constexpr int16_t kIncompatibleMode = 88;
constexpr int16_t kIncompatibleLockType = 93;
}  // namespace status

}  // namespace recman
