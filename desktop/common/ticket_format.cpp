// Ticket messages and ticket variables (see ticket_format.h).
#include "common/ticket_format.h"

#include <array>

#include "platform/ini_file.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Every lone CR or LF, and every CR LF, as CR LF.
std::string NormaliseLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += "\r\n";
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (s[i] == '\n') {
      out += "\r\n";
    } else {
      out += s[i];
    }
  }
  return out;
}

// The two characters "\n" as CR LF.
std::string ExpandEscapedBreaks(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string TicketUrl(const TTicketContext& c, std::string_view server) {
  return "\r\n" + std::string(server) + ":" + std::to_string(c.Port) + "/" + std::string(CtxText(c.DBName)) +
         "/tktview?tn=" + std::to_string(c.TicketNo);
}

// The value of a ticket variable; false for an unknown name.
bool TicketVar(const TTicketContext& c, std::string_view name, std::string& value) {
  struct TTextVar {
    const char* Name;
    const char* TTicketContext::*Field;
  };
  static const TTextVar texts[] = {
      {"DBName", &TTicketContext::DBName},           {"DBFileName", &TTicketContext::DBFileName},
      {"LocalServer", &TTicketContext::LocalServer}, {"TicketType", &TTicketContext::TicketType},
      {"TicketStatus", &TTicketContext::TicketStatus}, {"OrigTime", &TTicketContext::OrigTime},
      {"ChangeTime", &TTicketContext::ChangeTime},   {"DerivedFrom", &TTicketContext::DerivedFrom},
      {"Version", &TTicketContext::Version},         {"AssignedTo", &TTicketContext::AssignedTo},
      {"Severity", &TTicketContext::Severity},       {"Priority", &TTicketContext::Priority},
      {"SubSystem", &TTicketContext::SubSystem},     {"Owner", &TTicketContext::Owner},
      {"Title", &TTicketContext::Title},             {"Contact", &TTicketContext::Contact},
      {"Extra1_Name", &TTicketContext::Extra1_Name}, {"Extra1", &TTicketContext::Extra1},
      {"Extra2_Name", &TTicketContext::Extra2_Name}, {"Extra2", &TTicketContext::Extra2},
      {"Extra3_Name", &TTicketContext::Extra3_Name}, {"Extra3", &TTicketContext::Extra3},
      {"Extra4_Name", &TTicketContext::Extra4_Name}, {"Extra4", &TTicketContext::Extra4},
      {"Extra5_Name", &TTicketContext::Extra5_Name}, {"Extra5", &TTicketContext::Extra5},
      {"Description", &TTicketContext::Description}, {"Remarks", &TTicketContext::Remarks},
      {"Modificator", &TTicketContext::Modificator},
  };
  for (const auto& t : texts) {
    if (SameText(name, t.Name)) {
      value = std::string(CtxText(c.*t.Field));
      return true;
    }
  }
  if (SameText(name, "Port")) value = std::to_string(c.Port);
  else if (SameText(name, "TicketNo")) value = std::to_string(c.TicketNo);
  else if (SameText(name, "TicketUrl")) value = TicketUrl(c, CtxText(c.LocalServer));
  else return false;
  return true;
}

}  // namespace

std::string FormatTemplate(std::string_view id, std::string_view tmpl, const std::vector<TTemplateArg>& args) {
  std::string out;
  out.reserve(tmpl.size() + 256);
  size_t next = 0;  // next argument
  auto fail = [&](const std::string& why) {
    throw ETemplateError("The ticket template " + std::string(id) + " does not fit its values: " + why);
  };
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '%') {
      out += tmpl[i];
      continue;
    }
    if (i + 1 >= tmpl.size()) fail("a lone \"%\" at its end (write %% for a percent sign)");
    const char conv = tmpl[++i];
    if (conv == '%') {
      out += '%';
      continue;
    }
    if (conv != 's' && conv != 'd')
      fail("\"%" + std::string(1, conv) + "\" is no placeholder (only %s for a text and %d for a number)");
    if (next >= args.size())
      fail("placeholder " + std::to_string(next + 1) + " has no value (it takes " + std::to_string(args.size()) +
           ")");
    const TTemplateArg& a = args[next++];
    if (conv == 's' && a.Kind != TTemplateArg::TKind::Text)
      fail("placeholder " + std::to_string(next) + " is %s, but " + a.Name + " is a number (%d)");
    if (conv == 'd' && a.Kind != TTemplateArg::TKind::Int)
      fail("placeholder " + std::to_string(next) + " is %d, but " + a.Name + " is a text (%s)");
    if (conv == 's') out += a.Text;
    else out += std::to_string(a.Int);
  }
  return out;
}

