// The attributes of a connection string, read by the grammar of ODBC
// connection strings and by nothing else: every keyword the driver, the
// client and the configuration lookup take from a connection string comes
// through this reader, in its narrow (UTF-8) and its wide form.
//
//   - The string is cut into attributes at each ";" that stands outside
//     braces. An empty attribute (";;", a ";" that ends the string) is none.
//   - An attribute is keyword=value: the keyword is what stands before its
//     first "=", blanks around it left out, and is matched with the ASCII
//     letters folded ("uid", "UID" and " UID " are one keyword). An
//     attribute without "=" names no keyword.
//   - The value runs from after that "=" to the next ";". A value whose
//     first character other than a blank is "{" holds everything up to the
//     next "}", ";" included, and then runs on to the next ";"; without
//     that "}" it runs to the end of the string. The value is taken as
//     written: blanks and braces belong to it.
//   - Where a keyword stands in more than one attribute, its first one
//     counts.
//
// So a value is never searched for keywords: "PWD=x ADDRESS=h" is a
// password and no address, "Foo=barQVCLITraceOptions=3" sets no trace.
#pragma once

#include <cstddef>
#include <cstdint>

// One attribute of a connection string: positions in the text read.
template <class Ch>
struct QvConnAttr {
  size_t begin = 0;           // the attribute: [begin, end)
  size_t end = 0;
  size_t keyword = 0;         // the keyword, blanks left out
  size_t keywordLength = 0;
  size_t value = 0;           // the value after "=", as written
  size_t valueLength = 0;
  bool hasValue = false;      // false: no "=" in the attribute
};

// Reads the attributes of `length` characters of text one after another
// (SIZE_MAX: up to its terminator; a terminator ends the text in any case).
template <class Ch>
class QvConnAttrReader {
 public:
  QvConnAttrReader(const Ch* text, size_t length) : text_(text), length_(text != nullptr ? length : 0) {}

  // The next attribute that is not empty; false at the end of the text.
  bool next(QvConnAttr<Ch>* attr) {
    for (;;) {
      if (atEnd(pos_)) return false;
      const size_t begin = pos_;
      size_t k = begin;
      while (!atEnd(k) && text_[k] != Ch('=') && text_[k] != Ch(';')) ++k;
      QvConnAttr<Ch> a;
      a.begin = begin;
      size_t end = k;
      if (!atEnd(k) && text_[k] == Ch('=')) {
        a.hasValue = true;
        a.value = k + 1;
        end = valueEnd(k + 1);
        a.valueLength = end - a.value;
      }
      a.end = end;
      // The ";" that ends the attribute, if one does.
      pos_ = atEnd(end) ? end : end + 1;
      if (end == begin) continue;
      size_t kb = begin;
      size_t ke = k;
      while (kb < ke && text_[kb] == Ch(' ')) ++kb;
      while (ke > kb && text_[ke - 1] == Ch(' ')) --ke;
      a.keyword = kb;
      a.keywordLength = ke - kb;
      *attr = a;
      return true;
    }
  }

  // True when the attribute is keyword=value with the keyword `keyword`
  // (ASCII, letters folded).
  bool is(const QvConnAttr<Ch>& attr, const char* keyword) const {
    if (!attr.hasValue) return false;
    size_t i = 0;
    for (; keyword[i] != '\0'; ++i)
      if (i >= attr.keywordLength || fold(text_[attr.keyword + i]) != fold(static_cast<Ch>(keyword[i])))
        return false;
    return i == attr.keywordLength;
  }

 private:
  bool atEnd(size_t pos) const { return pos >= length_ || text_[pos] == Ch(0); }

  // Where the value that begins at `from` ends: at the ";" that follows it,
  // or past its braces.
  size_t valueEnd(size_t from) const {
    size_t j = from;
    while (!atEnd(j) && text_[j] == Ch(' ')) ++j;
    if (!atEnd(j) && text_[j] == Ch('{')) {
      ++j;
      while (!atEnd(j) && text_[j] != Ch('}')) ++j;
    } else {
      j = from;
    }
    while (!atEnd(j) && text_[j] != Ch(';')) ++j;
    return j;
  }

  static Ch fold(Ch c) { return c >= Ch('A') && c <= Ch('Z') ? static_cast<Ch>(c - Ch('A') + Ch('a')) : c; }

  const Ch* text_;
  size_t length_;
  size_t pos_ = 0;
};

// The first attribute of the text that is `keyword`=value: true and *attr,
// or false when none is.
template <class Ch>
bool qvConnAttrFind(const Ch* text, size_t length, const char* keyword, QvConnAttr<Ch>* attr) {
  QvConnAttrReader<Ch> reader(text, length);
  QvConnAttr<Ch> a;
  while (reader.next(&a)) {
    if (reader.is(a, keyword)) {
      *attr = a;
      return true;
    }
  }
  return false;
}
