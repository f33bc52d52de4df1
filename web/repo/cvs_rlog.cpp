// Readers of the two texts the CVS import consumes: the records of
// CVSROOT/history and the output of rlog.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "repo/cvs_internal.h"
#include "repo/scm.h"

namespace {

std::string_view chomp(std::string_view l) {
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
  return l;
}

bool starts_with(std::string_view l, std::string_view p) { return l.substr(0, p.size()) == p; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// rlog's separators: 28 dashes between revisions, 77 '=' after the last.
bool is_separator(std::string_view l) { return l.size() == 28 && l.find_first_not_of('-') == std::string_view::npos; }
bool is_terminator(std::string_view l) { return l.size() == 77 && l.find_first_not_of('=') == std::string_view::npos; }

// Reads a decimal integer (optionally signed) at p; false when none.
bool read_int(std::string_view& s, long long* out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  std::size_t digits = i;
  long long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < 100000000000LL) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  *out = neg ? -v : v;
  s.remove_prefix(i);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- history

bool cvs_history_parse(std::string_view line, cvs_history_record* out) {
  line = chomp(line);
  if (line.empty() || line[0] == 0 || !std::strchr("AMRT", line[0])) return false;
  // The time: a hexadecimal number right after the type letter.
  std::size_t i = 1;
  unsigned long long t = 0;
  while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
    if (t < (1ULL << 40)) t = t * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(line[i]))
                                                               ? line[i] - '0'
                                                               : (line[i] | 0x20) - 'a' + 10);
    ++i;
  }
  if (i == 1) return false;
  out->type = line[0];
  out->time = static_cast<long long>(t);
  out->fields.clear();
  std::size_t start = 0;
  while (out->fields.size() < 19) {
    std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) break;
    out->fields.emplace_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  out->fields.emplace_back(line.substr(start));
  return true;
}

namespace {

std::string join(const std::vector<std::string>& t, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t k = from; k < to; ++k) {
    if (k > from) s += '|';
    s += t[k];
  }
  return s;
}

}  // namespace

