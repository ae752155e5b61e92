/*
 * Keeps records on circular doubly linked rings, frees the blocks those records live in, checks
 * parameter type codes and measures parameter values. Records are appended at the tail and popped
 * from the front. A popped or removed record is left with null links, which is how lmoRingRemove
 * tells that it is on no ring. QDelete needs each record to begin with its LmoLink, so that one
 * pointer serves as link, LmoMemRecord and LmoParam.
 */
#include "src/odbc/lmoutil.h"

#include "src/odbc/lmo.h"
#include "src/odbc/lmoparam.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// A head with either link null is made self-linked, so a zero-filled head can take its first
// record.
void ensureRing(LmoLink* head) {
  if (head->next == nullptr || head->prev == nullptr) head->next = head->prev = head;
}

}  // namespace

bool lmoRingEmpty(const LmoLink* head) { return head->next == nullptr || head->next == head; }

void lmoRingAppend(LmoLink* head, LmoLink* node) {
  ensureRing(head);
  // The new record goes between the newest record and the head; on an empty ring, both of the
  // head's links then point at it.
  node->next = head;
  node->prev = head->prev;
  head->prev->next = node;
  head->prev = node;
}

LmoLink* lmoRingPopFirst(LmoLink* head) {
  if (lmoRingEmpty(head)) return nullptr;
  LmoLink* node = head->next;
  head->next = node->next;
  node->next->prev = head;
  node->next = node->prev = nullptr;
  return node;
}

bool lmoTextEndsEarly(const void* text, int64_t length, int32_t unitBytes) {
  if (text == nullptr || length <= 1) return false;
  const auto* bytes = static_cast<const unsigned char*>(text);
  // Only the units before the last are checked: with length 3, "ab\0" gives false and "a\0b" gives
  // true.
  for (int64_t i = 0; i < length - 1; ++i) {
    bool nul = true;
    for (int32_t b = 0; b < unitBytes; ++b) nul = nul && bytes[i * unitBytes + b] == 0;
    if (nul) return true;
  }
  return false;
}

void lmoRingRemove(LmoLink* node) {
  if (node->next == nullptr) return;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = node->prev = nullptr;
}

int32_t CheckBufType(int16_t cType) {
  switch (cType) {
    case 1: case 4: case 5: case 7: case 8: case 9: case 10: case 11: case 99:
    case -2: case -6: case -7: case -8: case -15: case -16: case -17: case -18:
      return 0;
    default:
      return 1;
  }
}

int32_t CheckSQLType(int16_t sqlType) {
  if (sqlType >= 1 && sqlType <= 12) return 0;
  switch (sqlType) {
    case -1: case -2: case -3: case -4: case -6: case -7: case -8: case -9: case -10:
      return 0;
    default:
      return 1;
  }
}

void GetDataLength(int16_t cType, const void* value, int64_t length, int64_t* lengthOut) {
  if (lengthOut == nullptr) return;
  int64_t n = 0;
  // A null value, a length of -1 or a code outside -18..8 gives 0. A length of -3 measures
  // NUL-terminated text: L"ab" with a 4-byte wchar_t gives 2 * 4 = 8.
  if (value != nullptr && length != -1 && cType >= -18 && cType <= 8) {
    switch (cType) {
      case -18: case -16: case 4: case 7:
        n = 4;
        break;
      case -17: case -15: case 5:
        n = 2;
        break;
      case -7: case -6:
        n = 1;
        break;
      case 8:
        n = 8;
        break;
      case -8:
        n = length == -3 ? static_cast<int64_t>(std::wcslen(static_cast<const wchar_t*>(value)) * sizeof(wchar_t))
                         : length;
        break;
      case 1:
        n = length == -3 ? static_cast<int64_t>(std::strlen(static_cast<const char*>(value))) : length;
        break;
      case -2:
        n = length;
        break;
      default:
        break;
    }
  }
  *lengthOut = n;
}

void* GAllocMem(void** handleOut, size_t size) {
  // A size of 0 still asks for one byte, so only a shortage of memory returns NULL.
  void* p = std::malloc(size > 0 ? size : 1);
  if (handleOut != nullptr) *handleOut = p;
  return p;
}

void QvFreeMem(void* handle) { std::free(handle); }

void QDelete(LmoLink* head, int32_t kind) {
  while (LmoLink* node = lmoRingPopFirst(head)) {
    if (kind == kQDeleteParams) lmoFreeParamValue(reinterpret_cast<LmoParam*>(node));
    // The block goes last, after the parameter's value, because the record itself lives in it.
    QvFreeMem(reinterpret_cast<LmoMemRecord*>(node)->memHandle);
  }
}
