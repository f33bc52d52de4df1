// Ticket messages of the notification plug-ins: a ticket change
// (TTicketContext) as a long or short message from the templates of the
// current language's Ticket.ini, and user-written patterns with ticket
// variables (%Title%, %TicketUrl%, ...).
//
// Ticket.ini (language folder + language id + "/Ticket.ini"), section
// Ticket, keys SContentHeadFmtStr, SContentRemarksFmtStr, SContentAttrFmtStr
// and SContentShortFmtStr, each one line with the two characters "\n" for a
// line break.  A template is never a printf format: FormatTemplate accepts
// only %s (a text), %d (an integer) and %% (a percent sign), each checked
// against the type of its argument, and fails when a template wants more
// arguments than it has (it may use fewer).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/plugin_intf.h"

// A template that does not fit its arguments.
class ETemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument of a template: a text or an integer.
struct TTemplateArg {
  enum class TKind { Text, Int } Kind;
  std::string Text;
  long long Int = 0;
  const char* Name = "";  // the ticket field, for error messages
  static TTemplateArg T(const char* name, std::string_view text) { return {TKind::Text, std::string(text), 0, name}; }
  static TTemplateArg I(const char* name, long long v) { return {TKind::Int, {}, v, name}; }
};

// Fills Template (called Id in error messages) with Args; throws
// ETemplateError when a placeholder is not %s, %d or %%, when its argument
// has the other type, or when there are more placeholders than arguments.
std::string FormatTemplate(std::string_view id, std::string_view tmpl, const std::vector<TTemplateArg>& args);

// The four message templates.
struct TTicketTemplates {
  std::string Head;     // SContentHeadFmtStr
  std::string Remarks;  // SContentRemarksFmtStr
  std::string Attr;     // SContentAttrFmtStr
  std::string Short;    // SContentShortFmtStr
  static TTicketTemplates BuiltIn();
};

// The current templates of this module: the built-in ones until a
// Ticket.ini was read; each formatting call reads the file again, and keys
// it lacks keep their current value.
TTicketTemplates& CurrentTicketTemplates();
// Reads langPath + langID + "/Ticket.ini" into CurrentTicketTemplates().
void LoadTicketTemplates(const std::string& langPath, int32_t langID);

// The pattern with every ticket variable (%Name%, names compared without
// regard to case) replaced by its value, in one pass: a value that holds
// "%Contact%" stays as it is.
std::string ReplaceTicketVars(const TTicketContext& ctx, std::string_view pattern);

// The long or short message of a ticket change with the templates of the
// language (loaded first); on any error the error's message instead.
std::string FormatTicketContent(const TTicketContext& ctx, const std::string& langPath, int32_t langID, bool Short);
// (With the host's language: GetTicketContent and GetTicketShortContent of
// multilang_plugin.h.)

// A context text: "" for a null pointer.
inline std::string_view CtxText(const char* s) { return s ? std::string_view(s) : std::string_view(); }