bool cvs_history_parts(const cvs_history_record& rec, const std::function<bool(const std::string&)>& exists,
                       cvs_record_parts* out) {
  *out = cvs_record_parts{};
  if (rec.fields.size() < 6) return false;
  // Every '|' of the record, also those the field list keeps in its last.
  std::vector<std::string> t;
  std::string rest;
  for (std::size_t k = 1; k < rec.fields.size(); ++k) rest += (k > 1 ? "|" : "") + rec.fields[k];
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = rest.find('|', start);
    t.push_back(rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  const std::size_t n = t.size();  // at least 5
  out->user = t[0];
  if (rec.type == 'T') {
    // workdir t[1..i], kind t[i+1], tag t[i+2], directory t[i+3..].
    auto take = [&](std::size_t i) {
      out->kind = t[i + 1];
      out->tag = t[i + 2];
      out->dir = join(t, i + 3, n);
    };
    take(1);
    if (n == 5 || exists(out->dir + "/")) return true;
    for (std::size_t i = 2; i + 3 < n; ++i) {
      cvs_record_parts other = *out;
      take(i);
      if (exists(out->dir + "/")) return true;
      *out = other;
    }
    return true;
  }
  // workdir t[1..i], directory t[i+1..j-1], revision t[j], name t[j+1..].
  auto take = [&](std::size_t i, std::size_t j) {
    out->dir = join(t, i + 1, j);
    out->vers = t[j];
    out->file = join(t, j + 1, n);
  };
  take(1, 3);
  if (cvs_revision_ok(out->vers) && exists(out->dir + "/" + out->file)) return true;
  for (std::size_t i = 1; i + 3 < n; ++i)
    for (std::size_t j = i + 2; j + 1 < n; ++j) {
      if ((i == 1 && j == 3) || !cvs_revision_ok(t[j])) continue;
      std::string dir = join(t, i + 1, j), file = join(t, j + 1, n);
      if (exists(dir + "/" + file)) {
        take(i, j);
        return true;
      }
    }
  return true;
}

// ---------------------------------------------------------------- rlog

void rlog_reader::line(std::string_view raw) {
  std::string_view l = chomp(raw);
  bool after_separator = after_separator_;
  after_separator_ = false;
  if (skip_ > 0) {
    --skip_;
    return;
  }

  if (in_symbols_) {
    if (!l.empty() && l[0] == '\t') {
      // "\tname: 1.2.0.4": a branch tag has a 0 as its last-but-one component.
      std::size_t colon = l.rfind(':');
      if (colon == std::string_view::npos) return;
      std::string name(l.substr(1, colon - 1));
      std::string_view num = l.substr(colon + 1);
      while (!num.empty() && num[0] == ' ') num.remove_prefix(1);
      num = num.substr(0, num.find(' '));
      std::size_t dots = 0;
      for (char c : num) dots += c == '.';
      std::size_t zero = num.rfind(".0.");
      if (dots > 2 && zero != std::string_view::npos) {
        std::string prefix(num.substr(0, zero));
        prefix += num.substr(zero + 2);
        prefix += '.';
        branches_.emplace_back(std::move(prefix), std::move(name));
      }
      return;
    }
    // The first line after the names is consumed.
    in_symbols_ = false;
    return;
  }
  if (!in_revision_ && starts_with(l, "total revisions:")) {
    saw_total_ = true;
    return;
  }
  if (!in_revision_ && !past_header_ && revisions_ == 0 && l == "description:") {
    past_header_ = true;
    if (archive_) skip_ = rcs_printed_lines(archive_->description, false);
    return;
  }
  if (!past_header_ && revisions_ == 0 && starts_with(l, "symbolic names")) {
    saw_symbols_ = true;
    in_symbols_ = true;
    return;
  }

  if (is_separator(l) || is_terminator(l)) {
    if (in_revision_ && cur_.date >= 1) {
      while (!cur_.comment.empty() && is_blank(cur_.comment.back())) cur_.comment.pop_back();
      emit_(cur_);
    }
    // A revision without a date line is dropped: it cannot be placed.
    in_revision_ = false;
    after_separator_ = is_separator(l);
    return;
  }

  if (!in_revision_) {
    // Only the line after a separator can start a revision, so a
    // description or comment line "revision ..." is never taken for one.
    if (!after_separator || !starts_with(l, "revision ")) return;
    std::string_view rest = l.substr(9);
    while (!rest.empty() && is_blank(rest[0])) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_blank(rest[end])) ++end;
    // "revision 1.3\tlocked by: joe;": the number is the first word.
    std::string_view num = rest.substr(0, end);
    if (!cvs_revision_ok(num)) return;
    if (archive_) {
      // A revision the file has, and only once.
      delta_ = archive_->find(num);
      if (!delta_ || std::find(taken_.begin(), taken_.end(), num) != taken_.end()) return;
      taken_.emplace_back(num);
    }
    past_header_ = true;
    cur_ = rlog_revision{};
    cur_.vers.assign(num);
    in_revision_ = true;
    ++revisions_;
    for (auto it = branches_.rbegin(); it != branches_.rend(); ++it) {
      const std::string& prefix = it->first;
      if (cur_.vers.size() > prefix.size() && cur_.vers.compare(0, prefix.size(), prefix) == 0 &&
          cur_.vers.find('.', prefix.size()) == std::string::npos) {
        cur_.branch = it->second;
        break;
      }
    }
    return;
  }

  if (cur_.date == 0 && starts_with(l, "date: ")) {
    int y, mo, d, h, mi, s;
    std::string text(l.substr(6));
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6)
      cur_.date = utc_to_epoch(y - 1900, mo - 1, d, h, mi, s);
    std::size_t a = l.find("author: ");
    if (a != std::string_view::npos) {
      std::string_view au = l.substr(a + 8);
      cur_.author.assign(au.substr(0, std::min<std::size_t>(au.find(';'), 99)));
    }
    std::size_t st = l.find("state: ");
    if (st != std::string_view::npos) {
      std::string_view state = l.substr(st + 7);
      cur_.dead = state.substr(0, state.find(';')) == "dead";
    }
    std::size_t ln = l.find("lines: ");
    if (ln != std::string_view::npos) {
      std::string_view nums = l.substr(ln + 7);
      long long ins = 0, del = 0;
      if (read_int(nums, &ins)) {
        while (!nums.empty() && nums[0] == ' ') nums.remove_prefix(1);
        if (read_int(nums, &del)) {
          // "+12 -3": both counts are kept as sizes.
          auto count = [](long long v) { return static_cast<int>(std::min(v < 0 ? -v : v, 1000000000LL)); };
          cur_.ins = count(ins);
          cur_.del = count(del);
        }
      }
    }
    if (archive_ && delta_) {
      // The record of the file itself; rlog's lines up to the next
      // separator are its branch list (when the revision has branches) and
      // the log, whatever the log holds.
      cur_.date = delta_->date;
      cur_.author = delta_->author.substr(0, 99);
      cur_.dead = delta_->state == "dead";
      cur_.comment = delta_->log.substr(0, 1999);
      while (!cur_.comment.empty() && is_blank(cur_.comment.back())) cur_.comment.pop_back();
      skip_ = (delta_->branches.empty() ? 0 : 1) + rcs_printed_lines(delta_->log, true);
    }
    return;
  }
  // With the archive, nothing between a log and the next separator belongs
  // to the revision.
  if (archive_) return;
  // The branch list follows the date line; a comment line of that form stays.
  if (cur_.comment.empty() && starts_with(l, "branches: ")) return;
  if (cur_.author.empty()) return;
  if (cur_.comment.size() < 1999) {
    cur_.comment.append(l);
    cur_.comment += '\n';
    if (cur_.comment.size() > 1999) cur_.comment.resize(1999);
  }
}
