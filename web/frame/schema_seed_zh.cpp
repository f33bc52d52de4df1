// The seed rows of a new project in the texts of the Simplified-Chinese
// build: the display names of the enumerations and the titles, colour keys
// and column headings of the built-in reports.  The stored enumeration
// values (new, active, code, ...) stay as they are: the reports, the
// timeline and the new-ticket defaults compare them.
#include <string>
#include <utility>

#include "frame/db.h"
#include "frame/schema_internal.h"

namespace {

struct enum_text {
  const char* type;
  const char* name;   // the stored value
  const char* shown;  // its display name
};

const enum_text k_enums[] = {
    {"status", "new", "新建"},       {"status", "review", "审核"},   {"status", "defer", "推迟"},
    {"status", "active", "活动"},    {"status", "fixed", "已修复"},  {"status", "tested", "已测试"},
    {"status", "closed", "已完成"},  {"type", "code", "代码缺陷"},   {"type", "doc", "文档"},
    {"type", "todo", "待办事项"},    {"type", "new", "改进"},        {"type", "event", "事件"},
    {"subsys", "Unknown", "未知"},
};

const char* const k_report_titles[][2] = {
    {"1", "最近修改的和未关闭的问题单"},
    {"2", "最近修改的和未关闭的问题单（含描述和备注）"},
    {"3", "与某个用户相关的问题单"},
    {"4", "全部问题单"},
    {"5", "问题单统计"},
};

// Column headings (with their quotes, so that only headings change), the
// colour keys' lines and the report parameter's label.
const std::pair<const char*, const char*> k_report_words[] = {
    {"AS 'Type'", "AS '类型'"},
    {"AS 'Status'", "AS '状态'"},
    {"AS 'Created'", "AS '创建'"},
    {"AS 'By'", "AS '提交者'"},
    {"AS 'Subsys'", "AS '子系统'"},
    {"AS 'Changed'", "AS '修改'"},
    {"AS 'Assigned'", "AS '分派给'"},
    {"AS 'Svr'", "AS '严重度'"},
    {"AS 'Pri'", "AS '优先级'"},
    {"AS 'Title'", "AS '标题'"},
    {"AS '_Description'", "AS '_描述'"},
    {"AS '_Remarks'", "AS '_备注'"},
    {"AS 'Code Bugs'", "AS '代码缺陷'"},
    {"AS 'Doc Bugs'", "AS '文档缺陷'"},
    {"AS 'Enhancements'", "AS '改进'"},
    {"AS 'Other'", "AS '其他'"},
    {"AS 'All Types'", "AS '全部类型'"},
    {"[All Types]", "[全部类型]"},
    {"'TOTAL' AS", "'合计' AS"},
    {"aux('User',", "aux('用户',"},
};

const std::pair<const char*, const char*> k_key_lines[] = {
    {" Key:", " 图例："},      {" Priority:", " 优先级："}, {" Active", " 活动"},   {" Review", " 审核"},
    {" Fixed", " 已修复"},     {" Tested", " 已测试"},      {" Deferred", " 推迟"}, {" Closed", " 已完成"},
};

std::string replace_all(std::string s, const char* from, const char* to) {
  const std::string f = from, t = to;
  for (std::size_t at = s.find(f); at != std::string::npos; at = s.find(f, at + t.size())) s.replace(at, f.size(), t);
  return s;
}

}  // namespace

void schema_seed_chinese() {
  for (const enum_text& e : k_enums)
    db_execute("UPDATE enums SET value=%Q WHERE type=%Q AND name=%Q", e.shown, e.type, e.name);
  for (const auto& t : k_report_titles) {
    db_result r = db_query("SELECT cols, sqlcode FROM reportfmt WHERE rn=%s AND owner IS NULL", t[0]);
    if (r.empty()) continue;
    std::string cols = r.at(0, 0), sql = r.at(0, 1);
    // A colour key line is "#rrggbb text": only whole texts change.
    std::string keyed;
    std::size_t start = 0;
    while (start <= cols.size() && !cols.empty()) {
      std::size_t end = cols.find('\n', start);
      std::string line = cols.substr(start, end == std::string::npos ? std::string::npos : end - start);
      for (const auto& [from, to] : k_key_lines) {
        std::size_t blank = line.find(' ');
        if (blank != std::string::npos && line.substr(blank) == from) line = line.substr(0, blank) + to;
      }
      keyed += line;
      if (end == std::string::npos) break;
      keyed += '\n';
      start = end + 1;
    }
    for (const auto& [from, to] : k_report_words) sql = replace_all(sql, from, to);
    db_execute("UPDATE reportfmt SET title=%Q, sqlcode=%Q WHERE rn=%s", t[1], sql, t[0]);
    if (!keyed.empty()) db_execute("UPDATE reportfmt SET cols=%Q WHERE rn=%s", keyed, t[0]);
  }
}
