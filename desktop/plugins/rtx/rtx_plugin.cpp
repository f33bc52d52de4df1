// The RTX plug-in (see rtx_plugin.h).
#include "plugins/rtx/rtx_plugin.h"

#include <sqlite3.h>

#include <memory>

#include "common/comma_text.h"
#include "common/lang.h"
#include "common/ticket_format.h"
#include "platform/automation.h"
#include "platform/ini_file.h"
#include "plugins/rtx/rtx_forms.h"
#include "plugins/rtx/rtx_settings.h"

namespace {

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The recipient list: trimmed, non-empty names, each once (case ignored).
class TRecipients {
 public:
  void Add(std::string_view name) {
    std::string n = Trim(name);
    if (n.empty()) return;
    std::string key = AsciiLower(n);
    for (const auto& k : keys_)
      if (k == key) return;
    keys_.push_back(std::move(key));
    names_.push_back(std::move(n));
  }
  std::vector<std::string> Take() { return std::move(names_); }

 private:
  std::vector<std::string> names_, keys_;
};

// The project's user names, read from its database, which is opened
// read-only on the first lookup.  A lookup that fails gives no names.
class TUserLookup {
 public:
  explicit TUserLookup(std::string file) : file_(std::move(file)) {}
  ~TUserLookup() {
    if (db_) sqlite3_close(db_);
  }
  TUserLookup(const TUserLookup&) = delete;
  TUserLookup& operator=(const TUserLookup&) = delete;

  // Names of the users with this id.
  std::vector<std::string> NamesOf(const std::string& id) {
    return Query("SELECT name FROM user WHERE id = ?1", &id);
  }
  // Names of all users.
  std::vector<std::string> AllNames() { return Query("SELECT name FROM user ORDER BY id", nullptr); }

 private:
  bool Open() {
    if (db_) return true;
    if (tried_) return false;
    tried_ = true;
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return false;
    }
    sqlite3_busy_timeout(db_, 10000);
    return true;
  }
  std::vector<std::string> Query(const char* sql, const std::string* id) {
    std::vector<std::string> names;
    if (!Open()) return names;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return names;
    if (id) sqlite3_bind_text(stmt, 1, id->c_str(), int(id->size()), SQLITE_TRANSIENT);
    std::vector<std::string> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      rows.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_DONE) names = std::move(rows);
    return names;
  }

  std::string file_;
  sqlite3* db_ = nullptr;
  bool tried_ = false;
};

}  // namespace

TRTXTexts& RTXTexts() {
  static TRTXTexts texts{"RTX 腾讯通插件", "任务单更新时发送消息给 RTX 腾讯通用户", "RTX Server SDK API 测试成功！",
                         "RTX Server SDK API 没有正确安装或者出现了问题，需要重新安装！"};
  return texts;
}

void ReloadRTXTexts() {
  TRTXTexts& t = RTXTexts();
  const TLanguageMgr& m = LanguageMgr();
  t.SRTXName = m.Translate("SRTXName", "RTX 腾讯通插件");
  t.SRTXComment = m.Translate("SRTXComment", "任务单更新时发送消息给 RTX 腾讯通用户");
  t.SRTXTestSucc = m.Translate("SRTXTestSucc", "RTX Server SDK API 测试成功！");
  t.SRTXTestError = m.Translate("SRTXTestError", "RTX Server SDK API 没有正确安装或者出现了问题，需要重新安装！");
}

std::vector<std::string> RTXRecipients(const TRTXDBSettings& s, const TTicketContext& ctx) {
  TRecipients list;
  for (const auto& u : s.Users) list.Add(u);
  TUserLookup users(std::string(CtxText(ctx.DBFileName)));
  const std::string owner(CtxText(ctx.Owner)), assigned(CtxText(ctx.AssignedTo));
  if (s.ToOwner && !owner.empty())
    for (const auto& n : users.NamesOf(owner)) list.Add(n);
  if (s.ToAssigned && !assigned.empty())
    for (const auto& n : users.NamesOf(assigned)) list.Add(n);
  if (s.ToAllUser)
    for (const auto& n : users.AllNames()) list.Add(n);
  return list.Take();
}

void TestRTXServer(const std::string& address, int port) {
  TAutoObject rtx = TAutoObject::Create("RTXServer.RTXObj");
  rtx.Set("ServerIP", TAutoValue(Trim(address)));
  rtx.Set("ServerPort", TAutoValue(port));
}

void TRTXPlugin::FillPluginInfo(TPluginInfo& Info) { FillInfo(Info, RTXTexts().SRTXName, RTXTexts().SRTXComment); }

void TRTXPlugin::LanguageChanged(int32_t LangID) {
  TMultiLangPlugin::LanguageChanged(LangID);
  ReloadRTXTexts();
}

bool TRTXPlugin::Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) {
  try {
    TRTXSettings server;
    server.Read(PluginIni);
    TRTXDBSettings s;
    s.Read(DatabaseIni);

    const std::vector<std::string> recipients = RTXRecipients(s, *Context);
    if (recipients.empty()) {
      Log("No RTX user");
      return false;
    }
    const std::string users = ToCommaText(recipients);
    Log("Users: " + users);
    const std::string message = GetTicketContent(*Context, *this);
    Log("Context: " + message);

    TAutoObject rtx = TAutoObject::Create("RTXServer.RTXObj");
    rtx.Set("ServerIP", TAutoValue(server.ServerAddress));
    rtx.Set("ServerPort", TAutoValue(server.ServerPort));
    TAutoObject coll = TAutoObject::Create("RTXServer.Collection");
    coll.Call("Remove", {TAutoValue("SENDMODE")});
    coll.Call("Add", {TAutoValue("USERNAME"), TAutoValue(users)});
    coll.Call("Add", {TAutoValue("MSGINFO"), TAutoValue(message)});
    coll.Call("Add", {TAutoValue("TITLE"), TAutoValue(ReplaceTicketVars(*Context, s.Title))});
    coll.Call("Add", {TAutoValue("DELAYTIME"), TAutoValue(static_cast<long long>(s.MsgDelay) * 1000)});
    coll.Call("Add", {TAutoValue("TYPE"), TAutoValue(s.SysMsg ? 1 : 0)});
    if (s.ToAllRTXUser) coll.Call("Add", {TAutoValue("SENDMODE"), TAutoValue(1)});
    TAutoValue rc = rtx.Call("Call2", {TAutoValue(0x2100), TAutoValue(coll)});
    Log("Send success, RetCode: " + std::to_string(rc.Kind() == TAutoValue::TKind::Int ? rc.AsInt() : 0));
    return true;
  } catch (const std::exception& e) {
    Log(std::string("Exception: ") + e.what());
    return false;
  }
}

bool TRTXPlugin::ConfigPlugin(TPluginWindow ParentWnd, TIniFile& PluginIni) {
  TRTXSettings s;
  s.Read(PluginIni);
  RequireDialogs();
  TQXXOptionForm form(static_cast<QWidget*>(ParentWnd));
  form.Load(s);
  if (form.exec() != QDialog::Accepted) return false;
  form.Save(s);
  s.Write(PluginIni);
  return true;
}

bool TRTXPlugin::ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni, const std::string& DBName,
                                const std::string& DBFileName) {
  TRTXDBSettings s;
  s.Read(DatabaseIni);
  RequireDialogs();
  TQXXDatabaseForm form(static_cast<QWidget*>(ParentWnd));
  form.Load(s);
  if (form.exec() != QDialog::Accepted) return false;
  form.Save(s);
  s.Write(DatabaseIni);
  return true;
}

CW_PLUGIN_CLASS(TRTXPlugin)