TTicketTemplates TTicketTemplates::BuiltIn() {
  return {
      "%s - 任务单更新通知\r\n\r\n任务单 %d: %s\r\n\r\n%s",
      "\r\n任务单备注:\r\n\r\n%s",
      "\r\n任务单属性:\r\n\r\n    类型: %s\r\n    状态: %s\r\n  严重度: %s\r\n  优先级: %s\r\n  分配给: %s\r\n"
      "  创建人: %s\r\n  版本号: %s\r\n创建时间: %s\r\n更新时间: %s\r\n  子系统: %s\r\n  衍生自: %s\r\n"
      "联系方式: %s\r\n%s\r\n该任务单由 %s 修改",
      "%s - 任务单更新通知\r\n\r\n    标题: %s\r\n    编号: %d\r\n    类型: %s\r\n    状态: %s\r\n"
      "  严重度: %s\r\n  优先级: %s\r\n  分配给: %s\r\n  创建人: %s\r\n  版本号: %s\r\n创建时间: %s\r\n"
      "更新时间: %s\r\n  子系统: %s\r\n  衍生自: %s\r\n联系方式: %s\r\n%s\r\n该任务单由 %s 修改",
  };
}

TTicketTemplates& CurrentTicketTemplates() {
  static TTicketTemplates current = TTicketTemplates::BuiltIn();
  return current;
}

void LoadTicketTemplates(const std::string& langPath, int32_t langID) {
  std::string folder = langPath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  TIniFile ini(folder + std::to_string(langID) + "/Ticket.ini");
  TTicketTemplates& t = CurrentTicketTemplates();
  const std::array<std::pair<const char*, std::string*>, 4> keys{{
      {"SContentHeadFmtStr", &t.Head},
      {"SContentRemarksFmtStr", &t.Remarks},
      {"SContentAttrFmtStr", &t.Attr},
      {"SContentShortFmtStr", &t.Short},
  }};
  for (const auto& [key, value] : keys)
    if (ini.ValueExists("Ticket", key)) *value = ExpandEscapedBreaks(ini.ReadString("Ticket", key, ""));
}

std::string ReplaceTicketVars(const TTicketContext& ctx, std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '%') {
      size_t close = pattern.find('%', i + 1);
      std::string value;
      if (close != std::string_view::npos && TicketVar(ctx, pattern.substr(i + 1, close - i - 1), value)) {
        out += value;
        i = close + 1;
        continue;
      }
    }
    out += pattern[i++];
  }
  return out;
}

std::string FormatTicketContent(const TTicketContext& c, const std::string& langPath, int32_t langID, bool Short) {
  try {
    LoadTicketTemplates(langPath, langID);
    const TTicketTemplates& t = CurrentTicketTemplates();

    std::string extra;
    const char* const names[] = {c.Extra1_Name, c.Extra2_Name, c.Extra3_Name, c.Extra4_Name, c.Extra5_Name};
    const char* const values[] = {c.Extra1, c.Extra2, c.Extra3, c.Extra4, c.Extra5};
    for (int i = 0; i < 5; ++i)
      if (!CtxText(names[i]).empty())
        extra += std::string(CtxText(names[i])) + ": " + std::string(CtxText(values[i])) + "\r\n";

    using A = TTemplateArg;
    const std::vector<A> attrs = {
        A::T("TicketType", CtxText(c.TicketType)), A::T("TicketStatus", CtxText(c.TicketStatus)),
        A::T("Severity", CtxText(c.Severity)),     A::T("Priority", CtxText(c.Priority)),
        A::T("AssignedTo", CtxText(c.AssignedTo)), A::T("Owner", CtxText(c.Owner)),
        A::T("Version", CtxText(c.Version)),       A::T("OrigTime", CtxText(c.OrigTime)),
        A::T("ChangeTime", CtxText(c.ChangeTime)), A::T("SubSystem", CtxText(c.SubSystem)),
        A::T("DerivedFrom", CtxText(c.DerivedFrom)), A::T("Contact", CtxText(c.Contact)),
        A::T("the extra fields", extra),           A::T("Modificator", CtxText(c.Modificator)),
    };
    std::vector<std::string> blocks;
    if (Short) {
      std::vector<A> args = {A::T("DBName", CtxText(c.DBName)), A::T("Title", CtxText(c.Title)),
                             A::I("TicketNo", c.TicketNo)};
      args.insert(args.end(), attrs.begin(), attrs.end());
      blocks.push_back(FormatTemplate("SContentShortFmtStr", t.Short, args));
    } else {
      blocks.push_back(FormatTemplate("SContentHeadFmtStr", t.Head,
                                      {A::T("DBName", CtxText(c.DBName)), A::I("TicketNo", c.TicketNo),
                                       A::T("Title", CtxText(c.Title)),
                                       A::T("Description", CtxText(c.Description))}));
      if (c.Remarks)
        blocks.push_back(FormatTemplate("SContentRemarksFmtStr", t.Remarks, {A::T("Remarks", c.Remarks)}));
      blocks.push_back(FormatTemplate("SContentAttrFmtStr", t.Attr, attrs));
    }
    for (auto& b : blocks) b = NormaliseLineBreaks(b);
    const std::string server = Trim(CtxText(c.LocalServer));
    if (!server.empty()) blocks.push_back(TicketUrl(c, server));

    std::string out;
    for (const auto& b : blocks) out += b + "\r\n";
    return out;
  } catch (const std::exception& e) {
    return e.what();
  }
}
