// The attributes of a connection string, read by the grammar of ODBC
// connection strings and by nothing else: every keyword the driver, the
// client and the configuration lookup take from a connection string comes
// through this reader, in its narrow (UTF-8) and its wide form.
//
//   - The string is cut into attributes at each ";" that stands outside
//     braces. An empty attribute (";;", a ";" that ends the string) is none.
//   - An attribute is keyword=value: the keyword is what stands before its
//     first "=", blanks around it left out, and is matched with the ASCII
//     letters folded ("uid", "UID" and "\t UID\r\n" are one keyword).
//     Blanks are the space, the tab, CR and LF. An attribute without "="
//     names no keyword.
//   - The value runs from after that "=" to the next ";". A value whose
//     first character other than a blank is "{" holds everything up to its
//     first "}" that is not doubled, ";" and "}}" included, and then runs
//     on to the next ";"; without such a "}" it runs to the end of the
//     string. So a value that quotes text in braces, each of its "}"
//     doubled, ends where the text does. The value is taken as written:
//     blanks, braces and "}}" belong to it, and so a value read from a
//     string written back into one reads the same.
//   - Where a keyword stands in more than one attribute, its first one
//     counts.
//
// So a value is never searched for keywords: "PWD=x ADDRESS=h" is a
// password and no address, "Foo=barQVCLITraceOptions=3" sets no trace.
#pragma once

#include <cstddef>
#include <cstdint>

// A blank around a keyword, its "=" and a value's "{".
template <class Ch>
constexpr bool qvConnBlank(Ch c) {
  return c == Ch(' ') || c == Ch('\t') || c == Ch('\r') || c == Ch('\n');
}

// Where a value that begins at `from` of `length` characters of text ends
// (SIZE_MAX: up to its terminator): at the ";" that follows it, or past its
// braces, whose "}}" closes nothing.
template <class Ch>
size_t qvConnValueEnd(const Ch* text, size_t length, size_t from) {
  auto atEnd = [&](size_t pos) { return pos >= length || text[pos] == Ch(0); };
  size_t j = from;
  while (!atEnd(j) && qvConnBlank(text[j])) ++j;
  if (!atEnd(j) && text[j] == Ch('{')) {
    for (++j; !atEnd(j); ++j) {
      if (text[j] != Ch('}')) continue;
      if (atEnd(j + 1) || text[j + 1] != Ch('}')) break;
      ++j;
    }
  } else {
    j = from;
  }
  while (!atEnd(j) && text[j] != Ch(';')) ++j;
  return j;
}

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
        end = qvConnValueEnd(text_, length_, k + 1);
        a.valueLength = end - a.value;
      }
      a.end = end;
      // The ";" that ends the attribute, if one does.
      pos_ = atEnd(end) ? end : end + 1;
      if (end == begin) continue;
      size_t kb = begin;
      size_t ke = k;
      while (kb < ke && qvConnBlank(text_[kb])) ++kb;
      while (ke > kb && qvConnBlank(text_[ke - 1])) --ke;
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
