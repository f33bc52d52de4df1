// Looks page texts up in the built-in catalogue.  The English build has no
// catalogue and shows every text as written.
#include "frame/i18n.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef CW_CHS
// In the Chinese build, cw_tr finds a page text by binary search in a gettext catalogue built into
// the program. The catalogue is set up on the first lookup and then shared. Nothing is copied: a
// translation that is returned points into the built-in data and must not be freed.
extern const unsigned char cw_catalog_zh_CN[];
extern const std::size_t cw_catalog_zh_CN_size;

namespace {

// A compiled gettext catalogue: a header, then two tables of (length,
// offset) pairs for the originals, sorted by byte order, and their
// translations.
struct mo_catalog {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool swap = false;
  std::uint32_t count = 0, orig_at = 0, trans_at = 0;

  std::uint32_t word(std::size_t at) const {
    if (at + 4 > size) return 0;
    std::uint32_t v;
    std::memcpy(&v, data + at, 4);
    return swap ? __builtin_bswap32(v) : v;
  }
  bool load(const unsigned char* d, std::size_t n) {
    data = d;
    size = n;
    if (n < 28) return false;
    std::uint32_t magic;
    std::memcpy(&magic, d, 4);
    // The same number read in either byte order tells word whether to swap. Any other value
    // returns with count still 0, so find misses every key.
    if (magic == 0x950412deu) swap = false;
    else if (magic == 0xde120495u) swap = true;
    else return false;
    count = word(8);
    orig_at = word(12);
    trans_at = word(16);
    return std::size_t(orig_at) + 8ull * count <= n && std::size_t(trans_at) + 8ull * count <= n;
  }
  const char* text(std::uint32_t table, std::uint32_t i, std::uint32_t* len) const {
    std::uint32_t l = word(table + 8 * i), off = word(table + 8 * i + 4);
    // The >= keeps one more byte after the text inside the data, the place of its terminating
    // zero.
    if (std::size_t(off) + l >= size) return nullptr;
    *len = l;
    return reinterpret_cast<const char*>(data + off);
  }
  const char* find(const char* key) const {
    std::size_t klen = std::strlen(key);
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
      std::uint32_t mid = lo + (hi - lo) / 2, len = 0;
      const char* s = text(orig_at, mid, &len);
      if (!s) return nullptr;
      int c = std::memcmp(s, key, len < klen ? len : klen);
      // When the common part is equal, the shorter text sorts first: entry "Log" against key
      // "Login" gives -1, so the search goes on above mid.
      if (c == 0) c = len < klen ? -1 : (len > klen ? 1 : 0);
      if (c == 0) {
        const char* t = text(trans_at, mid, &len);
        return (t && len > 0) ? t : nullptr;
      }
      if (c < 0) lo = mid + 1; else hi = mid;
    }
    return nullptr;
  }
};

const mo_catalog& catalog() {
  static mo_catalog c;
  static bool loaded = c.load(cw_catalog_zh_CN, cw_catalog_zh_CN_size);
  (void)loaded;
  return c;
}

}  // namespace

const char* cw_tr(const char* text) {
  // A gettext catalogue keeps its header entry under the empty text, so an empty key must not
  // reach find.
  if (!text || !*text) return text;
  const char* t = catalog().find(text);
  return t ? t : text;
}
const char* cw_language() { return "zh-cn"; }
#else
const char* cw_tr(const char* text) { return text; }
const char* cw_language() { return "en"; }
#endif
