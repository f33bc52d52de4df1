/*
 * The binary interface between a notification plug-in (a shared object in
 * the tools folder's Plugin/ folder) and its host (QXSender, CVSWickOption).
 *
 * A plug-in exports exactly one function, InitProc001.  The host hands it
 * the process's THostInfo and receives the plug-in's TPluginIntf, a table of
 * functions through which it then asks for the plug-in's TPluginInfo, lets
 * it deliver one ticket change (TTicketContext), opens its settings dialogs
 * and tells it the language.
 *
 * Layout rules: plain C records, fields in the order below, fixed-width
 * integers, pointer-sized slots for texts and functions, natural alignment.
 * On a 32-bit build every record has the classic layout (THostInfo 36 bytes,
 * TPluginIntf 24, TPluginInfo 40, TTicketContext 128); on a 64-bit build the
 * fields keep their order and every text or function takes 8 bytes.  Every
 * offset and size of both builds is pinned by the assertions at the end.
 *
 * Every record begins with its own size in bytes, filled by the side that
 * owns it.  Texts are zero-terminated UTF-8.  A BOOL is an int32_t, 0 false
 * and anything else true (plug-ins return -1 for true).  All functions use
 * the platform's C calling convention.
 *
 * Ownership: the host owns THostInfo (valid until the process ends) and
 * every TTicketContext (valid during the Execute call only; each plug-in
 * gets its own copy); the plug-in owns its TPluginIntf and TPluginInfo
 * (valid while it is loaded).  Nothing allocated on one side is freed on
 * the other, and no C++ type or exception crosses the interface.
 *
 * Errors: a call into a plug-in that fails (an error the plug-in did not
 * handle itself) sends one WriteLog line made of CW_PLUGIN_ERROR_PREFIX and
 * the error's message just before it returns 0 (a null pointer for
 * GetPluginInfo).  The host keeps such a line out of its log and raises the
 * message as its own error once the call has returned.
 */
#ifndef CW_DESKTOP_PLUGIN_INTF_H
#define CW_DESKTOP_PLUGIN_INTF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TPluginBool;

/* The host's parent window for a plug-in's dialogs: in the Qt hosts a
   QWidget* (as an opaque pointer), or null. */
typedef void* TPluginWindow;

/* Start of a WriteLog line that carries a plug-in call's error. */
#define CW_PLUGIN_ERROR_PREFIX "\x01plugin-error\x01"

/* The name of the only export of a plug-in. */
#define CW_PLUGIN_INIT_NAME "InitProc001"

typedef struct TPluginVersion {
  int32_t Major;
  int32_t Minor;
  int32_t Release;
  int32_t Build;
} TPluginVersion;

/* Owned by the host, one per process. */
typedef struct THostInfo {
  int32_t Size;
  TPluginVersion Version;                 /* 1.0.0.0 */
  const char* (*GetDBPath)(void);         /* folder of the project databases */
  const char* (*GetLangPath)(void);       /* tools folder + "Lang/" */
  int32_t (*GetLangID)(void);             /* LangID of the settings file, read anew */
  void (*WriteLog)(const char* Msg);      /* one line for the host's log */
} THostInfo;

struct TPluginInfo;
struct TTicketContext;

/* Owned by the plug-in; InitProc001 hands out its address. */
typedef struct TPluginIntf {
  int32_t Size;
  struct TPluginInfo* (*GetPluginInfo)(void);
  TPluginBool (*Execute)(const char* IniFileName, struct TTicketContext* Context);
  /* Null when the plug-in has no global settings. */
  TPluginBool (*ConfigPlugin)(TPluginWindow ParentWnd);
  /* Null when the plug-in has no per-project settings. */
  TPluginBool (*ConfigDatabase)(TPluginWindow ParentWnd, const char* DBName,
                                const char* DBFileName, const char* IniFileName);
  void (*SetLanguage)(int32_t LangID);
} TPluginIntf;

