// The console's own texts: each has its language-file name and its
// built-in (Simplified Chinese) text; Tr gives it in the current language.
#pragma once

#include <QString>
#include <string>

struct TConsoleText {
  const char* Name;
  const char* Builtin;
};

// The text in the current language (CR LF kept).
std::string Tr(const TConsoleText& t);
// The same for a Qt widget (CR LF as one line break).
QString QTr(const TConsoleText& t);
// printf-style "%s" and "%d" replaced in order by the arguments, as texts.
std::string Fill(std::string text, const std::string& a, const std::string& b = {});

namespace txt {
inline constexpr TConsoleText SAppTitle{"SAppTitle", "CVSWick 配置程序"};
inline constexpr TConsoleText SNotifyKinds_None{"SNotifyKinds_None", "无"};
inline constexpr TConsoleText SNotifyKinds_Plugin{"SNotifyKinds_Plugin", "通知器"};
inline constexpr TConsoleText SNotifyKinds_Other{"SNotifyKinds_Other", "其它"};
inline constexpr TConsoleText SUseStr{"SUseStr", "使用"};
inline constexpr TConsoleText SDBFormatError{"SDBFormatError", "数据库格式错误"};
inline constexpr TConsoleText SGetDir{"SGetDir", "请选择数据库文件目录"};
inline constexpr TConsoleText SGetCVSDir{"SGetCVSDir", "请选择 CVS 仓库目录"};
inline constexpr TConsoleText SNotCVSDir{"SNotCVSDir", "该目录可能不是 CVS 仓库目录，是否继续？"};
inline constexpr TConsoleText SEditIsEmpty{"SEditIsEmpty", "数据库名称不能为空！"};
inline constexpr TConsoleText SEditIsInvalid{"SEditIsInvalid", "数据库名称不能含有“/”或控制字符，也不能是“.”或“..”！"};
inline constexpr TConsoleText SExportSucc{"SExportSucc", "用户列表导出成功！"};
inline constexpr TConsoleText SExportFail{"SExportFail", "用户列表导出失败！"};
inline constexpr TConsoleText SImportSucc{"SImportSucc", "用户列表导入成功！"};
inline constexpr TConsoleText SImportFail{"SImportFail", "用户列表导入失败！"};
inline constexpr TConsoleText SUserListFilter{"SUserListFilter", "用户列表文件(*.lst);;全部文件(*)"};
inline constexpr TConsoleText SInitRepository{"SInitRepository", "您是否需要自动导入 CVS 仓库并初始化数据库？"};
inline constexpr TConsoleText SDBUpgradeQuery{"SDBUpgradeQuery",
                                              "CVSWickNT 2.x 使用新的数据库格式，\r\n您需要升级所有数据库文件吗？"};
inline constexpr TConsoleText SRestartService{"SRestartService", "您的设置只有在重新启动服务后才生效，是否立即重新启动？"};
inline constexpr TConsoleText SDeleteQuery{"SDeleteQuery", "您确认要删除这一项吗？"};
inline constexpr TConsoleText SDBIsSQLite3{"SDBIsSQLite3", "数据库 %s 已经是新的格式了！"};
inline constexpr TConsoleText SDBUpgradeSucc{"SDBUpgradeSucc", "数据库 %s 升级成功！"};
inline constexpr TConsoleText SDBUpgradeFail{"SDBUpgradeFail", "数据库 %s 升级失败！"};
inline constexpr TConsoleText SDBUpgradeAllSucc{"SDBUpgradeAllSucc", "成功升级数据库 %d 个！"};
inline constexpr TConsoleText SImportEmpty{"SImportEmpty", "没有需要初始化的 CVS 仓库！"};
inline constexpr TConsoleText SImportOk{"SImportOk",
                                        "成功初始化 %d 个数据库！\r\n\r\n点击“浏览”按钮即可访问这些数据库的页面。\r\n"
                                        "初始用户名为 setup，密码为 %s，请登录后立即修改密码。"};
inline constexpr TConsoleText SAutoGenHisFileQuery{
    "SAutoGenHisFileQuery",
    "配置程序发现有 %d 个 CVS 仓库下不存在 history 文件，\r\n这可能是由于您使用了 2.5.x 或更高版本的 CVSNT 所致。\r\n\r\n"
    "CVSWick 的时间线功能依赖于 history 文件中的数据记录，\r\n您是否需要自动为这些仓库创建 history 文件？\r\n\r\n"
    "创建 history 后，您可能还需要用 cvs commit -f -R 命令\r\n强制进行一次提交后才能在时间线中看到内容。"};
inline constexpr TConsoleText SBackupOk{"SBackupOk", "数据库备份完成！"};
inline constexpr TConsoleText SBackupFail{"SBackupFail", "数据库备份失败："};
inline constexpr TConsoleText SCreateFail{"SCreateFail", "创建数据库 %s 失败："};
inline constexpr TConsoleText SWriteFail{"SWriteFail", "保存数据库 %s 的设置失败："};
inline constexpr TConsoleText SProjectFail{"SProjectFail", "操作失败："};
inline constexpr TConsoleText SSettingsFail{"SSettingsFail", "保存设置失败："};
inline constexpr TConsoleText SInstallFail{"SInstallFail", "安装服务失败！"};
inline constexpr TConsoleText SUninstallFail{"SUninstallFail", "卸载服务失败！"};
inline constexpr TConsoleText SStartFail{"SStartFail", "启动服务失败！"};
inline constexpr TConsoleText SStopFail{"SStopFail", "停止服务失败！"};
inline constexpr TConsoleText SUnknownError{"SUnknownError", "未知错误"};
inline constexpr TConsoleText SErrorCode{"SErrorCode", "错误代码："};
inline constexpr TConsoleText SReadmeName{"SReadmeName", "Readme_chs.txt"};
inline constexpr TConsoleText SMsgDlgYes{"SMsgDlgYes", "是(&Y)"};
inline constexpr TConsoleText SMsgDlgNo{"SMsgDlgNo", "否(&N)"};
inline constexpr TConsoleText SVqQuestion{"SVqQuestion", "确认"};
inline constexpr TConsoleText SLoadLibCaption{"SLoadLibCaption", "Error loading DLL"};
}  // namespace txt

class QWidget;
// A question with Yes and No (object name QueryBox); true on Yes.
bool Ask(QWidget* owner, const std::string& text);
