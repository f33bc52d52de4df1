// Mail addresses, header values and messages (see mail_message.h).
#include "plugins/mail/mail_message.h"

#include <cstdio>

#include "plugins/mail/ticket_change.h"

namespace {

// Turns a TMailMessage into the text handed to the SMTP client, and checks addresses for the rest
// of the plug-in. FormatMailMessage passes the caller's header values through OneLine, or
// EncodeHeaderText for the subject, so a line end inside a value cannot begin a new header. The
// body goes through CrLf and Base64Lines. Addresses are only flattened to one line there, so
// callers run IsMailAddress beforehand. The functions keep no state between calls.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four characters of six bits. A rest of one
// byte ends in "==", one of two bytes in "=": "Ma" gives "TWE=".
std::string Base64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would become negative and
    // overwrite the other bits.
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += kBase64[v >> 6 & 63];
    out += kBase64[v & 63];
  }
  if (i < data.size()) {
    unsigned v = (unsigned char)data[i] << 16;
    if (i + 1 < data.size()) v |= (unsigned char)data[i + 1] << 8;
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += i + 1 < data.size() ? kBase64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Written as ranges because isalnum depends on the locale. The dot is missing here since
// IsMailAddress has rules for its position.
bool AtomChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  for (char a : std::string_view("!#$%&'*+/=?^_`{|}~-"))
    if (c == (unsigned char)a) return true;
  return false;
}

// The length of the UTF-8 sequence that starts with this byte (1 for a
// stray byte, so bad text is still cut somewhere).
size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  // Bytes from 0xF8 up come this far and count as 1, like the continuation bytes 0x80 to 0xBF
  // below.
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

bool IsMailAddress(std::string_view a) {
  if (a.empty() || a.size() > 254) return false;
  const size_t at = a.rfind('@');
  // at is also the length of the local part, hence the limit of 64. An earlier '@' ends up in the
  // local part and fails AtomChar.
  if (at == std::string_view::npos || at == 0 || at + 1 == a.size() || at > 64) return false;
  const std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (unsigned char c : local)
    if (!AtomChar(c) && c != '.') return false;
  size_t start = 0;
  int labels = 0;
  // The <= lets a domain with a final dot go round once more with an empty label, which is
  // refused.
  while (start <= domain.size()) {
    size_t dot = domain.find('.', start);
    std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One label is enough, so a bare host name such as "localhost" is accepted as a domain.
  return labels >= 1;
}

std::string OneLine(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // Goes byte by byte; the bytes of non-ASCII UTF-8 characters are all 0x80 or above and pass
  // unchanged. CR LF becomes two blanks.
  for (unsigned char c : value) out += (c < 0x20 || c == 0x7F) ? ' ' : char(c);
  return out;
}

std::string EncodeHeaderText(std::string_view value) {
  const std::string line = OneLine(value);
  // A literal "=?" could be taken for an encoded word by the reader, so it is encoded as well. The
  // limit of 900 stays below the 998 characters a mail line may have.
  bool plain = line.find("=?") == std::string::npos && line.size() <= 900;
  for (unsigned char c : line)
    if (c >= 0x80) plain = false;
  if (plain) return line;
  // "=?UTF-8?B?" + base64 + "?=" within 75 characters: 63 base64
  // characters, that is at most 45 bytes of text per word.
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    size_t n = 0;
    while (i + n < line.size()) {
      size_t len = SequenceLength((unsigned char)line[i + n]);
      // A sequence broken off at the end of the text is shortened to what is left.
      if (i + n + len > line.size()) len = line.size() - i - n;
      // A word of 45 bytes has 60 base64 characters and is 72 long with its frame. Twenty
      // characters of three bytes give words of 15 and 5. As len is at most 4, each word takes at
      // least one character and the outer loop moves on.
      if (n + len > 45) break;
      n += len;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(std::string_view(line).substr(i, n)) + "?=";
    i += n;
  }
  return out;
}

std::string Base64Lines(std::string_view data) {
  const std::string all = Base64(data);
  std::string out;
  for (size_t i = 0; i < all.size(); i += 76) out += all.substr(i, 76) + "\r\n";
  return out;
}

std::string MailDate(std::time_t t) {
  // Own tables, because strftime would use the names of the current locale.
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday % 7], tm.tm_mday,
           months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string FormatMailMessage(const TMailMessage& m) {
  std::string h;
  h += "Date: " + MailDate(m.Date) + "\r\n";
  h += "From: " + OneLine(m.From) + "\r\n";
  h += "To: " + OneLine(m.To) + "\r\n";
  h += "Subject: " + EncodeHeaderText(m.Subject) + "\r\n";
  h += "Message-ID: " + OneLine(m.MessageID) + "\r\n";
  // Set for a mail about a later change; both headers name the ticket's first mail, so mail
  // programs group them.
  if (!m.InReplyTo.empty()) {
    h += "In-Reply-To: " + OneLine(m.InReplyTo) + "\r\n";
    h += "References: " + OneLine(m.InReplyTo) + "\r\n";
  }
  // Asks automatic responders not to answer.
  h += "Auto-Submitted: auto-generated\r\n";
  h += "MIME-Version: 1.0\r\n";
  h += "Content-Type: text/plain; charset=UTF-8\r\n";
  h += "Content-Transfer-Encoding: base64\r\n";
  h += "\r\n";
  // Base64 keeps the body in short ASCII lines, whatever the length or language of the text.
  return h + Base64Lines(CrLf(m.Body));
}
