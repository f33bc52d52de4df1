// Mail messages of QXMail: checking addresses, making header values safe
// (one line, RFC 2047 encoded words for non-ASCII text) and putting a
// message together (headers, a UTF-8 plain-text body in base64).
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Whether the text is one plain address of the form local@domain: ASCII
// only, no blanks, quotes, angle brackets or line ends, a local part of the
// usual atom characters and dots, a domain of letters, digits and hyphens in
// dot-separated labels.
bool IsMailAddress(std::string_view address);

// The value on one line: CR, LF and other control characters become blanks.
std::string OneLine(std::string_view value);

// A header value (one line first): as it is when it is printable ASCII
// without "=?", else RFC 2047 base64 encoded words of UTF-8, each at most 75
// characters, cut only between characters and folded with CR LF and a blank.
std::string EncodeHeaderText(std::string_view value);

// The base64 form of the data in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(std::string_view data);

// "Sun, 03 Jan 2027 20:53:21 +0000" (UTC, English names, any locale).
std::string MailDate(std::time_t t);

struct TMailMessage {
  std::string From, To;          // addresses, checked by the caller
  std::string Subject;           // any text; encoded here
  std::string Body;              // UTF-8 text; its line ends become CR LF
  std::string MessageID;         // "<...>"
  std::string InReplyTo;         // "<...>" or ""
  std::time_t Date = 0;
};

// The whole message, headers and body, lines ended by CR LF.
std::string FormatMailMessage(const TMailMessage& m);
