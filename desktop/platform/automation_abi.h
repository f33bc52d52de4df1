/*
 * The binary interface between the late-bound automation layer
 * (automation.h) and a shared object that implements automation classes.
 *
 * The layer finds the shared object of a class name ("ProgID") in the
 * registration file, loads it by its absolute path and calls its export
 * CwAutomationCreate.  Objects are used through their function table only;
 * values cross as CwAutoValue, texts as zero-terminated UTF-8 owned by the
 * side that made them (a result text stays valid until the next call on
 * the same object).  Errors come back as a non-zero result with a message
 * in the caller's buffer.  No C++ type or exception crosses.
 */
#ifndef CW_DESKTOP_AUTOMATION_ABI_H
#define CW_DESKTOP_AUTOMATION_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CwAutoKind { CW_AUTO_EMPTY = 0, CW_AUTO_INT = 1, CW_AUTO_TEXT = 2, CW_AUTO_OBJECT = 3 } CwAutoKind;

struct CwAutoObject;

typedef struct CwAutoValue {
  int32_t Kind;                 /* CwAutoKind */
  int64_t Int;                  /* CW_AUTO_INT */
  const char* Text;             /* CW_AUTO_TEXT */
  struct CwAutoObject* Object;  /* CW_AUTO_OBJECT, an object of the same shared object */
} CwAutoValue;

typedef struct CwAutoObjectTable {
  /* 0 on success; otherwise a message in Err (ErrSize bytes, always ended). */
  int32_t (*SetProperty)(struct CwAutoObject* Self, const char* Name, const CwAutoValue* Value,
                         char* Err, size_t ErrSize);
  int32_t (*Invoke)(struct CwAutoObject* Self, const char* Name, const CwAutoValue* Args,
                    int32_t ArgCount, CwAutoValue* Result, char* Err, size_t ErrSize);
  void (*Release)(struct CwAutoObject* Self);
} CwAutoObjectTable;

typedef struct CwAutoObject {
  const CwAutoObjectTable* Table;
} CwAutoObject;

#define CW_AUTOMATION_CREATE_NAME "CwAutomationCreate"
/* Creates an object of class ProgID; 0 and *Out set on success. */
typedef int32_t (*CwAutomationCreateProc)(const char* ProgID, CwAutoObject** Out, char* Err, size_t ErrSize);

#ifdef __cplusplus
}
#endif

#endif /* CW_DESKTOP_AUTOMATION_ABI_H */
