// Webhook bodies and signatures (see webhook_payload.h).
#include "plugins/webhook/webhook_payload.h"

#include <nettle/hmac.h>

#include <nlohmann/json.hpp>

#include "common/lang.h"
#include "common/ticket_format.h"
#include "plugins/mail/plain_text.h"

// Turns a ticket and its change into the JSON text to be posted, and signs such a text.
// WebhookBody gathers the current fields first, then walks the changes, adding a line to the chat
// message for each one it keeps, and finally joins all of it in one object. The contact field has
// to be held back in both passes. WebhookSignature covers the finished bytes, so the body must be
// sent exactly as returned.
std::string WebhookBody(const TTicketContext& ctx, const TTicketChange& change, bool withContact) {
  using nlohmann::json;
  json fields = json::object();
  for (const std::string& f : TicketFields()) {
    if (f == "contact" && !withContact) continue;
    if (f.rfind("extra", 0) == 0) {
      // An extra field without a name is not in use.
      const char* const names[] = {ctx.Extra1_Name, ctx.Extra2_Name, ctx.Extra3_Name, ctx.Extra4_Name, ctx.Extra5_Name};
      // The sixth character picks the name: for "extra3", '3' - '1' is 2, which is Extra3_Name.
      // This holds only for field names ending in 1 to 5.
      if (CtxText(names[f[5] - '1']).empty()) continue;
    }
    fields[f] = {{"label", FieldLabel(f, ctx)}, {"value", FieldValue(f, ctx)}};
  }
  // An explicit array, so that a save without changes gives [] and not null.
  json changes = json::array();
  const std::string title(CtxText(ctx.Title));
  const std::string user(CtxText(ctx.Modificator));
  const std::string link = TicketLink(ctx);
  std::string text = "[" + std::string(CtxText(ctx.DBName)) + "] #" + std::to_string(ctx.TicketNo) + " " + title +
                     " \xE2\x80\x94 " +
                     (change.IsNew ? LanguageMgr().Translate("SEventNew", "新任务单")
                                   : LanguageMgr().Translate("SEventChanged", "任务单已修改")) +
                     " (" + user + ")";
  for (const auto& c : change.Changes) {
    // The case is ignored here, so "Contact" in a change is held back as well.
    if (!withContact && AsciiLower(c.Field) == "contact") continue;
    const std::string label = FieldLabel(c.Field, ctx);
    changes.push_back({{"field", c.Field}, {"label", label}, {"old", c.Old}, {"new", c.New}});
    // The limit counts the bytes of both texts: 120 + 80 is still shown, 120 + 81 is not. The full
    // texts stay in "changes" either way.
    if (MultiLine(c.Old) || MultiLine(c.New) || c.Old.size() + c.New.size() > 200)
      text += "\n" + label + ": " + LanguageMgr().Translate("SChangedLong", "已修改");
    else
      text += "\n" + label + ": " + c.Old + " \xE2\x86\x92 " + c.New;
  }
  if (!link.empty()) text += "\n" + link;
  json body = {{"event", change.IsNew ? "new" : "changed"},
               {"project", std::string(CtxText(ctx.DBName))},
               {"ticket", ctx.TicketNo},
               {"url", link},
               {"title", title},
               {"user", user},
               {"time", IsoTime(change.Time)},
               {"timestamp", change.Time},
               {"fields", fields},
               {"changes", changes},
               {"text", text}};
  // The default error handler would throw on bad UTF-8 and lose the whole message. The -1 keeps
  // the JSON on one line.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string WebhookSignature(const std::string& secret, const std::string& body) {
  hmac_sha256_ctx h;
  hmac_sha256_set_key(&h, secret.size(), reinterpret_cast<const uint8_t*>(secret.data()));
  hmac_sha256_update(&h, body.size(), reinterpret_cast<const uint8_t*>(body.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&h, sizeof digest, digest);
  static const char hex[] = "0123456789abcdef";
  std::string out = "sha256=";
  for (uint8_t b : digest) {
    // High half first: 0xA7 becomes "a7". The 32 bytes give 64 digits, 71 characters with the
    // prefix.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}
