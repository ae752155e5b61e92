/*
 * Reads answers from standard input one line at a time: readInputLine cuts overlong lines and
 * drops the rest of them, removePadding trims blanks and tabs, and menuAnswer turns a trimmed line
 * into the single character that the menus switch on.
 */
#include <cstdio>
#include <cstring>

#include "admin/cfgtool.h"

namespace {

bool isPad(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool readInputLine(std::string& line) {
  // Prompts end without a line feed, so output is flushed before input is awaited.
  std::fflush(stdout);
  char buf[kInputLineSize];
  if (std::fgets(buf, sizeof buf, stdin) == nullptr) return false;
  size_t len = std::strlen(buf);
  if (len > 0 && buf[len - 1] == '\n') {
    buf[--len] = '\0';
  } else {
    // Cut: the rest of the line is not a second answer.
    int c;
    // Drains the rest of a line longer than 1023 bytes up to its line feed.
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
  line.assign(buf, len);
  return true;
}

void removePadding(std::string& text) {
  size_t end = text.size();
  while (end > 0 && isPad(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && isPad(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

char menuAnswer(const std::string& line) {
  std::string answer = line;
  removePadding(answer);
  if (answer.empty()) return '\0';
  // " 1 " gives '1' and "12" gives kNoChoice; a typed kNoChoice character also gives kNoChoice.
  return answer.size() == 1 && answer[0] != kNoChoice ? answer[0] : kNoChoice;
}