/* Owned by the plug-in; GetPluginInfo refreshes and returns it. */
typedef struct TPluginInfo {
  int32_t Size;
  const char* Name;     /* display name, in the current language */
  const char* Comment;  /* one-line description, in the current language */
  TPluginVersion Version;
  const char* Author;
  const char* WebSite;
  const char* Email;
} TPluginInfo;

/* One ticket change, owned by the sender.  The field names are those the
   message templates use (%Title% and so on). */
typedef struct TTicketContext {
  int32_t Size;
  const char* DBName;       /* project name */
  const char* DBFileName;   /* full path of the project database */
  const char* LocalServer;  /* web server's base address, no trailing "/" */
  int32_t Port;             /* web server port */
  int32_t TicketNo;
  const char* TicketType;
  const char* TicketStatus;
  const char* OrigTime;     /* creation time, local date-time text */
  const char* ChangeTime;   /* last change, local date-time text */
  const char* DerivedFrom;
  const char* Version;
  const char* AssignedTo;
  const char* Severity;
  const char* Priority;
  const char* SubSystem;
  const char* Owner;
  const char* Title;
  const char* Description;
  const char* Remarks;
  const char* Contact;
  const char* Modificator;  /* user who made the change */
  const char* Extra1_Name;
  const char* Extra2_Name;
  const char* Extra3_Name;
  const char* Extra4_Name;
  const char* Extra5_Name;
  const char* Extra1;
  const char* Extra2;
  const char* Extra3;
  const char* Extra4;
  const char* Extra5;
} TTicketContext;

/* The export: fills *Intf with the plug-in's table; true on success. */
typedef TPluginBool (*TInitProc001)(THostInfo* Host, TPluginIntf** Intf);

/* Layout, pinned for both builds. */
#ifdef __cplusplus
#define CW_PLUGIN_ASSERT(cond, what) static_assert(cond, what)
#else
#define CW_PLUGIN_ASSERT(cond, what) _Static_assert(cond, what)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define CW_PLUGIN_P(p32, p64) (p32)
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define CW_PLUGIN_P(p32, p64) (p64)
#else
#error "plug-in interface: unsupported pointer size"
#endif

CW_PLUGIN_ASSERT(sizeof(TPluginVersion) == 16, "TPluginVersion size");
CW_PLUGIN_ASSERT(offsetof(TPluginVersion, Build) == 12, "TPluginVersion.Build");

CW_PLUGIN_ASSERT(sizeof(THostInfo) == CW_PLUGIN_P(36, 56), "THostInfo size");
CW_PLUGIN_ASSERT(offsetof(THostInfo, Version) == 4, "THostInfo.Version");
CW_PLUGIN_ASSERT(offsetof(THostInfo, GetDBPath) == CW_PLUGIN_P(20, 24), "THostInfo.GetDBPath");
CW_PLUGIN_ASSERT(offsetof(THostInfo, GetLangPath) == CW_PLUGIN_P(24, 32), "THostInfo.GetLangPath");
CW_PLUGIN_ASSERT(offsetof(THostInfo, GetLangID) == CW_PLUGIN_P(28, 40), "THostInfo.GetLangID");
CW_PLUGIN_ASSERT(offsetof(THostInfo, WriteLog) == CW_PLUGIN_P(32, 48), "THostInfo.WriteLog");

CW_PLUGIN_ASSERT(sizeof(TPluginIntf) == CW_PLUGIN_P(24, 48), "TPluginIntf size");
CW_PLUGIN_ASSERT(offsetof(TPluginIntf, GetPluginInfo) == CW_PLUGIN_P(4, 8), "TPluginIntf.GetPluginInfo");
CW_PLUGIN_ASSERT(offsetof(TPluginIntf, Execute) == CW_PLUGIN_P(8, 16), "TPluginIntf.Execute");
CW_PLUGIN_ASSERT(offsetof(TPluginIntf, ConfigPlugin) == CW_PLUGIN_P(12, 24), "TPluginIntf.ConfigPlugin");
CW_PLUGIN_ASSERT(offsetof(TPluginIntf, ConfigDatabase) == CW_PLUGIN_P(16, 32), "TPluginIntf.ConfigDatabase");
CW_PLUGIN_ASSERT(offsetof(TPluginIntf, SetLanguage) == CW_PLUGIN_P(20, 40), "TPluginIntf.SetLanguage");

