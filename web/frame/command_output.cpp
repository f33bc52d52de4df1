// Command templates and the copying of a command's output into the page.
#include "frame/command_output.h"

#include <cstring>
#include <string>

#include "frame/cgi.h"
#include "frame/format.h"
#include "frame/page.h"
#include "frame/shell.h"

std::string expand_command(const std::string& tmpl, const command_pairs& pairs) {
  std::string refused;
  std::string command = shell_expand_pairs(tmpl, pairs, true, &refused);
  if (!refused.empty()) page_fatal_error_text(refused);
  return command;
}

std::size_t emit_command_output(FILE* stream, bool force_escape) {
  if (!stream) return 0;
  std::size_t total = 0;
  bool started = false, html = false;
  std::string line;
  char buf[2000];
  // Lines are gathered whole (a line longer than the buffer is read in
  // pieces) so that the blank-line and '<' tests see the whole line.
  auto flush = [&](const std::string& l) {
    if (!started) {
      std::size_t k = l.find_first_not_of(" \t\r\n\f\v");
      if (k == std::string::npos) return;
      started = true;
      html = !force_escape && l[k] == '<';
      if (!html) out_printf("<pre>\n");
    }
    if (html) reply_append(l.data(), l.size());
    else out_printf("%h", l.c_str());
  };
  while (std::fgets(buf, sizeof buf, stream)) {
    std::size_t n = std::strlen(buf);
    total += n;
    line.append(buf, n);
    if (n && buf[n - 1] == '\n') {
      flush(line);
      line.clear();
    }
  }
  if (!line.empty()) flush(line);
  if (started && !html) out_printf("</pre>\n");
  return total;
}