CW_PLUGIN_ASSERT(sizeof(TPluginInfo) == CW_PLUGIN_P(40, 64), "TPluginInfo size");
CW_PLUGIN_ASSERT(offsetof(TPluginInfo, Name) == CW_PLUGIN_P(4, 8), "TPluginInfo.Name");
CW_PLUGIN_ASSERT(offsetof(TPluginInfo, Comment) == CW_PLUGIN_P(8, 16), "TPluginInfo.Comment");
CW_PLUGIN_ASSERT(offsetof(TPluginInfo, Version) == CW_PLUGIN_P(12, 24), "TPluginInfo.Version");
CW_PLUGIN_ASSERT(offsetof(TPluginInfo, Author) == CW_PLUGIN_P(28, 40), "TPluginInfo.Author");
CW_PLUGIN_ASSERT(offsetof(TPluginInfo, WebSite) == CW_PLUGIN_P(32, 48), "TPluginInfo.WebSite");
CW_PLUGIN_ASSERT(offsetof(TPluginInfo, Email) == CW_PLUGIN_P(36, 56), "TPluginInfo.Email");

CW_PLUGIN_ASSERT(sizeof(TTicketContext) == CW_PLUGIN_P(128, 248), "TTicketContext size");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, DBName) == CW_PLUGIN_P(4, 8), "TTicketContext.DBName");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, DBFileName) == CW_PLUGIN_P(8, 16), "TTicketContext.DBFileName");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, LocalServer) == CW_PLUGIN_P(12, 24), "TTicketContext.LocalServer");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Port) == CW_PLUGIN_P(16, 32), "TTicketContext.Port");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, TicketNo) == CW_PLUGIN_P(20, 36), "TTicketContext.TicketNo");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, TicketType) == CW_PLUGIN_P(24, 40), "TTicketContext.TicketType");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, TicketStatus) == CW_PLUGIN_P(28, 48), "TTicketContext.TicketStatus");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, OrigTime) == CW_PLUGIN_P(32, 56), "TTicketContext.OrigTime");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, ChangeTime) == CW_PLUGIN_P(36, 64), "TTicketContext.ChangeTime");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, DerivedFrom) == CW_PLUGIN_P(40, 72), "TTicketContext.DerivedFrom");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Version) == CW_PLUGIN_P(44, 80), "TTicketContext.Version");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, AssignedTo) == CW_PLUGIN_P(48, 88), "TTicketContext.AssignedTo");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Severity) == CW_PLUGIN_P(52, 96), "TTicketContext.Severity");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Priority) == CW_PLUGIN_P(56, 104), "TTicketContext.Priority");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, SubSystem) == CW_PLUGIN_P(60, 112), "TTicketContext.SubSystem");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Owner) == CW_PLUGIN_P(64, 120), "TTicketContext.Owner");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Title) == CW_PLUGIN_P(68, 128), "TTicketContext.Title");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Description) == CW_PLUGIN_P(72, 136), "TTicketContext.Description");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Remarks) == CW_PLUGIN_P(76, 144), "TTicketContext.Remarks");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Contact) == CW_PLUGIN_P(80, 152), "TTicketContext.Contact");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Modificator) == CW_PLUGIN_P(84, 160), "TTicketContext.Modificator");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Extra1_Name) == CW_PLUGIN_P(88, 168), "TTicketContext.Extra1_Name");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Extra5_Name) == CW_PLUGIN_P(104, 200), "TTicketContext.Extra5_Name");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Extra1) == CW_PLUGIN_P(108, 208), "TTicketContext.Extra1");
CW_PLUGIN_ASSERT(offsetof(TTicketContext, Extra5) == CW_PLUGIN_P(124, 240), "TTicketContext.Extra5");

#undef CW_PLUGIN_P
#undef CW_PLUGIN_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* CW_DESKTOP_PLUGIN_INTF_H */
